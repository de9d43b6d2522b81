// The simulated processor: virtual time, peripheral events, the interrupt controller and masks.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "event_queue.h"
#include "sim_internal.h"

namespace {

// Simulates a single processor whose clock moves only when code spends, waits for or skips cycles.
// All state sits in one global, C. Advancing time stops at the next event or tick; a service pass
// then runs due peripheral callbacks, calls handlers for pending exceptions that outrank the
// current level, and finally lets the kernel switch tasks once back in thread mode. Handlers are
// plain nested calls that may spend time themselves, while event callbacks may not. Calls that
// raise a line or loosen a mask trigger a service pass, and the quiet functions let callers jump
// over stretches where nothing would happen.
struct ActiveException {
    uint32_t exception;
    uint8_t priority;
};

constexpr uint8_t kThreadPriority = 16;                        // below every configurable priority
constexpr uint8_t kSysTickPriority = SIM_NVIC_PRIORITY_LOWEST; // configKERNEL_INTERRUPT_PRIORITY
constexpr uint32_t kMaxNesting = 48;

// The member initializers are the reset state, because sim_cpu_reset_state rebuilds the object in
// place; a new field needs one too.
struct Cpu {
    uint64_t cycles = 0;
    // Cycle at which the DWT counter would read zero. Writes to the counter move this base and
    // leave the clock alone.
    uint64_t dwt_base = 0;
    bool tick_running = false;
    uint64_t next_tick = 0;
    bool systick_pending = false;
    bool pendsv = false;
    uint32_t primask = 0;
    // Kept in register layout, level in the upper four bits, whereas `priority` holds plain levels
    // 0 to 15. Shift right by 4 before comparing the two.
    uint32_t basepri = 0;
    uint32_t ipsr = 0;
    // Set while a peripheral callback runs. It makes service() return at once, so interrupts the
    // callback raises wait until it has finished.
    bool in_event = false;

    SimIrqHandler handler[SIM_NVIC_IRQ_COUNT] = {};
    void* handler_context[SIM_NVIC_IRQ_COUNT] = {};
    uint8_t priority[SIM_NVIC_IRQ_COUNT] = {};
    bool enabled[SIM_NVIC_IRQ_COUNT] = {};
    bool pending[SIM_NVIC_IRQ_COUNT] = {};
    bool active[SIM_NVIC_IRQ_COUNT] = {};
    // Number of true entries in `pending`. It must change together with `pending` and
    // `pending_bits`, since the fast paths trust it to decide whether a scan is needed.
    uint32_t pending_lines = 0;
    uint64_t pending_bits[(SIM_NVIC_IRQ_COUNT + 63) / 64] = {}; // the same as `pending`, to scan
    ActiveException stack[kMaxNesting] = {};
    uint32_t depth = 0;

    SimEventQueue events;

