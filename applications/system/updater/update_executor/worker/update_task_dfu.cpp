// The firmware group: the DfuSe image is checked, written page by page and then compared.
#include <string.h>

#include <core/log.h>
#include <toolbox/update_lib/dfu_file.h>
#include <vela_hal_flash.h>

#include "update_executor_task_i.h"

// Checks the DfuSe image, writes it to flash and compares the result, reporting one stage for each
// part. The same target walk, dfu_file_process_targets, serves both passes over the image; only
// the page callback differs. Flash is not touched until the CRC and the headers have been
// accepted.
#define TAG "UpdExecTask"

static const DfuValidationParams update_task_dfu_params = {
    .vendor = 0x0483,
    .product = 0xDF11,
    .device = 0xFFFF,
};

// Serves as address_cb in both passes, so writing and comparing accept the same addresses.
bool check_address_boundaries(uint32_t address) {
    const uint32_t base = vela_hal_flash_get_base();
    const uint32_t end = vela_hal_flash_get_free_end_address();
    VELA_LOG_D(TAG, "Checking address 0x%08X against boundaries: 0x%08X - 0x%08X",
               (unsigned)address, (unsigned)base, (unsigned)end);
    // Called with an element's start and with its end: an element may end exactly at the end
    // of the writable flash, or a full-size image could never be written.
    return address >= base && address <= end;
}

// Pages are counted from the flash base. The return is true in each case, so a page that did not
// take its data shows up in the compare pass.
bool update_task_flash_program_page(uint16_t i_page, const uint8_t* block, uint16_t block_len) {
    VELA_LOG_D(TAG, "Programming flash page %u at address 0x%08X with update block of length %u",
               i_page, (unsigned)(vela_hal_flash_get_base() + i_page * VELA_HAL_FLASH_PAGE_SIZE),
               block_len);
    vela_hal_flash_program_page(i_page, block, block_len);
    return true;
}

// Reads flash directly through its mapped address. Only block_len bytes are compared, so the rest
// of a partly filled page is left out.
bool update_task_compare_flash(uint16_t i_page, const uint8_t* block, uint16_t block_len) {
    const uint32_t address = vela_hal_flash_get_base() + i_page * VELA_HAL_FLASH_PAGE_SIZE;
    VELA_LOG_D(TAG, "Comparing flash page %u at address 0x%08X with update block of length %u",
               i_page, (unsigned)address, block_len);
    return memcmp((const void*)(uintptr_t)address, block, block_len) == 0;
}

// Reports within whatever stage is current, which lets one callback serve the CRC check, the write
// and the compare.
void update_task_file_progress(uint8_t progress, void* context) {
    update_executor_task_set_progress((UpdateExecutorTask*)context, UpdateExecutorTaskStageProgress,
                                      progress);
}

bool update_task_write_dfu(UpdateExecutorTask* task) {
    update_executor_task_set_progress(task, UpdateExecutorTaskStageValidateDFUImage, 0);
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    // The stage is still at 0 here, which gives "Failed to open DFU file".
    if (!update_executor_task_open_file(
            task, updater_manifest_get_path(manifest, UpdateManifestPathDfu))) {
        return false;
    }
    if (!dfu_file_validate_crc(task->file, update_task_file_progress, task)) {
        return false;
    }
    const uint8_t n_targets = dfu_file_validate_headers(task->file, &update_task_dfu_params);
    VELA_LOG_I(TAG, "DFU targets: %u", n_targets);
    if (n_targets == 0) {
        return false;
    }

    DfuUpdateTask dfu_task = {
        .task_cb = update_task_flash_program_page,
        .progress_cb = update_task_file_progress,
        .address_cb = check_address_boundaries,
        .context = task,
    };
    // Set before the walk so that its percentages count for this stage: with firmware alone, 50
    // gives 13 + 4 = 17 of 28 points, or 60 percent.
    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashWrite, 0);
    if (!dfu_file_process_targets(&dfu_task, task->file, n_targets)) {
        return false;
    }
    // Everything but the page callback is kept, so the second pass covers the same targets.
    dfu_task.task_cb = update_task_compare_flash;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashValidate, 0);
    return dfu_file_process_targets(&dfu_task, task->file, n_targets);
}
