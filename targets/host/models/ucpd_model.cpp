// UCPD1 in sink mode: Type-C detectors, the BMC line shared with the far end, the receiver and
// the transmitter with their DMA requests.
//
// Figures: 300 kbit/s BMC (the USB-PD nominal bit rate); a frame is 64 preamble bits, a 20-bit
// ordered set, 10 bits per byte, a 40-bit CRC and a 5-bit EOP; a Hard Reset is preamble and
// ordered set only. The detector filter (0.5 ms) is this model's figure.
#include "ucpd_model.h"

#include <cstring>
#include <initializer_list>

#include "gpdma_model.h"
#include "model_gpio.h"
#include "sim_cpu.h"

namespace {

constexpr uint32_t kPreambleBits = 64;
constexpr uint32_t kOrdSetBits = 20;
constexpr uint32_t kByteBits = 10;
constexpr uint32_t kTrailerBits = 40 + 5;
constexpr uint64_t kDetectorFilterNs = 500'000;

constexpr uint32_t kIrqFlags = 0x0010FF7FU; // every flag that can interrupt
// Mask for writes to ICR. Apart from RXERR, which is added there, a flag outside it stays set
// whatever is written.
constexpr uint32_t kClearable = 0x0010DE7EU;

// 160 MHz core, 300 kbit/s line: 533.33 cycles per bit.
uint64_t bits_to_cycles(uint64_t bits) {
    // The ratio is 1600 / 3, and adding 2 rounds up so that no event comes before its bit has
    // ended: 1 bit gives 534 cycles, 84 bits give exactly 44800.
    return (bits * 1600U + 2U) / 3U;
}

// One frame in flight in one direction. It holds the line while active is set; the other fields
// mean nothing once that is cleared.
struct Frame {
    bool active;
    bool hard_reset;
    uint8_t line;
    UcpdModelOrdSet ord_set;
    uint8_t data[UCPD_MODEL_MAX_MESSAGE];
    size_t size;
    // Bytes moved so far. Equal to size, it means that only the CRC and EOP are left.
    size_t index;
    bool corrupt;
    bool taken; // receive: the sink's receiver accepted it
    uint64_t start;
    uint64_t end;
};

// The reading is kept apart from the SR register, so it survives both a stopped detector and a
// peripheral switched off.
struct Detector {
    uint8_t latched;
    bool enabled;
    uint32_t generation; // of its pending report
};

struct Ucpd {
    bool clock = false;
    bool dead_battery = true;
    uint32_t reg[UcpdModelRegCount] = {};
    uint8_t txdr = 0;
    bool txdr_full = false;
    uint8_t rxdr = 0;
    uint8_t rp[2] = {};
    Detector det[2] = {};
    bool rd[2] = {true, true}; // as last told to the far end
    Frame rx = {};             // far end to sink
    Frame tx = {};             // sink to far end
    // Carried by every frame event. Raising it makes all events queued earlier stale, which is how
    // frames are dropped without cancelling anything.
    uint32_t generation = 1;
    UcpdModelFault fault = UcpdModelFaultNone;
    // Transmissions still to let through before the armed fault strikes.
    uint32_t fault_after = 0;
    UcpdModelCounters counters = {};
};

Ucpd u;
const UcpdModelFarEnd* far_end;
void* far_context;
uint8_t data_registers[2]; // addresses only: TXDR, RXDR

bool enabled() {
    return u.clock && (u.reg[UcpdModelRegCfgr1] & UCPD_MODEL_CFGR1_UCPDEN);
}

// Run after flags are raised and after writes to IMR and ICR, so a flag that is still set and
// enabled makes the interrupt pending again.
void update_irq() {
    if (u.reg[UcpdModelRegSr] & u.reg[UcpdModelRegImr] & kIrqFlags) {
        sim_nvic_set_pending(UCPD_MODEL_IRQ_LINE);
    }
}

void raise(uint32_t flags) {
    u.reg[UcpdModelRegSr] |= flags;
    update_irq();
}

bool pin_analog(uint8_t line) {
    ModelGpioPort* port = line == 1 ? &model_gpio_port_a : &model_gpio_port_b;
    uint32_t mode = (model_gpio_read(port, ModelGpioRegMode) >> (15U * 2U)) & 3U;
    return mode == 3U;
}

// A pin not in analog mode reads 0, the same as no Rp at all. The line must be 1 or 2, since it
// indexes the array.
uint8_t line_reading(uint8_t line) {
    return pin_analog(line) ? u.rp[line - 1] : 0U;
}

// ---- Type-C detectors ---------------------------------------------------------------------------

void detector_report(void* context) {
    uintptr_t packed = reinterpret_cast<uintptr_t>(context);
    uint8_t line = static_cast<uint8_t>(packed & 3U);
    uint32_t generation = static_cast<uint32_t>(packed >> 2);
    Detector& d = u.det[line - 1];
    // Drops a report whose detector has stopped or has been scheduled again since.
    if (!d.enabled || generation != d.generation) {
        return;
    }
    // Read now and not when scheduled, so the level at the end of the filter time counts. The
    // event is raised even if the reading is the same as before.
    d.latched = line_reading(line);
    raise(line == 1 ? UCPD_MODEL_SR_TYPECEVT1 : UCPD_MODEL_SR_TYPECEVT2);
}

void detector_schedule(uint8_t line) {
    Detector& d = u.det[line - 1];
    d.generation++;
    uintptr_t packed = (static_cast<uintptr_t>(d.generation) << 2) | line;
    sim_event_after_ns(kDetectorFilterNs, detector_report, reinterpret_cast<void*>(packed));
}

// Unlike rd_on, this also needs the line's disable bit clear: that bit stops the detector but
// leaves Rd in place.
bool detector_should_run(uint8_t line) {
    uint32_t cr = u.reg[UcpdModelRegCr];
    uint32_t cc_enable = line == 1 ? UCPD_MODEL_CR_CCENABLE_CC1 : UCPD_MODEL_CR_CCENABLE_CC2;
    uint32_t disable = line == 1 ? UCPD_MODEL_CR_CC1TCDIS : UCPD_MODEL_CR_CC2TCDIS;
    return enabled() && (cr & UCPD_MODEL_CR_ANAMODE) && (cr & cc_enable) && !(cr & disable);
}

// Dead battery presents Rd on both lines, even with the clock or the peripheral off.
bool rd_on(uint8_t line) {
    uint32_t cc_enable = line == 1 ? UCPD_MODEL_CR_CCENABLE_CC1 : UCPD_MODEL_CR_CCENABLE_CC2;
    uint32_t cr = u.reg[UcpdModelRegCr];
    return u.dead_battery || (enabled() && (cr & UCPD_MODEL_CR_ANAMODE) && (cr & cc_enable));
}

void rd_update() {
    bool changed = false;
    for (uint8_t line = 1; line <= 2; line++) {
        bool rd = rd_on(line);
        changed |= rd != u.rd[line - 1];
        // Both lines are stored before the far end is told, so a change on both gives one call.
        u.rd[line - 1] = rd;
    }
    if (changed && far_end && far_end->rd_changed) {
        far_end->rd_changed(far_context);
    }
}

// After any change of configuration or of the far end's Rp.
void lines_update(bool rp_changed_on[2]) {
    for (uint8_t line = 1; line <= 2; line++) {
        Detector& d = u.det[line - 1];
        bool run = detector_should_run(line);
        // A new report is due when the detector comes on or when Rp changed on a running one.
        // Callers pass null when only the configuration changed, which leaves a running filter
        // alone.
        if (run && (!d.enabled || (rp_changed_on && rp_changed_on[line - 1]))) {
            d.enabled = true;
            detector_schedule(line);
        } else if (!run && d.enabled) {
            d.enabled = false;
            d.generation++; // drops a pending report, keeps the reading
        }
    }
    rd_update();
}

// ---- Line ---------------------------------------------------------------------------------------

bool line_busy() {
    // Both directions share one line, and a frame on either CC line blocks new ones in both
    // directions.
    return u.rx.active || u.tx.active;
}

UcpdModelOrdSet decode_ord_set(uint32_t value) {
    switch (value & 0xFFFFFU) {
    case UCPD_MODEL_TX_ORDSET_SOP:
        return UcpdModelOrdSetSop;
    case UCPD_MODEL_TX_ORDSET_SOP1:
        return UcpdModelOrdSetSop1;
    case UCPD_MODEL_TX_ORDSET_SOP2:
        return UcpdModelOrdSetSop2;
    default:
        // An unknown ordered set is still sent; the far end receives it marked invalid.
        return UcpdModelOrdSetInvalid;
    }
}

// RXORDSETEN bit of an ordered-set type.
uint32_t ord_set_enable_bit(UcpdModelOrdSet ord_set) {
    static const uint8_t bit[] = {0, 1, 2, 5, 6, 4, 7, 8};
    // Indexed by UcpdModelOrdSet, so the order must follow that enum. A type past its end gets no
    // enable bit, and rx_ordered_set then ignores the frame.
    if (ord_set > UcpdModelOrdSetSopExt2) {
        return 0;
    }
    return 1U << (UCPD_MODEL_CFGR1_RXORDSETEN_SHIFT + bit[ord_set]);
}

bool receiver_listens(uint8_t line) {
    uint32_t cr = u.reg[UcpdModelRegCr];
    uint8_t selected = (cr & UCPD_MODEL_CR_PHYCCSEL) ? 2 : 1;
    return enabled() && (cr & UCPD_MODEL_CR_PHYRXEN) && selected == line;
}

// Packs the generation into an event's context; current() compares it when the event fires.
void* session(uint32_t generation) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(generation));
}

