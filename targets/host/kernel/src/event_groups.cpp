// Event groups. Waiters sit in arrival order; a set wakes every waiter it satisfies.
#include <cstring>

#include "event_groups.h"
#include "sim_internal.h"

// Implements FreeRTOS event groups on the simulated kernel. A task whose condition is not met
// stores it in its own control block and blocks on the group's list; setting bits walks that list,
// wakes each task whose condition holds and leaves the result in the task. Bits that woken tasks
// asked to consume are removed only after the walk. Task-level calls start with a service pass, so
// due events and interrupts act before the group is read. The interrupt versions of set and clear
// defer the work through the timer module's pended calls.
#define K sim_kernel

namespace {

// Marks a live group. Deletion zeroes it, so get() asserts on a stale handle to a static group.
constexpr uint32_t kGroupMagic = 0x65766772u;
// The top byte of the 32-bit value is the kernel's; 24 bits are usable.
constexpr EventBits_t kControlBits = 0xff000000u;

// Laid over the caller's StaticEventGroup_t, so it must not outgrow that type.
struct SimEventGroup {
    uint32_t magic;
    bool is_static;
    EventBits_t bits;
    SimList waiters;
};
static_assert(sizeof(SimEventGroup) <= sizeof(StaticEventGroup_t), "StaticEventGroup_t too small");

SimEventGroup* get(EventGroupHandle_t handle) {
    configASSERT(handle != nullptr);
    SimEventGroup* group = (SimEventGroup*)handle;
    configASSERT(group->magic == kGroupMagic);
    return group;
}

bool satisfied(EventBits_t current, EventBits_t wanted, bool all) {
    // With current 0x5 and wanted 0x6, "any" holds through bit 0x4, but "all" fails because 0x2 is
    // missing.
    return all ? (current & wanted) == wanted : (current & wanted) != 0;
}

// Sets bits and wakes the waiters now satisfied; true when one outranks the running task.
bool set_bits(SimEventGroup* group, EventBits_t bits) {
    group->bits |= bits;
    // Collected here and applied after the loop, so each waiter is tested against the same bits.
    // Two tasks that both wait for 0x1 and consume it are both woken.
    EventBits_t clear = 0;
    bool higher = false;
    SimNode* node = sim_list_first(&group->waiters);
    while (node != nullptr && node != &group->waiters.end) {
        // Read before waking, because sim_wake_task takes the node off this list.
        SimNode* next = node->next;
        SimTask* task = (SimTask*)node->owner;
        if (satisfied(group->bits, task->event_wait_bits, task->event_wait_all)) {
            if (task->event_clear_on_exit) {
                clear |= task->event_wait_bits;
            }
            task->event_woken_by_set = true;
            // Taken before the clearing below, so the task sees the bits that woke it.
            task->event_result = group->bits;
            higher |= sim_wake_task(task);
        }
        node = next;
    }
    group->bits &= ~clear;
    return higher;
}

// Blocks the running task on the group and returns the bits the wait ended with.
EventBits_t wait(SimEventGroup* group, EventBits_t wanted, bool all, bool clear, TickType_t ticks) {
    SimTask* task = K.current;
    // The condition and the reset flag must be in place before blocking, since set_bits and
    // vEventGroupDelete use them while the task sleeps.
    task->event_wait_bits = wanted;
    task->event_wait_all = all;
    task->event_clear_on_exit = clear;
    task->event_woken_by_set = false;
    sim_block_current(&group->waiters, sim_deadline(ticks));
    // Returns without touching the group, because vEventGroupDelete sets this flag too and may
    // have freed it by now.
    if (task->event_woken_by_set) {
        return task->event_result;
    }
    // Timed out: report the bits now, and still consume them if the condition holds.
    EventBits_t result = group->bits;
    if (satisfied(result, wanted, all) && clear) {
        group->bits &= ~wanted;
    }
    return result;
}

} // namespace

EventGroupHandle_t xEventGroupCreateStatic(StaticEventGroup_t* pxEventGroupBuffer) {
    sim_service();
    sim_assert_task_context();
    configASSERT(pxEventGroupBuffer != nullptr);
    SimEventGroup* group = (SimEventGroup*)pxEventGroupBuffer;
    memset(pxEventGroupBuffer, 0, sizeof(*pxEventGroupBuffer));
    group->magic = kGroupMagic;
    group->is_static = true;
    sim_list_init(&group->waiters, false);
    return (EventGroupHandle_t)group;
}

EventGroupHandle_t xEventGroupCreate(void) {
    sim_assert_task_context();
    StaticEventGroup_t* block = (StaticEventGroup_t*)pvPortMalloc(sizeof(StaticEventGroup_t));
    if (block == nullptr) {
        return nullptr;
    }
    // The static creator marks the block as caller-owned, so the flag is put back afterwards to
    // let vEventGroupDelete free it.
    EventGroupHandle_t handle = xEventGroupCreateStatic(block);
    ((SimEventGroup*)handle)->is_static = false;
    return handle;
}

void vEventGroupDelete(EventGroupHandle_t xEventGroup) {
    sim_service();
    sim_assert_task_context();
    SimEventGroup* group = get(xEventGroup);
    // Waiters are released with no bits.
    bool higher = false;
    // Starts from the head each time, because waking a task removes its node.
    for (SimNode* node = sim_list_first(&group->waiters); node != nullptr;
         node = sim_list_first(&group->waiters)) {
        SimTask* task = (SimTask*)node->owner;
        task->event_woken_by_set = true;
        task->event_result = 0;
        higher |= sim_wake_task(task);
    }
    group->magic = 0;
    if (!group->is_static) {
        vPortFree(group);
    }
    // Yields only after the group is gone, so a woken task of higher priority cannot run halfway
    // through the deletion.
    if (higher) {
        sim_yield_in_api();
    }
}