    bool debugger = false;
    SimIrqHandler nmi_handler = nullptr;
    void* nmi_context = nullptr;
    bool nmi_pending = false;
    SimContextSwitchHook switch_hook = nullptr;
    uint64_t switches = 0;
    std::vector<std::pair<SimExitHook, void*>> exit_hooks;
    // Zero means no limit.
    uint64_t limit_cycles = 0;
    // Simulated time per wall-clock time; zero or less runs unpaced.
    double pacing = 0;
    std::chrono::steady_clock::time_point pace_wall0;
    uint64_t pace_cycles0 = 0;
};

Cpu C;

void check_irqn(uint32_t irqn) {
    if (irqn >= SIM_NVIC_IRQ_COUNT) {
        sim_fail("interrupt line %u out of range", irqn);
    }
}

// Gives the level an exception must be strictly below, numerically, to be taken now. With a
// handler of priority 5 running and BASEPRI 0x30 the result is 3, so only 0 to 2 get in. A BASEPRI
// of 0 masks nothing, and PRIMASK gives 0, which no priority can beat.
uint8_t preempt_limit(bool ignore_primask) {
    uint8_t limit = C.depth != 0 ? C.stack[C.depth - 1].priority : kThreadPriority;
    if (C.basepri != 0 && (C.basepri >> 4) < limit) {
        limit = (uint8_t)(C.basepri >> 4);
    }
    if (C.primask != 0 && !ignore_primask) {
        limit = 0;
    }
    return limit;
}

// Most urgent pending exception; ties go to the lower exception number.
bool best_pending(uint32_t* exception, uint8_t* priority) {
    bool found = false;
    // Starting at the thread level and replacing only on a strictly lower number keeps the first
    // candidate found, so SysTick, looked at first, wins a tie with a line. Both outputs matter
    // only when the result is true.
    uint8_t best = kThreadPriority;
    if (C.systick_pending) {
        *exception = SIM_EXCEPTION_SYSTICK;
        best = kSysTickPriority;
        found = true;
    }
    if (C.pending_lines != 0) {
        // Lines in ascending order, as a walk over every line would find them.
        for (uint32_t w = 0; w < (SIM_NVIC_IRQ_COUNT + 63) / 64; w++) {
            for (uint64_t bits = C.pending_bits[w]; bits != 0; bits &= bits - 1) {
                const uint32_t i = 64 * w + (uint32_t)__builtin_ctzll(bits);
                // A disabled line is passed over but stays pending and counted, so enabling it
                // later can still deliver it.
                if (C.enabled[i] && C.priority[i] < best) {
                    best = C.priority[i];
                    *exception = SIM_EXCEPTION_IRQ0 + i;
                    found = true;
                }
            }
        }
    }
    *priority = best;
    return found;
}

void take_exception(uint32_t exception, uint8_t priority) {
    if (C.depth == kMaxNesting) {
        sim_fail("interrupts nested too deep");
    }
    // Has no meaning for SysTick, and the SysTick branches do not use it.
    uint32_t line = exception - SIM_EXCEPTION_IRQ0;
    if (exception == SIM_EXCEPTION_SYSTICK) {
        C.systick_pending = false;
    } else {
        // Cleared before the handler runs, so a handler can pend its own line again. That request
        // waits for the return, as an equal priority does not preempt.
        C.pending[line] = false;
        C.pending_bits[line / 64] &= ~(1ULL << (line % 64));
        C.pending_lines--;
        C.active[line] = true;
        if (C.handler[line] == nullptr) {
            sim_fail("interrupt line %u taken without a handler", line);
        }
    }
    // Stores the priority as it was on entry, so a handler that changes its line's priority does
    // not move the level it is running at.
    C.stack[C.depth++] = {exception, priority};
    // Kept in a local so that nested exceptions unwind in order, back to 0 in thread mode.
    uint32_t interrupted = C.ipsr;
    C.ipsr = exception;
    if (exception == SIM_EXCEPTION_SYSTICK) {
        xPortSysTickHandler();
    } else {
        C.handler[line](C.handler_context[line]);
        C.active[line] = false;
    }
    C.ipsr = interrupted;
    C.depth--;
}

// Taken over anything but itself; nothing of configurable priority preempts it.
bool deliver_nmi() {
    // Looks at neither PRIMASK nor BASEPRI, so neither holds an NMI back here.
    if (!C.nmi_pending || C.ipsr == SIM_EXCEPTION_NMI) {
        return false;
    }
    if (C.depth == kMaxNesting) {
        sim_fail("interrupts nested too deep");
    }
    if (C.nmi_handler == nullptr) {
        sim_fail("NMI taken without a handler");
    }
    C.nmi_pending = false;
    // Level 0 keeps lines and SysTick out while the handler runs, since no priority is below it.
    C.stack[C.depth++] = {SIM_EXCEPTION_NMI, 0};
    uint32_t interrupted = C.ipsr;
    C.ipsr = SIM_EXCEPTION_NMI;
    C.nmi_handler(C.nmi_context);
    C.ipsr = interrupted;
    C.depth--;
    return true;
}

bool deliver_interrupts() {
    bool took = deliver_nmi();
    uint32_t exception;
    uint8_t priority;
    // Chosen afresh after each handler, which may have raised lines, changed priorities or altered
    // a mask.
    while (best_pending(&exception, &priority) && priority < preempt_limit(false)) {
        take_exception(exception, priority);
        took = true;
    }
    return took;
}

void run_due_events() {
    SimEventQueue::Entry event;
    // An event that a callback schedules for the current cycle is due at once and runs in this
    // same loop.
    while (C.events.pop_due(C.cycles, &event)) {
        C.in_event = true;
        event.callback(event.context);
        C.in_event = false;
    }
}

// Events, then interrupts, then a task switch once back in thread mode. True when an
// exception was taken.
bool service() {
    if (C.in_event) {
        return false;
    }
    run_due_events();
    bool took = deliver_interrupts();
    // The switch waits for thread mode and open masks; until then the request stays set and a
    // later pass picks it up.
    if (C.pendsv && C.ipsr == 0 && !sim_cpu_switch_masked()) {
        // Cleared before switching, so a request made during the switch is not wiped out.
        C.pendsv = false;
        sim_kernel_switch();
    }
    return took;
}

// Sleeps until wall-clock time matches the given cycle. At pacing 2.0, 1000 simulated microseconds
// take 500 real ones. Measuring from the fixed start, not from the last call, keeps sleep errors
// from adding up.
void pace(uint64_t cycles) {
    if (C.pacing <= 0) {
        return;
    }
    double ns = (double)(cycles - C.pace_cycles0) * 1000.0 / SIM_CPU_CYCLES_PER_US / C.pacing;
    std::this_thread::sleep_until(C.pace_wall0 + std::chrono::nanoseconds((int64_t)ns));
}

void move_to(uint64_t cycles) {
    // Reaching the limit exactly is allowed; only going beyond it ends the run, with the clock set
    // to the limit. sim_exit does not return.
    if (C.limit_cycles != 0 && cycles > C.limit_cycles) {
        C.cycles = C.limit_cycles;
        sim_exit(SimExitTimeLimit);
    }
    C.cycles = cycles;
    if (C.tick_running && C.cycles >= C.next_tick) {
        // Like the hardware, ticks that pass while masked collapse into one pending tick.
        C.systick_pending = true;
        // Moves next_tick past the current cycle on the original grid. With 1000-cycle ticks,
        // next_tick at 1000 and a jump to 3500, it ends at 4000 with one tick pending.
        while (C.next_tick <= C.cycles) {
            C.next_tick += SIM_CPU_CYCLES_PER_TICK;
        }
    }
}

uint64_t next_timed_point(uint64_t bound) {
    uint64_t next = bound;
    if (!C.events.empty() && C.events.next_time() < next) {
        next = C.events.next_time();
    }
    if (C.tick_running && C.next_tick < next) {
        next = C.next_tick;
    }
    return next;
}

// Ticks that can be counted without running the tick handler: nothing wakes, nothing slices,
// and all of them come before the next event and within the limit.
uint64_t idle_skip_count() {
    // If the tick handler could not run now, its ticks must not be counted as if it had.
    if (!C.tick_running || preempt_limit(false) <= kSysTickPriority) {
        return 0;
    }
    uint64_t skip = sim_kernel_skippable_ticks();
    if (skip != 0 && !C.events.empty()) {
        uint64_t event = C.events.next_time();
        // Rounds up to count the ticks strictly before the event. With next_tick and the period
        // both 1000, an event at 3000 allows 2 (1000 and 2000) and one at 3001 allows 3. A tick on
        // the event's own cycle takes the normal path.
        uint64_t before =
            event <= C.next_tick
                ? 0
                : (event - C.next_tick + SIM_CPU_CYCLES_PER_TICK - 1) / SIM_CPU_CYCLES_PER_TICK;
        skip = before < skip ? before : skip;
    }
    if (skip != 0 && C.limit_cycles != 0) {
        // Counts ticks up to and including the limit, matching move_to: next_tick 1000, period
        // 1000 and limit 3000 give 3.
        uint64_t within = C.limit_cycles < C.next_tick
                              ? 0
                              : (C.limit_cycles - C.next_tick) / SIM_CPU_CYCLES_PER_TICK + 1;
        skip = within < skip ? within : skip;
    }
    return skip;
}

} // namespace

