// Tasks and the scheduler. Every task runs on a fiber of its own; the running task owns the
// processor and hands it over explicitly, so exactly one runs at a time.
#include <cstdio>
#include <cstring>
#include <new>

#include "sim_internal.h"

// Keeps the tasks in lists and decides which one runs. A call changes the lists in `sim_kernel`
// and then reaches sim_kernel_switch, directly or through sim_yield_in_api, which takes the next
// task from the highest ready list that is not empty and switches fibers to it. Ticks move delayed
// tasks back to ready. While the scheduler is suspended, ticks are counted and woken tasks are
// parked in `pending_ready` until xTaskResumeAll catches up. Tasks can be created before
// vTaskStartScheduler, which hands the host thread to them and returns after vTaskEndScheduler.
SimKernel sim_kernel;
#define K sim_kernel

namespace {

constexpr uint8_t kStackFill = 0xa5;
// Words the processor and the port place on a fresh task's stack (exception frame, r4-r11,
// EXC_RETURN and the stack limit).
constexpr uint32_t kInitialFrameWords = 18;

void init_lists() {
    for (auto& list : K.ready) {
        sim_list_init(&list, false);
    }
    sim_list_init(&K.delayed, true);
    sim_list_init(&K.suspended, false);
    sim_list_init(&K.pending_ready, false);
}

struct KernelInit {
    KernelInit() {
        init_lists();
        K.state = taskSCHEDULER_NOT_STARTED;
    }
} kernel_init;

void make_ready(SimTask* task) {
    sim_list_insert_end(&K.ready[task->priority], &task->state_node);
}

// Each call moves the round-robin position of the chosen list on, so two ready tasks of the same
// top priority are returned alternately. Call it just when the result is going to run.
SimTask* select_highest() {
    for (int p = configMAX_PRIORITIES - 1; p >= 0; p--) {
        if (K.ready[p].count != 0) {
            return (SimTask*)sim_list_next_owner(&K.ready[p]);
        }
    }
    sim_fail("no task is ready");
}

// The application's stack buffer only feeds the watermark; code runs on the fiber's stack.
void task_main(void* arg) {
    SimTask* task = (SimTask*)arg;
    task->code(task->parameter);
    // A task function must never return; it deletes itself instead.
    configASSERT(false);
}

// Returns when some later switch picks `from` again, so what follows a call may run many ticks
// afterwards.
void hand_off(SimTask* from, SimTask* to) {
    sim_fiber_switch(&from->fiber, &to->fiber);
}

// Afterwards the TCB keeps its magic but points to no task: eTaskGetState reports eDeleted and
// sim_task_from_handle asserts. `task->all_next` keeps its old value until the caller reuses it.
void unlink_task(SimTask* task) {
    sim_list_remove(&task->state_node);
    sim_list_remove(&task->event_node);
    for (SimTask** link = &K.all_tasks; *link != nullptr; link = &(*link)->all_next) {
        if (*link == task) {
            *link = task->all_next;
            break;
        }
    }
    K.task_count--;
    task->tcb->task = nullptr;
    task->tcb->deleted = 1;
}

// Must not run on the fiber it destroys, and needs unlink_task first, because that still writes to
// the TCB released here.
void free_task(SimTask* task) {
    sim_fiber_destroy(&task->fiber);
    if (task->dynamic) {
        vPortFree(task->stack);
        vPortFree(task->tcb);
    }
    delete task;
}

void reap_zombies() {
    while (K.zombies != nullptr) {
        SimTask* task = K.zombies;
        K.zombies = task->all_next;
        free_task(task);
    }
}

bool tick_increment() {
    // `tick` stands still while the scheduler is suspended; the ticks owed are replayed by
    // xTaskResumeAll.
    if (K.suspend_count != 0) {
        K.pended_ticks++;
        return false;
    }
    K.tick++;
    bool switch_required = false;
    // Wake ticks ascend, so the loop ends at the first task not yet due. It fetches the head
    // afresh because the previous one has been moved.
    for (SimNode* node = sim_list_first(&K.delayed); node != nullptr && node->key <= K.tick;
         node = sim_list_first(&K.delayed)) {
        SimTask* task = (SimTask*)node->owner;
        sim_list_remove(&task->state_node);
        // A wait with a timeout sits in two lists; leaving the event list here is what ends the
        // wait, and no later event can wake the task for it.
        sim_list_remove(&task->event_node);
        make_ready(task);
        if (task->priority >= K.current->priority) {
            switch_required = true;
        }
    }
    // The running task is in its own ready list, so a count above 1 means another task of that
    // priority wants a turn.
    if (K.ready[K.current->priority].count > 1) {
        switch_required = true; // time slicing among equal priorities
    }
    return switch_required || K.yield_pending;
}

void idle_task(void*) {
    for (;;) {
        reap_zombies();
        if (K.ready[tskIDLE_PRIORITY].count > 1) {
            sim_kernel_switch();
        }
        SimNode* next = sim_list_first(&K.delayed);
        TickType_t expected = next == nullptr ? portMAX_DELAY : (TickType_t)(next->key - K.tick);
        portSUPPRESS_TICKS_AND_SLEEP(expected);
    }
}

void write_initial_frame(StackType_t* stack, uint32_t depth) {
    static const StackType_t frame[kInitialFrameWords] = {
        0x20000000u, 0xfffffffdu, 0x0000000bu, 0x0000000au, 0x00000009u, 0x00000008u,
        0x00000007u, 0x00000006u, 0x00000005u, 0x00000004u, 0x00000000u, 0x00000001u,
        0x00000002u, 0x00000003u, 0x00000012u, 0x00000000u, 0x08000101u, 0x01000000u};
    uint32_t words = depth < kInitialFrameWords ? depth : kInitialFrameWords;
    // The frame goes to the high end, where a descending stack starts: with 128 words it fills 110
    // to 127. A shorter buffer gets just the last words of the frame, so nothing is written below
    // its start.
    memcpy(stack + depth - words, frame + kInitialFrameWords - words, words * sizeof(StackType_t));
}

void set_task_priority(SimTask* task, UBaseType_t priority) {
    sim_task_set_effective_priority(task, priority);
}

} // namespace

