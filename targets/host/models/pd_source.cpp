// The USB-PD source: Type-C attachment and VBUS, the protocol layer (MessageID, GoodCRC, retries,
// repeats) and a small policy engine (capabilities, requests, contracts, hard resets).
#include "pd_source.h"

#include <cstring>
#include <deque>
#include <vector>

#include "sim_cpu.h"
#include "ucpd_model.h"

namespace {

// Every delay below is in nanoseconds, the unit timer_start takes, so ms(27) is 27,000,000.
constexpr uint64_t ms(uint64_t value) {
    return value * 1'000'000U;
}

constexpr uint64_t kCcDebounceNs = ms(150);
constexpr uint64_t kFirstCapsNs = ms(150);
constexpr uint64_t kCapsRepeatNs = ms(150);
constexpr uint32_t kCapsCount = 50;
constexpr uint64_t kReceiveNs = ms(1);
constexpr uint64_t kSenderResponseNs = ms(27);
constexpr uint64_t kPsRdySameNs = ms(30);
constexpr uint64_t kPsRdyChangeNs = ms(50);
constexpr uint64_t kPpsTimeoutNs = ms(15000);
constexpr uint64_t kHardResetToOffNs = ms(30);
constexpr uint64_t kRecoverNs = ms(800);
// Silence kept after any frame, ours or the peer's; pump turns it into cycles.
constexpr uint64_t kInterFrameGapNs = 25'000;
constexpr uint32_t kSafe5vMv = 5000;

// Message types used by the source.
constexpr uint8_t kCtrlGoodCrc = 1;
constexpr uint8_t kCtrlAccept = 3;
constexpr uint8_t kCtrlReject = 4;
constexpr uint8_t kCtrlPsRdy = 6;
constexpr uint8_t kCtrlGetSourceCap = 7;
constexpr uint8_t kDataSourceCaps = 1;
constexpr uint8_t kDataRequest = 2;
constexpr uint8_t kDataSinkCaps = 4;

// The value is packed into the low four bits of an event's context, so there is room for 16 timers
// at most.
enum Timer : uint8_t {
    TimerVbus,
    TimerCaps,
    TimerResponse,
    TimerPsRdy,
    TimerPps,
    TimerRecoverOff,
    TimerRecoverOn,
    TimerGoodCrc,
    TimerWire,
    TimerPump,
    TimerCount,
};

// The order matters: on_message takes a Request in the range WaitRequest to Ready by comparing
// values, so a new state must be placed with that in mind.
enum class State : uint8_t {
    Detached,
    WaitRd,   // cable in, no sink pull-down seen
    WaitVbus, // debouncing the attachment
    SendCaps, // offering capabilities
    WaitRequest,
    Transition, // Accept sent, PS_RDY to come
    Ready,
    HardReset, // recovering from a Hard Reset
    Idle,      // gave up offering capabilities, or a Type-C only source
};

enum class Kind : uint8_t { Caps, Accept, Reject, PsRdy, Other };

// A message waiting in the queue. It stays at the front through all its retries and leaves in
// message_done or when the queue is cleared.
struct Out {
    uint16_t header; // without MessageID
    std::vector<uint8_t> payload;
    Kind kind;
};

enum class Wire : uint8_t { None, Message, GoodCrc, HardReset };

struct Source {
    PdSourceConfig cfg = {};
    State state = State::Detached;
    uint8_t line = 1; // the line the source talks on
    uint8_t tx_id = 0;
    // MessageIDs run from 0 to 7, so -1 matches none and the first message after a reset is not
    // taken for a duplicate.
    int last_rx_id = -1;
    std::deque<Out> queue;
    std::deque<uint8_t> goodcrc; // MessageIDs to acknowledge
    bool hard_reset_pending = false;
    // While this is not None, pump starts nothing; wire_done clears it when the frame ends.
    Wire on_wire = Wire::None;
    bool awaiting_ack = false;
    uint32_t retries_left = 0;
    // Set once the front message has been sent, so that a retry does not reload retries_left.
    bool front_started = false;
    // In CPU cycles, not nanoseconds like the delays above.
    uint64_t line_free_at = 0;
    uint32_t caps_attempts = 0;
    uint32_t corrupt_next = 0;
    // The Request being served.
    uint8_t req_position = 0;
    bool req_pps = false;
    uint32_t req_mv = 0;
    uint32_t req_ma = 0;
    PdSourceStatus st = {};
    std::vector<PdSourceMessage> log;
    // Current generation of each timer. A scheduled event counts only if it carries the same
    // number, which is how timers are cancelled without touching the simulator's events.
    uint32_t timer_gen[TimerCount] = {};
    PdSourceVbusCallback vbus_cb = nullptr;
    void* vbus_ctx = nullptr;
};

Source s;

void dispatch(Timer timer);
void pump();
void begin_recovery();

// ---- Timers -------------------------------------------------------------------------------------

void timer_fire(void* context) {
    // The context is the generation shifted left by four, with the timer in the low bits:
    // TimerPsRdy (3) at generation 5 is 0x53.
    uintptr_t packed = reinterpret_cast<uintptr_t>(context);
    Timer timer = static_cast<Timer>(packed & 0xFU);
    if (static_cast<uint32_t>(packed >> 4) != s.timer_gen[timer]) {
        return;
    }
    // The generation moves on before the dispatch, because the handler may arm the same timer
    // again; raising it afterwards would cancel the new one.
    s.timer_gen[timer]++;
    dispatch(timer);
}

// Arming raises the generation, so an earlier event of the same timer goes stale and each timer
// has one live deadline at most.
void* timer_arm(Timer timer) {
    s.timer_gen[timer]++;
    return reinterpret_cast<void*>((static_cast<uintptr_t>(s.timer_gen[timer]) << 4) | timer);
}

void timer_start(Timer timer, uint64_t ns) {
    sim_event_after_ns(ns, timer_fire, timer_arm(timer));
}

void timer_at_cycle(Timer timer, uint64_t cycle) {
    sim_event_at(cycle, timer_fire, timer_arm(timer));
}

// The event still fires in the simulator, but timer_fire then finds another generation and drops
// it.
void timer_cancel(Timer timer) {
    s.timer_gen[timer]++;
}

void timers_cancel_all() {
    for (uint8_t t = 0; t < TimerCount; t++) {
        timer_cancel(static_cast<Timer>(t));
    }
}

// ---- VBUS ---------------------------------------------------------------------------------------

uint32_t rp_current_ma() {
    switch (s.cfg.rp_level) {
    case 2:
        return 1500;
    case 3:
        return 3000;
    default:
        return 500;
    }
}

// The current reported comes from the contract if there is one, otherwise from the Rp level. The
// contract fields must therefore be up to date before the call.
void vbus_set(uint32_t mv) {
    s.st.vbus_mv = mv;
    if (s.vbus_cb) {
        uint32_t ma = mv == 0 ? 0 : (s.st.contract ? s.st.contract_ma : rp_current_ma());
        s.vbus_cb(mv, ma, s.vbus_ctx);
    }
}

// ---- Protocol layer -----------------------------------------------------------------------------

uint16_t header(uint8_t type, uint8_t objects, bool extended) {
    // Bits 5 and 8 mark the sender as data host and power source. Two capabilities at revision
    // code 2 give 0x01 + 0x20 + 0x80 + 0x100 + 0x2000 = 0x21A1; the MessageID in bits 9 to 11 is
    // added when the frame is sent.
    return static_cast<uint16_t>(type | 1U << 5 | (s.cfg.revision & 3U) << 6 | 1U << 8 |
                                 (objects & 7U) << 12 | (extended ? 1U << 15 : 0U));
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

// The message goes out at once only if the line is free, the gap is over and nothing is ahead of
// it; otherwise a later pump sends it.
void queue_message(uint16_t hdr, std::vector<uint8_t> payload, Kind kind) {
    s.queue.push_back(Out{hdr, std::move(payload), kind});
    pump();
}

void queue_control(uint8_t type, Kind kind) {
    queue_message(header(type, 0, false), {}, kind);
}

void queue_caps() {
    std::vector<uint8_t> payload;
    for (uint8_t i = 0; i < s.cfg.pdo_count; i++) {
        put_u32(payload, pd_source_pdo_encode(&s.cfg.pdos[i]));
    }
    queue_message(header(kDataSourceCaps, s.cfg.pdo_count, false), payload, Kind::Caps);
}

// A corruption is used up only when the model accepts the frame, so a refused attempt does not
// spend one.
bool frame_out(const uint8_t* data, size_t size) {
    bool corrupt = s.corrupt_next > 0;
    if (!ucpd_model_far_transmit(s.line, UcpdModelOrdSetSop, data, size, corrupt, nullptr)) {
        return false;
    }
    if (corrupt) {
        s.corrupt_next--;
    }
    return true;
}

// The frame just started ends when the line is next idle.
void wire_started(Wire what) {
    s.on_wire = what;
    timer_at_cycle(TimerWire, ucpd_model_far_line_idle_at());
}

// Puts the next frame on the line when it is free: a Hard Reset first, then acknowledgements,
// then the front message once the previous one is acknowledged or given up.
void pump() {
    // Every path that may have something to send calls this, so it must do nothing when the line
    // is in use or the source has no sink.
    if (s.state == State::Detached || s.state == State::WaitRd || s.on_wire != Wire::None) {
        return;
    }
    // A message awaiting its GoodCRC holds back the queue, but not a Hard Reset or our own
    // acknowledgements.
    bool message_ready = !s.queue.empty() && !s.awaiting_ack;
    if (!s.hard_reset_pending && s.goodcrc.empty() && !message_ready) {
        return;
    }
    uint64_t now = sim_time_cycles();
    uint64_t earliest = ucpd_model_far_line_idle_at();
    // At 160 cycles a microsecond the gap is 25,000 * 160 / 1000 = 4000 cycles.
    uint64_t gap_end = s.line_free_at + kInterFrameGapNs * SIM_CPU_CYCLES_PER_US / 1000U;
    if (gap_end > earliest) {
        earliest = gap_end;
    }
    if (earliest > now) {
        // Arming again replaces the earlier wake-up, so repeated calls during the gap still lead
        // to a single one.
        timer_at_cycle(TimerPump, earliest);
        return;
    }
    if (s.hard_reset_pending) {
        // The request stays pending if the model refuses it, and the next pump tries again.
        if (ucpd_model_far_hard_reset(s.line)) {
            s.hard_reset_pending = false;
            wire_started(Wire::HardReset);
        }
        return;
    }
    if (!s.goodcrc.empty()) {
        // The acknowledgement carries the MessageID of the message received, not tx_id, and leaves
        // tx_id as it is.
        uint16_t hdr =
            static_cast<uint16_t>(header(kCtrlGoodCrc, 0, false) | s.goodcrc.front() << 9);
        uint8_t bytes[2] = {static_cast<uint8_t>(hdr), static_cast<uint8_t>(hdr >> 8)};
        if (frame_out(bytes, sizeof(bytes))) {
            s.goodcrc.pop_front();
            wire_started(Wire::GoodCrc);
        }
        return;
    }
    Out& out = s.queue.front();
    // The MessageID is put in at each transmission. It changes only in message_done or on a reset,
    // so a retry repeats the number and the sink can tell it is the same message.
    uint16_t hdr = static_cast<uint16_t>(out.header | (s.tx_id & 7U) << 9);
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(hdr), static_cast<uint8_t>(hdr >> 8)};
    bytes.insert(bytes.end(), out.payload.begin(), out.payload.end());
    if (!frame_out(bytes.data(), bytes.size())) {
        return;
    }
    // Retries are loaded on the first transmission only: two from revision code 2 up, three below,
    // which makes three or four transmissions in all.
    if (!s.front_started) {
        s.front_started = true;
        s.retries_left = s.cfg.revision >= 2 ? 2 : 3;
    }
    if (out.kind == Kind::Caps) {
        // Counts transmissions, so retries of the same offer are included.
        s.st.caps_sent++;
    }
    wire_started(Wire::Message);
}

void message_done(bool acknowledged);

void wire_done() {
    Wire what = s.on_wire;
    // Cleared first, since the pump calls reached from here would otherwise return at once.
    s.on_wire = Wire::None;
    s.line_free_at = sim_time_cycles();
    if (what == Wire::HardReset) {
        s.st.hard_resets_sent++;
        // Recovery starts when the Hard Reset has left the line, not when it was decided.
        begin_recovery();
        return;
    }
    // A Hard Reset decided meanwhile dropped the message.
    if (what == Wire::Message && !s.queue.empty()) {
        s.awaiting_ack = true;
        timer_start(TimerGoodCrc, kReceiveNs);
    }
    pump();
}

void goodcrc_timeout() {
    // The front message is still queued; once it no longer waits for an acknowledgement, pump
    // sends it again. With two retries, the third timeout gives it up.
    s.awaiting_ack = false;
    if (s.retries_left > 0) {
        s.retries_left--;
        s.st.retries++;
        pump();
        return;
    }
    s.st.unacknowledged++;
    message_done(false);
}

// Drops all queued traffic. A frame already on the wire is left to finish, since on_wire is not
// touched, and the Hard Reset follows it after the gap.
void send_hard_reset() {
    s.queue.clear();
    s.front_started = false;
    s.goodcrc.clear();
    s.awaiting_ack = false;
    timer_cancel(TimerGoodCrc);
    s.hard_reset_pending = true;
    pump();
}

// ---- Policy -------------------------------------------------------------------------------------

void on_sent(Kind kind);
void on_failed(Kind kind);

void message_done(bool acknowledged) {
    if (s.queue.empty()) {
        return;
    }
    Kind kind = s.queue.front().kind;
    // The kind is copied out first because the message is destroyed here. It leaves the queue
    // before on_sent or on_failed runs, as those may queue or clear messages themselves.
    s.queue.pop_front();
    s.front_started = false;
    // The number advances for a message given up as well, and wraps from 7 to 0.
    s.tx_id = (s.tx_id + 1U) & 7U;
    if (acknowledged) {
        on_sent(kind);
    } else {
        on_failed(kind);
    }
    pump();
}

void start_caps() {
    s.state = State::SendCaps;
    s.caps_attempts++;
    queue_caps();
}

// Runs when the sink's GoodCRC has arrived, so the timers below count from the acknowledgement and
// not from the end of our frame.
void on_sent(Kind kind) {
    switch (kind) {
    case Kind::Caps:
        s.state = State::WaitRequest;
        timer_start(TimerResponse, kSenderResponseNs);
        break;
    case Kind::Accept:
        // A request for the voltage already on VBUS needs no settling: 5000 to 5000 mV takes 30
        // ms, 5000 to 9000 mV takes 50 ms.
        timer_start(TimerPsRdy, s.req_mv == s.st.vbus_mv ? kPsRdySameNs : kPsRdyChangeNs);
        break;
    case Kind::PsRdy:
        s.state = State::Ready;
        // Only a PPS contract has to be renewed; without a new accepted Request within 15 s,
        // TimerPps leads to a Hard Reset.
        if (s.st.contract_pps) {
            timer_start(TimerPps, kPpsTimeoutNs);
        }
        break;
    default:
        break;
    }
}

void on_failed(Kind kind) {
    switch (kind) {
    case Kind::Caps:
        // An offer nobody acknowledges is repeated after 150 ms. When the 50th fails the source
        // settles in Idle, with VBUS left on.
        if (s.caps_attempts < kCapsCount) {
            timer_start(TimerCaps, kCapsRepeatNs);
        } else {
            s.state = State::Idle;
        }
        break;
    case Kind::Accept:
    case Kind::PsRdy:
        // With Accept or PS_RDY unacknowledged, the two sides may disagree about the contract, so
        // both start afresh.
        send_hard_reset();
        break;
    default:
        break;
    }
}

// Common to Hard Resets sent and received. Message numbering starts again on both sides. VBUS
// drops after 30 ms, returns 800 ms later, and the first offer follows after another 150 ms, 980
// ms in all.
void begin_recovery() {
    timers_cancel_all();
    s.queue.clear();
    s.goodcrc.clear();
    s.awaiting_ack = false;
    s.front_started = false;
    s.tx_id = 0;
    s.last_rx_id = -1;
    s.st.contract = false;
    s.st.contract_position = 0;
    s.state = State::HardReset;
    timer_start(TimerRecoverOff, kHardResetToOffNs);
}

// Taken from the encoded object, so the limit is the one the sink was shown, in steps of 10 mA.
uint32_t decoded_fixed_ma(const PdSourcePdo& pdo) {
    return (pd_source_pdo_encode(&pdo) & 0x3FFU) * 10U;
}

// Whether a Request object asks for something this source offers.
bool request_valid(uint32_t rdo) {
    // The object position in the top four bits counts from 1; 0 names no offer.
    uint8_t position = static_cast<uint8_t>(rdo >> 28);
    if (position == 0 || position > s.cfg.pdo_count) {
        return false;
    }
    const PdSourcePdo& pdo = s.cfg.pdos[position - 1];
    uint32_t encoded = pd_source_pdo_encode(&pdo);
    // The req_ fields are filled while checking, even if the answer is then false. The contract
    // takes them over only when TimerPsRdy fires.
    s.req_position = position;
    if (pdo.kind == PdSourcePdoFixed) {
        s.req_pps = false;
        // A fixed offer sets the voltage itself, in 50 mV units: 180 is 9000 mV. The Request adds
        // only the current, in 10 mA units: 150 is 1500 mA.
        s.req_mv = ((encoded >> 10) & 0x3FFU) * 50U;
        s.req_ma = ((rdo >> 10) & 0x3FFU) * 10U;
        return s.req_ma <= decoded_fixed_ma(pdo);
    }
    if (pdo.kind == PdSourcePdoPps) {
        s.req_pps = true;
        // In PPS the sink picks the voltage, in 20 mV units: 295 is 5900 mV. The offer's limits
        // are in 100 mV units and currents in 50 mA units, so all are converted before comparing.
        s.req_mv = ((rdo >> 9) & 0xFFFU) * 20U;
        s.req_ma = (rdo & 0x7FU) * 50U;
        uint32_t min_mv = ((encoded >> 8) & 0xFFU) * 100U;
        uint32_t max_mv = ((encoded >> 17) & 0xFFU) * 100U;
        return s.req_mv >= min_mv && s.req_mv <= max_mv && s.req_ma <= (encoded & 0x7FU) * 50U;
    }
    return false;
}

void on_request(uint32_t rdo) {
    s.st.requests++;
    // Stopped before the behaviour is looked at, so an ignored Request leaves the sink without an
    // answer and does not end in a Hard Reset from this timer.
    timer_cancel(TimerResponse);
    switch (s.cfg.behaviour) {
    case PdSourceBehaviourIgnoreRequests:
        return;
    case PdSourceBehaviourRejectRequests:
        s.st.rejects++;
        queue_control(kCtrlReject, Kind::Reject);
        return;
    case PdSourceBehaviourHardResetRequests:
        send_hard_reset();
        return;
    default:
        break;
    }
    if (!request_valid(rdo)) {
        s.st.rejects++;
        queue_control(kCtrlReject, Kind::Reject);
        return;
    }
    // Stopped only for an accepted Request; after a reject, a running PPS deadline still stands.
    // It starts again once PS_RDY is acknowledged.
    timer_cancel(TimerPps);
    s.st.accepts++;
    s.state = State::Transition;
    queue_control(kCtrlAccept, Kind::Accept);
}

void on_message(uint16_t hdr, const uint8_t* data, size_t size) {
    uint8_t type = hdr & 0x1FU;
    uint8_t count = (hdr >> 12) & 7U;
    bool extended = hdr & 0x8000U;
    PdSourceMessage m = {};
    m.time_ns = sim_time_ns();
    m.header = hdr;
    // Copies only objects that lie wholly in the frame. With a count of 2 and 8 bytes, the second
    // would need 10, so m.count ends at 1.
    for (uint8_t i = 0; i < count && 2U + 4U * (i + 1U) <= size; i++) {
        memcpy(&m.objects[i], data + 2 + 4 * i, 4);
        m.count = i + 1U;
    }
    // Logged before any filtering, so messages the source does not act on can be read back too.
    s.log.push_back(m);
    if (extended) {
        return;
    }
    if (count == 0) {
        if (type == kCtrlGetSourceCap && s.state != State::HardReset) {
            // Bypasses start_caps, so an offer the sink asked for does not use up one of the 50
            // attempts.
            queue_caps();
        }
        return;
    }
    // Tests the objects really received, not the header's count, so a Request cut short is not
    // acted on.
    if (type == kDataRequest && m.count == 1 && s.state >= State::WaitRequest &&
        s.state <= State::Ready) {
        on_request(m.objects[0]);
    } else if (type == kDataSinkCaps) {
        s.st.sink_cap_count = m.count;
        memcpy(s.st.sink_caps, m.objects, sizeof(s.st.sink_caps));
    }
}

// ---- From the UCPD model ------------------------------------------------------------------------

bool talking() {
    return s.state != State::Detached && s.state != State::WaitRd &&
           s.cfg.behaviour != PdSourceBehaviourNoPd;
}

void far_message(void* context, uint8_t cc_line, UcpdModelOrdSet ord_set, const uint8_t* data,
                 size_t size) {
    (void)context;
    // Noted before the frame is checked, because the gap applies after traffic not meant for this
    // source too.
    s.line_free_at = sim_time_cycles();
    if (!talking() || cc_line != s.line || ord_set != UcpdModelOrdSetSop || size < 2) {
        return;
    }
    uint16_t hdr = static_cast<uint16_t>(data[0] | data[1] << 8);
    uint8_t id = (hdr >> 9) & 7U;
    // A sink sends 0 in both role bits and a revision no higher than ours.
    bool roles_ok = !(hdr & (1U << 5)) && !(hdr & (1U << 8)) && ((hdr >> 6) & 3U) <= s.cfg.revision;
    if ((hdr & 0x1FU) == kCtrlGoodCrc && ((hdr >> 12) & 7U) == 0 && !(hdr & 0x8000U)) {
        // A GoodCRC counts only while one is awaited and for the number just sent; a late or
        // foreign one must not complete the message at the front.
        if (s.awaiting_ack && id == s.tx_id && roles_ok) {
            s.awaiting_ack = false;
            timer_cancel(TimerGoodCrc);
            message_done(true);
        } else {
            s.st.header_errors++;
        }
        return;
    }
    if (!roles_ok) {
        // The error is only counted: the message is still acknowledged and handled.
        s.st.header_errors++;
    }
    if (s.state == State::HardReset) {
        return;
    }
    // Acknowledged before the duplicate check, because a repeat means the sink missed our GoodCRC
    // and needs another. Pump also puts it ahead of any reply that on_message queues.
    s.goodcrc.push_back(id);
    pump();
    if (id == s.last_rx_id) {
        s.st.duplicates++;
        return;
    }
    s.last_rx_id = id;
    on_message(hdr, data, size);
}

void far_hard_reset(void* context, uint8_t cc_line) {
    (void)context;
    s.line_free_at = sim_time_cycles();
    if (!talking() || cc_line != s.line) {
        return;
    }
    s.st.hard_resets_received++;
    // The reset came from the sink, so recovery begins directly and none is sent back.
    begin_recovery();
}

void start_attached();

void far_rd_changed(void* context) {
    (void)context;
    if (s.state == State::Detached) {
        return;
    }
    bool rd = ucpd_model_rd_present(s.line);
    // The sink was unplugged: VBUS goes off at once, without the recovery delays.
    if (!rd && s.state != State::WaitRd) {
        s.st.rd_losses++;
        timers_cancel_all();
        s.queue.clear();
        s.goodcrc.clear();
        // TimerWire was cancelled above, so wire_done will not clear this; left set, it would
        // block pump for good.
        s.on_wire = Wire::None;
        s.awaiting_ack = false;
        s.st.contract = false;
        s.state = State::WaitRd;
        vbus_set(0);
    } else if (rd && s.state == State::WaitRd) {
        start_attached();
    }
}

const UcpdModelFarEnd far_end = {far_message, far_hard_reset, far_rd_changed};

// VBUS comes up after 150 ms of debouncing and the first offer 150 ms later, 300 ms after the
// pull-down is seen.
void start_attached() {
    s.tx_id = 0;
    s.last_rx_id = -1;
    s.caps_attempts = 0;
    s.front_started = false;
    s.state = State::WaitVbus;
    timer_start(TimerVbus, kCcDebounceNs);
}

void dispatch(Timer timer) {
    switch (timer) {
    case TimerVbus:
        vbus_set(kSafe5vMv);
        // A source without PD stays at 5 V with the current its Rp level advertises.
        if (s.cfg.behaviour == PdSourceBehaviourNoPd) {
            s.state = State::Idle;
        } else {
            timer_start(TimerCaps, kFirstCapsNs);
        }
        break;
    case TimerCaps:
        start_caps();
        break;
    case TimerResponse:
        send_hard_reset();
        break;
    case TimerPsRdy:
        // The contract is recorded before vbus_set, which reads its current, and the new voltage
        // is on VBUS before PS_RDY is queued.
        s.st.contract = true;
        s.st.contract_position = s.req_position;
        s.st.contract_pps = s.req_pps;
        s.st.contract_mv = s.req_mv;
        s.st.contract_ma = s.req_ma;
        vbus_set(s.req_mv);
        s.st.ps_rdy++;
        queue_control(kCtrlPsRdy, Kind::PsRdy);
        break;
    case TimerPps:
        s.st.pps_timeouts++;
        send_hard_reset();
        break;
    case TimerRecoverOff:
        vbus_set(0);
        timer_start(TimerRecoverOn, kRecoverNs);
        break;
    case TimerRecoverOn:
        vbus_set(kSafe5vMv);
        // A Hard Reset gives the sink a full set of 50 offers again.
        s.caps_attempts = 0;
        timer_start(TimerCaps, kFirstCapsNs);
        break;
    case TimerGoodCrc:
        goodcrc_timeout();
        break;
    case TimerWire:
        wire_done();
        break;
    case TimerPump:
        pump();
        break;
    default:
        break;
    }
}

void rp_apply() {
    uint8_t level = s.cfg.rp_level;
    bool both = s.cfg.cc_line == PD_SOURCE_CC_BOTH;
    ucpd_model_far_set_rp(s.cfg.cc_line == 1 || both ? level : 0,
                          s.cfg.cc_line == 2 || both ? level : 0);
}

} // namespace

