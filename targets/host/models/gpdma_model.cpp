// GPDMA1 channels. A beat moves at the peripheral's request, within the request's own event, so
// the transfer takes exactly the peripheral's time; the controller's own latency (a few bus
// cycles per beat) is below what any driver here can observe and is not modelled.
#include "gpdma_model.h"

#include <cstring>
#include <map>

#include "sim_cpu.h"

namespace {

// Registers are kept at pointer width because the source, destination and link registers hold host
// addresses that the beat code dereferences directly. The beat count sits outside the registers so
// that it can outlive a channel reset.
struct Channel {
    uintptr_t reg[ModelGpdmaRegCount];
    uint32_t beats;
};

// Callbacks standing in for memory at one address. Each of them may be null: a read then gives 0
// and a write is dropped.
struct Port {
    ModelGpdmaPortRead read;
    ModelGpdmaPortWrite write;
    ModelGpdmaPortWriteSized write_sized;
    void* context;
};

struct EnableHook {
    ModelGpdmaEnabled callback;
    void* context;
};

Channel channels[MODEL_GPDMA_CHANNEL_COUNT];
// Keyed by exact address, so a beat that lands one byte past a mapped address goes to plain
// memory.
std::map<uintptr_t, Port> ports;
std::map<uint32_t, EnableHook> enable_hooks;
bool gpdma_clock;
bool lpdma_clock;
bool ready;

constexpr uint32_t kIrqLines[MODEL_GPDMA_CHANNEL_COUNT] = {29, 30, 31, 32, 33, 34, 35, 36,
                                                           80, 81, 82, 83, 84, 85, 86, 87};

// Leaves the channel idle with its registers zeroed, but carries the beat count across the memset.
void channel_reset(Channel& ch) {
    uint32_t beats = ch.beats;
    memset(&ch, 0, sizeof(ch));
    ch.reg[ModelGpdmaRegCsr] = MODEL_GPDMA_CSR_IDLEF;
    ch.beats = beats;
}

// Pends the line when a flag and its enable bit are both set. It must run after a change to either
// one, and it never withdraws an interrupt already pending.
void channel_update_irq(uint32_t index) {
    const Channel& ch = channels[index];
    uintptr_t ccr = ch.reg[ModelGpdmaRegCcr];
    uintptr_t csr = ch.reg[ModelGpdmaRegCsr];
    if (((csr & MODEL_GPDMA_CSR_TCF) && (ccr & MODEL_GPDMA_CCR_TCIE)) ||
        ((csr & MODEL_GPDMA_CSR_USEF) && (ccr & MODEL_GPDMA_CCR_USEIE))) {
        sim_nvic_set_pending(kIrqLines[index]);
    }
}

void channel_stop(uint32_t index, uintptr_t flags) {
    Channel& ch = channels[index];
    ch.reg[ModelGpdmaRegCcr] &= ~static_cast<uintptr_t>(MODEL_GPDMA_CCR_EN);
    ch.reg[ModelGpdmaRegCsr] |= MODEL_GPDMA_CSR_IDLEF | flags;
    channel_update_irq(index);
}

// The width field is a power of two: a field of 2 gives 1 << 2 = 4 bytes.
uint32_t width_bytes(uintptr_t ctr1, uint32_t shift) {
    return 1U << ((ctr1 >> shift) & MODEL_GPDMA_CTR1_DW_MASK);
}

uint32_t bus_read(uintptr_t address, uint32_t width) {
    auto port = ports.find(address);
    if (port != ports.end()) {
        return port->second.read ? port->second.read(port->second.context) : 0U;
    }
    // Zeroed first because a narrow beat fills only the first `width` bytes.
    uint32_t value = 0;
    memcpy(&value, reinterpret_cast<const void*>(address), width);
    return value;
}

void bus_write(uintptr_t address, uint32_t width, uint32_t value) {
    auto port = ports.find(address);
    if (port != ports.end()) {
        if (port->second.write_sized) {
            port->second.write_sized(port->second.context, value, width);
        } else if (port->second.write) {
            port->second.write(port->second.context, value);
        }
        // Returns even without a write callback, so a mapped address is never written as memory.
        return;
    }
    memcpy(reinterpret_cast<void*>(address), &value, width);
}

void channel_enable(uint32_t index) {
    Channel& ch = channels[index];
    uintptr_t ctr1 = ch.reg[ModelGpdmaRegCtr1];
    uint32_t sw = width_bytes(ctr1, MODEL_GPDMA_CTR1_SDW_SHIFT);
    uint32_t dw = width_bytes(ctr1, MODEL_GPDMA_CTR1_DDW_SHIFT);
    // The block length must be a whole number of beats, since channel_beat counts it down to
    // exactly zero. With 4-byte beats, 6 bytes are refused (6 % 4 = 2) and 8 bytes take two beats.
    uintptr_t bndt = ch.reg[ModelGpdmaRegCbr1] & MODEL_GPDMA_CBR1_BNDT_MASK;
    // Packing between widths is not modelled: such a set-up is refused, as is an empty block.
    if (sw != dw || bndt == 0 || bndt % sw != 0) {
        channel_stop(index, MODEL_GPDMA_CSR_USEF);
        return;
    }
    ch.reg[ModelGpdmaRegCcr] |= MODEL_GPDMA_CCR_EN;
    ch.reg[ModelGpdmaRegCsr] &= ~static_cast<uintptr_t>(MODEL_GPDMA_CSR_IDLEF);
    auto hook = enable_hooks.find(
        static_cast<uint32_t>(ch.reg[ModelGpdmaRegCtr2] & MODEL_GPDMA_CTR2_REQSEL_MASK));
    if (hook != enable_hooks.end() && hook->second.callback) {
        // The peripheral learns that a channel now listens to its request through a zero-delay
        // event, not a direct call from within the register write.
        sim_event_after_cycles(0, hook->second.callback, hook->second.context);
    }
}

// The next node of a list, as the channel reads it from memory.
void channel_load_node(Channel& ch) {
    // Copied whole before any register changes, because the link register that holds the node's
    // address is itself overwritten.
    ModelGpdmaNode node;
    memcpy(&node, reinterpret_cast<const void*>(ch.reg[ModelGpdmaRegCllr]), sizeof(node));
    ch.reg[ModelGpdmaRegCtr1] = node.ctr1;
    ch.reg[ModelGpdmaRegCtr2] = node.ctr2;
    ch.reg[ModelGpdmaRegCbr1] = node.cbr1;
    ch.reg[ModelGpdmaRegCsar] = node.csar;
    ch.reg[ModelGpdmaRegCdar] = node.cdar;
    ch.reg[ModelGpdmaRegCllr] = node.cllr;
}

// Moves one unit and uses the block length in CBR1 as the live count of bytes left. With 2-byte
// beats and a length of 4, the first beat leaves 2 and the second ends the block.
void channel_beat(uint32_t index) {
    Channel& ch = channels[index];
    uintptr_t ctr1 = ch.reg[ModelGpdmaRegCtr1];
    uint32_t width = width_bytes(ctr1, MODEL_GPDMA_CTR1_SDW_SHIFT);
    uint32_t value = bus_read(ch.reg[ModelGpdmaRegCsar], width);
    bus_write(ch.reg[ModelGpdmaRegCdar], width, value);
    if (ctr1 & MODEL_GPDMA_CTR1_SINC) {
        ch.reg[ModelGpdmaRegCsar] += width;
    }
    if (ctr1 & MODEL_GPDMA_CTR1_DINC) {
        ch.reg[ModelGpdmaRegCdar] += width;
    }
    ch.beats++;
    uintptr_t bndt = (ch.reg[ModelGpdmaRegCbr1] & MODEL_GPDMA_CBR1_BNDT_MASK) - width;
    ch.reg[ModelGpdmaRegCbr1] =
        (ch.reg[ModelGpdmaRegCbr1] & ~uintptr_t{MODEL_GPDMA_CBR1_BNDT_MASK}) | bndt;
    if (bndt == 0) {
        // A nonzero link loads the next node within the same beat and the channel stays enabled,
        // so the next request continues there. Transfer complete is flagged at the end of each
        // node, not just the last.
        if (ch.reg[ModelGpdmaRegCllr] != 0) {
            channel_load_node(ch);
            ch.reg[ModelGpdmaRegCsr] |= MODEL_GPDMA_CSR_TCF;
            channel_update_irq(index);
        } else {
            channel_stop(index, MODEL_GPDMA_CSR_TCF);
        }
    }
}

// Channels come out of power-on idle.
void ensure_ready(void) {
    // Zeroed statics lack the idle flag, so the first register access resets the channels.
    if (!ready) {
        ready = true;
        for (Channel& ch : channels) {
            channel_reset(ch);
        }
    }
}

} // namespace