// ---- Internals shared with the object files -----------------------------------------------------

SimTask* sim_task_from_handle(TaskHandle_t handle) {
    if (handle == nullptr) {
        configASSERT(K.current != nullptr);
        return K.current;
    }
    SimTcb* tcb = (SimTcb*)handle;
    configASSERT(tcb->magic == SIM_TCB_MAGIC && tcb->task != nullptr);
    return tcb->task;
}

TaskHandle_t sim_task_handle(SimTask* task) {
    return task == nullptr ? nullptr : (TaskHandle_t)task->tcb;
}

uint64_t sim_event_list_key(UBaseType_t priority) {
    // Ordered lists ascend, so a higher priority needs a smaller key: out of 8 levels, priority 5
    // gives 3 and priority 2 gives 6, which puts 5 in front.
    return configMAX_PRIORITIES - priority;
}

uint64_t sim_deadline(TickType_t ticks) {
    return ticks == portMAX_DELAY ? SIM_WAIT_FOREVER : K.tick + ticks;
}

// Puts the event node on the object's list and the state node on the delayed or suspended list,
// then gives up the processor. It returns once the task runs again and does not say whether an
// event or the timeout woke it.
void sim_block_current(SimList* event_list, uint64_t wake_tick) {
    sim_assert_task_context();
    configASSERT(K.state == taskSCHEDULER_RUNNING);
    configASSERT(K.suspend_count == 0);
    // Blocking with interrupts masked would leave the task running while marked blocked.
    configASSERT(!sim_cpu_switch_masked());
    SimTask* task = K.current;
    sim_list_remove(&task->state_node);
    if (event_list != nullptr) {
        if (event_list->ordered) {
            sim_list_insert_sorted(event_list, &task->event_node,
                                   sim_event_list_key(task->priority));
        } else {
            sim_list_insert_end(event_list, &task->event_node);
        }
    }
    if (wake_tick == SIM_WAIT_FOREVER) {
        // `suspended` stays false, which lets eTaskGetState tell this endless wait from
        // vTaskSuspend and keeps vTaskResume from ending it.
        sim_list_insert_end(&K.suspended, &task->state_node);
    } else {
        sim_list_insert_sorted(&K.delayed, &task->state_node, wake_tick);
    }
    sim_kernel_switch();
}

