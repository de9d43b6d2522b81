/*
 * Runs a reactor on one task-notification slot of its owner thread: other contexts record work,
 * raise a bit, and the owner wakes in vela_event_loop_run to run the callbacks. Subscriptions sit
 * in an array sorted by object address, and each object's link points back to its item. A notify
 * puts the item on waiting_list, from which one item is taken per wake. Pending callbacks, custom
 * events and timer requests have bits of their own. Alloc, run and free belong to the same thread,
 * and run must have returned before free.
 */
#include <core/event_loop_i.h>

#include <FreeRTOS.h>
#include <task.h>
#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/critical.h>
#include <core/kernel.h>
#include <core/log.h>

#define TAG "VelaEventLoop"

// The tree's growth and current_item are changed without a lock, which holds only because their
// callers pass this owner check.
void vela_event_loop_check_owner(const VelaEventLoop* loop) {
    vela_check(loop);
    vela_check(vela_thread_get_current_id() == loop->thread_id);
}

// Bits are OR-ed into the owner's notification value, so raises before a wake merge: Event (0x01)
// and Pending (0x08) arrive together as 0x09. A bit carries no count or data, so the work itself
// must be recorded before the raise.
void vela_event_loop_raise(VelaEventLoop* loop, uint32_t flags) {
    TaskHandle_t task = (TaskHandle_t)loop->thread_id;
    if (vela_kernel_is_irq_or_masked()) {
        BaseType_t woken = pdFALSE;
        xTaskNotifyIndexedFromISR(task, VELA_EVENT_LOOP_NOTIFY_INDEX, flags, eSetBits, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        xTaskNotifyIndexed(task, VELA_EVENT_LOOP_NOTIFY_INDEX, flags, eSetBits);
    }
}

// Subscription map: a sorted array, small in practice (a few objects per loop).

static bool event_loop_tree_find(const VelaEventLoopTree* tree, const void* object, size_t* index) {
    // Finds the first item whose address is not below the object's, which on a miss is the place
    // to insert. With objects at 0x100, 0x200 and 0x300, a search for 0x250 moves low to 2, then
    // high to 2, and returns false with index 2.
    size_t low = 0;
    size_t high = tree->count;
    while (low < high) {
        const size_t middle = low + (high - low) / 2U;
        if ((uintptr_t)tree->items[middle]->object < (uintptr_t)object) {
            low = middle + 1U;
        } else {
            high = middle;
        }
    }
    *index = low;
    return low < tree->count && tree->items[low]->object == object;
}

// Grows outside the critical section so that the insertion inside it never allocates.
static void event_loop_tree_reserve(VelaEventLoopTree* tree) {
    if (tree->count < tree->capacity) {
        return;
    }
    // Capacity goes 4, 8, 16, so the fifth subscription is the first to move an existing array.
    const size_t capacity = tree->capacity ? tree->capacity * 2U : 4U;
    tree->items = (VelaEventLoopItem**)realloc(tree->items, capacity * sizeof(*tree->items));
    tree->capacity = capacity;
}

// The caller has reserved room and holds the critical section. The ranges overlap, hence memmove:
// inserting at index 1 of 3 items shifts two pointers up.
static void event_loop_tree_insert(VelaEventLoopTree* tree, size_t index, VelaEventLoopItem* item) {
    vela_assert(tree->count < tree->capacity);
    memmove(&tree->items[index + 1U], &tree->items[index],
            (tree->count - index) * sizeof(*tree->items));
    tree->items[index] = item;
    tree->count++;
}

static void event_loop_tree_remove(VelaEventLoopTree* tree, size_t index) {
    memmove(&tree->items[index], &tree->items[index + 1U],
            (tree->count - index - 1U) * sizeof(*tree->items));
    tree->count--;
}

// Called by the objects' links (inside their critical section) and by the loop itself.
static void event_loop_item_notify(VelaEventLoopItem* item) {
    VELA_CRITICAL_ENTER();
    VelaEventLoop* loop = item->owner;
    vela_assert(loop);
    // An item already waiting is not linked twice, so several notifies before the loop gets to it
    // end in a single callback.
    if (!vela_event_loop_list_is_linked(&item->waiting_link)) {
        vela_event_loop_list_append(&loop->waiting_list, &item->waiting_link);
    }
    vela_event_loop_raise(loop, VelaEventLoopFlagEvent);
    VELA_CRITICAL_EXIT();
}

static bool event_loop_signal_callback(uint32_t signal, void* arg, void* context) {
    vela_assert(context);
    if (signal == VelaSignalExit) {
        vela_event_loop_stop((VelaEventLoop*)context);
        return true;
    }
    return false;
}

VelaEventLoop* vela_event_loop_alloc(void) {
    VelaThread* thread = vela_thread_get_current();
    vela_check(thread);
    // The links reach the loop only through this function pointer; each alloc sets the same value
    // again.
    vela_event_loop_link_set_item_notify(event_loop_item_notify);

    VelaEventLoop* loop = (VelaEventLoop*)calloc(1, sizeof(VelaEventLoop));
    loop->thread_id = vela_thread_get_id(thread);
    loop->state = VelaEventLoopStateStopped;
    vela_event_loop_list_init(&loop->waiting_list);
    vela_event_loop_list_init(&loop->timer_list);
    vela_event_loop_list_init(&loop->timer_queue);

    // Drops what earlier use left in the slot; otherwise an old Stop bit would end the first run
    // of this loop at its first wait.
    xTaskNotifyStateClearIndexed(NULL, VELA_EVENT_LOOP_NOTIFY_INDEX);
    ulTaskNotifyValueClearIndexed(NULL, VELA_EVENT_LOOP_NOTIFY_INDEX, 0xFFFFFFFFU);

    // A callback the thread already has is left in place. signal_installed remembers which case
    // applied, so that free takes back only what was installed here.
    if (vela_thread_get_signal_callback(thread) == NULL) {
        vela_thread_set_signal_callback(thread, event_loop_signal_callback, loop);
        loop->signal_installed = true;
    }
    return loop;
}

void vela_event_loop_free(VelaEventLoop* loop) {
    vela_event_loop_check_owner(loop);
    vela_check(loop->state == VelaEventLoopStateStopped);

    VelaThread* thread = vela_thread_get_current();
    // The callback is compared again because it may have been replaced since alloc.
    if (loop->signal_installed &&
        vela_thread_get_signal_callback(thread) == event_loop_signal_callback) {
        vela_thread_set_signal_callback(thread, NULL, NULL);
    }

    // Requests still queued are applied first, so that the check below sees the timer list with
    // them taken into account.
    vela_event_loop_timer_apply_requests(loop);
    vela_check(vela_event_loop_list_is_empty(&loop->timer_list));
    vela_check(vela_event_loop_list_is_empty(&loop->waiting_list));

    // Objects outlive the loop: detach them so that their next notify finds no stale item.
    for (size_t i = 0; i < loop->tree.count; i++) {
        VelaEventLoopItem* item = loop->tree.items[i];
        VelaEventLoopLink* link = item->contract->get_link(item->object);
        VELA_CRITICAL_ENTER();
        // Both slots are compared with this item, because another loop may hold the object's other
        // direction and must keep it.
        if (link->item_in == item) {
            link->item_in = NULL;
        }
        if (link->item_out == item) {
            link->item_out = NULL;
        }
        VELA_CRITICAL_EXIT();
        free(item);
    }
    free(loop->tree.items);

    // Callbacks that have not run by now are dropped without being called, and their contexts are
    // not released here.
    VelaEventLoopPendingQueueItem* pending = loop->pending_queue.head;
    while (pending) {
        VelaEventLoopPendingQueueItem* next = pending->next;
        free(pending);
        pending = next;
    }

    uint32_t bits = 0;
    // The zero wait only collects and clears bits raised since the last wake, for example by a
    // second stop.
    if (xTaskNotifyWaitIndexed(VELA_EVENT_LOOP_NOTIFY_INDEX, 0, 0xFFFFFFFFU, &bits, 0) == pdTRUE &&
        bits != 0U) {
        vela_log_print_format(VelaLogLevelDebug, TAG, "Some events were not processed: 0x%lx",
                              (unsigned long)bits);
    }
    free(loop);
}

// Returns before the loop has stopped, since it only raises a bit. A stop raised while the loop is
// not running stays in the slot and ends the next run at its first wait.
void vela_event_loop_stop(VelaEventLoop* loop) {
    vela_check(loop);
    vela_event_loop_raise(loop, VelaEventLoopFlagStop);
}

static void event_loop_subscribe(VelaEventLoop* loop, void* object,
                                 const VelaEventLoopContract* contract, VelaEventLoopEvent event,
                                 VelaEventLoopEventCallback callback, void* context) {
    vela_event_loop_check_owner(loop);
    vela_check(object);
    vela_check(contract);
    vela_check(callback);
    // The flags are masked off first, so Edge and Once may accompany the direction, but exactly
    // one direction has to remain.
    const uint32_t direction = event & VelaEventLoopEventMask;
    vela_check(direction == VelaEventLoopEventIn || direction == VelaEventLoopEventOut);
    VelaEventLoopLink* link = contract->get_link(object);
    vela_check(link);

    event_loop_tree_reserve(&loop->tree);
    VelaEventLoopItem* item = (VelaEventLoopItem*)calloc(1, sizeof(VelaEventLoopItem));
    item->owner = loop;
    item->contract = contract;
    item->object = object;
    item->event = event;
    item->callback = callback;
    item->callback_context = context;

    VELA_CRITICAL_ENTER();
    size_t index = 0;
    // A second subscription of the same object fails here; otherwise the search leaves the
    // insertion index for the next line.
    vela_check(!event_loop_tree_find(&loop->tree, object, &index));
    event_loop_tree_insert(&loop->tree, index, item);
    if (direction == VelaEventLoopEventIn) {
        // An object has one slot per direction for all loops together, so a second loop can
        // subscribe only to the direction still free.
        vela_check(link->item_in == NULL);
        link->item_in = item;
    } else {
        vela_check(link->item_out == NULL);
        link->item_out = item;
    }
    VELA_CRITICAL_EXIT();

    // What was queued before the subscription must not be missed.
    if (!(event & VelaEventLoopEventFlagEdge) &&
        contract->get_level(object, (VelaEventLoopEvent)direction)) {
        // Edge items get no such first call and wait for the next notify. If the object notified
        // by itself since the link was set, the item is already linked and is not queued twice.
        event_loop_item_notify(item);
    }
}

void vela_event_loop_subscribe_message_queue(VelaEventLoop* loop, VelaMessageQueue* queue,
                                             VelaEventLoopEvent event,
                                             VelaEventLoopEventCallback callback, void* context) {
    event_loop_subscribe(loop, queue, &vela_message_queue_event_loop_contract, event, callback,
                         context);
}

void vela_event_loop_subscribe_stream_buffer(VelaEventLoop* loop, VelaStreamBuffer* stream_buffer,
                                             VelaEventLoopEvent event,
                                             VelaEventLoopEventCallback callback, void* context) {
    event_loop_subscribe(loop, stream_buffer, &vela_stream_buffer_event_loop_contract, event,
                         callback, context);
}

void vela_event_loop_subscribe_semaphore(VelaEventLoop* loop, VelaSemaphore* semaphore,
                                         VelaEventLoopEvent event,
                                         VelaEventLoopEventCallback callback, void* context) {
    event_loop_subscribe(loop, semaphore, &vela_semaphore_event_loop_contract, event, callback,
                         context);
}

// Removes the item from the tree, the object's link and the waiting list in one critical section,
// so no notify can find it half detached.
void vela_event_loop_unsubscribe(VelaEventLoop* loop, void* object) {
    vela_event_loop_check_owner(loop);
    VelaEventLoopItem* release = NULL;

    VELA_CRITICAL_ENTER();
    size_t index = 0;
    vela_check(event_loop_tree_find(&loop->tree, object, &index));
    VelaEventLoopItem* item = loop->tree.items[index];
    vela_check(item->owner == loop);
    event_loop_tree_remove(&loop->tree, index);

    VelaEventLoopLink* link = item->contract->get_link(object);
    if ((item->event & VelaEventLoopEventMask) == VelaEventLoopEventIn) {
        vela_check(link->item_in == item);
        link->item_in = NULL;
    } else {
        vela_check(link->item_out == item);
        link->item_out = NULL;
    }
    // A node left in the list would lead the loop to an item that is about to be freed.
    if (vela_event_loop_list_is_linked(&item->waiting_link)) {
        vela_event_loop_list_remove(&item->waiting_link);
    }
    // The loop still reads the running item after its callback, so the item is only marked by a
    // null owner. Any other item can be freed at once.
    if (loop->current_item == item) {
        item->owner = NULL; // released by the loop once the callback returns
    } else {
        release = item;
    }
    VELA_CRITICAL_EXIT();

    // Freed outside the critical section; for the running item release is still NULL and this does
    // nothing.
    free(release);
}

// Handles one item per wake and raises Event again if more are waiting, so that a stop, timers and
// pending callbacks get their turn between two items.
static void event_loop_process_waiting(VelaEventLoop* loop) {
    VelaEventLoopListNode* node = NULL;
    {
        VELA_CRITICAL_ENTER();
        node = vela_event_loop_list_first(&loop->waiting_list);
        if (node) {
            // Unlinked before the callback, so a notify that arrives while it runs can queue the
            // item again.
            vela_event_loop_list_remove(node);
        }
        VELA_CRITICAL_EXIT();
    }
    if (node == NULL) {
        return;
    }

    VelaEventLoopItem* item = VELA_EVENT_LOOP_CONTAINER(node, VelaEventLoopItem, waiting_link);
    const VelaEventLoopEvent direction = (VelaEventLoopEvent)(item->event & VelaEventLoopEventMask);
    const bool edge = (item->event & VelaEventLoopEventFlagEdge) != 0U;
    VelaEventLoopProcessStatus status = VelaEventLoopProcessStatusComplete;

    // A level item whose condition no longer holds is skipped; a once item stays subscribed
    // until its callback really runs.
    if (edge || item->contract->get_level(item->object, direction)) {
        if (item->event & VelaEventLoopEventFlagOnce) {
            // Set before the unsubscribe so that the item is kept rather than freed there. As the
            // object is already detached when the callback runs, the callback may subscribe it
            // again with a new item.
            loop->current_item = item;
            vela_event_loop_unsubscribe(loop, item->object);
        }
        loop->current_item = item;
        item->callback(item->object, item->callback_context);
        // An unsubscribed object may already be gone: do not ask it again.
        if (!edge && item->owner != NULL && item->contract->get_level(item->object, direction)) {
            status = VelaEventLoopProcessStatusIncomplete;
        }
    }
    loop->current_item = NULL;
    // The owner is null after a once item's unsubscribe or when the callback unsubscribed its own
    // object; freeing is then left to this function.
    if (item->owner == NULL) {
        status = VelaEventLoopProcessStatusFreeLater;
    }

    switch (status) {
    case VelaEventLoopProcessStatusComplete:
        break;
    case VelaEventLoopProcessStatusIncomplete:
        event_loop_item_notify(item);
        break;
    case VelaEventLoopProcessStatusFreeLater:
        free(item);
        break;
    }

    {
        VELA_CRITICAL_ENTER();
        if (!vela_event_loop_list_is_empty(&loop->waiting_list)) {
            vela_event_loop_raise(loop, VelaEventLoopFlagEvent);
        }
        VELA_CRITICAL_EXIT();
    }
}

// Can be called from any thread, as there is no owner check. The entry is complete before it is
// linked, and linked before the raise, so a woken loop finds it; entries run in the order they
// were added.
void vela_event_loop_pend_callback(VelaEventLoop* loop, VelaEventLoopPendingCallback callback,
                                   void* context) {
    vela_check(loop);
    vela_check(callback);
    VelaEventLoopPendingQueueItem* entry =
        (VelaEventLoopPendingQueueItem*)calloc(1, sizeof(VelaEventLoopPendingQueueItem));
    entry->callback = callback;
    entry->context = context;
    VELA_CRITICAL_ENTER();
    if (loop->pending_queue.tail) {
        loop->pending_queue.tail->next = entry;
    } else {
        loop->pending_queue.head = entry;
    }
    loop->pending_queue.tail = entry;
    VELA_CRITICAL_EXIT();
    vela_event_loop_raise(loop, VelaEventLoopFlagPending);
}

// Empties the whole queue in one wake, since the single Pending bit does not tell how many entries
// there are.
static void event_loop_process_pending(VelaEventLoop* loop) {
    for (;;) {
        VelaEventLoopPendingQueueItem* entry = NULL;
        {
            VELA_CRITICAL_ENTER();
            entry = loop->pending_queue.head;
            VELA_CRITICAL_EXIT();
        }
        if (entry == NULL) {
            return;
        }
        // The entry stays at the head while its callback runs, outside the critical section. If
        // callback A pends B, B is linked behind A and runs in this same pass.
        entry->callback(entry->context);
        {
            VELA_CRITICAL_ENTER();
            loop->pending_queue.head = entry->next;
            if (loop->pending_queue.head == NULL) {
                loop->pending_queue.tail = NULL;
            }
            VELA_CRITICAL_EXIT();
        }
        free(entry);
    }
}

void vela_event_loop_set_custom_event_callback(VelaEventLoop* loop,
                                               VelaEventLoopCustomCallback callback,
                                               void* context) {
    vela_event_loop_check_owner(loop);
    vela_check(callback);
    VELA_CRITICAL_ENTER();
    loop->custom.callback = callback;
    loop->custom.context = context;
    // Events set while there was no callback had their wake bit consumed by
    // event_loop_process_custom, so it has to be raised again.
    const bool pending = loop->custom.events != 0U;
    VELA_CRITICAL_EXIT();
    if (pending) {
        vela_event_loop_raise(loop, VelaEventLoopFlagCustom);
    }
}

void vela_event_loop_set_custom_event(VelaEventLoop* loop, uint32_t events) {
    vela_check(loop);
    VELA_CRITICAL_ENTER();
    loop->custom.events |= events;
    VELA_CRITICAL_EXIT();
    vela_event_loop_raise(loop, VelaEventLoopFlagCustom);
}

static void event_loop_process_custom(VelaEventLoop* loop) {
    if (loop->custom.callback == NULL) {
        return; // stays pending until a callback is set
    }
    VELA_CRITICAL_ENTER();
    // Read and zeroed in one critical section, so a concurrent set lands either in this call or in
    // the next. Sets of 0x1 and 0x4 arrive as 0x5. A set that comes after the wake but before this
    // read is delivered now, and its own wake then calls the callback with 0.
    const uint32_t events = loop->custom.events;
    loop->custom.events = 0;
    VELA_CRITICAL_EXIT();
    loop->custom.callback(events, loop->custom.context);
}

void vela_event_loop_run(VelaEventLoop* loop) {
    vela_event_loop_check_owner(loop);
    vela_event_loop_tick_begin(loop);
    loop->state = VelaEventLoopStateRunning;

    // A stop consumes the Timer bit of its wake; requests queued then would otherwise wait for
    // the next timer call while a due timer kept the wait at zero.
    if (!vela_event_loop_list_is_empty(&loop->timer_queue)) {
        vela_event_loop_raise(loop, VelaEventLoopFlagTimer);
    }

    for (;;) {
        // Both waits are computed anew each round because callbacks may have changed the timers.
        // The shorter one wins: 30 for the timer and 100 for the tick wait 30.
        const uint32_t timer_wait = vela_event_loop_timer_wait_time(loop);
        const uint32_t tick_wait = vela_event_loop_tick_wait_time(loop);
        const uint32_t wait = timer_wait < tick_wait ? timer_wait : tick_wait;

        uint32_t flags = 0;
        // Nothing is cleared on entry, so bits raised while callbacks were running end this wait
        // at once. On exit the five loop bits are cleared, and each one in flags has to be handled
        // in this round.
        if (xTaskNotifyWaitIndexed(VELA_EVENT_LOOP_NOTIFY_INDEX, 0, VelaEventLoopFlagAll, &flags,
                                   wait) == pdTRUE) {
            // Stop comes before all other work: a wake with 0x03 returns without running the
            // waiting item. That item stays linked, and vela_event_loop_free refuses the loop
            // until it is unsubscribed.
            if (flags & VelaEventLoopFlagStop) {
                loop->state = VelaEventLoopStateStopped;
                return;
            }
            if (flags & VelaEventLoopFlagEvent) {
                event_loop_process_waiting(loop);
            }
            if (flags & VelaEventLoopFlagTimer) {
                vela_event_loop_timer_apply_requests(loop);
            }
            if (flags & VelaEventLoopFlagPending) {
                event_loop_process_pending(loop);
            }
            if (flags & VelaEventLoopFlagCustom) {
                event_loop_process_custom(loop);
            }
        }

        // Reached after every wake that is not a stop, not just after a timeout, so steady events
        // do not hold up due timers. The tick gets its turn only in rounds where the timer call
        // returns false.
        if (!vela_event_loop_timer_process_expired(loop)) {
            vela_event_loop_tick_process(loop);
        }
    }
}
