// The simulated processor under the kernel: virtual time and the cycle counter, peripheral
// events, the interrupt controller, interrupt masks, the debugger bit, the context-switch hook
// and the ways the process ends.
//
// Only one context runs at a time (a task, an interrupt handler or an event callback), so none
// of these calls needs a lock; they must not be called from host threads of their own.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIM_CPU_CYCLES_PER_US 160u
#define SIM_CPU_CYCLES_PER_TICK (SIM_CPU_CYCLES_PER_US * 1000u)
// Virtual time one busy-wait poll lets pass (0.2 us).
#define SIM_CPU_POLL_CYCLES 32u

// Exception numbers (the value of IPSR); interrupt line n is exception 16 + n.
#define SIM_EXCEPTION_THREAD 0u
#define SIM_EXCEPTION_NMI 2u
#define SIM_EXCEPTION_PENDSV 14u
#define SIM_EXCEPTION_SYSTICK 15u
#define SIM_EXCEPTION_IRQ0 16u
#define SIM_NVIC_IRQ_COUNT 160u
// Controller priorities have 4 bits: 0 is the most urgent, 15 the least.
#define SIM_NVIC_PRIORITY_LOWEST 15u

typedef enum : uint8_t {
    SimExitReset = 0,        // the device reset itself
    SimExitReboot = 2,       // rebooted after a fatal error
    SimExitHalt = 3,         // halted after a fatal error
    SimExitTimeLimit = 4,    // the device-time limit passed
    SimExitUpdateFailed = 5, // a program's own end: the update failed and its screen was shown
} SimExitStatus;

// ---- Virtual time -------------------------------------------------------------------------------

// Cycles since power-on (160 per microsecond); never wraps in practice.
uint64_t sim_time_cycles(void);
// The same in nanoseconds.
uint64_t sim_time_ns(void);
// DWT-style 32-bit cycle counter: wraps; sim_cpu_dwt_write sets its current value.
uint32_t sim_cpu_dwt_read(void);
void sim_cpu_dwt_write(uint32_t value);
// One step of a busy-wait loop: SIM_CPU_POLL_CYCLES pass; due events and interrupts run, and a
// task may be preempted here.
void sim_cpu_poll(void);
// Lets the given time pass as if the caller computed for that long: time spent in other tasks
// while it is preempted does not count (events and interrupts run).
void sim_cpu_spend(uint64_t cycles);
// Polls a busy-wait can skip: polls of `step` cycles each, back to back from now, in which no
// event would run, no interrupt be taken and no tick come, so that nothing the poller reads can
// change (its registers change only through those) while its loop would only poll again. Moves
// time over at most `most` of them at once, as many polls would, and returns how many that was.
// The caller's next real poll then lands where the first one to see a change would have landed.
uint64_t sim_cpu_skip_quiet_polls(uint64_t step, uint64_t most);
// Wait for interrupt: time jumps to the next event or tick until an interrupt was taken (or,
// with PRIMASK set, one is pending). The idle task sleeps here.
void sim_cpu_wait_for_interrupt(void);

// ---- Peripheral events --------------------------------------------------------------------------

// A model's callback at a virtual time. It runs between two kernel calls or polls of whatever
// runs then, with no task switch possible inside; it usually updates the model and pends an
// interrupt. Events due at the same time run in the order they were scheduled.
typedef void (*SimEventCallback)(void* context);
typedef uint64_t SimEventId; // 0 is never a valid id

SimEventId sim_event_at(uint64_t cycle, SimEventCallback callback, void* context);
SimEventId sim_event_after_cycles(uint64_t cycles, SimEventCallback callback, void* context);
// Rounded up to whole cycles.
SimEventId sim_event_after_ns(uint64_t ns, SimEventCallback callback, void* context);
// False when the event already ran or was cancelled.
bool sim_event_cancel(SimEventId id);

// ---- Events a model holds itself ----------------------------------------------------------------
// A model that knows its own next events can keep them out of the queue for a stretch and run
// them itself, in order, while nothing else would happen first: the same simulation, without the
// queue's and the busy-wait's cost per event. Ids stay those of the queue, so events put back
// order among the others exactly as if they had never left.