// While the scheduler is suspended the state node stays in its list and the event node, just freed
// from the wait list, parks the task in `pending_ready`; xTaskResumeAll does the rest.
bool sim_wake_task(SimTask* task) {
    sim_list_remove(&task->event_node);
    if (K.suspend_count == 0) {
        sim_list_remove(&task->state_node);
        make_ready(task);
    } else {
        sim_list_insert_end(&K.pending_ready, &task->event_node);
    }
    bool higher = K.current != nullptr && task->priority > K.current->priority;
    if (higher) {
        K.yield_pending = true;
    }
    return higher;
}

bool sim_wake_first(SimList* event_list) {
    SimNode* node = sim_list_first(event_list);
    return node != nullptr && sim_wake_task((SimTask*)node->owner);
}

void sim_yield_in_api(void) {
    if (K.state != taskSCHEDULER_RUNNING) {
        return;
    }
    if (sim_in_isr() || sim_cpu_switch_masked()) {
        sim_cpu_request_switch();
        return;
    }
    sim_kernel_switch();
}

void sim_task_set_effective_priority(SimTask* task, UBaseType_t priority) {
    if (task->priority == priority) {
        return;
    }
    // Tested before the priority changes, because the old value names the list the task is in.
    bool in_ready = task->state_node.list == &K.ready[task->priority];
    if (in_ready) {
        sim_list_remove(&task->state_node);
    }
    task->priority = priority;
    if (in_ready) {
        make_ready(task);
    }
    SimList* waiting_on = task->event_node.list;
    // A waiter in an ordered list has its priority in the key and must be sorted in again;
    // unordered lists, such as `pending_ready`, need no move.
    if (waiting_on != nullptr && waiting_on->ordered) {
        sim_list_remove(&task->event_node);
        sim_list_insert_sorted(waiting_on, &task->event_node, sim_event_list_key(priority));
    }
}

// The running task stands for the waiter. With a holder of base 1 and a running task of 3, the
// holder is raised to 3 and the result is true. A later waiter of 2 changes nothing but still gets
// true, since the holder is above its base and that base is below 2.
bool sim_priority_inherit(SimTask* holder) {
    if (holder == nullptr) {
        return false;
    }
    if (holder->priority < K.current->priority) {
        set_task_priority(holder, K.current->priority);
        return true;
    }
    return holder->base_priority < K.current->priority;
}

bool sim_priority_disinherit(SimTask* holder) {
    if (holder == nullptr) {
        return false;
    }
    configASSERT(holder == K.current);
    configASSERT(holder->mutexes_held != 0);
    holder->mutexes_held--;
    // The drop waits for the last mutex: a task of base 1 raised to 4 that holds two stays at 4
    // after the first release and returns to 1 after the second.
    if (holder->priority != holder->base_priority && holder->mutexes_held == 0) {
        set_task_priority(holder, holder->base_priority);
        return true;
    }
    return false;
}

void sim_priority_disinherit_after_timeout(SimTask* holder, UBaseType_t highest_waiting) {
    if (holder == nullptr) {
        return;
    }
    configASSERT(holder->mutexes_held != 0);
    // The waiter that gave up no longer counts: base 1, raised to 5, with the best remaining
    // waiter at 3, falls to 3.
    UBaseType_t target =
        highest_waiting > holder->base_priority ? highest_waiting : holder->base_priority;
    // Only a holder of this one mutex can safely drop; with more it keeps the raised priority.
    if (holder->priority != target && holder->mutexes_held == 1) {
        set_task_priority(holder, target);
    }
}

void sim_kernel_switch(void) {
    if (K.state != taskSCHEDULER_RUNNING) {
        return;
    }
    if (K.suspend_count != 0) {
        K.yield_pending = true;
        return;
    }
    K.yield_pending = false;
    SimTask* next = select_highest();
    SimTask* prev = K.current;
    sim_cpu_note_switch(next, next != prev);
    if (next == prev) {
        return;
    }
    // Set before the hand-off, because the next task runs inside that call and relies on `current`
    // being itself.
    K.current = next;
    hand_off(prev, next);
}

void sim_kernel_tick(void) {
    if (K.state == taskSCHEDULER_RUNNING && tick_increment()) {
        sim_cpu_request_switch();
    }
}

