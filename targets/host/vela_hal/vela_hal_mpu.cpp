/*
 * Programs memory protection regions that guard the lowest megabyte of addresses, the backup SRAM
 * and the end of the running task's stack. The public region calls differ only in permissions and
 * memory attribute and meet in one function, which turns the whole MPU off, rewrites one region
 * and turns it on again. The early init has to fill the attribute table first, since regions refer
 * to it by index; it then registers the stack guard as a context switch hook.
 */
#include <vela_hal_mpu.h>

#include <core/check.h>
#include <core/log.h>
#include <model_bkpsram.h>
#include <model_mpu.h>
#include <sim_cpu.h>

#define TAG "MPU"

#define MPU_ALIGN 32U
#define MPU_NULL_SIZE 0x100000U

// Attribute indices: 0 and 1 device memory, 2 normal non-cacheable.
#define MPU_ATTR_DEVICE_NGNRNE 0x00U
#define MPU_ATTR_NORMAL_NON_CACHEABLE 0x44U
#define MPU_ATTR_INDEX_NO_ACCESS 0U
#define MPU_ATTR_INDEX_READ_ONLY 1U
#define MPU_ATTR_INDEX_BKPSRAM 2U

void vela_hal_mpu_enable(void) {
    // PRIVDEFENA keeps the default memory map for privileged code outside the regions; without it,
    // such accesses would fault.
    model_mpu_write(ModelMpuRegCtrl, MODEL_MPU_CTRL_ENABLE | MODEL_MPU_CTRL_PRIVDEFENA);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
}

void vela_hal_mpu_disable(void) {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    model_mpu_write(ModelMpuRegCtrl, 0);
}

static void mpu_program(VelaHalMpuRegion region, uintptr_t address, uint32_t size, uint32_t ap,
                        bool execute_never, uint32_t attr_index) {
    vela_check(address % MPU_ALIGN == 0);
    vela_check(size != 0 && size % MPU_ALIGN == 0);
    vela_hal_mpu_disable();
    model_mpu_write(ModelMpuRegRnr, region);
    model_mpu_write(ModelMpuRegRbar, (uint64_t)address | (ap << MODEL_MPU_RBAR_AP_SHIFT) |
                                         (execute_never ? MODEL_MPU_RBAR_XN : 0U));
    // The limit names the last 32-byte block, not the end address: address 0 with size 0x100000
    // ends at 0xFFFFF and gives 0xFFFE0.
    uint64_t limit = ((uint64_t)address + size - 1) & ~(uint64_t)(MPU_ALIGN - 1);
    model_mpu_write(ModelMpuRegRlar,
                    limit | (attr_index << MODEL_MPU_RLAR_ATTR_SHIFT) | MODEL_MPU_RLAR_EN);
    vela_hal_mpu_enable();
}

void vela_hal_mpu_protect_read_only(VelaHalMpuRegion region, uintptr_t address, uint32_t size) {
    mpu_program(region, address, size, MODEL_MPU_AP_RO_ANY, false, MPU_ATTR_INDEX_READ_ONLY);
}

// The access bits say privileged read-only, so what this adds to a read-only region is the block
// on execution and on unprivileged reads.
void vela_hal_mpu_protect_no_access(VelaHalMpuRegion region, uintptr_t address, uint32_t size) {
    mpu_program(region, address, size, MODEL_MPU_AP_RO_PRIV, true, MPU_ATTR_INDEX_NO_ACCESS);
}

void vela_hal_mpu_configure_bkpsram(VelaHalMpuRegion region, uintptr_t address, uint32_t size) {
    mpu_program(region, address, size, MODEL_MPU_AP_RW_ANY, true, MPU_ATTR_INDEX_BKPSRAM);
}

void vela_hal_mpu_set_stack_protection(void* stack_pointer) {
    uintptr_t start = (uintptr_t)stack_pointer;
    if (start % MPU_ALIGN != 0) {
        // Rounds up so that the guard never covers memory below the given address: 0x20001004
        // becomes 0x20001020. An aligned address is used as it is.
        start = (start + MPU_ALIGN) & ~(uintptr_t)(MPU_ALIGN - 1);
    }
    vela_hal_mpu_protect_read_only(VelaHalMpuRegionStack, start, MPU_ALIGN);
}

void vela_hal_mpu_init_early(void) {
    // One byte per attribute index, so index 2 lands in bits 16 to 23.
    model_mpu_write(ModelMpuRegMair0, MPU_ATTR_DEVICE_NGNRNE | (MPU_ATTR_DEVICE_NGNRNE << 8) |
                                          (MPU_ATTR_NORMAL_NON_CACHEABLE << 16));
    vela_hal_mpu_protect_no_access(VelaHalMpuRegionNull, 0, MPU_NULL_SIZE);
    vela_hal_mpu_configure_bkpsram(VelaHalMpuRegionBkpSram, MODEL_BKPSRAM_ADDRESS,
                                   MODEL_BKPSRAM_SIZE);
    // The kernel reprograms the stack guard inside every task switch.
    sim_cpu_set_context_switch_hook(vela_hal_mpu_set_stack_protection);
    vela_log_print_format(VelaLogLevelInfo, TAG, "Initialization successful");
}