bool current(void* context) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(context)) == u.generation;
}

// ---- Receive (far end to sink) ------------------------------------------------------------------

void rx_step(void* context);

// Times count from the frame's start, so rounding does not add up. For 2 bytes the steps fall at
// bits 94 and 104, and the end at bit 149.
void rx_schedule_next() {
    Frame& f = u.rx;
    uint64_t bits;
    if (f.hard_reset || f.index > f.size) {
        return;
    }
    if (f.index == f.size) {
        bits = kPreambleBits + kOrdSetBits + kByteBits * f.size + kTrailerBits;
    } else {
        bits = kPreambleBits + kOrdSetBits + kByteBits * (f.index + 1);
    }
    sim_event_at(f.start + bits_to_cycles(bits), rx_step, session(u.generation));
}

void rx_ordered_set(void* context) {
    if (!current(context)) {
        return;
    }
    Frame& f = u.rx;
    if (f.hard_reset) {
        // A Hard Reset has no payload, so the line is free from here whether or not the sink
        // listens.
        f.active = false;
        if (receiver_listens(f.line) &&
            (u.reg[UcpdModelRegCfgr1] & UCPD_MODEL_CFGR1_RXORDSETEN_HRST)) {
            raise(UCPD_MODEL_SR_RXHRSTDET);
        }
        return;
    }
    // Decided once, at the end of the ordered set: a receiver switched on later in the frame gets
    // none of it.
    f.taken =
        receiver_listens(f.line) && (u.reg[UcpdModelRegCfgr1] & ord_set_enable_bit(f.ord_set));
    if (f.taken) {
        u.reg[UcpdModelRegRxOrdsetr] = f.ord_set;
        raise(UCPD_MODEL_SR_RXORDDET);
    } else {
        u.counters.ignored++;
    }
    // An ignored frame runs on too, because it occupies the line until its end.
    rx_schedule_next();
}

