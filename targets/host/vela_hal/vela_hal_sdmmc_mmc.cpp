// eMMC bring-up: identification at 400 kHz, extended CSD, 4-bit bus, high-speed timing and,
// where the device and the clock allow it, dual data rate.
#include "vela_hal_sdmmc_i.h"

#include <core/log.h>

// Takes an eMMC device from power-on to the transfer state at the fastest bus mode that it and the
// host clock allow. The steps return host error bits; sdmmc_mmc_init runs them in a fixed order,
// stops at the first failure and translates the error for its caller. They share sdmmc_card, whose
// cached extended CSD drives the power class and speed choices, and the static clock settings last
// given to the host. For a bus change the device is switched first by CMD6 and the host follows.
#define MMC_OCR_ARGUMENT 0xC0FF8000U // sector access, 2.7-3.6 V
#define MMC_OCR_READY (1U << 31)
#define MMC_RCA 2U
#define MMC_HIGH_SPEED_HZ 52000000U

// Extended CSD bytes.
#define EXT_BUS_WIDTH 183U
#define EXT_HS_TIMING 185U
#define EXT_POWER_CLASS 187U
#define EXT_DEVICE_TYPE 196U
#define EXT_PWR_CL_52_360 202U
#define EXT_PWR_CL_26_360 203U
#define EXT_PWR_CL_DDR_52_360 239U

#define DEVICE_TYPE_HS52 (1U << 1)
#define DEVICE_TYPE_DDR52 (1U << 2)

// CMD6 argument writing one byte of the extended CSD.
#define MMC_SWITCH_WRITE(index, value) (0x03000000U | (index) << 16 | (value) << 8)

typedef enum : uint8_t {
    MmcSpeedLegacy,
    MmcSpeedHigh,
    MmcSpeedDdr,
} MmcSpeed;

// Kept because sdmmc_host_configure takes both values at once, while mmc_wide_bus changes only the
// flags and mmc_high_speed only the divider. mmc_power_on resets them, so a repeated bring-up
// starts on one data line again.
static uint32_t host_flags = MODEL_SDMMC_CLKCR_HWFC_EN;
static uint32_t host_div;

static uint32_t mmc_power_on(void) {
    // The divider counts pairs of kernel clocks, hence 800000 for 400 kHz: a 160 MHz kernel clock
    // gives 200, and 160 MHz / (2 * 200) is 400 kHz.
    host_div = sdmmc_kernel_clock_hz() / 800000U;
    host_flags = MODEL_SDMMC_CLKCR_HWFC_EN;
    sdmmc_host_configure(host_div, host_flags);
    sdmmc_host_power_on();

    uint32_t error = sdmmc_cmd_go_idle();
    if (error) {
        return error;
    }
    uint32_t ocr = 0;
    uint32_t tries = 0;
    // The device answers CMD1 while it is still powering up, so the command is repeated until the
    // ready bit appears. After 65535 tries the loop gives up, and the check below tells that case
    // from success.
    do {
        error = sdmmc_cmd_op_condition(MMC_OCR_ARGUMENT, &ocr);
        if (error) {
            return error;
        }
    } while (!(ocr & MMC_OCR_READY) && ++tries < SDMMC_MAX_TRIES);
    if (!(ocr & MMC_OCR_READY)) {
        return SDMMC_ERROR_INVALID_VOLTRANGE;
    }
    // The ready bit is known to be set here, so 0xC0 means ready plus sector access, while 0x80
    // means ready with byte addressing.
    if ((ocr >> 24) == 0xC0U) {
        sdmmc_card.info.type = VelaHalSdTypeMMCHighCapacity;
        VELA_LOG_D(SDMMC_TAG, "Found high capacity MMC");
    } else {
        sdmmc_card.info.type = VelaHalSdTypeMMCLowCapacity;
        VELA_LOG_D(SDMMC_TAG, "Found low capacity MMC");
    }
    return SDMMC_ERROR_NONE;
}

static uint32_t mmc_init_card(void) {
    // The order follows the device's states: CMD9 is answered only before CMD7 selects the device,
    // whereas the extended CSD is a data transfer and needs it selected.
    uint32_t error = sdmmc_cmd_send_cid(sdmmc_card.cid_raw);
    if (error) {
        return error;
    }
    error = sdmmc_cmd_set_rel_addr_mmc(MMC_RCA);
    if (error) {
        return error;
    }
    sdmmc_card.card_rca = MMC_RCA;
    error = sdmmc_cmd_send_csd(MMC_RCA, sdmmc_card.csd_raw);
    if (error) {
        return error;
    }
    error = sdmmc_cmd_select(MMC_RCA);
    if (error) {
        return error;
    }
    uint32_t status;
    error = sdmmc_cmd_send_status(MMC_RCA, &status);
    if (error) {
        return error;
    }
    error = sdmmc_read_ext_csd(sdmmc_card.ext_csd.data);
    if (error) {
        return error;
    }
    sdmmc_parse_csd();
    sdmmc_parse_cid();
    return sdmmc_cmd_send_status(MMC_RCA, &status);
}

// CMD6, then CMD13 until the device is ready again.
static uint32_t mmc_switch(uint32_t argument, uint32_t switch_error) {
    uint32_t error = sdmmc_cmd_switch(argument);
    if (error) {
        return error;
    }
    for (uint32_t tries = 0; tries < SDMMC_MAX_TRIES; tries++) {
        uint32_t status;
        error = sdmmc_cmd_send_status(MMC_RCA, &status);
        if (error) {
            return error;
        }
        // Tested before readiness, so a refused switch is not taken for success when both bits are
        // set. The caller picks the code for a refusal; a failed CMD13 keeps its own error.
        if (status & SDMMC_R1_SWITCH_ERROR) {
            return switch_error;
        }
        if (status & SDMMC_R1_READY_FOR_DATA) {
            return SDMMC_ERROR_NONE;
        }
    }
    return SDMMC_ERROR_TIMEOUT;
}

