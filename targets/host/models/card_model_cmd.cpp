// The card's command set and state machine (JEDEC eMMC and SD physical layer, the commands the
// driver uses). Commands that are unknown or illegal in the current state get no response and
// show ILLEGAL_COMMAND in the next status, as on real parts.
#include <cstring>

#include "card_model_state.h"

// Decodes one bus command at a time against the shared card record and returns the card's answer.
// card_bus_command ignores an absent or unpowered card and applies an armed command fault, then
// command picks the standard or application handling. Handlers check the current state, build the
// answer and move the state on; those that transfer data also open a data phase, which the data
// side then serves. R1 answers carry the state the command arrived in and consume the pending
// error bits, so the order of building an answer, setting errors and changing state matters
// throughout.
static bool is_emmc(void) {
    return card.config.kind == ModelCardKindEmmc;
}

// R1: status as the card was when the command arrived; clear-on-read bits then clear.
static CardResponse r1(CardRespKind kind, uint8_t state_before) {
    CardResponse r = {};
    r.kind = kind;
    // The state code sits from bit 9 upwards, so a state value of 4 adds 0x800.
    uint32_t status = card.status_pending | ((uint32_t)state_before << 9);
    if (!card.busy) {
        status |= CardStatusReadyForData;
    }
    if (card.locked) {
        status |= CardStatusLocked;
    }
    if (card.app_cmd) {
        status |= CardStatusAppCmd;
    }
    r.value[0] = status;
    card.status_pending = 0;
    return r;
}

// An unanswered command. With illegal set, the error bit waits in status_pending until the next r1
// reports and clears it; without it, the command leaves no trace, as when it was meant for another
// card.
static CardResponse silent(bool illegal) {
    if (illegal) {
        card.status_pending |= CardStatusIllegalCommand;
    }
    return CardResponse{};
}

// Packs 16 register bytes big-endian into four words, so bytes 12 34 56 78 (hex) become 0x12345678
// and value[0] holds the topmost bits.
static CardResponse r2(const uint8_t* reg) {
    CardResponse r = {};
    r.kind = CardRespR2;
    for (int w = 0; w < 4; w++) {
        r.value[w] = (uint32_t)reg[4 * w] << 24 | (uint32_t)reg[4 * w + 1] << 16 |
                     (uint32_t)reg[4 * w + 2] << 8 | reg[4 * w + 3];
    }
    // The host sees bits 127..1; the end bit reads 0.
    r.value[3] &= ~1U;
    return r;
}

static CardResponse r3(uint32_t ocr) {
    CardResponse r = {};
    r.kind = CardRespR3;
    r.value[0] = ocr;
    return r;
}

// The relative address travels in the upper 16 bits of the argument; the lower half is ignored
// here.
static bool addressed(uint32_t argument) {
    return (argument >> 16) == card.rca;
}

// OCR busy bit: the card finishes its power-up some time after the first request.
static bool powered_up(void) {
    // The clock starts at the first request, not when power is applied, so the host has to poll:
    // later calls measure from the same start until power_up_ns has passed. power_on_reset clears
    // the flag and makes the wait begin again.
    if (!card.init_started) {
        card.init_started = true;
        card.init_start_ns = card_now_ns();
    }
    return card_now_ns() - card.init_start_ns >= card.timing.power_up_ns;
}

// Shared by power-up and CMD0. It forgets what the host negotiated (address, bus width, timing,
// block length, open data phase), and an SD card configured as locked comes back locked.
static void power_on_reset(void) {
    card.state = CardStateIdle;
    card.rca = 0;
    card.status_pending = 0;
    card.app_cmd = false;
    card.block_len = MODEL_CARD_BLOCK_SIZE;
    card.width = 1;
    card.init_started = false;
    card.phase.kind = CardDataNone;
    card.locked = card.config.kind == ModelCardKindSd && card.config.sd_locked;
    card.ext_csd[ExtCsdBusWidth] = 0;
    card.ext_csd[ExtCsdHsTiming] = 0;
    card.ext_csd[ExtCsdPowerClass] = 0;
}

void card_bus_power(bool on) {
    // Repeating the present level must not reset a running card.
    if (on == card.powered) {
        return;
    }
    card.powered = on;
    card.busy = false;
    // Scheduled events carry the token they were started with, so bumping it makes one still in
    // flight do nothing when it fires.
    card.busy_token++;
    if (card.programming && !on) {
        // The block being programmed is lost with the supply.
        card.programming = false;
    }
    if (on) {
        power_on_reset();
    } else {
        card.state = CardStateOff;
        card.phase.kind = CardDataNone;
    }
}