void pd_source_attach(const PdSourceConfig* config) {
    if (s.state != State::Detached) {
        pd_source_detach();
    }
    ucpd_model_far_connect(&far_end, nullptr);
    s.cfg = *config;
    // Other code loops over pdos up to this count, so it must not exceed the array.
    if (s.cfg.pdo_count > PD_SOURCE_MAX_PDOS) {
        s.cfg.pdo_count = PD_SOURCE_MAX_PDOS;
    }
    s.line = s.cfg.cc_line == 2 ? 2 : 1;
    s.st.attached = true;
    s.st.contract = false;
    s.state = State::WaitRd;
    rp_apply();
    // Covers a sink that is already there; one that comes later is picked up by far_rd_changed.
    if (ucpd_model_rd_present(s.line)) {
        start_attached();
    }
}

void pd_source_detach(void) {
    timers_cancel_all();
    s.queue.clear();
    s.goodcrc.clear();
    s.hard_reset_pending = false;
    s.on_wire = Wire::None;
    s.awaiting_ack = false;
    // Set before Rp is removed, so that far_rd_changed ignores a pull-down change that follows
    // from it.
    s.state = State::Detached;
    s.st.attached = false;
    s.st.contract = false;
    s.st.contract_position = 0;
    ucpd_model_far_set_rp(0, 0);
    if (s.st.vbus_mv != 0) {
        vbus_set(0);
    }
}