void rx_step(void* context) {
    if (!current(context)) {
        return;
    }
    Frame& f = u.rx;
    // A receiver switched off (or to the other line) mid-frame loses the rest.
    bool listening = f.taken && receiver_listens(f.line);
    if (f.index == f.size) {
        f.active = false;
        if (listening) {
            // The size is that of the whole frame, including bytes lost to an overrun.
            u.reg[UcpdModelRegRxPayszr] = static_cast<uint32_t>(f.size);
            u.counters.received++;
            raise(UCPD_MODEL_SR_RXMSGEND | (f.corrupt ? UCPD_MODEL_SR_RXERR : 0U));
        }
        return;
    }
    if (listening) {
        // The previous byte has not been read, so it is kept and the new one is lost. The frame
        // goes on and index still advances, so later bytes keep their places and times.
        if (u.reg[UcpdModelRegSr] & UCPD_MODEL_SR_RXNE) {
            u.counters.overruns++;
            raise(UCPD_MODEL_SR_RXOVR);
        } else {
            u.rxdr = f.data[f.index];
            // The flag is set before the DMA request and the interrupt is checked after it, so a
            // byte the DMA takes during the request causes no interrupt of its own.
            u.reg[UcpdModelRegSr] |= UCPD_MODEL_SR_RXNE;
            if (u.reg[UcpdModelRegCfgr1] & UCPD_MODEL_CFGR1_RXDMAEN) {
                model_gpdma_request(MODEL_GPDMA_REQUEST_UCPD1_RX);
            }
            update_irq();
        }
    }
    f.index++;
    rx_schedule_next();
}