void sim_fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Flushing first puts the program's own output ahead of the message. Ending in abort() means
    // the exit hooks do not run.
    fflush(stdout);
    fputs("sim: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    fflush(stderr);
    abort();
}

void sim_service(void) {
    if (C.pending_lines == 0 && !C.systick_pending && !C.pendsv &&
        (C.events.empty() || C.events.next_time() > C.cycles)) {
        return;
    }
    service();
}

bool sim_in_isr(void) {
    return C.ipsr != 0;
}

void sim_assert_task_context(void) {
    configASSERT(C.ipsr == 0);
}

void sim_assert_isr_priority_valid(void) {
    // Only numbered lines are checked; SysTick and NMI lie below SIM_EXCEPTION_IRQ0. A larger
    // number is less urgent, so with a maximum of 5, priorities 5 to 15 may call the kernel and 4
    // asserts.
    if (C.ipsr >= SIM_EXCEPTION_IRQ0) {
        configASSERT(C.priority[C.ipsr - SIM_EXCEPTION_IRQ0] >=
                     configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY);
    }
}

void sim_cpu_request_switch(void) {
    // Only records the request. The switch itself happens in a later service pass.
    C.pendsv = true;
}

bool sim_cpu_switch_masked(void) {
    // Any nonzero BASEPRI counts, whatever its level, because the switch stands for PendSV, which
    // runs at the lowest priority.
    return C.primask != 0 || C.basepri != 0;
}

