#include <vela_hal_nvm.h>

#include <string.h>

// Byte offsets of the record; the layout is shared with the device's other firmware images.
#define NVM_OFFSET_MAGIC 0u
#define NVM_OFFSET_VERSION 4u
#define NVM_OFFSET_FLAGS 8u
#define NVM_OFFSET_BOOT_MODE 12u
#define NVM_OFFSET_FAULT_DATA 16u
#define NVM_RECORD_SIZE 28u

#define NVM_MAGIC 0xB00B0005u
#define NVM_VERSION 2u

#define NVM_BACKUP_SRAM_SIZE 2048u

static uint8_t vela_hal_nvm_backup_sram[NVM_BACKUP_SRAM_SIZE];
static bool vela_hal_nvm_was_reset;

// The backup SRAM takes byte accesses; words are little-endian as on the device.
static uint32_t nvm_read_word(uint32_t offset) {
    const uint8_t* p = &vela_hal_nvm_backup_sram[offset];
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void nvm_write_word(uint32_t offset, uint32_t value) {
    uint8_t* p = &vela_hal_nvm_backup_sram[offset];
    for (int i = 0; i < 4; i++) {
        p[i] = (uint8_t)(value >> (8 * i));
    }
}

bool vela_hal_nvm_is_valid(void) {
    return nvm_read_word(NVM_OFFSET_MAGIC) == NVM_MAGIC && nvm_read_word(NVM_OFFSET_VERSION) != 0;
}

void vela_hal_nvm_reset(void) {
    memset(vela_hal_nvm_backup_sram, 0, NVM_RECORD_SIZE);
    nvm_write_word(NVM_OFFSET_MAGIC, NVM_MAGIC);
    nvm_write_word(NVM_OFFSET_VERSION, NVM_VERSION);
    vela_hal_nvm_backup_sram[NVM_OFFSET_BOOT_MODE] = VelaHalNvmBootModeNormal;
    vela_hal_nvm_was_reset = true;
}

bool vela_hal_nvm_is_flag_set(VelaHalNvmFlag flag) {
    if (flag >= 32) {
        return false;
    }
    return (nvm_read_word(NVM_OFFSET_FLAGS) >> flag) & 1u;
}

VelaHalNvmBootMode vela_hal_nvm_get_boot_mode(void) {
    return (VelaHalNvmBootMode)vela_hal_nvm_backup_sram[NVM_OFFSET_BOOT_MODE];
}

void vela_hal_nvm_set_fault_data(uint32_t value) {
    nvm_write_word(NVM_OFFSET_FAULT_DATA, value);
}

uint32_t vela_hal_nvm_get_fault_data(void) {
    return nvm_read_word(NVM_OFFSET_FAULT_DATA);
}

uint8_t* vela_hal_nvm_host_backup_sram(size_t* size) {
    if (size) {
        *size = NVM_BACKUP_SRAM_SIZE;
    }
    return vela_hal_nvm_backup_sram;
}