// Gating keeps the channel contents: while the clock is off, reads give 0, writes are dropped and
// requests are refused.
void model_gpdma_set_clock(bool on) {
    gpdma_clock = on;
}

bool model_gpdma_clock_enabled(void) {
    return gpdma_clock;
}

void model_lpdma_set_clock(bool on) {
    lpdma_clock = on;
}

bool model_lpdma_clock_enabled(void) {
    return lpdma_clock;
}

uintptr_t model_gpdma_read(uint32_t channel, ModelGpdmaReg reg) {
    ensure_ready();
    if (channel >= MODEL_GPDMA_CHANNEL_COUNT || reg >= ModelGpdmaRegCount || !gpdma_clock ||
        reg == ModelGpdmaRegCfcr) {
        return 0;
    }
    return channels[channel].reg[reg];
}

void model_gpdma_write(uint32_t channel, ModelGpdmaReg reg, uintptr_t value) {
    ensure_ready();
    if (channel >= MODEL_GPDMA_CHANNEL_COUNT || reg >= ModelGpdmaRegCount || !gpdma_clock) {
        return;
    }
    Channel& ch = channels[channel];
    switch (reg) {
    case ModelGpdmaRegCcr:
        if (value & MODEL_GPDMA_CCR_RESET) {
            // Reset wins over the other bits written with it, including enable.
            channel_reset(ch);
            return;
        }
        // Suspension takes effect at once: no beat is ever half done here.
        ch.reg[reg] = value & ~static_cast<uintptr_t>(MODEL_GPDMA_CCR_EN);
        if (value & MODEL_GPDMA_CCR_SUSP) {
            ch.reg[ModelGpdmaRegCsr] |= MODEL_GPDMA_CSR_SUSPF;
        }
        // The enable bit was masked out of the stored value; channel_enable sets it only once the
        // set-up passes its checks.
        if (value & MODEL_GPDMA_CCR_EN) {
            channel_enable(channel);
        }
        // Enabling an interrupt whose flag is already set must pend it now.
        channel_update_irq(channel);
        return;
    case ModelGpdmaRegCsr:
        return;
    case ModelGpdmaRegCfcr:
        // Writing ones clears flags, except idle, which follows the channel's own state.
        ch.reg[ModelGpdmaRegCsr] &= ~(value & ~static_cast<uintptr_t>(MODEL_GPDMA_CSR_IDLEF));
        return;
    default:
        // Set-up registers are fixed while the channel runs.
        if (!(ch.reg[ModelGpdmaRegCcr] & MODEL_GPDMA_CCR_EN)) {
            ch.reg[reg] = value;
        }
        return;
    }
}

