// The processor's memory-protection unit (Armv8-M, 8 regions) as registers the hardware layer
// programs, plus the access decision the unit would make. Host memory accesses are not trapped:
// tests ask model_mpu_allows what the device would do. Address fields are as wide as a host
// pointer, so host stacks can be guarded.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_MPU_REGION_COUNT 8U

// Control register bits.
#define MODEL_MPU_CTRL_ENABLE 0x1U
#define MODEL_MPU_CTRL_HFNMIENA 0x2U
#define MODEL_MPU_CTRL_PRIVDEFENA 0x4U

// Base register: base address (low five bits zero) | shareability << 3 | access << 1 |
// execute-never.
#define MODEL_MPU_RBAR_XN 0x1U
#define MODEL_MPU_RBAR_AP_SHIFT 1U
#define MODEL_MPU_AP_RW_PRIV 0U
#define MODEL_MPU_AP_RW_ANY 1U
#define MODEL_MPU_AP_RO_PRIV 2U
#define MODEL_MPU_AP_RO_ANY 3U
// Limit register: limit address (low five bits zero, the region ends 31 bytes later)
// | attribute index << 1 | enable.
#define MODEL_MPU_RLAR_EN 0x1U
#define MODEL_MPU_RLAR_ATTR_SHIFT 1U

typedef enum : uint8_t {
    ModelMpuRegCtrl,
    ModelMpuRegRnr, // region number selecting RBAR and RLAR
    ModelMpuRegRbar,
    ModelMpuRegRlar,
    ModelMpuRegMair0, // attributes 0..3, one byte each
    ModelMpuRegMair1, // attributes 4..7
    ModelMpuRegCount,
} ModelMpuReg;

uint64_t model_mpu_read(ModelMpuReg reg);
void model_mpu_write(ModelMpuReg reg, uint64_t value);

typedef enum : uint8_t {
    ModelMpuAccessRead,
    ModelMpuAccessWrite,
    ModelMpuAccessExecute,
} ModelMpuAccess;

// Whether the unit lets one access of `size` bytes at `address` through (false: a
// memory-management fault). Overlapping enabled regions fault, as on the device.
bool model_mpu_allows(uint64_t address, uint32_t size, ModelMpuAccess access, bool privileged);

// Times a region register pair was written since power-on, per region.
uint32_t model_mpu_program_count(uint8_t region);

// Power-on state: disabled, every region off.
void model_mpu_reset(void);

#ifdef __cplusplus
}
#endif
