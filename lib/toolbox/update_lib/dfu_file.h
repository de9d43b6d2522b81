// Reader of DfuSe images (the multi-target DFU file format of ST's DfuSe tools): suffix CRC,
// header checks, and a walk over every image element in flash-page-sized blocks.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <storage/storage.h>
#include <toolbox/crc32_calc/crc32_calc.h>

#ifdef __cplusplus
extern "C" {
#endif

// All records little-endian, without padding.
typedef struct __attribute__((packed)) {
    char szSignature[5];   // "DfuSe"
    uint8_t bVersion;      // 1
    uint32_t DFUImageSize; // file length without the suffix
    uint8_t bTargets;
} DfuPrefix;

typedef struct __attribute__((packed)) {
    char szSignature[6];
    uint8_t bAlternateSetting;
    uint8_t bTargetNamed;
    uint8_t padding[3];
    char szTargetName[255];
    uint32_t dwTargetSize;
    uint32_t dwNbElements;
} TargetPrefix;

typedef struct __attribute__((packed)) {
    uint32_t dwElementAddress; // absolute flash address
    uint32_t dwElementSize;
} ImageElementHeader;

typedef struct __attribute__((packed)) {
    uint16_t bcdDevice;
    uint16_t idProduct;
    uint16_t idVendor;
    uint16_t bcdDFU; // 0x011A
    uint8_t ucDfuSignature_U;
    uint8_t ucDfuSignature_F;
    uint8_t ucDfuSignature_D;
    uint8_t bLength; // 16
    uint32_t dwCRC;
} DfuSuffix;

static_assert(sizeof(DfuPrefix) == 11 && sizeof(TargetPrefix) == 274 &&
                  sizeof(ImageElementHeader) == 8 && sizeof(DfuSuffix) == 16,
              "DfuSe layout");

// What the suffix must carry.
typedef struct {
    uint16_t vendor;
    uint16_t product;
    uint16_t device;
} DfuValidationParams;

typedef enum : uint8_t {
    UpdateBlockResult_Unknown = 0,
    UpdateBlockResult_OK = 1,
    UpdateBlockResult_Skipped = 2,
    UpdateBlockResult_Failed = 3,
} DfuUpdateBlockResult;

// One page-sized block for flash page `i_page`; false stops the element.
typedef bool (*DfuPageTaskCb)(uint16_t i_page, const uint8_t* block, uint16_t block_len);
// Progress within the current element, 0 to 100.
typedef void (*DfuPageTaskProgressCb)(uint8_t progress, void* context);
// False: the address is outside the writable range.
typedef bool (*DfuAddressValidationCb)(uint32_t address);

typedef struct {
    DfuPageTaskCb task_cb;
    DfuPageTaskProgressCb progress_cb;
    DfuAddressValidationCb address_cb; // may be null
    void* context;                     // for progress_cb
} DfuUpdateTask;

// True when the CRC-32 over the whole file, suffix included, is the residue 0xFFFFFFFF.
bool dfu_file_validate_crc(File* dfuf, FileCrcProgressCb progress_cb, void* context);

// The number of targets, or 0 when the prefix or suffix is wrong or does not match.
uint8_t dfu_file_validate_headers(File* dfuf, const DfuValidationParams* reference_params);

// Walks `n_targets` targets from just after the prefix; false on a failed element or a short
// file.
bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets);

// One element; the file stands at its first data byte, and after its data when the element was
// processed or skipped.
DfuUpdateBlockResult dfu_file_perform_task_for_update_pages(const DfuUpdateTask* task, File* dfuf,
                                                            const ImageElementHeader* header);

#ifdef __cplusplus
}
#endif