// Ticks that can pass without a scheduling decision; 0 when a switch is pending or another ready
// task would get a time slice.
uint64_t sim_kernel_skippable_ticks(void) {
    if (K.state != taskSCHEDULER_RUNNING || K.suspend_count != 0 || K.yield_pending ||
        K.current == nullptr) {
        return 0;
    }
    for (UBaseType_t p = K.current->priority; p < configMAX_PRIORITIES; p++) {
        if (K.ready[p].count > (p == K.current->priority ? 1u : 0u)) {
            return 0;
        }
    }
    SimNode* next = sim_list_first(&K.delayed);
    if (next == nullptr) {
        return UINT64_MAX;
    }
    // The tick that wakes a task is left to normal handling: at tick 100 with a wake at 105, 4 can
    // be skipped and 105 is then taken as usual.
    return next->key <= K.tick + 1 ? 0 : next->key - K.tick - 1;
}

// Frees the fibers of all tasks, so it has to be called from outside them. The tasks are unlinked
// before the lists are initialised again.
void sim_kernel_reset(void) {
    while (K.all_tasks != nullptr) {
        SimTask* task = K.all_tasks;
        unlink_task(task);
        free_task(task);
    }
    reap_zombies();
    init_lists();
    K.current = nullptr;
    K.idle = nullptr;
    K.state = taskSCHEDULER_NOT_STARTED;
    K.suspend_count = 0;
    K.yield_pending = false;
    K.tick = 0;
    K.pended_ticks = 0;
    K.critical_nesting = 0;
    K.task_count = 0;
}

// ---- Creation and deletion ----------------------------------------------------------------------

TaskHandle_t xTaskCreateStatic(TaskFunction_t pxTaskCode, const char* const pcName,
                               const uint32_t ulStackDepth, void* const pvParameters,
                               UBaseType_t uxPriority, StackType_t* const puxStackBuffer,
                               StaticTask_t* const pxTaskBuffer) {
    sim_service();
    sim_assert_task_context();
    configASSERT(pxTaskCode != nullptr && puxStackBuffer != nullptr && pxTaskBuffer != nullptr);
    configASSERT(uxPriority < configMAX_PRIORITIES);
    configASSERT(ulStackDepth != 0);

    SimTcb* tcb = (SimTcb*)pxTaskBuffer;
    memset(pxTaskBuffer, 0, sizeof(*pxTaskBuffer));
    tcb->magic = SIM_TCB_MAGIC;
    if (pcName != nullptr) {
        // The TCB was zeroed and `name` has one byte more than is copied, so a long name is cut
        // but still terminated.
        strncpy(tcb->name, pcName, configMAX_TASK_NAME_LEN);
    }

    SimTask* task = new SimTask();
    task->tcb = tcb;
    task->code = pxTaskCode;
    task->parameter = pvParameters;
    task->stack = puxStackBuffer;
    task->stack_depth = ulStackDepth;
    task->priority = task->base_priority = uxPriority;
    task->state_node.owner = task;
    task->event_node.owner = task;
    tcb->task = task;
    memset(puxStackBuffer, kStackFill, ulStackDepth * sizeof(StackType_t));
    write_initial_frame(puxStackBuffer, ulStackDepth);

    sim_fiber_create(&task->fiber, task_main, task, tcb->name);

    task->all_next = K.all_tasks;
    K.all_tasks = task;
    K.task_count++;
    make_ready(task);
    if (K.state == taskSCHEDULER_RUNNING && uxPriority > K.current->priority) {
        sim_yield_in_api();
    }
    return (TaskHandle_t)tcb;
}

BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char* const pcName,
                       const configSTACK_DEPTH_TYPE usStackDepth, void* const pvParameters,
                       UBaseType_t uxPriority, TaskHandle_t* const pxCreatedTask) {
    StackType_t* stack = (StackType_t*)pvPortMalloc(usStackDepth * sizeof(StackType_t));
    StaticTask_t* tcb = (StaticTask_t*)pvPortMalloc(sizeof(StaticTask_t));
    if (stack == nullptr || tcb == nullptr) {
        vPortFree(stack);
        vPortFree(tcb);
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }
    // Marked dynamic before it can run, so a deletion frees the memory.
    vTaskSuspendAll();
    TaskHandle_t handle =
        xTaskCreateStatic(pxTaskCode, pcName, usStackDepth, pvParameters, uxPriority, stack, tcb);
    ((SimTcb*)handle)->task->dynamic = true;
    // Stored before xTaskResumeAll, where a new task of higher priority may run at once and look
    // for its handle.
    if (pxCreatedTask != nullptr) {
        *pxCreatedTask = handle;
    }
    (void)xTaskResumeAll();
    return pdPASS;
}