// Takes effect at the next Request or talking check; what is queued or timed already goes on.
void pd_source_set_behaviour(PdSourceBehaviour behaviour) {
    s.cfg.behaviour = behaviour;
}

void pd_source_hard_reset(void) {
    if (talking()) {
        send_hard_reset();
    }
}

bool pd_source_send_control(uint8_t type) {
    if (!talking()) {
        return false;
    }
    // True means queued, not delivered; a message of kind Other that is never acknowledged is
    // dropped without a Hard Reset.
    queue_control(type, Kind::Other);
    return true;
}

bool pd_source_send_data(uint8_t type, const uint32_t* objects, uint8_t count) {
    if (!talking() || count == 0 || count > PD_SOURCE_MAX_PDOS) {
        return false;
    }
    std::vector<uint8_t> payload;
    for (uint8_t i = 0; i < count; i++) {
        put_u32(payload, objects[i]);
    }
    queue_message(header(type, count, false), payload, Kind::Other);
    return true;
}

bool pd_source_send_extended(uint8_t type, const uint8_t* data, uint8_t size) {
    // One chunk: extended header (chunked, chunk 0, data size) and the data, padded to objects.
    if (!talking() || size > 26) {
        return false;
    }
    // The low byte is the data size and 0x80 sets the chunked bit. With the limit of 26, header
    // and data make 28 bytes, the seven objects a header can count.
    std::vector<uint8_t> payload = {size, 0x80};
    payload.insert(payload.end(), data, data + size);
    // Five data bytes and the two header bytes make 7, padded to 8, so the count is 2.
    while (payload.size() % 4 != 0) {
        payload.push_back(0);
    }
    uint8_t count = static_cast<uint8_t>(payload.size() / 4);
    queue_message(header(type, count, true), payload, Kind::Other);
    return true;
}