// Start address of a block command, checked; false when the command is refused.
static bool block_address(uint32_t argument, uint64_t* block) {
    // High-capacity cards are addressed in blocks, others in bytes. With 512-byte blocks a byte
    // argument of 1024 gives block 2, while 1000 is refused as misaligned. The output is written
    // only on success.
    uint64_t b = argument;
    if (!card.high_capacity) {
        if (argument % MODEL_CARD_BLOCK_SIZE != 0) {
            card.status_pending |= CardStatusAddressError;
            return false;
        }
        b = argument / MODEL_CARD_BLOCK_SIZE;
    }
    if (b >= card.blocks) {
        card.status_pending |= CardStatusOutOfRange;
        return false;
    }
    *block = b;
    return true;
}

static CardResponse block_command(uint8_t index, uint32_t argument) {
    // A locked card refuses block transfers here, but register reads such as SEND_EXT_CSD do not
    // pass this check.
    if (card.state != CardStateTransfer || card.locked) {
        return silent(true);
    }
    // Byte-addressed cards move blocks of the set length; this model keeps them at 512.
    if (!card.high_capacity && card.block_len != MODEL_CARD_BLOCK_SIZE) {
        card.status_pending |= CardStatusBlockLenError;
        return r1(CardRespR1, card.state);
    }
    uint64_t block;
    // The refusal bit is set before r1 runs, so it shows in this very response, and no data phase
    // is opened.
    if (!block_address(argument, &block)) {
        return r1(CardRespR1, card.state);
    }
    // Built before card_data_open, which changes the state that r1 has to report.
    CardResponse r = r1(CardRespR1, card.state);
    bool read = index == 17 || index == 18;
    bool multi = index == 18 || index == 25;
    // A block count of 0 means open-ended: the data side skips its countdown and goes on until
    // CMD12 ends the transfer or the address runs off the card.
    card_data_open(read ? CardDataRead : CardDataWrite, block, multi ? 0 : 1, multi);
    r.data = read ? CardDataRead : CardDataWrite;
    return r;
}

// eMMC CMD6 (write byte): applies the change and stays busy; bad changes set SWITCH_ERROR.
static CardResponse emmc_switch(uint32_t argument) {
    if (card.state != CardStateTransfer) {
        return silent(true);
    }
    // For example 0x03B70200 splits into access 3, index 0xB7 and value 2. Only access 3 is
    // accepted below.
    uint8_t access = (argument >> 24) & 0x3U;
    uint8_t index = (argument >> 16) & 0xFFU;
    uint8_t value = (argument >> 8) & 0xFFU;
    // Taken before the change is judged, so a SWITCH_ERROR raised below appears in the next
    // status, not in this answer.
    CardResponse r = r1(CardRespR1b, card.state);
    bool ok = access == 3;
    if (ok) {
        switch (index) {
        case ExtCsdBusWidth:
            // The DDR widths 5 and 6 need high-speed timing to be set already, so the host must
            // switch timing first and width second.
            ok = value <= 2 || ((value == 5 || value == 6) && card.config.emmc_ddr &&
                                card.ext_csd[ExtCsdHsTiming] == 1);
            break;
        case ExtCsdHsTiming:
            ok = value <= 1;
            break;
        case ExtCsdPowerClass:
            ok = value <= 0x0F;
            break;
        default:
            ok = false;
            break;
        }
    }
    if (ok) {
        card.ext_csd[index] = value;
    } else {
        card.status_pending |= CardStatusSwitchError;
    }
    // Runs for refused switches too, so the host waits out the busy period before it can read the
    // error.
    card_busy_for(card.timing.switch_busy_ns);
    return r;
}

// Ends an open transfer. A read returns to the transfer state at once. A counted transfer whose
// last block has been moved has already left the data or receive state, so CMD12 is then illegal.
static CardResponse stop_transmission(void) {
    uint8_t before = card.state;
    if (before == CardStateData) {
        card.phase.kind = CardDataNone;
        card.state = CardStateTransfer;
        return r1(CardRespR1b, before);
    }
    if (before == CardStateReceive) {
        card.phase.kind = CardDataNone;
        CardResponse r = r1(CardRespR1b, before);
        // The last block may still be programming. Its own event then finishes the job and returns
        // the card to the transfer state; calling card_busy_for here would renew the token and
        // that block would never reach the image.
        if (card.programming) {
            card.state = CardStateProgram;
            card.after_program_to_transfer = true;
        } else {
            card_busy_for(card.timing.stop_busy_ns);
        }
        return r;
    }
    return silent(true);
}