void sim_cpu_start_tick(void) {
    C.tick_running = true;
    C.systick_pending = false;
    // The first tick comes a full period from now, whatever the clock reads.
    C.next_tick = C.cycles + SIM_CPU_CYCLES_PER_TICK;
}

void sim_cpu_stop_tick(void) {
    C.tick_running = false;
    C.systick_pending = false;
}

void sim_cpu_note_switch(SimTask* incoming, bool changed) {
    // The count covers real changes of task, but the hook also runs when the same task carries on.
    if (changed) {
        C.switches++;
    }
    if (C.switch_hook != nullptr) {
        C.switch_hook(incoming->stack);
    }
}

void sim_cpu_reset_state(void) {
    // Destroying the object first releases the event queue and the hook list. Handlers, hooks, the
    // time limit and pacing are gone afterwards and must be set again.
    C.~Cpu();
    new (&C) Cpu();
}

// ---- Time ---------------------------------------------------------------------------------------

uint64_t sim_time_cycles(void) {
    return C.cycles;
}

uint64_t sim_time_ns(void) {
    return C.cycles * 1000 / SIM_CPU_CYCLES_PER_US;
}

uint32_t sim_cpu_dwt_read(void) {
    // Truncation makes the counter wrap at 2^32, like the 32-bit hardware register.
    return (uint32_t)(C.cycles - C.dwt_base);
}

void sim_cpu_dwt_write(uint32_t value) {
    // Unsigned wraparound makes this work even for a value above the clock: at cycle 100, writing
    // 500 puts the base 400 below zero, and the next read gives 500.
    C.dwt_base = C.cycles - value;
}

void sim_cpu_spend(uint64_t cycles) {
    if (C.in_event) {
        sim_fail("time cannot pass inside a peripheral event");
    }
    // Counts the caller's own time: while it is preempted, the others' time is not its own.
    uint64_t remaining = cycles;
    sim_service();
    while (remaining != 0) {
        // Worked out again on each pass, because handlers may have moved the clock. Spending 100
        // from cycle 0 with a handler at 40 that itself spends 30 leaves 60 to go at cycle 70, so
        // the call ends at 130.
        uint64_t target = C.cycles + remaining;
        uint64_t next = next_timed_point(target);
        if (next != target) {
            pace(next);
        }
        // Must come before move_to, which changes the C.cycles used here.
        remaining -= next - C.cycles;
        move_to(next);
        sim_service();
    }
}