// The power class the extended CSD gives for a 4-bit bus at a speed; switched when it differs.
static uint32_t mmc_update_power_class(MmcSpeed speed, uint32_t switch_error) {
    const uint8_t* ext = sdmmc_card.ext_csd.data;
    uint8_t table = speed == MmcSpeedDdr    ? ext[EXT_PWR_CL_DDR_52_360]
                    : speed == MmcSpeedHigh ? ext[EXT_PWR_CL_52_360]
                                            : ext[EXT_PWR_CL_26_360];
    uint32_t power_class = table & 0x0FU; // 4-bit bus: low nibble
    // A table byte of 0x53 gives class 3, and no CMD6 is sent if the device already reports class
    // 3.
    if ((ext[EXT_POWER_CLASS] & 0x0FU) == power_class) {
        return SDMMC_ERROR_NONE;
    }
    uint32_t error = mmc_switch(MMC_SWITCH_WRITE(EXT_POWER_CLASS, power_class), switch_error);
    if (error) {
        return error;
    }
    // Refreshes the cached copy, so the next call compares with the class now in force.
    return sdmmc_read_ext_csd(sdmmc_card.ext_csd.data);
}

static uint32_t mmc_wide_bus(void) {
    uint32_t error = mmc_update_power_class(MmcSpeedLegacy, SDMMC_ERROR_GENERAL_UNKNOWN_ERR);
    if (error) {
        return error;
    }
    // Index 183 with value 1 makes the argument 0x03B70100, which selects four lines at single
    // data rate.
    error = mmc_switch(MMC_SWITCH_WRITE(EXT_BUS_WIDTH, 1U), SDMMC_ERROR_GENERAL_UNKNOWN_ERR);
    if (error) {
        return error;
    }
    // The host widens only after the device has accepted; the extended CSD read in the power class
    // step still needs both sides on one line.
    host_flags |= MODEL_SDMMC_CLKCR_WIDBUS_4;
    sdmmc_host_configure(host_div, host_flags);
    return SDMMC_ERROR_NONE;
}

static uint32_t mmc_high_speed(void) {
    uint32_t error = mmc_update_power_class(MmcSpeedHigh, SDMMC_ERROR_UNSUPPORTED_FEATURE);
    if (error) {
        return error;
    }
    error = mmc_switch(MMC_SWITCH_WRITE(EXT_HS_TIMING, 1U), SDMMC_ERROR_UNSUPPORTED_FEATURE);
    if (error) {
        return error;
    }
    uint32_t kernel = sdmmc_kernel_clock_hz();
    // Adding one after the truncating division keeps the clock below the limit: 160 MHz gives 160
    // / 104 + 1 = 2, so 160 / 4 = 40 MHz.
    host_div = kernel > MMC_HIGH_SPEED_HZ ? kernel / (2U * MMC_HIGH_SPEED_HZ) + 1U : 0U;
    sdmmc_host_configure(host_div, host_flags);
    return SDMMC_ERROR_NONE;
}

static uint32_t mmc_config_speed(void) {
    uint8_t device_type = sdmmc_card.ext_csd.data[EXT_DEVICE_TYPE];
    bool wide = (host_flags & MODEL_SDMMC_CLKCR_WIDBUS_MASK) != 0;
    if (wide && (device_type & DEVICE_TYPE_DDR52)) {
        uint32_t error = mmc_high_speed();
        // With an undivided clock the error is 0, so bring-up goes on in high speed at single data
        // rate.
        if (error || host_div == 0) {
            return error; // dual data rate needs a divided host clock
        }
        error = mmc_update_power_class(MmcSpeedDdr, SDMMC_ERROR_UNSUPPORTED_FEATURE);
        if (error) {
            return error;
        }
        // Value 5 selects four lines at dual data rate; the device needs high-speed timing before
        // this, which mmc_high_speed has set.
        error = mmc_switch(MMC_SWITCH_WRITE(EXT_BUS_WIDTH, 5U), SDMMC_ERROR_UNSUPPORTED_FEATURE);
        if (error) {
            return error;
        }
        host_flags |= MODEL_SDMMC_CLKCR_DDR;
        sdmmc_host_configure(host_div, host_flags);
        return SDMMC_ERROR_NONE;
    }
    if (device_type & DEVICE_TYPE_HS52) {
        return mmc_high_speed();
    }
    return SDMMC_ERROR_NONE;
}

VelaHalSdError sdmmc_mmc_init(void) {
    uint32_t error = mmc_power_on();
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "sdmmc_mmc_power_on failed with error 0x%08x", (unsigned)error);
        return sdmmc_error_from_host(error);
    }
    error = mmc_init_card();
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "sdmmc_mmc_init_card failed with error 0x%08x", (unsigned)error);
        return sdmmc_error_from_host(error);
    }
    error = sdmmc_cmd_block_length(SDMMC_BLOCK_SIZE);
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "SDMMC_CmdBlockLength failed with error 0x%08x", (unsigned)error);
        return sdmmc_error_from_host(error);
    }
    error = mmc_wide_bus();
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "sdmmc_mmc_wide_bus_mode failed");
        return sdmmc_error_from_host(error);
    }
    error = mmc_config_speed();
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "sdmmc_mmc_config_speed_bus_mode failed");
        return sdmmc_error_from_host(error);
    }
    return sdmmc_error_from_host(sdmmc_wait_for_transfer_state(SDMMC_STATE_TIMEOUT_MS));
}