// Entered with app_cmd still set, so that r1 shows the bit in these answers.
static CardResponse app_command(uint8_t index, uint32_t argument) {
    switch (index) {
    case 6: // SET_BUS_WIDTH
        // Only codes 0 (one line) and 2 (four lines) are accepted, and code 2 also needs the
        // four-line bit in the second SCR byte.
        if (card.state != CardStateTransfer || (argument & 3U) == 1 || (argument & 3U) == 3) {
            return silent(true);
        }
        if ((argument & 3U) == 2 && (card.scr[1] & 0x4U) == 0) {
            return silent(true);
        }
        card.width = (argument & 3U) == 2 ? 4 : 1;
        return r1(CardRespR1, card.state);
    case 13: { // SD_STATUS
        if (card.state != CardStateTransfer) {
            return silent(true);
        }
        // The width code goes in the top two bits: 2 << 6 gives 0x80 for four lines, and one line
        // gives 0.
        card.sd_status[0] = (uint8_t)((card.width == 4 ? 2U : 0U) << 6);
        CardResponse r = r1(CardRespR1, card.state);
        card_data_open_register(card.sd_status, sizeof(card.sd_status));
        r.data = CardDataRead;
        return r;
    }
    case 41: { // SD_SEND_OP_COND
        if (card.state != CardStateIdle) {
            return silent(true);
        }
        uint32_t ocr = 0x00FF8000U;
        bool hcs = (argument & (1U << 30)) != 0;
        // A high-capacity card stays busy for a host that does not announce support for it.
        if ((argument & 0x00FF8000U) != 0 && powered_up() && (!card.high_capacity || hcs)) {
            ocr |= 1U << 31;
            if (card.high_capacity) {
                ocr |= 1U << 30;
            }
            card.state = CardStateReady;
        }
        return r3(ocr);
    }
    case 51: { // SEND_SCR
        if (card.state != CardStateTransfer) {
            return silent(true);
        }
        CardResponse r = r1(CardRespR1, card.state);
        card_data_open_register(card.scr, sizeof(card.scr));
        r.data = CardDataRead;
        return r;
    }
    default:
        return silent(true);
    }
}