// Jumps over up to `most` polls of `step` cycles each and returns how many were skipped. Zero
// means the next poll has to be made for real.
uint64_t sim_cpu_skip_quiet_polls(uint64_t step, uint64_t most) {
    if (C.in_event || step == 0 || most == 0) {
        return 0;
    }
    // Anything deliverable now would run at the next poll.
    uint32_t exception;
    uint8_t priority;
    if (best_pending(&exception, &priority) && priority < preempt_limit(false)) {
        return 0;
    }
    if (C.pendsv && C.ipsr == 0 && !sim_cpu_switch_masked()) {
        return 0;
    }
    uint64_t next = next_timed_point(UINT64_MAX);
    if (next <= C.cycles) {
        return 0;
    }
    // A poll that lands on the next timed point runs it: only those before it are quiet.
    // Both usually fit 32 bits, where the division is much cheaper.
    const uint64_t span = next - C.cycles - 1;
    uint64_t quiet = (span | step) >> 32 == 0 ? (uint32_t)span / (uint32_t)step : span / step;
    uint64_t count = quiet < most ? quiet : most;
    if (count != 0) {
        move_to(C.cycles + count * step);
    }
    return count;
}

void sim_cpu_poll(void) {
    sim_cpu_spend(SIM_CPU_POLL_CYCLES);
}

void sim_cpu_wait_for_interrupt(void) {
    if (C.in_event) {
        sim_fail("wait for interrupt inside a peripheral event");
    }
    for (;;) {
        // Returns only when an exception was taken. An event or a task switch alone keeps the wait
        // going.
        if (service()) {
            return;
        }
        uint32_t exception;
        uint8_t priority;
        if (best_pending(&exception, &priority) && priority < preempt_limit(true)) {
            return; // pending but masked by PRIMASK: WFI still wakes
        }
        uint64_t skip = idle_skip_count();
        // UINT64_MAX means the kernel has no wake-up ahead and no event or limit has cut the count
        // down, so waiting on would never end.
        if (skip == UINT64_MAX) {
            fflush(stdout);
            fputs("sim: every task waits for ever and nothing is scheduled\n", stderr);
            if (C.limit_cycles != 0) {
                C.cycles = C.limit_cycles;
            }
            sim_exit(SimExitTimeLimit);
        }
        if (skip != 0) {
            // Lands on the last skipped tick. With next_tick and the period 1000 and skip 3, the
            // clock goes to 3000, next_tick to 4000 and the kernel gains 3 ticks. The clock is set
            // directly, since move_to would leave a tick pending and count it twice.
            uint64_t last = C.next_tick + (skip - 1) * SIM_CPU_CYCLES_PER_TICK;
            pace(last);
            C.cycles = last;
            C.next_tick += skip * SIM_CPU_CYCLES_PER_TICK;
            sim_kernel.tick += skip;
            continue;
        }
        uint64_t next = next_timed_point(UINT64_MAX);
        if (next == UINT64_MAX) {
            fflush(stdout);
            fputs("sim: waiting for an interrupt that nothing will raise\n", stderr);
            sim_exit(SimExitTimeLimit);
        }
        pace(next);
        move_to(next);
    }
}

// ---- Events -------------------------------------------------------------------------------------

SimEventId sim_event_at(uint64_t cycle, SimEventCallback callback, void* context) {
    if (callback == nullptr) {
        sim_fail("event without a callback");
    }
    // A time in the past becomes now, so the event is due at the next service pass.
    if (cycle < C.cycles) {
        cycle = C.cycles;
    }
    return C.events.push(cycle, callback, context);
}

SimEventId sim_event_after_cycles(uint64_t cycles, SimEventCallback callback, void* context) {
    return sim_event_at(C.cycles + cycles, callback, context);
}

SimEventId sim_event_after_ns(uint64_t ns, SimEventCallback callback, void* context) {
    // Rounds up so that an event does not come early: at 100 cycles per microsecond, 15 ns becomes
    // 2 cycles, not 1.
    return sim_event_after_cycles((ns * SIM_CPU_CYCLES_PER_US + 999) / 1000, callback, context);
}

bool sim_event_cancel(SimEventId id) {
    return C.events.cancel(id);
}

// ---- Held events --------------------------------------------------------------------------------

