// Memory protection: the null-pointer guard, the running thread's stack guard and the
// battery-backed SRAM. Addresses are host pointers' width on the host board.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    VelaHalMpuRegionNull = 0,
    VelaHalMpuRegionStack = 1,
    VelaHalMpuRegionBkpSram = 2,
} VelaHalMpuRegion;

// Memory attributes, the null region and the backup SRAM region; installs the stack guard on
// every context switch. Logs "Initialization successful".
void vela_hal_mpu_init_early(void);

void vela_hal_mpu_enable(void);
void vela_hal_mpu_disable(void);

// Address and size are multiples of 32 and size is not 0, else a check failure.
// Read-only everywhere, executable.
void vela_hal_mpu_protect_read_only(VelaHalMpuRegion region, uintptr_t address, uint32_t size);
// Read-only for privileged code, nothing for unprivileged code, never executable.
void vela_hal_mpu_protect_no_access(VelaHalMpuRegion region, uintptr_t address, uint32_t size);
// Read and write everywhere, never executable, normal non-cacheable memory.
void vela_hal_mpu_configure_bkpsram(VelaHalMpuRegion region, uintptr_t address, uint32_t size);

// Guards the 32 bytes from the stack start rounded up to a multiple of 32.
void vela_hal_mpu_set_stack_protection(void* stack_pointer);

#ifdef __cplusplus
}
#endif