static CardResponse command(uint8_t index, uint32_t argument) {
    bool app = card.app_cmd;
    // The prefix lasts for one command, whatever that command turns out to be.
    card.app_cmd = false;
    // Indices without an application command mean their standard command after CMD55 too.
    bool app_index = index == 6 || index == 13 || index == 41 || index == 51;
    if (app && !is_emmc() && app_index) {
        card.app_cmd = true; // shown in the status of the application command itself
        CardResponse r = app_command(index, argument);
        card.app_cmd = false;
        return r;
    }
    switch (index) {
    case 0: // GO_IDLE_STATE
        power_on_reset();
        card.init_started = false;
        return CardResponse{};
    case 1: { // SEND_OP_COND (eMMC)
        if (!is_emmc() || card.state != CardStateIdle) {
            // An SD card ignores CMD1 without recording an error; an eMMC that has left idle
            // records it as illegal.
            return silent(is_emmc());
        }
        uint32_t ocr = 0x00FF8080U;
        if (powered_up()) {
            ocr |= 1U << 31;
            if (card.high_capacity) {
                ocr |= 1U << 30;
            }
            card.state = CardStateReady;
        }
        return r3(ocr);
    }
    case 2: // ALL_SEND_CID
        if (card.state != CardStateReady) {
            return silent(true);
        }
        card.state = CardStateIdent;
        return r2(card.cid);
    case 3: // SET_RELATIVE_ADDR (eMMC) / SEND_RELATIVE_ADDR (SD)
        // SD cards may be asked again in standby, while an eMMC takes its address once, from the
        // identification state.
        if (card.state != CardStateIdent && !(card.state == CardStateStandby && !is_emmc())) {
            return silent(true);
        }
        if (is_emmc()) {
            CardResponse r = r1(CardRespR1, card.state);
            card.rca = (uint16_t)(argument >> 16);
            card.state = CardStateStandby;
            return r;
        } else {
            CardResponse r = r1(CardRespR1, card.state);
            uint32_t status = r.value[0];
            card.rca = MODEL_CARD_SD_RCA;
            card.state = CardStateStandby;
            r.kind = CardRespR6;
            // R6 has room for 16 status bits: bits 23 and 22 move to 15 and 14, bit 19 moves to
            // 13, and bits 12 to 0 stay in place. The new address fills the upper half.
            r.value[0] = (uint32_t)card.rca << 16 | ((status >> 8) & 0xC000U) |
                         ((status >> 6) & 0x2000U) | (status & 0x1FFFU);
            return r;
        }
    case 6: // SWITCH (eMMC)
        if (!is_emmc()) {
            return silent(true);
        }
        return emmc_switch(argument);
    case 7: // SELECT_CARD
        // Address 0 is what a host sends to deselect, so a card whose address is 0 can never be
        // selected by it.
        if (addressed(argument) && card.rca != 0 && card.state == CardStateStandby) {
            CardResponse r = r1(CardRespR1b, card.state);
            card.state = CardStateTransfer;
            return r;
        }
        if (!addressed(argument) && card.state == CardStateTransfer) {
            card.state = CardStateStandby; // deselected: no answer
        }
        return CardResponse{};
    case 8:
        if (!is_emmc()) { // SEND_IF_COND
            if (card.state != CardStateIdle || card.config.sd_version1) {
                // In idle, a version 1 card stays silent with no error recorded; in other states
                // the command is illegal.
                return silent(card.state != CardStateIdle);
            }
            CardResponse r = {};
            r.kind = CardRespR7;
            r.value[0] = argument & 0xFFFU; // voltage accepted, check pattern echoed
            return r;
        }
        // SEND_EXT_CSD
        if (card.state != CardStateTransfer) {
            return silent(true);
        }
        {
            CardResponse r = r1(CardRespR1, card.state);
            card_data_open_register(card.ext_csd, sizeof(card.ext_csd));
            r.data = CardDataRead;
            return r;
        }
    case 9: // SEND_CSD
        if (card.state != CardStateStandby || !addressed(argument)) {
            // A mismatched address in standby means another card was asked, so no error is
            // recorded.
            return silent(card.state != CardStateStandby);
        }
        return r2(card.csd);
    case 12:
        return stop_transmission();
    case 13: // SEND_STATUS
        if (!addressed(argument) || card.state == CardStateIdle || card.state == CardStateReady ||
            card.state == CardStateIdent) {
            return silent(false);
        }
        return r1(CardRespR1, card.state);
    case 16: // SET_BLOCKLEN
        if (card.state != CardStateTransfer) {
            return silent(true);
        }
        // Lengths from 1 to the block size are stored. A refused length leaves the old one in
        // force and reports the error in this same answer.
        if (argument == 0 || argument > MODEL_CARD_BLOCK_SIZE) {
            card.status_pending |= CardStatusBlockLenError;
        } else {
            card.block_len = argument;
        }
        return r1(CardRespR1, card.state);
    case 17:
    case 18:
    case 24:
    case 25:
        return block_command(index, argument);
    case 55: // APP_CMD
        // In idle no address has been assigned yet, so the argument is not checked there.
        if (card.state != CardStateIdle && !addressed(argument)) {
            return silent(false);
        }
        // Set before r1 so that this answer already shows the application-command bit.
        card.app_cmd = true;
        return r1(CardRespR1, card.state);
    default:
        return silent(true);
    }
}

CardResponse card_bus_command(uint8_t index, uint32_t argument) {
    if (!card.present || !card.powered) {
        return CardResponse{};
    }
    card.stats.commands++;
    card.stats.command_count[index & 0x3FU]++;
    bool crc_error = false;
    if ((card.fault == ModelCardFaultCommandTimeout || card.fault == ModelCardFaultCommandCrc) &&
        (card.fault_command == MODEL_CARD_ANY_COMMAND || card.fault_command == index)) {
        // Skips count matching commands: with fault_skip at 2, two pass normally and the third is
        // struck. The fault is then disarmed, so it strikes once.
        if (card.fault_skip > 0) {
            card.fault_skip--;
        } else {
            ModelCardFault fault = card.fault;
            card.fault = ModelCardFaultNone;
            if (fault == ModelCardFaultCommandTimeout) {
                return CardResponse{}; // the card never saw it
            }
            crc_error = true;
        }
    }
    // With a CRC fault the command still takes effect and only its answer is spoiled, so a host
    // that retries meets the card in its new state. A command that gets no answer has nothing to
    // spoil, though the fault is used up.
    CardResponse r = command(index, argument);
    r.crc_error = crc_error && r.kind != CardRespNone;
    return r;
}
