// The card driver's entry points: start, bring-up, card information, and the parsing of the
// card's identification and specific-data registers.
#include "vela_hal_sdmmc_i.h"

#include <string.h>

#include <core/check.h>
#include <core/kernel.h>
#include <core/log.h>
#include <vela_hal_gpio.h>
#include <vela_hal_resources.h>

// Keeps the card record and the state of the running transfer, which the DMA and command code
// share. vela_hal_sdmmc_init prepares the transfer state; vela_hal_sdmmc_init_card then clears the
// card record, tries MMC bring-up, falls back to SD, and marks the card alive on success. The
// parse functions turn raw register words already stored in sdmmc_card into fields and into the
// block count that later bounds transfers.
static_assert(sizeof(VelaHalSdInfo) == 32, "the card description is 32 bytes");

SdMmc sdmmc_card;
SdMmcDmaContext sdmmc_dma;

// From bit 3 up the driver's code is the bit number less one, so host bit 3 gives code 2. Bits 0
// to 2 do not follow that rule and are handled apart.
VelaHalSdError sdmmc_error_from_host(uint32_t host_error) {
    if (host_error == 0) {
        return VelaHalSdErrorNone;
    }
    if (host_error & (host_error - 1)) {
        return VelaHalSdErrorOther; // several at once
    }
    uint32_t bit = (uint32_t)__builtin_ctz(host_error);
    if (bit == 1) {
        return VelaHalSdErrorDataCrcFail;
    }
    if (bit >= 3) {
        return (VelaHalSdError)(bit - 1);
    }
    return VelaHalSdErrorOther; // command CRC failure, command response timeout
}

void vela_hal_sdmmc_init(bool have_rtos) {
    memset(&sdmmc_dma, 0, sizeof(sdmmc_dma));
    // The event pointer selects how completion is passed on: with a kernel the interrupt sets this
    // flag object, without one dma_wait polls event_flags.
    sdmmc_dma.event = have_rtos ? vela_event_flag_alloc() : NULL;
    sdmmc_card.card_alive = false;
    VELA_LOG_I(SDMMC_TAG, "Init OK");
}

// Reports the stored flag without asking the card. Bring-up sets it and a failed transfer clears
// it, so a removed card shows up at the next failing access.
bool vela_hal_sd_alive(void) {
    return sdmmc_card.card_alive;
}

VelaHalSdError vela_hal_sdmmc_get_card_info(VelaHalSdInfo* info) {
    vela_check(info);
    if (!sdmmc_card.card_alive) {
        return VelaHalSdErrorCardAbsent;
    }
    *info = sdmmc_card.info;
    return VelaHalSdErrorNone;
}

// Decides the unit of command addresses: high-capacity cards take block numbers, others byte
// offsets.
bool sdmmc_is_high_capacity(void) {
    return sdmmc_card.info.type == VelaHalSdTypeMMCHighCapacity ||
           sdmmc_card.info.type == VelaHalSdTypeHCXC;
}

// Bits hi..lo of a 128-bit register held as four words, most significant first.
static uint32_t bits128(const uint32_t reg[4], unsigned hi, unsigned lo) {
    uint32_t value = 0;
    // Testing b before the decrement lets lo be 0 without the unsigned counter wrapping. A field
    // may cross words: for 69..48, bits 69 to 64 come from reg[1] and 63 to 48 from reg[2].
    for (unsigned b = hi + 1; b-- > lo;) {
        uint32_t word = reg[3 - b / 32];
        value = (value << 1) | ((word >> (b % 32)) & 1U);
    }
    return value;
}

