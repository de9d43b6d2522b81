// The non-volatile record in battery-backed SRAM: flags, boot mode and the fault word, kept
// across resets. Its layout is shared with the device's other firmware images.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELA_HAL_NVM_MAGIC 0xB00B0005U
#define VELA_HAL_NVM_VERSION 2U

// What the host board stores where the device keeps the address of the running image's Version
// record: a fixed 32-bit stand-in, so the record stays 28 bytes and runs stay identical.
#define VELA_HAL_NVM_HOST_VERSION_ADDRESS 0x2000BE40U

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

typedef struct {
    uint32_t magic;
    uint32_t version; // layout version; 0 is never valid
} NvmHeader;

// At the start of the backup SRAM, little-endian.
typedef struct {
    NvmHeader header;    // offset 0
    uint32_t flags;      // 8: bit set indexed by VelaHalNvmFlag
    uint8_t boot_mode;   // 12: VelaHalNvmBootMode
    uint8_t padding[3];  //
    uint32_t fault_data; // 16: left by the fatal-error path
    uint32_t switch_pos; // 20: kept, not used here
    uint32_t version;    // 24: the Version record of the image that ran last (device address)
} NvmData;

static_assert(sizeof(NvmData) == 28, "shared layout");

// Raises a record from one layout version to the next.
typedef struct {
    void (*migrate_callback)(NvmData* data, const void* context);
    const void* context;
} NvmMigration;

// Before the kernel starts: repairs or migrates the record, stores this image's version record,
// applies the Debug flag (debug port and log level).
void vela_hal_nvm_init_early(void);
// Once logging works: reports a reset of the record, then "Init OK".
void vela_hal_nvm_init(void);

// Magic and a non-zero layout version.
bool vela_hal_nvm_is_valid(void);
// Clears the record and writes the magic, the current version and boot mode Normal.
void vela_hal_nvm_reset(void);
// Runs the migrations from `source_version` (1 or more) up, then stores the current version.
void vela_hal_nvm_migrate(uint32_t source_version);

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