void vTaskDelete(TaskHandle_t xTaskToDelete) {
    sim_service();
    sim_assert_task_context();
    SimTask* task = sim_task_from_handle(xTaskToDelete);
    bool self = task == K.current && K.state == taskSCHEDULER_RUNNING;
    if (self) {
        configASSERT(K.suspend_count == 0);
        configASSERT(!sim_cpu_switch_masked()); // it would go on running until unmasked
    }
    // Has to come before select_highest, or the deleted task could be picked again.
    unlink_task(task);
    if (self) {
        SimTask* next = select_highest();
        sim_cpu_note_switch(next, true);
        K.current = next;
        task->all_next = K.zombies;
        K.zombies = task;
        // Control does not come back to this fiber. Its memory is released later by reap_zombies,
        // which runs on another one.
        sim_fiber_leave(&task->fiber, &next->fiber);
    }
    free_task(task);
}

// ---- Delays -------------------------------------------------------------------------------------

void vTaskDelay(const TickType_t xTicksToDelay) {
    sim_service();
    sim_assert_task_context();
    if (xTicksToDelay == 0) {
        sim_yield_in_api();
        return;
    }
    configASSERT(K.suspend_count == 0);
    // Adds the ticks directly and not through sim_deadline, so portMAX_DELAY is here a long delay
    // with an end.
    sim_block_current(nullptr, K.tick + xTicksToDelay);
}

// Wakes at fixed steps from the last planned time, not from now, so lateness does not add up. With
// previous 100 and step 10, a call at 105 sleeps 5 ticks; a call at 112 returns pdFALSE after a
// yield, and the stored time becomes 110 in both cases.
BaseType_t xTaskDelayUntil(TickType_t* const pxPreviousWakeTime, const TickType_t xTimeIncrement) {
    sim_service();
    sim_assert_task_context();
    configASSERT(pxPreviousWakeTime != nullptr && xTimeIncrement > 0);
    configASSERT(K.suspend_count == 0);
    const TickType_t now = (TickType_t)K.tick;
    const TickType_t previous = *pxPreviousWakeTime;
    const TickType_t wake = previous + xTimeIncrement;
    bool should_delay;
    if (now < previous) {
        // With a 32-bit tick, previous 0xfffffff0 and step 0x20 give wake 0x10; at now 5 it is
        // still 11 ticks ahead.
        should_delay = wake < previous && wake > now; // the tick count wrapped since last time
    } else {
        should_delay = wake < previous || wake > now;
    }
    *pxPreviousWakeTime = wake;
    if (should_delay) {
        sim_block_current(nullptr, K.tick + (TickType_t)(wake - now));
    } else {
        sim_yield_in_api();
    }
    return should_delay ? pdTRUE : pdFALSE;
}

void vTaskSetTimeOutState(TimeOut_t* const pxTimeOut) {
    configASSERT(pxTimeOut != nullptr);
    pxTimeOut->xOverflowCount = (BaseType_t)(K.tick >> 32);
    pxTimeOut->xTimeOnEntering = (TickType_t)K.tick;
}

BaseType_t xTaskCheckForTimeOut(TimeOut_t* const pxTimeOut, TickType_t* const pxTicksToWait) {
    configASSERT(pxTimeOut != nullptr && pxTicksToWait != nullptr);
    if (*pxTicksToWait == portMAX_DELAY) {
        return pdFALSE;
    }
    uint64_t entered = ((uint64_t)pxTimeOut->xOverflowCount << 32) | pxTimeOut->xTimeOnEntering;
    uint64_t elapsed = K.tick - entered;
    if (elapsed < *pxTicksToWait) {
        *pxTicksToWait -= (TickType_t)elapsed;
        // Restarted because the time already spent was just taken off: a wait of 50 begun at 1000
        // and checked at 1020 becomes 30 from 1020.
        vTaskSetTimeOutState(pxTimeOut);
        return pdFALSE;
    }
    *pxTicksToWait = 0;
    return pdTRUE;
}

// ---- Priorities and state -----------------------------------------------------------------------

UBaseType_t uxTaskPriorityGet(const TaskHandle_t xTask) {
    sim_service();
    sim_assert_task_context();
    return sim_task_from_handle(xTask)->priority;
}

