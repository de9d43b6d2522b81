// SD card bring-up: version and capacity, identification, SD status and speed grade, 4-bit bus
// and the bus clock.
#include "vela_hal_sdmmc_i.h"

#include <core/log.h>

// Brings an SD card from power-on to the transfer state on a 4-bit bus. Control runs from
// sdmmc_sd_init through power-on, identification, SD status and bus width, and the first host
// error ends it. Each step leaves its findings in sdmmc_card for the later ones: the card type
// decides the speed grade, and the speed grade decides the clock divider. The block length is
// changed for the short register reads and has to be back at 512 bytes at the end.
#define SD_OCR_ARGUMENT 0xC1100000U // high capacity supported, 3.2-3.3 V
#define SD_OCR_READY (1U << 31)
#define SD_OCR_CAPACITY (1U << 30)
#define SD_HIGH_SPEED_HZ 50000000U
#define SD_NORMAL_SPEED_HZ 25000000U
#define SD_SCR_BUS_WIDTH_4 (1U << 2) // in the low nibble of SCR byte 1

static uint32_t sd_power_on(void) {
    // Flags of 0 select a single data line, the width a card starts with until ACMD6 changes it.
    sdmmc_host_configure(sdmmc_kernel_clock_hz() / 800000U, 0);
    sdmmc_host_power_on();

    uint32_t error = sdmmc_cmd_go_idle();
    if (error) {
        return error;
    }
    error = sdmmc_cmd_send_if_cond();
    // Version 1 cards do not know CMD8 and stay silent, so a timeout here is an answer and not a
    // failure. CMD0 then puts the card back to idle before ACMD41.
    if (error == SDMMC_ERROR_CMD_RSP_TIMEOUT) {
        VELA_LOG_D(SDMMC_TAG, "No response to CMD8, assume SD card v1.x");
        sdmmc_card.info.version = VelaHalSdVersion1;
        error = sdmmc_cmd_go_idle();
        if (error) {
            return error;
        }
    } else if (error) {
        VELA_LOG_E(SDMMC_TAG, "Error sending CMD8");
        return error;
    } else {
        VELA_LOG_D(SDMMC_TAG, "Response to CMD8, assume SD card v2.x");
        sdmmc_card.info.version = VelaHalSdVersion2;
        // Address 0 is used until the card has published its own through CMD3.
        if (sdmmc_cmd_app(0)) {
            return SDMMC_ERROR_UNSUPPORTED_FEATURE;
        }
    }

    uint32_t ocr = 0;
    uint32_t tries = 0;
    // CMD55 covers only the command right after it, so each ACMD41 try needs its own. The card
    // answers while still powering up, hence the repeats, which end after 65535 tries.
    do {
        error = sdmmc_cmd_app(0);
        if (error) {
            return error;
        }
        error = sdmmc_cmd_app_op_condition(SD_OCR_ARGUMENT, &ocr);
        if (error) {
            return error;
        }
    } while (!(ocr & SD_OCR_READY) && ++tries < SDMMC_MAX_TRIES);
    if (!(ocr & SD_OCR_READY)) {
        return SDMMC_ERROR_INVALID_VOLTRANGE;
    }
    // The capacity bit means something only once the ready bit is set, so it is read after the
    // loop.
    sdmmc_card.info.type = (ocr & SD_OCR_CAPACITY) ? VelaHalSdTypeHCXC : VelaHalSdTypeSC;
    return SDMMC_ERROR_NONE;
}

static uint32_t sd_init_card(void) {
    uint32_t error = sdmmc_cmd_send_cid(sdmmc_card.cid_raw);
    if (error) {
        return error;
    }
    SdmmcTimer timer;
    sdmmc_timer_start(&timer, SDMMC_STATE_TIMEOUT_MS * 1000ULL);
    uint16_t rca = 0;
    // An SD card chooses its own address. Zero is the address of no selected card, so the card is
    // asked again until it offers another one or 5 seconds have passed.
    while (rca == 0) {
        error = sdmmc_cmd_send_rel_addr(&rca);
        if (error) {
            return error;
        }
        if (rca == 0 && sdmmc_timer_expired(&timer)) {
            return SDMMC_ERROR_TIMEOUT;
        }
    }
    sdmmc_card.card_rca = rca;
    // CMD9 is answered only while the card is not selected, so it has to come before the CMD7
    // below.
    error = sdmmc_cmd_send_csd(rca, sdmmc_card.csd_raw);
    if (error) {
        return error;
    }
    sdmmc_parse_csd();
    sdmmc_parse_cid();
    return sdmmc_cmd_select(rca);
}

static bool card_locked(void) {
    return (sdmmc_last_card_status() & SDMMC_R1_CARD_LOCKED) != 0;
}