bool sim_cpu_quiet(uint64_t* next, uint64_t* limit) {
    // Tells a caller that holds its own events whether it may move time itself. On true, the clock
    // may go up to but not onto *next, and *limit is the time limit, 0 for none. On false, neither
    // output is written. Pacing rules it out because such moves do not sleep.
    if (C.in_event || C.pacing > 0 || C.nmi_pending) {
        return false;
    }
    if (C.pending_lines != 0 || C.systick_pending) {
        uint32_t exception;
        uint8_t priority;
        if (best_pending(&exception, &priority) && priority < preempt_limit(false)) {
            return false;
        }
    }
    if (C.pendsv && C.ipsr == 0 && !sim_cpu_switch_masked()) {
        return false;
    }
    *next = next_timed_point(UINT64_MAX);
    *limit = C.limit_cycles;
    return *next > C.cycles;
}

void sim_cpu_move_quiet(uint64_t cycle) {
    // Enforces what sim_cpu_quiet promised: no going back, no reaching the next timed point, which
    // would have to run, and no passing the limit.
    if (cycle < C.cycles || cycle >= next_timed_point(UINT64_MAX) ||
        (C.limit_cycles != 0 && cycle > C.limit_cycles)) {
        sim_fail("time moved past what comes next");
    }
    C.cycles = cycle;
}

bool sim_cpu_pass_quiet_tick(void) {
    // Stricter than sim_cpu_quiet: any pending line refuses the shortcut, even a disabled one.
    if (C.in_event || C.pacing > 0 || !C.tick_running || C.systick_pending || C.nmi_pending ||
        C.pendsv || C.pending_lines != 0 || preempt_limit(false) <= kSysTickPriority) {
        return false;
    }
    // An event on the tick's own cycle also refuses, so the normal path settles their order.
    if ((!C.events.empty() && C.events.next_time() <= C.next_tick) ||
        (C.limit_cycles != 0 && C.next_tick > C.limit_cycles)) {
        return false;
    }
    if (sim_kernel_skippable_ticks() == 0) {
        return false;
    }
    // What the handler would do: count the tick (as the idle task's skip does).
    C.cycles = C.next_tick;
    C.next_tick += SIM_CPU_CYCLES_PER_TICK;
    sim_kernel.tick++;
    return true;
}

void sim_cpu_run_due(void) {
    sim_service();
}

bool sim_event_take(SimEventId id, uint64_t* cycle) {
    return C.events.take(id, cycle);
}

SimEventId sim_event_reserve_id(void) {
    return C.events.reserve_id();
}

void sim_event_put(SimEventId id, uint64_t cycle, SimEventCallback callback, void* context) {
    C.events.put_with_id(cycle < C.cycles ? C.cycles : cycle, id, callback, context);
}

void sim_event_run_held(uint64_t cycle, SimEventCallback callback, void* context) {
    if (C.in_event) {
        sim_fail("a held event run inside a peripheral event");
    }
    if (cycle != C.cycles) {
        sim_cpu_move_quiet(cycle);
    }
    // Marked like a queued event, so lines raised by the callback wait for the next service pass,
    // for example through sim_cpu_run_due.
    C.in_event = true;
    callback(context);
    C.in_event = false;
}

// ---- Interrupt controller -----------------------------------------------------------------------

void sim_nvic_set_handler(uint32_t irqn, SimIrqHandler handler, void* context) {
    check_irqn(irqn);
    C.handler[irqn] = handler;
    C.handler_context[irqn] = context;
}

void sim_nvic_set_priority(uint32_t irqn, uint8_t priority) {
    check_irqn(irqn);
    // Only the low four bits count: 0x1f is stored as 15.
    C.priority[irqn] = priority & 0x0f;
    sim_service();
}

uint8_t sim_nvic_get_priority(uint32_t irqn) {
    check_irqn(irqn);
    return C.priority[irqn];
}

void sim_nvic_enable(uint32_t irqn) {
    check_irqn(irqn);
    C.enabled[irqn] = true;
    sim_service();
}

void sim_nvic_disable(uint32_t irqn) {
    check_irqn(irqn);
    // The pending flag is kept, and no service pass is needed because disabling cannot make
    // anything deliverable.
    C.enabled[irqn] = false;
}

