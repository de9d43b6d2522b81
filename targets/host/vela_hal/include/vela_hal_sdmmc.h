// The eMMC or SD card on SDMMC1: bring-up (MMC first, SD as fallback), bus width and clock,
// and 512-byte block transfers by the host's internal DMA with interrupt completion.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaHalSdVersion1 = 0,
    VelaHalSdVersion2 = 1,
} VelaHalSdVersion;

typedef enum : uint8_t {
    VelaHalSdTypeSC = 0,
    VelaHalSdTypeHCXC = 1,
    VelaHalSdTypeMMCLowCapacity = 2,
    VelaHalSdTypeMMCHighCapacity = 3,
} VelaHalSdType;

typedef enum : uint8_t {
    VelaHalSdSpeedNormal = 0,
    VelaHalSdSpeedHigh = 1,
    VelaHalSdSpeedUltraHigh = 2,
} VelaHalSdSpeed;

typedef enum : uint8_t {
    VelaHalSdErrorNone = 0,
    VelaHalSdErrorDataCrcFail = 1,
    VelaHalSdErrorDataTimeout = 2,
    VelaHalSdErrorTxUnderrun = 3,
    VelaHalSdErrorRxOverrun = 4,
    VelaHalSdErrorAddrMisaligned = 5,
    VelaHalSdErrorBlockLenErr = 6,
    VelaHalSdErrorEraseSeqErr = 7,
    VelaHalSdErrorBadEraseParam = 8,
    VelaHalSdErrorWriteProtViolation = 9,
    VelaHalSdErrorLockUnlockFailed = 10,
    VelaHalSdErrorComCrcFailed = 11,
    VelaHalSdErrorIllegalCmd = 12,
    VelaHalSdErrorCardEccFailed = 13,
    VelaHalSdErrorCcErr = 14,
    VelaHalSdErrorGeneralUnknownErr = 15,
    VelaHalSdErrorStreamReadUnderrun = 16,
    VelaHalSdErrorStreamWriteOverrun = 17,
    VelaHalSdErrorCidCsdOverwrite = 18,
    VelaHalSdErrorWpEraseSkip = 19,
    VelaHalSdErrorCardEccDisabled = 20,
    VelaHalSdErrorEraseReset = 21,
    VelaHalSdErrorAkeSeqErr = 22,
    VelaHalSdErrorInvalidVoltRange = 23,
    VelaHalSdErrorAddrOutOfRange = 24,
    VelaHalSdErrorRequestNotApplicable = 25,
    VelaHalSdErrorParam = 26,
    VelaHalSdErrorUnsupportedFeature = 27,
    VelaHalSdErrorBusy = 28,
    VelaHalSdErrorDma = 29,
    VelaHalSdErrorTimeout = 30,
    VelaHalSdErrorCardAbsent = 31,
    VelaHalSdErrorOther = 32,
} VelaHalSdError;

// The card as its users see it.
typedef struct {
    uint32_t logical_block_count;
    uint32_t logical_block_size; // always 512
    VelaHalSdVersion version;    // SD cards only
    VelaHalSdType type;
    VelaHalSdSpeed speed; // SD cards only
    uint8_t manufacturer_id;
    char oem_id[3];
    char product_name[6];
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} VelaHalSdInfo;

// At hardware start: the completion event flag when the kernel is used (otherwise completion is
// polled), card not alive. Logs "Init OK".
void vela_hal_sdmmc_init(bool have_rtos);

// Brings the card up; alive on success.
VelaHalSdError vela_hal_sdmmc_init_card(void);

// `count` 512-byte blocks from block number `block`. 0 blocks succeed at once; a range beyond
// the card is VelaHalSdErrorParam. Any other failure marks the card dead until the next bring-up.
VelaHalSdError vela_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t block, uint32_t count,
                                          size_t timeout_ms);
VelaHalSdError vela_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t block, uint32_t count,
                                           size_t timeout_ms);

// VelaHalSdErrorCardAbsent when the card is not alive; a null pointer is a check failure.
VelaHalSdError vela_hal_sdmmc_get_card_info(VelaHalSdInfo* info);

bool vela_hal_sd_alive(void);

#ifdef __cplusplus
}
#endif
