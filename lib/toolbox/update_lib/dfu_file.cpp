/*
 * Checks a DfuSe image and feeds its element data to a callback in blocks of up to one flash page.
 * The CRC check, the header check and the walk are separate calls that share the open file and its
 * position; the header check yields the target count that the walk takes. The walk reads a target
 * prefix, then each element header, and relies on the element step to leave the file at the next
 * header. Writing is left to the task callback, which receives a page number and the bytes.
 */
#include "dfu_file.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/log.h>
#include <vela_hal_flash.h>

#define TAG "DfuFile"
#define DFU_CRC_RESIDUE 0xFFFFFFFFU
#define DFU_BCD_DFU 0x011AU
#define DFU_SUFFIX_LENGTH 16U

bool dfu_file_validate_crc(File* dfuf, FileCrcProgressCb progress_cb, void* context) {
    // The suffix stores its CRC without the final inversion, so running over it brings the
    // register to zero and the inverted result to all ones.
    return crc32_calc_file(dfuf, progress_cb, context) == DFU_CRC_RESIDUE;
}

uint8_t dfu_file_validate_headers(File* dfuf, const DfuValidationParams* reference_params) {
    vela_check(dfuf);
    vela_check(reference_params);
    if (!storage_file_is_open(dfuf) || !storage_file_seek(dfuf, 0, true)) {
        return 0;
    }
    uint64_t size = storage_file_size(dfuf);
    // At least 11 + 16 = 27 bytes; this also keeps the size subtractions below from wrapping.
    if (size < sizeof(DfuPrefix) + sizeof(DfuSuffix)) {
        return 0;
    }
    DfuPrefix prefix;
    if (storage_file_read(dfuf, &prefix, sizeof(prefix)) != sizeof(prefix)) {
        return 0;
    }
    if (memcmp(prefix.szSignature, "DfuSe", sizeof(prefix.szSignature)) != 0 ||
        prefix.bVersion != 1) {
        return 0;
    }
    // A 1000-byte file must declare 984, so a truncated or extended file is rejected here.
    if (prefix.DFUImageSize != size - sizeof(DfuSuffix)) {
        return 0;
    }
    DfuSuffix suffix;
    if (!storage_file_seek(dfuf, (uint32_t)(size - sizeof(DfuSuffix)), true) ||
        storage_file_read(dfuf, &suffix, sizeof(suffix)) != sizeof(suffix)) {
        return 0;
    }
    if (suffix.bLength != DFU_SUFFIX_LENGTH || suffix.bcdDFU != DFU_BCD_DFU) {
        return 0;
    }
    if (suffix.idVendor != reference_params->vendor ||
        suffix.idProduct != reference_params->product ||
        suffix.bcdDevice != reference_params->device) {
        return 0;
    }
    return prefix.bTargets;
}

static void dfu_progress(const DfuUpdateTask* task, uint8_t progress) {
    if (task->progress_cb) {
        task->progress_cb(progress, task->context);
    }
}

DfuUpdateBlockResult dfu_file_perform_task_for_update_pages(const DfuUpdateTask* task, File* dfuf,
                                                            const ImageElementHeader* header) {
    vela_check(task);
    vela_check(dfuf);
    vela_check(header);
    uint32_t address = header->dwElementAddress;
    uint32_t size = header->dwElementSize;
    uint32_t page_size = vela_hal_flash_get_page_size();

    dfu_progress(task, 0);
    // Blocks advance from the element's start in page-sized steps, so an aligned start keeps a
    // full block within one page.
    if (address % page_size != 0) {
        return UpdateBlockResult_Failed;
    }
    // An end past 4 GiB would wrap to a low address and pass the callback's range check.
    bool end_wraps = size > UINT32_MAX - address;
    if (task->address_cb &&
        (end_wraps || !task->address_cb(address) || !task->address_cb(address + size))) {
        // Steps over the data so that the next header is read from the right place; the walk
        // carries on after a skipped element.
        storage_file_seek(dfuf, size, false);
        dfu_progress(task, 100);
        VELA_LOG_W(TAG,
                   "Update task address callback failed for element at 0x%08lX, size %lu, "
                   "skipping",
                   (unsigned long)address, (unsigned long)size);
        return UpdateBlockResult_Skipped;
    }

    uint8_t* block = (uint8_t*)malloc(page_size);
    VELA_LOG_D(TAG, "Processing update element at 0x%08lX, size %lu", (unsigned long)address,
               (unsigned long)size);
    uint32_t offset = 0;
    while (offset < size) {
        // The last block may be short: 20000 bytes with 8192-byte pages are requested as 8192,
        // 8192 and 3616.
        uint32_t want = size - offset < page_size ? size - offset : page_size;
        size_t n = storage_file_read(dfuf, block, want);
        if (n == 0) {
            break;
        }
        int16_t page = vela_hal_flash_get_page_number(address + offset);
        if (page < 0) {
            break;
        }
        if (!task->task_cb((uint16_t)page, block, (uint16_t)n)) {
            break;
        }
        offset += (uint32_t)n;
        // Widened because offset * 100 no longer fits 32 bits above 42,949,672 bytes.
        dfu_progress(task, (uint8_t)((uint64_t)offset * 100U / size));
    }
    free(block);
    // Each break leaves offset short of size, whether from end of file, an address without a page
    // or a refusing callback. An empty element counts as OK without a task call.
    return offset == size ? UpdateBlockResult_OK : UpdateBlockResult_Failed;
}

bool dfu_file_process_targets(const DfuUpdateTask* task, File* dfuf, uint8_t n_targets) {
    vela_check(task);
    vela_check(dfuf);
    // The absolute seek makes the walk independent of earlier reads, so it can be repeated on the
    // same open file.
    if (!storage_file_seek(dfuf, sizeof(DfuPrefix), true)) {
        return false;
    }
    for (uint8_t t = 0; t < n_targets; t++) {
        TargetPrefix target;
        if (storage_file_read(dfuf, &target, sizeof(target)) != sizeof(target)) {
            return false;
        }
        for (uint32_t e = 0; e < target.dwNbElements; e++) {
            ImageElementHeader header;
            if (storage_file_read(dfuf, &header, sizeof(header)) != sizeof(header)) {
                return false;
            }
            if (dfu_file_perform_task_for_update_pages(task, dfuf, &header) ==
                UpdateBlockResult_Failed) {
                return false;
            }
        }
    }
    return true;
}
