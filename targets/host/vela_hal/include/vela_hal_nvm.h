// The non-volatile record in battery-backed SRAM: flags, boot mode and the fault word, kept
// across resets.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaHalNvmFlagDebug = 0,
    VelaHalNvmFlagDetailedFilename = 1,
    VelaHalNvmFlagStorageFormatInternal = 2,
    VelaHalNvmFlagRebootIntoShippingMode = 3,
    VelaHalNvmFlagCount = 4,
} VelaHalNvmFlag;

typedef enum : uint8_t {
    VelaHalNvmBootModeNormal = 0,
    VelaHalNvmBootModeUpdate = 1,
} VelaHalNvmBootMode;

// Magic and a non-zero layout version.
bool vela_hal_nvm_is_valid(void);
// Clears the record and writes the magic, the current version and boot mode Normal.
void vela_hal_nvm_reset(void);

// False for indices of 32 and above.
bool vela_hal_nvm_is_flag_set(VelaHalNvmFlag flag);
VelaHalNvmBootMode vela_hal_nvm_get_boot_mode(void);

// The word left by the fatal-error path.
void vela_hal_nvm_set_fault_data(uint32_t value);
uint32_t vela_hal_nvm_get_fault_data(void);

// Host board: the backup SRAM itself (2 KiB, the record at its start), for tests and state files.
uint8_t* vela_hal_nvm_host_backup_sram(size_t* size);

#ifdef __cplusplus
}
#endif