static uint32_t sd_read_status(void) {
    // The SD status is 64 bytes long, and the block length has to match before the read.
    uint32_t error = sdmmc_cmd_block_length(64);
    if (error) {
        return error;
    }
    // Looks at the R1 status that came with the command just sent, so no extra CMD13 is needed.
    if (card_locked()) {
        return SDMMC_ERROR_LOCK_UNLOCK_FAILED;
    }
    uint8_t raw[64] = {0};
    error = sdmmc_read_sd_status(sdmmc_card.card_rca, raw);
    if (error) {
        return error;
    }
    error = sdmmc_cmd_block_length(SDMMC_BLOCK_SIZE);
    if (error) {
        return error;
    }
    CardStatus* s = &sdmmc_card.status;
    // The register arrives with its most significant byte first. A first byte of 0x80 gives a bus
    // width code of 2 and secured mode off.
    s->data_bus_width = raw[0] >> 6;
    s->secured_mode = (raw[0] >> 5) & 1U;
    s->card_type = (uint16_t)(raw[2] << 8 | raw[3]);
    s->protected_area_size =
        (uint32_t)raw[4] << 24 | (uint32_t)raw[5] << 16 | (uint32_t)raw[6] << 8 | raw[7];
    s->speed_class = raw[8];
    s->performance_move = raw[9];
    s->allocation_unit_size = raw[10] >> 4;
    s->erase_size = (uint16_t)(raw[11] << 8 | raw[12]);
    s->erase_timeout = raw[13] >> 2;
    s->erase_offset = raw[13] & 3U;
    // A byte of 0x1A splits into speed grade 1 and allocation unit code 10.
    s->uhs_speed_grade = raw[14] >> 4;
    s->uhs_allocation_unit_size = raw[14] & 0x0FU;

    // Relies on the type set in sd_power_on; standard-capacity cards are normal speed whatever the
    // status says.
    if (sdmmc_card.info.type == VelaHalSdTypeHCXC) {
        bool uhs = s->uhs_speed_grade != 0 || s->uhs_allocation_unit_size != 0;
        sdmmc_card.info.speed = uhs ? VelaHalSdSpeedUltraHigh : VelaHalSdSpeedHigh;
    } else {
        sdmmc_card.info.speed = VelaHalSdSpeedNormal;
    }
    return SDMMC_ERROR_NONE;
}

static uint32_t sd_wide_bus(void) {
    if (card_locked()) {
        VELA_LOG_E(SDMMC_TAG, "SD Card unlock failed");
        return SDMMC_ERROR_LOCK_UNLOCK_FAILED;
    }
    uint32_t error = sdmmc_cmd_block_length(8);
    if (error) {
        return error;
    }
    uint8_t scr[8] = {0};
    error = sdmmc_read_scr(sdmmc_card.card_rca, scr);
    if (error) {
        return error;
    }
    // There is no fallback to one line: a card without 4-bit support ends the bring-up with this
    // error.
    if (!(scr[1] & SD_SCR_BUS_WIDTH_4)) {
        return SDMMC_ERROR_REQUEST_NOT_APPLICABLE;
    }
    error = sdmmc_cmd_app(sdmmc_card.card_rca);
    if (error) {
        return error;
    }
    // Argument 2 is the code for four lines. The host still runs on one line until sdmmc_sd_init
    // reconfigures it.
    return sdmmc_cmd_app_bus_width(2);
}

static uint32_t sd_clock_divider(void) {
    // Reads the speed grade, so sd_read_status must have run before. The result is a host divider,
    // where 0 passes the kernel clock undivided.
    uint32_t kernel = sdmmc_kernel_clock_hz();
    if (kernel < SD_HIGH_SPEED_HZ || sdmmc_card.info.speed == VelaHalSdSpeedUltraHigh) {
        return 0;
    }
    if (sdmmc_card.info.speed == VelaHalSdSpeedHigh) {
        return kernel <= SD_HIGH_SPEED_HZ ? 0 : kernel / (2U * SD_HIGH_SPEED_HZ);
    }
    return kernel <= SD_NORMAL_SPEED_HZ ? 0 : kernel / (2U * SD_NORMAL_SPEED_HZ);
}

VelaHalSdError sdmmc_sd_init(void) {
    uint32_t error = sd_power_on();
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "sdmmc_power_on failed with error 0x%08x", (unsigned)error);
        return sdmmc_error_from_host(error);
    }
    error = sd_init_card();
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "sdmmc_init_card failed with error 0x%08x", (unsigned)error);
        return sdmmc_error_from_host(error);
    }
    error = sdmmc_cmd_block_length(SDMMC_BLOCK_SIZE);
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "SDMMC_CmdBlockLength failed with error 0x%08lx",
                   (unsigned long)error);
        return sdmmc_error_from_host(error);
    }
    error = sd_read_status();
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "sdmmc_send_sd_status failed with error 0x%08x", (unsigned)error);
        return sdmmc_error_from_host(error);
    }
    error = sd_wide_bus();
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "sdmmc_wide_bus_enable failed with error 0x%08x", (unsigned)error);
        return sdmmc_error_from_host(error);
    }
    sdmmc_host_configure(sd_clock_divider(), MODEL_SDMMC_CLKCR_WIDBUS_4 | MODEL_SDMMC_CLKCR_PWRSAV);
    // sd_wide_bus left the block length at 8 for the SCR, so it is set back to 512 here for the
    // data transfers that follow.
    error = sdmmc_cmd_block_length(SDMMC_BLOCK_SIZE);
    if (error) {
        VELA_LOG_E(SDMMC_TAG, "SDMMC_CmdBlockLength failed with error 0x%08lx",
                   (unsigned long)error);
        return sdmmc_error_from_host(error);
    }
    return sdmmc_error_from_host(sdmmc_wait_for_transfer_state(SDMMC_STATE_TIMEOUT_MS));
}