// True when nothing would run at this point but the caller's own code: no event is due, no
// interrupt could be taken, no switch is requested, pacing is off and no event callback runs.
// `next` gets the first timed point still ahead (queued event or tick; UINT64_MAX: none) and
// `limit` the device-time limit in cycles (0: none): time passing it ends the run.
bool sim_cpu_quiet(uint64_t* next, uint64_t* limit);
// Time moves on to `cycle` with nothing run: only before the next timed point, within the limit.
void sim_cpu_move_quiet(uint64_t cycle);
// Takes a scheduled event out of the queue; false when it already ran or was cancelled.
bool sim_event_take(SimEventId id, uint64_t* cycle);
// The id sim_event_at would give an event scheduled now, for one the caller holds itself.
SimEventId sim_event_reserve_id(void);
// When the next timed point is the tick and all it would do is count (it wakes no task, asks for
// no switch, is not masked, no event shares its cycle, the limit is not passed): time moves to it
// and it is counted, as taking it would; false otherwise, with nothing changed.
bool sim_cpu_pass_quiet_tick(void);
// Runs what is due now, as after any event: due events, interrupts that may be taken, a
// requested switch.
void sim_cpu_run_due(void);
// Puts a held event into the queue under its id.
void sim_event_put(SimEventId id, uint64_t cycle, SimEventCallback callback, void* context);
// Runs a held event as the queue would: time moves to its cycle (under the rules of
// sim_cpu_move_quiet) and the callback runs as an event.
void sim_event_run_held(uint64_t cycle, SimEventCallback callback, void* context);

// ---- Interrupt controller (lines 0 .. SIM_NVIC_IRQ_COUNT - 1)
// ------------------------------------

typedef void (*SimIrqHandler)(void* context);

// The vector of a line; a line taken with no handler ends the simulation with an error.
void sim_nvic_set_handler(uint32_t irqn, SimIrqHandler handler, void* context);
void sim_nvic_set_priority(uint32_t irqn, uint8_t priority); // 0..15
uint8_t sim_nvic_get_priority(uint32_t irqn);
void sim_nvic_enable(uint32_t irqn);
void sim_nvic_disable(uint32_t irqn);
bool sim_nvic_is_enabled(uint32_t irqn);
// Pending an enabled line that may preempt the running context takes it at once.
void sim_nvic_set_pending(uint32_t irqn);
void sim_nvic_clear_pending(uint32_t irqn);
bool sim_nvic_is_pending(uint32_t irqn);
bool sim_nvic_is_active(uint32_t irqn);

// The non-maskable interrupt: above every priority and mask; it does not nest into itself.
// Pending it takes it at the next point where interrupts are delivered (at once from a task).
void sim_cpu_set_nmi_handler(SimIrqHandler handler, void* context);
void sim_cpu_pend_nmi(void);

// ---- Processor state ----------------------------------------------------------------------------

// Exception number of the running context: 0 in thread mode.
uint32_t sim_cpu_get_ipsr(void);
// PRIMASK: 1 masks every interrupt of configurable priority (and the tick and task switches).
uint32_t sim_cpu_get_primask(void);
void sim_cpu_set_primask(uint32_t primask);
void sim_cpu_disable_irq(void);
void sim_cpu_enable_irq(void);
// BASEPRI (8-bit register, upper 4 bits used): masks priorities numerically >= value >> 4; 0 off.
// The kernel's critical sections set it to configMAX_SYSCALL_INTERRUPT_PRIORITY (0x50).
uint32_t sim_cpu_get_basepri(void);
void sim_cpu_set_basepri(uint32_t basepri);

// The debugger-attached bit (C_DEBUGEN); off unless a program or test sets it.
bool sim_cpu_debugger_attached(void);
void sim_cpu_set_debugger_attached(bool attached);

// Called with the lowest address of the incoming task's stack buffer when the scheduler starts
// and on every task switch (the hardware layer installs its stack guard here).
typedef void (*SimContextSwitchHook)(void* stack_start);
void sim_cpu_set_context_switch_hook(SimContextSwitchHook hook);

// Number of task switches since the last reset.
uint64_t sim_cpu_context_switch_count(void);

// ---- Process end --------------------------------------------------------------------------------

// Run before the process exits, in the order added (models save their state files here).
typedef void (*SimExitHook)(SimExitStatus status, void* context);
void sim_exit_hook_add(SimExitHook hook, void* context);
// Runs the exit hooks, flushes stdout and stderr and ends the process with the status.
[[noreturn]] void sim_exit(SimExitStatus status);
// Device-time limit in nanoseconds (0: none). Time reaching it ends the process with
// SimExitTimeLimit.
void sim_set_time_limit_ns(uint64_t ns);
// Paces virtual time to the wall clock: 1.0 real time, 2.0 twice as fast, 0 off (the default).
void sim_set_pacing(double speed);

// Back to power-on: no tasks, time 0, controller cleared, hooks, limit and pacing off. Only
// while the scheduler is not running (before vTaskStartScheduler or after it returned).
void sim_reset(void);

#ifdef __cplusplus
}
#endif