bool sim_nvic_is_enabled(uint32_t irqn) {
    check_irqn(irqn);
    return C.enabled[irqn];
}

void sim_nvic_set_pending(uint32_t irqn) {
    check_irqn(irqn);
    // Repeated requests merge into one, and the guard keeps the count at one per line.
    if (!C.pending[irqn]) {
        C.pending[irqn] = true;
        C.pending_bits[irqn / 64] |= 1ULL << (irqn % 64);
        C.pending_lines++;
    }
    sim_service();
}

void sim_nvic_clear_pending(uint32_t irqn) {
    check_irqn(irqn);
    if (C.pending[irqn]) {
        C.pending[irqn] = false;
        C.pending_bits[irqn / 64] &= ~(1ULL << (irqn % 64));
        C.pending_lines--;
    }
}

bool sim_nvic_is_pending(uint32_t irqn) {
    check_irqn(irqn);
    return C.pending[irqn];
}

bool sim_nvic_is_active(uint32_t irqn) {
    check_irqn(irqn);
    return C.active[irqn];
}

// ---- Processor state ----------------------------------------------------------------------------

uint32_t sim_cpu_get_ipsr(void) {
    return C.ipsr;
}

uint32_t sim_cpu_get_primask(void) {
    return C.primask;
}

void sim_cpu_set_primask(uint32_t primask) {
    C.primask = primask & 1u;
    // Opening the mask delivers at once whatever was held back.
    sim_service();
}

void sim_cpu_disable_irq(void) {
    C.primask = 1;
}

void sim_cpu_enable_irq(void) {
    sim_cpu_set_primask(0);
}

uint32_t sim_cpu_get_basepri(void) {
    return C.basepri;
}

void sim_cpu_set_basepri(uint32_t basepri) {
    // Drops the low four bits, so 0x57 becomes 0x50.
    C.basepri = basepri & 0xf0u;
    sim_service();
}

bool sim_cpu_debugger_attached(void) {
    return C.debugger;
}

void sim_cpu_set_debugger_attached(bool attached) {
    C.debugger = attached;
}

void sim_cpu_set_nmi_handler(SimIrqHandler handler, void* context) {
    C.nmi_handler = handler;
    C.nmi_context = context;
}

void sim_cpu_pend_nmi(void) {
    C.nmi_pending = true;
    sim_service();
}

void sim_cpu_set_context_switch_hook(SimContextSwitchHook hook) {
    C.switch_hook = hook;
}

uint64_t sim_cpu_context_switch_count(void) {
    return C.switches;
}

// ---- Process end --------------------------------------------------------------------------------

void sim_exit_hook_add(SimExitHook hook, void* context) {
    C.exit_hooks.emplace_back(hook, context);
}

void sim_exit(SimExitStatus status) {
    // A hook that calls sim_exit again skips the remaining hooks and ends the process straight
    // away.
    static bool exiting = false;
    if (!exiting) {
        exiting = true;
        for (auto& [hook, context] : C.exit_hooks) {
            hook(status, context);
        }
    }
    fflush(stdout);
    fflush(stderr);
    // _exit runs no atexit handlers or static destructors and flushes no streams, hence the two
    // flushes before it.
    _exit((int)status);
}

void sim_set_time_limit_ns(uint64_t ns) {
    // Rounding up keeps a tiny nonzero limit from becoming 0, which would mean no limit.
    C.limit_cycles = ns == 0 ? 0 : (ns * SIM_CPU_CYCLES_PER_US + 999) / 1000;
}

void sim_set_pacing(double speed) {
    C.pacing = speed;
    // Restarts the reference point, so a new speed applies from here on and does not rescale the
    // time already run.
    C.pace_wall0 = std::chrono::steady_clock::now();
    C.pace_cycles0 = C.cycles;
}

void sim_reset(void) {
    if (sim_kernel.state == taskSCHEDULER_RUNNING) {
        sim_fail("sim_reset while the scheduler runs");
    }
    sim_kernel_reset();
    sim_timers_reset();
    sim_cpu_reset_state();
}