UBaseType_t uxTaskPriorityGetFromISR(const TaskHandle_t xTask) {
    sim_service();
    sim_assert_isr_priority_valid();
    return sim_task_from_handle(xTask)->priority;
}

void vTaskPrioritySet(TaskHandle_t xTask, UBaseType_t uxNewPriority) {
    sim_service();
    sim_assert_task_context();
    configASSERT(uxNewPriority < configMAX_PRIORITIES);
    SimTask* task = sim_task_from_handle(xTask);
    if (uxNewPriority == task->base_priority) {
        return;
    }
    bool yield = false;
    if (K.state == taskSCHEDULER_RUNNING) {
        if (uxNewPriority > task->base_priority) {
            // Raising the running task needs no switch, and neither does lowering another one; the
            // remaining cases can change who should run.
            yield = task != K.current && uxNewPriority >= K.current->priority;
        } else {
            yield = task == K.current;
        }
    }
    // While a mutex holder runs raised, only its base moves unless the new one is higher.
    if (task->base_priority == task->priority || uxNewPriority > task->priority) {
        set_task_priority(task, uxNewPriority);
    }
    // Written last, since the test above compares the old base with the effective priority.
    task->base_priority = uxNewPriority;
    if (yield) {
        sim_yield_in_api();
    }
}

eTaskState eTaskGetState(TaskHandle_t xTask) {
    sim_service();
    sim_assert_task_context();
    configASSERT(xTask != nullptr);
    SimTcb* tcb = (SimTcb*)xTask;
    configASSERT(tcb->magic == SIM_TCB_MAGIC);
    SimTask* task = tcb->task;
    if (task == nullptr) {
        return eDeleted;
    }
    if (task == K.current && K.state == taskSCHEDULER_RUNNING) {
        return eRunning;
    }
    SimList* list = task->state_node.list;
    // Checked before the lists below, because a parked task's state node is still in the delayed
    // or suspended one.
    if (task->event_node.list == &K.pending_ready) {
        return eReady;
    }
    if (list == &K.delayed) {
        return eBlocked;
    }
    if (list == &K.suspended) {
        return task->suspended ? eSuspended : eBlocked;
    }
    return list != nullptr ? eReady : eInvalid;
}

void vTaskSuspend(TaskHandle_t xTaskToSuspend) {
    sim_service();
    sim_assert_task_context();
    SimTask* task = sim_task_from_handle(xTaskToSuspend);
    sim_list_remove(&task->state_node);
    sim_list_remove(&task->event_node);
    for (auto& state : task->notify_state) {
        // The wait is cancelled, and a later notification would otherwise take the task for a
        // waiter. One already received is kept.
        if (state == SIM_NOTIFY_WAITING) {
            state = SIM_NOTIFY_NONE;
        }
    }
    task->suspended = true;
    sim_list_insert_end(&K.suspended, &task->state_node);
    if (task == K.current && K.state == taskSCHEDULER_RUNNING) {
        configASSERT(K.suspend_count == 0);
        configASSERT(!sim_cpu_switch_masked());
        sim_kernel_switch();
    }
}

void vTaskResume(TaskHandle_t xTaskToResume) {
    sim_service();
    sim_assert_task_context();
    configASSERT(xTaskToResume != nullptr);
    SimTask* task = sim_task_from_handle(xTaskToResume);
    // A task that blocks for ever shares the suspended list but has no flag, so it is left alone.
    if (!task->suspended || task == K.current) {
        return;
    }
    task->suspended = false;
    sim_list_remove(&task->state_node);
    make_ready(task);
    if (K.state == taskSCHEDULER_RUNNING && task->priority >= K.current->priority) {
        sim_yield_in_api();
    }
}

BaseType_t xTaskResumeFromISR(TaskHandle_t xTaskToResume) {
    sim_service();
    sim_assert_isr_priority_valid();
    configASSERT(xTaskToResume != nullptr);
    SimTask* task = sim_task_from_handle(xTaskToResume);
    if (!task->suspended) {
        return pdFALSE;
    }
    task->suspended = false;
    bool yield = false;
    if (K.suspend_count == 0) {
        sim_list_remove(&task->state_node);
        make_ready(task);
        yield = K.current != nullptr && task->priority >= K.current->priority;
        if (yield) {
            K.yield_pending = true;
        }
    } else {
        // The state node stays in the suspended list until xTaskResumeAll moves it, which also
        // decides on the switch; hence pdFALSE here.
        sim_list_insert_end(&K.pending_ready, &task->event_node);
    }
    return yield ? pdTRUE : pdFALSE;
}

