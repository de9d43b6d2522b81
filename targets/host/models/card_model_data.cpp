// The card's side of data transfers: blocks sent from the image or a register, blocks taken and
// programmed into the image after the part's busy time, busy periods, and the data faults.
#include <cstring>

#include <sim_cpu.h>

#include "card_model_state.h"

// Moves blocks between the bus and the card image through one shared phase record, which the
// command side opens. For a read, the bus asks card_bus_read_next whether and when a block comes,
// then fetches it with card_bus_read_take. For a write, card_bus_write_give accepts a block and
// schedules program_done, which commits it after the programming time and signals the bus.
// Scheduled events carry a token, and one whose token is out of date is ignored, so starting a new
// busy period or changing the power cancels the earlier one.
void card_data_open(CardDataKind kind, uint64_t block, uint32_t blocks, bool multi) {
    card.phase = CardPhase{};
    card.phase.kind = kind;
    card.phase.source = CardPhase::Image;
    card.phase.bytes = MODEL_CARD_BLOCK_SIZE;
    card.phase.next_block = block;
    card.phase.blocks_left = blocks;
    card.phase.multi = multi;
    card.state = kind == CardDataRead ? CardStateData : CardStateReceive;
}

void card_data_open_register(const uint8_t* reg, uint32_t bytes) {
    // A fresh record also clears the sent count and any pending CRC error of the previous
    // transfer.
    card.phase = CardPhase{};
    card.phase.kind = CardDataRead;
    card.phase.source = CardPhase::Register;
    // Only the pointer is kept; the bytes are copied when the block is taken, so the register must
    // stay in place until then.
    card.phase.reg = reg;
    card.phase.bytes = bytes;
    card.phase.blocks_left = 1;
    card.state = CardStateData;
}

uint32_t card_bus_block_bytes(void) {
    return card.phase.bytes;
}

// Width and data rate must match the card's own settings exactly, while the clock may be anything
// up to the card's limit.
bool card_bus_signal_ok(uint8_t width, bool ddr, uint32_t clock_hz) {
    return width == model_card_bus_width() && ddr == model_card_ddr() &&
           clock_hz <= model_card_max_clock_hz();
}

bool card_bus_busy(void) {
    return card.present && card.powered && card.busy;
}

static bool alive(void) {
    return card.present && card.powered;
}

// The armed fault striking this image block, if any. Data faults count every image block moved;
// a power cut counts blocks being programmed.
static ModelCardFault take_block_fault(bool programming) {
    ModelCardFault f = card.fault;
    bool data =
        f == ModelCardFaultDataTimeout || f == ModelCardFaultDataCrc || f == ModelCardFaultVanish;
    // Each caller sees only its own kind of fault, so an armed power cut is neither triggered nor
    // counted down by blocks crossing the bus.
    if (programming ? f != ModelCardFaultPowerCut : !data) {
        return ModelCardFaultNone;
    }
    // With fault_skip at 2, two blocks pass and the third is struck; the fault is then disarmed.
    if (card.fault_skip > 0) {
        card.fault_skip--;
        return ModelCardFaultNone;
    }
    card.fault = ModelCardFaultNone;
    return f;
}

static void busy_done(void* context) {
    if ((uintptr_t)context != card.busy_token || !alive()) {
        return;
    }
    card.busy = false;
    card.state = CardStateTransfer;
    sdmmc_bus_card_ready();
}

void card_busy_for(uint64_t ns) {
    card.state = CardStateProgram;
    card.busy = true;
    // The token is incremented before it is handed over, so this event holds the current value and
    // earlier ones become stale.
    sim_event_after_ns(ns, busy_done, (void*)(uintptr_t)++card.busy_token);
}

// ---- Reads --------------------------------------------------------------------------------------

bool card_bus_read_next(uint64_t* access_ns) {
    if (!alive() || card.phase.kind != CardDataRead) {
        return false;
    }
    if (card.phase.source == CardPhase::Image) {
        if (card.phase.next_block >= card.blocks) {
            // A multiple-block read ran off the end.
            card.status_pending |= CardStatusOutOfRange;
            // The phase and the data state stay as they are, so the host can still end the read
            // with CMD12 and then see the error.
            return false;
        }
        switch (take_block_fault(false)) {
        case ModelCardFaultDataTimeout:
            return false;
        case ModelCardFaultVanish:
            model_card_vanish();
            return false;
        case ModelCardFaultDataCrc:
            // Only noted here; card_bus_read_take damages the data when the block is handed over.
            card.phase.crc_pending = true;
            break;
        default:
            break;
        }
    }
    *access_ns = card.phase.sent == 0 ? card.timing.read_access_ns : card.timing.read_next_ns;
    return true;
}