// Shared by register reads and the DMA port, so either one clears RXNE and makes room for the next
// byte.
uint32_t rxdr_take() {
    u.reg[UcpdModelRegSr] &= ~UCPD_MODEL_SR_RXNE;
    return u.rxdr;
}

uint32_t rxdr_port_read(void* context) {
    (void)context;
    return rxdr_take();
}

// ---- Transmit (sink to far end) -----------------------------------------------------------------

void txdr_put(uint32_t value) {
    // Reached from both register writes and the DMA port; filling the register withdraws the
    // request for a byte.
    u.txdr = static_cast<uint8_t>(value);
    u.txdr_full = true;
    u.reg[UcpdModelRegSr] &= ~UCPD_MODEL_SR_TXIS;
}

void txdr_port_write(void* context, uint32_t value) {
    (void)context;
    txdr_put(value);
}

void tx_want_byte() {
    u.reg[UcpdModelRegSr] |= UCPD_MODEL_SR_TXIS;
    if (u.reg[UcpdModelRegCfgr1] & UCPD_MODEL_CFGR1_TXDMAEN) {
        model_gpdma_request(MODEL_GPDMA_REQUEST_UCPD1_TX);
    }
    update_irq();
}

void tx_step(void* context);

// A byte is fetched when the line reaches it: for 2 bytes at bits 84 and 94, then the end at bit
// 149. The first byte, asked for at the start, thus has 84 bits, or 44800 cycles, to arrive.
void tx_schedule_next() {
    Frame& f = u.tx;
    uint64_t bits = f.index == f.size
                        ? kPreambleBits + kOrdSetBits + kByteBits * f.size + kTrailerBits
                        : kPreambleBits + kOrdSetBits + kByteBits * f.index;
    sim_event_at(f.start + bits_to_cycles(bits), tx_step, session(u.generation));
}

void tx_step(void* context) {
    if (!current(context)) {
        return;
    }
    Frame& f = u.tx;
    if (f.index == f.size) {
        // Cleared before the callback, so that line_busy() lets the far end start its answer from
        // within it.
        f.active = false;
        u.counters.sent++;
        raise(UCPD_MODEL_SR_TXMSGSENT);
        if (far_end && far_end->message) {
            // The data pointer leads into the frame itself, which the next transmission
            // overwrites; a far end that needs the bytes later has to copy them.
            far_end->message(far_context, f.line, f.ord_set, f.data, f.size);
        }
        return;
    }
    // Software or DMA was too late. The frame ends here with both the underrun and abort flags,
    // and the far end is told nothing.
    if (!u.txdr_full) {
        f.active = false;
        u.reg[UcpdModelRegSr] &= ~UCPD_MODEL_SR_TXIS;
        u.counters.aborted++;
        raise(UCPD_MODEL_SR_TXUND | UCPD_MODEL_SR_TXMSGABT);
        return;
    }
    f.data[f.index++] = u.txdr;
    u.txdr_full = false;
    // Asks for another byte only while one remains; after the last one, the next step is the end
    // of the message.
    if (f.index < f.size) {
        tx_want_byte();
    }
    tx_schedule_next();
}

