/*
 * Keeps a small record in backup SRAM: a magic and version header, flags, boot mode, fault data
 * and the image version address. The early init decides what happens to the record found there: an
 * invalid one is reset, an older one is migrated step by step, and one of the current or a newer
 * version stays. It then applies the Debug flag to the debug port and the log level. The later
 * init only reports, using a static flag that remembers a reset.
 */
#include <vela_hal_nvm.h>

#include <stddef.h>

#include <core/check.h>
#include <core/log.h>
#include <model_bkpsram.h>
#include <vela_hal_cortex.h>

#define TAG "VelaHalNvm"

#define NVM_OFFSET_MAGIC offsetof(NvmData, header.magic)
#define NVM_OFFSET_VERSION offsetof(NvmData, header.version)
#define NVM_OFFSET_FLAGS offsetof(NvmData, flags)
#define NVM_OFFSET_BOOT_MODE offsetof(NvmData, boot_mode)
#define NVM_OFFSET_FAULT_DATA offsetof(NvmData, fault_data)
#define NVM_OFFSET_IMAGE_VERSION offsetof(NvmData, version)

// The record outlives the program that wrote it, so moving a field would make stored data read
// wrongly.
static_assert(offsetof(NvmData, flags) == 8 && offsetof(NvmData, boot_mode) == 12 &&
                  offsetof(NvmData, fault_data) == 16 && offsetof(NvmData, switch_pos) == 20 &&
                  offsetof(NvmData, version) == 24,
              "shared layout");

// Carries the news of a reset from the early init to vela_hal_nvm_init, which logs it.
static bool vela_hal_nvm_was_reset;

static uint8_t* nvm_sram(void) {
    return model_bkpsram_memory();
}

// The backup SRAM takes byte accesses; words are little-endian as on the device.
static uint32_t nvm_read_word(size_t offset) {
    const uint8_t* p = nvm_sram() + offset;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void nvm_write_word(size_t offset, uint32_t value) {
    uint8_t* p = nvm_sram() + offset;
    for (int i = 0; i < 4; i++) {
        p[i] = (uint8_t)(value >> (8 * i));
    }
}

static void nvm_migrate_1_to_2(NvmData* data, const void* context) {
    (void)context;
    data->version = VELA_HAL_NVM_HOST_VERSION_ADDRESS;
}

// One entry per source version, from version 1.
static const NvmMigration nvm_migrations[VELA_HAL_NVM_VERSION - 1] = {
    {nvm_migrate_1_to_2, NULL},
};

bool vela_hal_nvm_is_valid(void) {
    return nvm_read_word(NVM_OFFSET_MAGIC) == VELA_HAL_NVM_MAGIC &&
           nvm_read_word(NVM_OFFSET_VERSION) != 0;
}

void vela_hal_nvm_reset(void) {
    uint8_t* sram = nvm_sram();
    for (size_t i = 0; i < sizeof(NvmData); i++) {
        sram[i] = 0;
    }
    // The magic goes in before the version: a reset cut short between the two leaves version 0,
    // which vela_hal_nvm_is_valid rejects, so the next early init resets again.
    nvm_write_word(NVM_OFFSET_MAGIC, VELA_HAL_NVM_MAGIC);
    nvm_write_word(NVM_OFFSET_VERSION, VELA_HAL_NVM_VERSION);
    sram[NVM_OFFSET_BOOT_MODE] = VelaHalNvmBootModeNormal;
    vela_hal_nvm_was_reset = true;
}

void vela_hal_nvm_migrate(uint32_t source_version) {
    // Version 0 is never valid and has no migration entry.
    vela_check(source_version >= 1);
    // Entry v - 1 holds the step from v to v + 1, so a record at version 1 starts with entry 0. A
    // step without a callback leaves the data alone.
    for (uint32_t v = source_version; v < VELA_HAL_NVM_VERSION; v++) {
        const NvmMigration* m = &nvm_migrations[v - 1];
        if (m->migrate_callback) {
            // The record is copied out and back so the SRAM keeps seeing byte accesses.
            NvmData data;
            uint8_t* sram = nvm_sram();
            uint8_t* bytes = (uint8_t*)&data;
            for (size_t i = 0; i < sizeof(NvmData); i++) {
                bytes[i] = sram[i];
            }
            m->migrate_callback(&data, m->context);
            for (size_t i = 0; i < sizeof(NvmData); i++) {
                sram[i] = bytes[i];
            }
        }
    }
    // Written once after the last step; the callbacks need not update the header version
    // themselves.
    nvm_write_word(NVM_OFFSET_VERSION, VELA_HAL_NVM_VERSION);
}

void vela_hal_nvm_init_early(void) {
    // The host board's backup SRAM is always retained and writable: no power-controller set-up.
    vela_hal_nvm_was_reset = false;
    if (!vela_hal_nvm_is_valid()) {
        vela_hal_nvm_reset();
    } else if (nvm_read_word(NVM_OFFSET_VERSION) < VELA_HAL_NVM_VERSION) {
        vela_hal_nvm_migrate(nvm_read_word(NVM_OFFSET_VERSION));
    }
    // Runs on each early init, whichever branch was taken, so an address left by an earlier image
    // does not survive.
    nvm_write_word(NVM_OFFSET_IMAGE_VERSION, VELA_HAL_NVM_HOST_VERSION_ADDRESS);

    // After a reset the flags are zero, so debug is off and the log level is the default.
    if (vela_hal_nvm_is_flag_set(VelaHalNvmFlagDebug)) {
        vela_hal_debug_enable();
        vela_log_set_level(VelaLogLevelDebug);
    } else {
        vela_hal_debug_disable();
        vela_log_set_level(VelaLogLevelDefault);
    }
}

void vela_hal_nvm_init(void) {
    if (vela_hal_nvm_was_reset) {
        vela_log_print_format(VelaLogLevelWarn, TAG, "Data was reset");
    }
    vela_log_print_format(VelaLogLevelInfo, TAG, "Init OK");
}

bool vela_hal_nvm_is_flag_set(VelaHalNvmFlag flag) {
    // A shift of a 32-bit word by 32 or more is undefined, so such flags read as not set.
    if (flag >= 32) {
        return false;
    }
    return (nvm_read_word(NVM_OFFSET_FLAGS) >> flag) & 1U;
}

VelaHalNvmBootMode vela_hal_nvm_get_boot_mode(void) {
    return (VelaHalNvmBootMode)nvm_sram()[NVM_OFFSET_BOOT_MODE];
}

void vela_hal_nvm_set_fault_data(uint32_t value) {
    nvm_write_word(NVM_OFFSET_FAULT_DATA, value);
}

uint32_t vela_hal_nvm_get_fault_data(void) {
    return nvm_read_word(NVM_OFFSET_FAULT_DATA);
}

uint8_t* vela_hal_nvm_host_backup_sram(size_t* size) {
    // The size is optional and covers the whole backup SRAM, not just the record.
    if (size) {
        *size = MODEL_BKPSRAM_SIZE;
    }
    return nvm_sram();
}
