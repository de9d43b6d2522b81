// Shared state of the simulated processor and kernel. Every context runs on the one host thread
// (tasks as fibers), so nothing here is locked.
#pragma once

#include <stdint.h>

#include "FreeRTOS.h"
#include "fiber.h"
#include "sim_cpu.h"
#include "task.h"

// ---- Intrusive lists ----------------------------------------------------------------------------

struct SimList;

struct SimNode {
    SimNode* prev;
    SimNode* next;
    SimList* list; // null when not linked
    uint64_t key;
    void* owner;
};

// Circular list with a sentinel. `index` walks the list for round-robin selection; ordered lists
// keep ascending keys, first in first out among equal keys.
struct SimList {
    SimNode end;
    SimNode* index;
    uint32_t count;
    bool ordered;
};

void sim_list_init(SimList* list, bool ordered);
void sim_list_insert_end(SimList* list, SimNode* node);
void sim_list_insert_sorted(SimList* list, SimNode* node, uint64_t key);
void sim_list_remove(SimNode* node);
SimNode* sim_list_first(SimList* list); // null when empty
void* sim_list_next_owner(SimList* list);

// ---- Tasks --------------------------------------------------------------------------------------

#define SIM_TCB_MAGIC 0x7463624bu
#define SIM_NOTIFY_NONE 0
#define SIM_NOTIFY_WAITING 1
#define SIM_NOTIFY_RECEIVED 2

struct SimTask;

// Lives inside the application's StaticTask_t; its address is the task handle.
struct SimTcb {
    uint32_t magic;
    uint8_t deleted;
    SimTask* task;
    void* tls[configNUM_THREAD_LOCAL_STORAGE_POINTERS];
    char name[configMAX_TASK_NAME_LEN + 1];
};
static_assert(sizeof(SimTcb) <= sizeof(StaticTask_t), "StaticTask_t too small");

// Host-side bookkeeping of one task.
struct SimTask {
    SimTcb* tcb;
    TaskFunction_t code;
    void* parameter;
    StackType_t* stack;
    uint32_t stack_depth;
    UBaseType_t priority;
    UBaseType_t base_priority;
    UBaseType_t mutexes_held;
    bool suspended;     // by vTaskSuspend (a task blocked for ever also sits in the suspended list)
    bool dynamic;       // TCB and stack came from pvPortMalloc
    SimNode state_node; // ready, delayed or suspended list
    SimNode event_node; // an object's wait list or the pending-ready list
    uint8_t notify_state[configTASK_NOTIFICATION_ARRAY_ENTRIES];
    uint32_t notify_value[configTASK_NOTIFICATION_ARRAY_ENTRIES];
    // Event group wait: what is awaited and, once woken by a set, the bits seen.
    uint32_t event_wait_bits;
    bool event_wait_all;
    bool event_clear_on_exit;
    bool event_woken_by_set;
    uint32_t event_result;
    SimFiber fiber;
    SimTask* all_next;
};

struct SimKernel {
    SimList ready[configMAX_PRIORITIES];
    SimList delayed;
    SimList suspended;
    SimList pending_ready;
    SimTask* current;
    SimTask* all_tasks;
    SimTask* zombies; // deleted themselves; stack still to be freed
    SimTask* idle;
    BaseType_t state; // taskSCHEDULER_NOT_STARTED or taskSCHEDULER_RUNNING
    UBaseType_t suspend_count;
    bool yield_pending;
    uint64_t tick;
    uint64_t pended_ticks;
    uint32_t critical_nesting;
    UBaseType_t task_count;
    SimFiber main_fiber; // the host thread's own context, suspended while the scheduler runs
};

extern SimKernel sim_kernel;

// ---- Kernel internals used across files ---------------------------------------------------------

#define SIM_WAIT_FOREVER UINT64_MAX

// Entry of every kernel call: due events and interrupts run here.
void sim_service(void);
// Calls a task may make: checks thread mode (kernel assertion otherwise).
void sim_assert_task_context(void);
// FromISR calls: from an interrupt only at or below configMAX_SYSCALL_INTERRUPT_PRIORITY.
void sim_assert_isr_priority_valid(void);
bool sim_in_isr(void);

SimTask* sim_task_from_handle(TaskHandle_t handle); // null handle: the running task
TaskHandle_t sim_task_handle(SimTask* task);
// Blocks the running task on `event_list` (may be null) until woken or `wake_tick`
// (SIM_WAIT_FOREVER: no timeout).
void sim_block_current(SimList* event_list, uint64_t wake_tick);
uint64_t sim_deadline(TickType_t ticks); // absolute tick for a timeout from now
// Wakes the first waiter of an event list; true when it outranks the running task.
bool sim_wake_first(SimList* event_list);
// Wakes a particular task that waits on an event list or a notification.
bool sim_wake_task(SimTask* task);
// Switches now when allowed, otherwise when the critical section or interrupt ends.
void sim_yield_in_api(void);
void sim_task_set_effective_priority(SimTask* task, UBaseType_t priority);
uint64_t sim_event_list_key(UBaseType_t priority);
// Priority inheritance of mutexes.
bool sim_priority_inherit(SimTask* holder);
bool sim_priority_disinherit(SimTask* holder);
void sim_priority_disinherit_after_timeout(SimTask* holder, UBaseType_t highest_waiting);

// Scheduler part of the processor: the tick, the pending switch, idle skipping.
void sim_kernel_tick(void);
void sim_kernel_switch(void);
uint64_t sim_kernel_skippable_ticks(void);
void sim_kernel_reset(void);

// Processor internals.
void sim_cpu_request_switch(void);
bool sim_cpu_switch_masked(void);
void sim_cpu_start_tick(void);
void sim_cpu_stop_tick(void);
void sim_cpu_note_switch(SimTask* incoming, bool changed);
void sim_cpu_reset_state(void);
[[noreturn]] void sim_fail(const char* format, ...);

// Timer task.
void sim_timers_create_task(void);
void sim_timers_reset(void);