// ---- Scheduler ----------------------------------------------------------------------------------

void vTaskStartScheduler(void) {
    sim_assert_task_context();
    configASSERT(K.state == taskSCHEDULER_NOT_STARTED);
    StaticTask_t* tcb = nullptr;
    StackType_t* stack = nullptr;
    uint32_t depth = 0;
    vApplicationGetIdleTaskMemory(&tcb, &stack, &depth);
    TaskHandle_t idle = xTaskCreateStatic(idle_task, configIDLE_TASK_NAME, depth, nullptr,
                                          tskIDLE_PRIORITY, stack, tcb);
    K.idle = ((SimTcb*)idle)->task;
    sim_timers_create_task();

    K.state = taskSCHEDULER_RUNNING;
    K.critical_nesting = 0;
    sim_cpu_set_basepri(0);
    sim_cpu_set_primask(0);
    sim_cpu_start_tick();
    SimTask* first = select_highest();
    sim_cpu_note_switch(first, true);
    K.current = first;
    sim_fiber_switch(&K.main_fiber, &first->fiber);

    // vTaskEndScheduler ran: every task is gone but the one that ended the scheduler.
    SimTask* last = K.current;
    // Freed here and not in vTaskEndScheduler, which was still running on this task's fiber.
    free_task(last);
    K.current = nullptr;
    K.idle = nullptr;
    sim_cpu_stop_tick();
}

void vTaskEndScheduler(void) {
    sim_assert_task_context();
    configASSERT(K.state == taskSCHEDULER_RUNNING);
    SimTask* self = K.current;
    // Taken out first, so the loop does not free the fiber it is running on.
    unlink_task(self);
    while (K.all_tasks != nullptr) {
        SimTask* task = K.all_tasks;
        unlink_task(task);
        free_task(task);
    }
    reap_zombies();
    K.state = taskSCHEDULER_NOT_STARTED;
    K.suspend_count = 0;
    K.critical_nesting = 0;
    sim_fiber_leave(&self->fiber, &K.main_fiber);
}

void vTaskSuspendAll(void) {
    sim_service();
    sim_assert_task_context();
    // Nests: two calls need two xTaskResumeAll. Interrupts are not masked by this.
    K.suspend_count++;
}

BaseType_t xTaskResumeAll(void) {
    sim_service();
    sim_assert_task_context();
    configASSERT(K.suspend_count != 0);
    K.suspend_count--;
    if (K.suspend_count != 0 || K.state != taskSCHEDULER_RUNNING) {
        return pdFALSE;
    }
    for (SimNode* node = sim_list_first(&K.pending_ready); node != nullptr;
         node = sim_list_first(&K.pending_ready)) {
        SimTask* task = (SimTask*)node->owner;
        sim_list_remove(&task->event_node);
        sim_list_remove(&task->state_node);
        make_ready(task);
        if (task->priority > K.current->priority) {
            K.yield_pending = true;
        }
    }
    // `suspend_count` is 0 by now, so tick_increment really advances. Replaying one by one wakes
    // the delayed tasks in order of their ticks.
    while (K.pended_ticks != 0) {
        K.pended_ticks--;
        if (tick_increment()) {
            K.yield_pending = true;
        }
    }
    if (!K.yield_pending) {
        return pdFALSE;
    }
    sim_yield_in_api();
    return pdTRUE;
}

BaseType_t xTaskGetSchedulerState(void) {
    if (K.state != taskSCHEDULER_RUNNING) {
        return taskSCHEDULER_NOT_STARTED;
    }
    return K.suspend_count == 0 ? taskSCHEDULER_RUNNING : taskSCHEDULER_SUSPENDED;
}

// ---- Queries ------------------------------------------------------------------------------------

TickType_t xTaskGetTickCount(void) {
    sim_service();
    return (TickType_t)K.tick;
}

TickType_t xTaskGetTickCountFromISR(void) {
    sim_service();
    sim_assert_isr_priority_valid();
    return (TickType_t)K.tick;
}

UBaseType_t uxTaskGetNumberOfTasks(void) {
    return K.task_count;
}