void tx_hard_reset_end(void* context) {
    if (!current(context)) {
        return;
    }
    u.tx.active = false;
    u.counters.hard_resets++;
    raise(UCPD_MODEL_SR_HRSTSENT);
    if (far_end && far_end->hard_reset) {
        far_end->hard_reset(far_context, u.tx.line);
    }
}

uint8_t selected_line() {
    return (u.reg[UcpdModelRegCr] & UCPD_MODEL_CR_PHYCCSEL) ? 2 : 1;
}

void tx_start() {
    UcpdModelFault fault = UcpdModelFaultNone;
    // The count goes down only while a fault is armed: with 2, two transmissions pass and the
    // third is hit. The fault is then disarmed, so it strikes once.
    if (u.fault != UcpdModelFaultNone && u.fault_after-- == 0) {
        fault = u.fault;
        u.fault = UcpdModelFaultNone;
    }
    if (fault == UcpdModelFaultTxStuck) {
        // Stuck means silence: no flag is raised and no event is scheduled.
        return;
    }
    // A frame arriving from the far end also discards the transmission; nothing is queued for
    // later.
    if (line_busy() || fault == UcpdModelFaultTxDiscard) {
        u.counters.discarded++;
        raise(UCPD_MODEL_SR_TXMSGDISC);
        return;
    }
    Frame& f = u.tx;
    f = Frame{};
    f.active = true;
    f.line = selected_line();
    f.ord_set = decode_ord_set(u.reg[UcpdModelRegTxOrdsetr]);
    f.size = u.reg[UcpdModelRegTxPayszr] & 0x3FFU;
    if (f.size > UCPD_MODEL_MAX_MESSAGE) {
        f.size = UCPD_MODEL_MAX_MESSAGE;
    }
    f.start = sim_time_cycles();
    f.end =
        f.start + bits_to_cycles(kPreambleBits + kOrdSetBits + kByteBits * f.size + kTrailerBits);
    // A byte written to TXDR before the start is dropped; the first byte has to answer the request
    // below.
    u.txdr_full = false;
    // An empty message asks for no byte, and tx_step finds it finished after 64 + 20 + 45 = 129
    // bits.
    if (f.size > 0) {
        tx_want_byte();
    }
    tx_schedule_next();
}

// Does not cut into a frame already on the line but reports itself discarded. Otherwise the line
// is held for 84 bits, 280 microseconds.
void tx_hard_reset() {
    if (line_busy()) {
        raise(UCPD_MODEL_SR_HRSTDISC);
        return;
    }
    Frame& f = u.tx;
    f = Frame{};
    f.active = true;
    f.hard_reset = true;
    f.line = selected_line();
    f.start = sim_time_cycles();
    f.end = f.start + bits_to_cycles(kPreambleBits + kOrdSetBits);
    sim_event_at(f.end, tx_hard_reset_end, session(u.generation));
}

// The peripheral switched off: frames in flight are lost, flags clear.
void disable_peripheral() {
    // Makes the queued steps of both directions stale; without it they would go on working on
    // frames that are gone.
    u.generation++;
    u.rx.active = false;
    u.tx.active = false;
    u.txdr_full = false;
    u.reg[UcpdModelRegSr] = 0;
}

// Also run whenever a register address is asked for, so the ports are mapped before a caller has
// an address to give to the DMA.
void map_ports() {
    model_gpdma_map_port(&data_registers[0], nullptr, txdr_port_write, nullptr);
    model_gpdma_map_port(&data_registers[1], rxdr_port_read, nullptr, nullptr);
}

} // namespace

