/*
 * Simulates the memory protection unit's registers and answers whether an access would be
 * permitted. The region number register selects the entry that base and limit accesses reach, so
 * it must be written first. The permission check reads the same region table and control bits
 * without changing them.
 */
#include "model_mpu.h"

#include <cstring>

struct Region {
    uint64_t rbar;
    uint64_t rlar;
};

static uint64_t ctrl;
static uint64_t rnr;
static uint64_t mair[2];
static Region regions[MODEL_MPU_REGION_COUNT];
// Counts limit-register writes per region, whether or not they enable it.
static uint32_t program_count[MODEL_MPU_REGION_COUNT];

static constexpr uint64_t address_mask = ~static_cast<uint64_t>(31);

uint64_t model_mpu_read(ModelMpuReg reg) {
    switch (reg) {
    case ModelMpuRegCtrl:
        return ctrl;
    case ModelMpuRegRnr:
        return rnr;
    case ModelMpuRegRbar:
        return regions[rnr].rbar;
    case ModelMpuRegRlar:
        return regions[rnr].rlar;
    case ModelMpuRegMair0:
        return mair[0];
    case ModelMpuRegMair1:
        return mair[1];
    default:
        return 0;
    }
}

void model_mpu_write(ModelMpuReg reg, uint64_t value) {
    switch (reg) {
    case ModelMpuRegCtrl:
        ctrl = value & 7U;
        break;
    case ModelMpuRegRnr:
        // The modulo keeps rnr a valid index for the unchecked regions[rnr] accesses.
        rnr = value % MODEL_MPU_REGION_COUNT;
        break;
    case ModelMpuRegRbar:
        regions[rnr].rbar = value;
        break;
    case ModelMpuRegRlar:
        // Keeps the limit address and the low four bits, dropping bit 4: 0xFF is stored as 0xEF.
        regions[rnr].rlar = value & (address_mask | 0xFU);
        program_count[rnr]++;
        break;
    case ModelMpuRegMair0:
        mair[0] = value & 0xFFFFFFFFU;
        break;
    case ModelMpuRegMair1:
        mair[1] = value & 0xFFFFFFFFU;
        break;
    default:
        break;
    }
}

// Checks every 32-byte block the access touches; one refused block refuses the whole access.
bool model_mpu_allows(uint64_t address, uint32_t size, ModelMpuAccess access, bool privileged) {
    if (!(ctrl & MODEL_MPU_CTRL_ENABLE)) {
        return true;
    }
    // Size zero is checked as one byte. Address 0x1E with size 4 ends at 0x21, so blocks 0x00 and
    // 0x20 are both checked.
    uint64_t last = address + (size ? size - 1 : 0);
    for (uint64_t a = address & address_mask; a <= last; a += 32) {
        const Region* hit = nullptr;
        for (const Region& r : regions) {
            uint64_t base = r.rbar & address_mask;
            // The limit names the last block inclusively: limit 0x40 ends the region at 0x5F.
            uint64_t end = (r.rlar & address_mask) + 31;
            if ((r.rlar & MODEL_MPU_RLAR_EN) && a >= base && a <= end) {
                // A block covered by two enabled regions is refused, even for privileged code.
                if (hit) {
                    return false;
                }
                hit = &r;
            }
        }
        // Outside all regions only privileged code passes, and only with PRIVDEFENA set; no
        // execute or write check applies there.
        if (!hit) {
            if (!privileged || !(ctrl & MODEL_MPU_CTRL_PRIVDEFENA)) {
                return false;
            }
            continue;
        }
        uint64_t ap = (hit->rbar >> MODEL_MPU_RBAR_AP_SHIFT) & 3U;
        if (!privileged && (ap == MODEL_MPU_AP_RW_PRIV || ap == MODEL_MPU_AP_RO_PRIV)) {
            return false;
        }
        if (access == ModelMpuAccessWrite &&
            (ap == MODEL_MPU_AP_RO_PRIV || ap == MODEL_MPU_AP_RO_ANY)) {
            return false;
        }
        if (access == ModelMpuAccessExecute && (hit->rbar & MODEL_MPU_RBAR_XN)) {
            return false;
        }
    }
    return true;
}

uint32_t model_mpu_program_count(uint8_t region) {
    return region < MODEL_MPU_REGION_COUNT ? program_count[region] : 0;
}

// Clearing ctrl disables the unit, so model_mpu_allows permits everything until it is enabled
// again.
void model_mpu_reset(void) {
    ctrl = 0;
    rnr = 0;
    memset(mair, 0, sizeof(mair));
    memset(regions, 0, sizeof(regions));
    memset(program_count, 0, sizeof(program_count));
}