char* pcTaskGetName(TaskHandle_t xTaskToQuery) {
    if (xTaskToQuery == nullptr) {
        configASSERT(K.current != nullptr);
        return K.current->tcb->name;
    }
    // Read from the TCB and not through sim_task_from_handle, so a deleted task with static memory
    // still has its name.
    SimTcb* tcb = (SimTcb*)xTaskToQuery;
    configASSERT(tcb->magic == SIM_TCB_MAGIC);
    return tcb->name;
}

UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask) {
    SimTask* task = sim_task_from_handle(xTask);
    const uint8_t* bytes = (const uint8_t*)task->stack;
    size_t untouched = 0;
    size_t size = task->stack_depth * sizeof(StackType_t);
    // Counts from the low end, the last part a descending stack reaches. A new stack of 128 words
    // reports 110, the 18 frame words being used.
    while (untouched < size && bytes[untouched] == kStackFill) {
        untouched++;
    }
    return untouched / sizeof(StackType_t);
}

TaskHandle_t xTaskGetCurrentTaskHandle(void) {
    return sim_task_handle(K.current);
}

TaskHandle_t xTaskGetIdleTaskHandle(void) {
    configASSERT(K.idle != nullptr);
    return sim_task_handle(K.idle);
}

void vTaskSetThreadLocalStoragePointer(TaskHandle_t xTaskToSet, BaseType_t xIndex, void* pvValue) {
    configASSERT(xIndex >= 0 && xIndex < configNUM_THREAD_LOCAL_STORAGE_POINTERS);
    SimTcb* tcb = xTaskToSet != nullptr ? (SimTcb*)xTaskToSet : K.current->tcb;
    configASSERT(tcb->magic == SIM_TCB_MAGIC);
    tcb->tls[xIndex] = pvValue;
}

void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t xTaskToQuery, BaseType_t xIndex) {
    configASSERT(xIndex >= 0 && xIndex < configNUM_THREAD_LOCAL_STORAGE_POINTERS);
    SimTcb* tcb = xTaskToQuery != nullptr ? (SimTcb*)xTaskToQuery : K.current->tcb;
    configASSERT(tcb->magic == SIM_TCB_MAGIC);
    return tcb->tls[xIndex];
}

// ---- Port ---------------------------------------------------------------------------------------

void vPortEnterCritical(void) {
    sim_service();
    if (K.critical_nesting == 0) {
        sim_assert_task_context();
    }
    // Masks interrupts up to the system call priority; more urgent ones still run and may not call
    // the kernel.
    sim_cpu_set_basepri(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    K.critical_nesting++;
}

void vPortExitCritical(void) {
    configASSERT(K.critical_nesting != 0);
    K.critical_nesting--;
    // Just the outermost exit unmasks: after two entries, the first exit changes the count alone.
    // The mask goes to 0, not to an earlier value.
    if (K.critical_nesting == 0) {
        sim_cpu_set_basepri(0);
    }
}

uint32_t ulPortRaiseBASEPRI(void) {
    // Returned so that vPortSetBASEPRI can put it back, which lets such pairs nest without the
    // counter.
    uint32_t previous = sim_cpu_get_basepri();
    sim_cpu_set_basepri(configMAX_SYSCALL_INTERRUPT_PRIORITY);
    return previous;
}

void vPortSetBASEPRI(uint32_t ulNewMaskValue) {
    sim_cpu_set_basepri(ulNewMaskValue);
}

BaseType_t xPortIsInsideInterrupt(void) {
    return sim_in_isr() ? pdTRUE : pdFALSE;
}

void vPortYield(void) {
    if (sim_in_isr()) {
        sim_cpu_request_switch();
        return;
    }
    // A yield costs a little time, so that loops which only yield still see time pass.
    sim_cpu_poll();
    sim_yield_in_api();
}

void vPortYieldFromISR(void) {
    sim_cpu_request_switch();
    if (!sim_in_isr()) {
        sim_service();
    }
}

void xPortSysTickHandler(void) {
    sim_kernel_tick();
}

__attribute__((weak)) void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime) {
    (void)xExpectedIdleTime;
    // The expected time is not used: the idle loop works it out again after the next interrupt.
    // Being weak, the function can be replaced by an application's own.
    sim_cpu_wait_for_interrupt();
}