void ucpd_model_set_clock(bool on) {
    u.clock = on;
    map_ports();
    // With the clock off enabled() is false, so the detectors stop and Rd remains only through
    // dead battery.
    lines_update(nullptr);
}

void ucpd_model_set_dead_battery(bool on) {
    u.dead_battery = on;
    // The detectors do not depend on dead battery, so only Rd is worked out again.
    rd_update();
}

bool ucpd_model_dead_battery(void) {
    return u.dead_battery;
}

uint32_t ucpd_model_read(UcpdModelReg reg) {
    if (!u.clock || reg >= UcpdModelRegCount) {
        return 0;
    }
    switch (reg) {
    case UcpdModelRegSr:
        return u.reg[UcpdModelRegSr] |
               (static_cast<uint32_t>(u.det[0].latched) << UCPD_MODEL_SR_VSTATE_CC1_SHIFT) |
               (static_cast<uint32_t>(u.det[1].latched) << UCPD_MODEL_SR_VSTATE_CC2_SHIFT);
    case UcpdModelRegIcr:
    case UcpdModelRegTxdr:
        return 0;
    case UcpdModelRegRxdr:
        return rxdr_take();
    default:
        return u.reg[reg];
    }
}

void ucpd_model_write(UcpdModelReg reg, uint32_t value) {
    if (!u.clock || reg >= UcpdModelRegCount) {
        return;
    }
    switch (reg) {
    case UcpdModelRegCfgr1: {
        uint32_t old = u.reg[reg];
        if (old & UCPD_MODEL_CFGR1_UCPDEN) {
            // While the peripheral is enabled, only the enable bit can change. Other settings take
            // effect when written before it or together with it, and a write that disables keeps
            // the old ones.
            value = (old & ~UCPD_MODEL_CFGR1_UCPDEN) | (value & UCPD_MODEL_CFGR1_UCPDEN);
        }
        u.reg[reg] = value;
        if ((old & UCPD_MODEL_CFGR1_UCPDEN) && !(value & UCPD_MODEL_CFGR1_UCPDEN)) {
            disable_peripheral();
        }
        lines_update(nullptr);
        return;
    }
    case UcpdModelRegCr:
        // The two send bits are commands: they act in this write and read back as 0.
        u.reg[reg] = value & ~(UCPD_MODEL_CR_TXSEND | UCPD_MODEL_CR_TXHRST);
        // Comes first so that the lines match the new configuration before a frame starts.
        lines_update(nullptr);
        // A Hard Reset wins when both commands are written together.
        if (enabled() && (value & UCPD_MODEL_CR_TXHRST)) {
            tx_hard_reset();
        } else if (enabled() && (value & UCPD_MODEL_CR_TXSEND) &&
                   (value & UCPD_MODEL_CR_TXMODE_MASK) == 0) {
            tx_start();
        }
        return;
    case UcpdModelRegImr:
        u.reg[reg] = value & kIrqFlags;
        // Enabling a flag that is already set makes the interrupt pending at once.
        update_irq();
        return;
    case UcpdModelRegSr:
    case UcpdModelRegRxOrdsetr:
    case UcpdModelRegRxPayszr:
    case UcpdModelRegRxdr:
        return;
    case UcpdModelRegIcr:
        // The error flag of a received message goes with its end flag.
        if (value & UCPD_MODEL_SR_RXMSGEND) {
            value |= UCPD_MODEL_SR_RXERR;
        }
        u.reg[UcpdModelRegSr] &= ~(value & (kClearable | UCPD_MODEL_SR_RXERR));
        update_irq();
        return;
    case UcpdModelRegTxdr:
        txdr_put(value);
        return;
    default:
        u.reg[reg] = value;
        return;
    }
}