void model_gpdma_map_port(const void* address, ModelGpdmaPortRead read, ModelGpdmaPortWrite write,
                          void* context) {
    ports[reinterpret_cast<uintptr_t>(address)] = Port{read, write, nullptr, context};
}

// Replaces an earlier mapping of the address. Reads from it give 0.
void model_gpdma_map_port_sized(const void* address, ModelGpdmaPortWriteSized write,
                                void* context) {
    ports[reinterpret_cast<uintptr_t>(address)] = Port{nullptr, nullptr, write, context};
}

void model_gpdma_on_enable(uint32_t request, ModelGpdmaEnabled callback, void* context) {
    enable_hooks[request] = EnableHook{callback, context};
}

// Serves one beat per call, on the lowest-numbered channel that is enabled, not suspended and set
// to this request. False means nothing moved.
bool model_gpdma_request(uint32_t request) {
    if (!gpdma_clock) {
        return false;
    }
    for (uint32_t i = 0; i < MODEL_GPDMA_CHANNEL_COUNT; i++) {
        const Channel& ch = channels[i];
        uintptr_t ccr = ch.reg[ModelGpdmaRegCcr];
        if ((ccr & MODEL_GPDMA_CCR_EN) && !(ccr & MODEL_GPDMA_CCR_SUSP) &&
            (ch.reg[ModelGpdmaRegCtr2] & MODEL_GPDMA_CTR2_REQSEL_MASK) == request) {
            channel_beat(i);
            return true;
        }
    }
    return false;
}

uint32_t model_gpdma_beats(uint32_t channel) {
    return channel < MODEL_GPDMA_CHANNEL_COUNT ? channels[channel].beats : 0U;
}

// Drops port mappings and enable hooks too, so peripherals must register again afterwards.
void model_gpdma_reset(void) {
    ready = true;
    for (Channel& ch : channels) {
        channel_reset(ch);
        // Cleared separately because channel_reset preserves it.
        ch.beats = 0;
    }
    ports.clear();
    enable_hooks.clear();
    gpdma_clock = false;
    lpdma_clock = false;
}