// Counts frames, not messages: retries and our GoodCRCs each use one, while Hard Resets do not
// pass through frame_out.
void pd_source_corrupt_next(uint32_t count) {
    s.corrupt_next = count;
}

void pd_source_status(PdSourceStatus* status) {
    *status = s.st;
}

uint32_t pd_source_message_count(void) {
    return static_cast<uint32_t>(s.log.size());
}

bool pd_source_message(uint32_t index, PdSourceMessage* message) {
    if (index >= s.log.size()) {
        return false;
    }
    *message = s.log[index];
    return true;
}

void pd_source_clear_messages(void) {
    s.log.clear();
}

void pd_source_set_vbus_callback(PdSourceVbusCallback callback, void* context) {
    s.vbus_cb = callback;
    s.vbus_ctx = context;
}

void pd_source_reset(void) {
    uint32_t gens[TimerCount];
    // Events from before the reset are still in the simulator with their old generations. Counting
    // on from the saved values keeps them stale; from zero, a new timer could reach the same
    // number and be fired by an old event.
    memcpy(gens, s.timer_gen, sizeof(gens));
    // Also forgets the VBUS callback, the log and the configuration, and does not report VBUS
    // going to 0.
    s = Source{};
    for (uint8_t t = 0; t < TimerCount; t++) {
        s.timer_gen[t] = gens[t] + 1U;
    }
    ucpd_model_far_connect(&far_end, nullptr);
}