// Needs csd_raw and info.type set beforehand, because the type selects both the size field's
// position and the capacity formula.
void sdmmc_parse_csd(void) {
    const uint32_t* r = sdmmc_card.csd_raw;
    CardCSDInfo* csd = &sdmmc_card.csd;
    csd->csd_structure = (uint8_t)bits128(r, 127, 126);
    csd->sys_spec_version = (uint8_t)bits128(r, 125, 122);
    csd->taac = (uint8_t)bits128(r, 119, 112);
    csd->nsac = (uint8_t)bits128(r, 111, 104);
    csd->max_bus_clk_freq = (uint8_t)bits128(r, 103, 96);
    csd->card_command_classes = (uint16_t)bits128(r, 95, 84);
    csd->read_block_len = (uint8_t)bits128(r, 83, 80);
    csd->part_block_read = bits128(r, 79, 79);
    csd->write_block_misalignment = bits128(r, 78, 78);
    csd->read_block_misalignment = bits128(r, 77, 77);
    csd->dsr_implemented = bits128(r, 76, 76);
    bool sd_high = sdmmc_card.info.type == VelaHalSdTypeHCXC;
    csd->device_size = sd_high ? bits128(r, 69, 48) : bits128(r, 73, 62);
    csd->device_size_mul = sd_high ? 0 : (uint8_t)bits128(r, 49, 47);
    csd->erase_group_size = (uint8_t)bits128(r, 46, 42);
    csd->erase_group_mul = (uint8_t)bits128(r, 41, 37);
    csd->write_protect_group_size = (uint8_t)bits128(r, 36, 32);
    csd->write_protect_group_enable = bits128(r, 31, 31);
    csd->write_speed_factor = (uint8_t)bits128(r, 28, 26);
    csd->max_write_block_len = (uint8_t)bits128(r, 25, 22);
    csd->write_block_partial = bits128(r, 21, 21);
    csd->file_format_group = bits128(r, 15, 15);
    csd->copy = bits128(r, 14, 14);
    csd->permanent_write_protect = bits128(r, 13, 13);
    csd->temporary_write_protect = bits128(r, 12, 12);
    csd->file_format = (uint8_t)bits128(r, 11, 10);
    csd->crc = (uint8_t)bits128(r, 7, 1);

    uint64_t blocks;
    if (sdmmc_card.info.type == VelaHalSdTypeMMCHighCapacity) {
        // Bytes 212 to 215 are the sector count, lowest byte first, so ext_csd must be loaded
        // before this runs.
        const uint8_t* ext = sdmmc_card.ext_csd.data;
        blocks = (uint32_t)ext[212] | (uint32_t)ext[213] << 8 | (uint32_t)ext[214] << 16 |
                 (uint32_t)ext[215] << 24;
    } else if (sd_high) {
        // The size counts units of 512 KiB, less one: 9999 gives 10000 * 1024 = 10240000 blocks.
        blocks = ((uint64_t)csd->device_size + 1) * 1024;
    } else {
        // With size 4095, multiplier 7 and block length 9 this is 4096 << 9 << 9, or 1 GiB, hence
        // 2097152 blocks.
        uint64_t bytes = ((uint64_t)csd->device_size + 1)
                         << (csd->device_size_mul + 2) << csd->read_block_len;
        blocks = bytes / SDMMC_BLOCK_SIZE;
    }
    // A 22-bit size field of all ones gives 2^32 blocks, one more than the field holds, so the
    // count is clamped.
    sdmmc_card.info.logical_block_count = blocks > UINT32_MAX ? UINT32_MAX : (uint32_t)blocks;
    sdmmc_card.info.logical_block_size = SDMMC_BLOCK_SIZE;
}

void sdmmc_parse_cid(void) {
    const uint32_t* c = sdmmc_card.cid_raw;
    VelaHalSdInfo* info = &sdmmc_card.info;
    info->manufacturer_id = (uint8_t)(c[0] >> 24);
    info->oem_id[0] = (char)(c[0] >> 16);
    info->oem_id[1] = (char)(c[0] >> 8);
    info->oem_id[2] = '\0';
    info->product_name[0] = (char)c[0];
    info->product_name[1] = (char)(c[1] >> 24);
    info->product_name[2] = (char)(c[1] >> 16);
    info->product_name[3] = (char)(c[1] >> 8);
    info->product_name[4] = (char)c[1];
    info->product_name[5] = '\0';
    info->product_revision_major = (uint8_t)(c[2] >> 28);
    info->product_revision_minor = (uint8_t)((c[2] >> 24) & 0xFU);
    info->product_serial_number = (c[2] & 0x00FFFFFFU) << 8 | c[3] >> 24;
    // Twelve bits: year since 2000, then month. 0x17A gives year 0x17, so 2023, and month 10.
    uint32_t date = (c[3] >> 8) & 0xFFFU;
    info->manufacturing_month = (uint8_t)(date & 0xFU);
    info->manufacturing_year = (uint16_t)(2000U + (date >> 4));
}

static void pins_init(void) {
    // The host drives the clock, so it gets no pull; the command and data lines need pull-ups to
    // idle high.
    vela_hal_gpio_init_ex(&gpio_sd_card_ck, GpioModeAltFunctionPushPull, GpioPullNo,
                          GpioSpeedVeryHigh, GpioAltFn12SDMMC1);
    const GpioPin* const lines[] = {&gpio_sd_card_cmd, &gpio_sd_card_d0, &gpio_sd_card_d1,
                                    &gpio_sd_card_d2, &gpio_sd_card_d3};
    for (size_t i = 0; i < sizeof(lines) / sizeof(lines[0]); i++) {
        vela_hal_gpio_init_ex(lines[i], GpioModeAltFunctionPushPull, GpioPullUp, GpioSpeedVeryHigh,
                              GpioAltFn12SDMMC1);
    }
}

VelaHalSdError vela_hal_sdmmc_init_card(void) {
    // Clearing the record also clears card_alive, so a failed bring-up leaves the card reported
    // absent.
    memset(&sdmmc_card, 0, sizeof(sdmmc_card));
    pins_init();
    // The host's bus clock needs no enabling on the host board.
    vela_delay_ms(135); // card supply
    VelaHalSdError error = sdmmc_mmc_init();
    if (error != VelaHalSdErrorNone) {
        VELA_LOG_I(SDMMC_TAG, "MMC init failed, trying SD card");
        error = sdmmc_sd_init();
        if (error != VelaHalSdErrorNone) {
            VELA_LOG_E(SDMMC_TAG, "SD card init failed");
            return error;
        }
    }
    sdmmc_card.card_alive = true;
    return VelaHalSdErrorNone;
}