const void* ucpd_model_data_register(UcpdModelReg reg) {
    map_ports();
    if (reg == UcpdModelRegTxdr) {
        return &data_registers[0];
    }
    if (reg == UcpdModelRegRxdr) {
        return &data_registers[1];
    }
    return nullptr;
}

// Only the pointers are kept, so both must stay valid while connected. A reset disconnects the far
// end, which then has to be connected again.
void ucpd_model_far_connect(const UcpdModelFarEnd* far, void* context) {
    far_end = far;
    far_context = context;
}

void ucpd_model_far_set_rp(uint8_t cc1, uint8_t cc2) {
    // Compared before the new levels are stored, so that only a line whose level changed restarts
    // its filter.
    bool changed[2] = {cc1 != u.rp[0], cc2 != u.rp[1]};
    u.rp[0] = cc1 & 3U;
    u.rp[1] = cc2 & 3U;
    lines_update(changed);
}

bool ucpd_model_rd_present(uint8_t cc_line) {
    return cc_line >= 1 && cc_line <= 2 && rd_on(cc_line);
}

// Gives the current time when nothing is in flight, otherwise the end of the active frame.
uint64_t ucpd_model_far_line_idle_at(void) {
    uint64_t now = sim_time_cycles();
    uint64_t idle = now;
    for (const Frame* f : {&u.rx, &u.tx}) {
        if (f->active && f->end > idle) {
            idle = f->end;
        }
    }
    return idle;
}

bool ucpd_model_far_transmit(uint8_t cc_line, UcpdModelOrdSet ord_set, const uint8_t* data,
                             size_t size, bool corrupt, uint64_t* end_cycle) {
    // A refused call changes nothing; the caller may try again once the line is idle.
    if (line_busy() || size > UCPD_MODEL_MAX_MESSAGE) {
        return false;
    }
    Frame& f = u.rx;
    f = Frame{};
    f.active = true;
    f.line = cc_line;
    f.ord_set = ord_set;
    // Copied, so the caller's buffer may go as soon as the call returns.
    memcpy(f.data, data, size);
    f.size = size;
    f.corrupt = corrupt;
    f.start = sim_time_cycles();
    f.end = f.start + bits_to_cycles(kPreambleBits + kOrdSetBits + kByteBits * size + kTrailerBits);
    if (end_cycle) {
        *end_cycle = f.end;
    }
    // Only this first event is queued here; rx_ordered_set and rx_step queue the rest. The sink
    // may still switch its receiver on during these 84 bits.
    sim_event_at(f.start + bits_to_cycles(kPreambleBits + kOrdSetBits), rx_ordered_set,
                 session(u.generation));
    return true;
}

bool ucpd_model_far_hard_reset(uint8_t cc_line) {
    if (line_busy()) {
        return false;
    }
    Frame& f = u.rx;
    f = Frame{};
    f.active = true;
    f.hard_reset = true;
    f.line = cc_line;
    f.start = sim_time_cycles();
    f.end = f.start + bits_to_cycles(kPreambleBits + kOrdSetBits);
    // Uses the same event as a message; rx_ordered_set tells them apart by the hard_reset field.
    sim_event_at(f.end, rx_ordered_set, session(u.generation));
    return true;
}

UcpdModelCounters ucpd_model_counters(void) {
    return u.counters;
}

// Replaces a fault still waiting. Only tx_start counts and applies it; Hard Resets neither use it
// up nor suffer it.
void ucpd_model_inject_fault(UcpdModelFault fault, uint32_t after) {
    u.fault = fault;
    u.fault_after = after;
}

void ucpd_model_reset(void) {
    // Events queued before the reset still fire. Carrying the generations over, one higher, makes
    // them stale; starting again from the initial values could let an old event match.
    uint32_t generation = u.generation + 1;
    uint32_t det_generation[2] = {u.det[0].generation + 1, u.det[1].generation + 1};
    u = Ucpd{};
    u.generation = generation;
    u.det[0].generation = det_generation[0];
    u.det[1].generation = det_generation[1];
    far_end = nullptr;
    far_context = nullptr;
}