EventBits_t xEventGroupWaitBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToWaitFor,
                                const BaseType_t xClearOnExit, const BaseType_t xWaitForAllBits,
                                TickType_t xTicksToWait) {
    sim_service();
    sim_assert_task_context();
    SimEventGroup* group = get(xEventGroup);
    // At least one bit must be wanted, and none from the kernel's top byte.
    configASSERT((uxBitsToWaitFor & kControlBits) == 0 && uxBitsToWaitFor != 0);
    // A task cannot block while the scheduler is suspended, so only a zero wait is accepted then.
    configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));
    bool all = xWaitForAllBits != pdFALSE;
    bool clear = xClearOnExit != pdFALSE;
    EventBits_t current = group->bits;
    if (satisfied(current, uxBitsToWaitFor, all)) {
        if (clear) {
            group->bits &= ~uxBitsToWaitFor;
        }
        // The bits from before the clearing, so the caller can see which ones ended the wait.
        return current;
    }
    if (xTicksToWait == 0) {
        // The condition is not met here, so callers must test the returned bits and not assume
        // success.
        return current;
    }
    return wait(group, uxBitsToWaitFor, all, clear, xTicksToWait);
}

EventBits_t xEventGroupSetBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet) {
    sim_service();
    sim_assert_task_context();
    SimEventGroup* group = get(xEventGroup);
    configASSERT((uxBitsToSet & kControlBits) == 0);
    bool higher = set_bits(group, uxBitsToSet);
    // Read before yielding, so it leaves out later changes by the woken task, but after waiters
    // consumed their bits: setting 0x1 in an empty group can return 0.
    EventBits_t result = group->bits;
    if (higher) {
        sim_yield_in_api();
    }
    return result;
}

EventBits_t xEventGroupClearBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToClear) {
    sim_service();
    sim_assert_task_context();
    SimEventGroup* group = get(xEventGroup);
    configASSERT((uxBitsToClear & kControlBits) == 0);
    EventBits_t before = group->bits;
    group->bits &= ~uxBitsToClear;
    return before;
}

EventBits_t xEventGroupGetBitsFromISR(EventGroupHandle_t xEventGroup) {
    // Makes no service pass and no task-context check, which lets an interrupt handler use it.
    return get(xEventGroup)->bits;
}

EventBits_t xEventGroupSync(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet,
                            const EventBits_t uxBitsToWaitFor, TickType_t xTicksToWait) {
    sim_service();
    sim_assert_task_context();
    SimEventGroup* group = get(xEventGroup);
    configASSERT((uxBitsToWaitFor & kControlBits) == 0 && uxBitsToWaitFor != 0);
    configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));
    EventBits_t original = group->bits;
    bool higher = set_bits(group, uxBitsToSet);
    // Tests the bits as they were plus the new ones, because set_bits may already have cleared the
    // group. Three tasks meet on 0x7: two wait with 0x3 set, the third adds 0x4, and waking the
    // others empties the group, yet 0x3 | 0x4 still passes.
    if (((original | uxBitsToSet) & uxBitsToWaitFor) == uxBitsToWaitFor) {
        group->bits &= ~uxBitsToWaitFor;
        if (higher) {
            sim_yield_in_api();
        }
        return original | uxBitsToSet;
    }
    if (xTicksToWait == 0) {
        EventBits_t result = group->bits;
        if (higher) {
            sim_yield_in_api();
        }
        return result;
    }
    // `higher` needs no yield here, since blocking gives up the processor anyway. Sync waits for
    // all the bits and consumes them.
    return wait(group, uxBitsToWaitFor, true, true, xTicksToWait);
}

// Matches the signature of a pended timer function, so the set runs later in the timer task, where
// blocking on lists and yielding are allowed.
void vEventGroupSetBitsCallback(void* pvEventGroup, const uint32_t ulBitsToSet) {
    (void)xEventGroupSetBits((EventGroupHandle_t)pvEventGroup, (EventBits_t)ulBitsToSet);
}

void vEventGroupClearBitsCallback(void* pvEventGroup, const uint32_t ulBitsToClear) {
    (void)xEventGroupClearBits((EventGroupHandle_t)pvEventGroup, (EventBits_t)ulBitsToClear);
}

BaseType_t xEventGroupSetBitsFromISR(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet,
                                     BaseType_t* pxHigherPriorityTaskWoken) {
    get(xEventGroup);
    // get() above only validates the handle. The result tells whether the request was queued, not
    // whether the bits are set yet, and the group must still exist when the timer task gets to it.
    return xTimerPendFunctionCallFromISR(vEventGroupSetBitsCallback, (void*)xEventGroup,
                                         (uint32_t)uxBitsToSet, pxHigherPriorityTaskWoken);
}

BaseType_t xEventGroupClearBitsFromISR(EventGroupHandle_t xEventGroup,
                                       const EventBits_t uxBitsToClear) {
    get(xEventGroup);
    // Passes nullptr, so the caller is not told whether queuing the request woke a more urgent
    // task.
    return xTimerPendFunctionCallFromISR(vEventGroupClearBitsCallback, (void*)xEventGroup,
                                         (uint32_t)uxBitsToClear, nullptr);
}