// Copies the current block to out, which must have room for phase.bytes bytes, and moves the phase
// on. A block with a CRC error still counts as sent.
CardBlockResult card_bus_read_take(uint8_t* out) {
    if (!alive() || card.phase.kind != CardDataRead) {
        return CardBlockSilent;
    }
    if (card.phase.source == CardPhase::Image) {
        card_image_read(card.phase.next_block, 1, out);
        card.stats.blocks_read++;
    } else {
        memcpy(out, card.phase.reg, card.phase.bytes);
    }
    card.phase.next_block++;
    card.phase.sent++;
    CardBlockResult result = CardBlockOk;
    if (card.phase.crc_pending) {
        card.phase.crc_pending = false;
        // Flips one bit in the middle byte, so in a 512-byte block byte 256 changes and a host
        // that ignores the CRC result ends up with wrong data.
        out[card.phase.bytes / 2] ^= 0x10; // what arrived is not what was sent
        result = CardBlockCrc;
    }
    // A count of 0 on entry marks an open-ended read and must not be decremented, or it would wrap
    // around.
    if (card.phase.blocks_left != 0 && --card.phase.blocks_left == 0) {
        card.phase.kind = CardDataNone;
        card.state = CardStateTransfer;
    }
    return result;
}

// ---- Writes -------------------------------------------------------------------------------------

static void program_done(void* context) {
    // The block is committed only if this event is the latest, the card still has power and
    // programming was not abandoned meanwhile.
    if ((uintptr_t)context != card.busy_token || !alive() || !card.programming) {
        return;
    }
    if (take_block_fault(true) == ModelCardFaultPowerCut) {
        // The supply fails before this block is committed: nothing more reaches the image.
        card.power_cut = true;
        card.programming = false;
        // The card is gone before the hook runs, so the hook sees the state after the cut.
        model_card_vanish();
        if (card.cut_hook) {
            card.cut_hook(card.cut_context);
        }
        return;
    }
    card_image_write(card.program_block, 1, card.program_data);
    card.stats.blocks_written++;
    card.programming = false;
    card.busy = false;
    // Set for the last block of a counted write or by CMD12. Otherwise an open-ended write stays
    // in the receive state and takes the next block.
    if (card.after_program_to_transfer) {
        card.after_program_to_transfer = false;
        card.state = CardStateTransfer;
    }
    sdmmc_bus_card_ready();
}

// CardBlockOk means the block was accepted, not stored: the image changes only when program_done
// runs. While the card is busy, further blocks are refused.
CardBlockResult card_bus_write_give(const uint8_t* data) {
    if (!alive() || card.phase.kind != CardDataWrite || card.busy) {
        return CardBlockSilent;
    }
    if (card.phase.next_block >= card.blocks) {
        card.status_pending |= CardStatusOutOfRange;
        return CardBlockSilent;
    }
    switch (take_block_fault(false)) {
    case ModelCardFaultDataTimeout:
        card.busy = true; // and it never ends
        card.busy_token++;
        return CardBlockSilent;
    case ModelCardFaultVanish:
        model_card_vanish();
        return CardBlockSilent;
    case ModelCardFaultDataCrc:
        // Returns before next_block and the count move, so the phase still expects this same
        // block.
        return CardBlockCrc; // negative CRC status: the block is dropped
    default:
        break;
    }
    // Copied because the commit happens later, when the caller's buffer may hold something else.
    memcpy(card.program_data, data, MODEL_CARD_BLOCK_SIZE);
    card.program_block = card.phase.next_block;
    card.phase.next_block++;
    card.phase.sent++;
    card.programming = true;
    card.busy = true;
    bool multi = card.phase.multi;
    // The last counted block closes the phase at once, but the card reaches the transfer state
    // only after programming.
    if (card.phase.blocks_left != 0 && --card.phase.blocks_left == 0) {
        card.phase.kind = CardDataNone;
        card.state = CardStateProgram;
        card.after_program_to_transfer = true;
    }
    uint64_t ns = multi ? card.timing.program_multi_ns : card.timing.program_single_ns;
    sim_event_after_ns(ns, program_done, (void*)(uintptr_t)++card.busy_token);
    return CardBlockOk;
}
