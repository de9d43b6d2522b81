/*
 * Keeps a loop's running timers in timer_list, sorted by time left, and runs the callback of the
 * first one when it is due. Start, restart, stop and free do not touch that list: they store a
 * request in the timer, link it into timer_queue and raise the loop's timer flag.
 * vela_event_loop_timer_apply_requests later drains the queue and carries the requests out by
 * inserting, unlinking or freeing the timers. The wait-time and expiry functions look only at the
 * list's first entry, so both depend on the sort order.
 */
#include <core/event_loop_i.h>

#include <stdlib.h>

#include <core/check.h>
#include <core/critical.h>
#include <core/kernel.h>

static void event_loop_timer_check(const VelaEventLoopTimer* timer) {
    vela_check(timer);
    vela_event_loop_check_owner(timer->owner);
}

static uint32_t event_loop_timer_remaining(const VelaEventLoopTimer* timer, uint32_t now) {
    return vela_event_loop_remaining(now, timer->start_time, timer->interval);
}

// The last request before the loop wakes wins.
static void event_loop_timer_queue_request(VelaEventLoopTimer* timer,
                                           VelaEventLoopTimerRequest request) {
    VelaEventLoop* loop = timer->owner;
    // A timer sits in the queue once at most: a second request unlinks it and goes to the tail,
    // and after a free request any further one is fatal.
    if (timer->request != VelaEventLoopTimerRequestNone) {
        vela_check(timer->request != VelaEventLoopTimerRequestFree);
        vela_event_loop_list_remove(&timer->queue_link);
    }
    timer->request = request;
    vela_event_loop_list_append(&loop->timer_queue, &timer->queue_link);
    vela_event_loop_raise(loop, VelaEventLoopFlagTimer);
}

// Soonest first; equal remaining times keep the order in which they were scheduled.
static void event_loop_timer_insert(VelaEventLoop* loop, VelaEventLoopTimer* timer) {
    // One `now` for the comparisons, so that they measure from the same instant.
    const uint32_t now = vela_get_tick();
    const uint32_t remaining = event_loop_timer_remaining(timer, now);
    VELA_CRITICAL_ENTER();
    VelaEventLoopListNode* position = loop->timer_list.prev;
    // Walks back from the tail: a timer with 30 ticks left goes into 10, 30, 50 after the first
    // 30, and one shorter than the rest ends up right behind the head.
    while (position != &loop->timer_list) {
        const VelaEventLoopTimer* other =
            VELA_EVENT_LOOP_CONTAINER(position, VelaEventLoopTimer, list_link);
        if (event_loop_timer_remaining(other, now) <= remaining) {
            break;
        }
        position = position->prev;
    }
    vela_event_loop_list_insert_after(position, &timer->list_link);
    VELA_CRITICAL_EXIT();
}

VelaEventLoopTimer* vela_event_loop_timer_alloc(VelaEventLoop* loop,
                                                VelaEventLoopTimerCallback callback,
                                                VelaEventLoopTimerType type, void* context) {
    vela_event_loop_check_owner(loop);
    vela_check(callback);
    vela_check(type <= VelaEventLoopTimerTypePeriodic);
    // Zeroed memory leaves both links unlinked, the timer inactive and its interval 0; calloc ends
    // the system when the heap is exhausted, so there is no null to handle.
    VelaEventLoopTimer* timer = (VelaEventLoopTimer*)calloc(1, sizeof(VelaEventLoopTimer));
    timer->owner = loop;
    timer->callback = callback;
    timer->context = context;
    timer->request = VelaEventLoopTimerRequestNone;
    timer->periodic = type == VelaEventLoopTimerTypePeriodic;
    return timer;
}

void vela_event_loop_timer_start(VelaEventLoopTimer* timer, uint32_t interval) {
    event_loop_timer_check(timer);
    // A periodic timer without a period would fire on every iteration.
    vela_check(!timer->periodic || interval != 0U);
    // Kept apart from `interval`, which the current run still needs until the request is applied.
    timer->next_interval = interval;
    event_loop_timer_queue_request(timer, VelaEventLoopTimerRequestStart);
}

void vela_event_loop_timer_restart(VelaEventLoopTimer* timer) {
    event_loop_timer_check(timer);
    vela_check(!timer->periodic || timer->interval != 0U);
    // Takes the applied interval: with 100 running and a start of 200 still queued, the restart
    // runs 100.
    timer->next_interval = timer->interval;
    event_loop_timer_queue_request(timer, VelaEventLoopTimerRequestStart);
}

void vela_event_loop_timer_stop(VelaEventLoopTimer* timer) {
    event_loop_timer_check(timer);
    event_loop_timer_queue_request(timer, VelaEventLoopTimerRequestStop);
}

void vela_event_loop_timer_free(VelaEventLoopTimer* timer) {
    event_loop_timer_check(timer);
    event_loop_timer_queue_request(timer, VelaEventLoopTimerRequestFree);
}

uint32_t vela_event_loop_timer_get_remaining_time(VelaEventLoopTimer* timer) {
    return event_loop_timer_remaining(timer, vela_get_tick());
}

uint32_t vela_event_loop_timer_get_interval(VelaEventLoopTimer* timer) {
    return timer->interval;
}

bool vela_event_loop_timer_is_running(VelaEventLoopTimer* timer) {
    return timer->active;
}

void vela_event_loop_timer_apply_requests(VelaEventLoop* loop) {
    VelaEventLoopListNode* node;
    while ((node = vela_event_loop_list_first(&loop->timer_queue)) != NULL) {
        vela_event_loop_list_remove(node);
        VelaEventLoopTimer* timer = VELA_EVENT_LOOP_CONTAINER(node, VelaEventLoopTimer, queue_link);
        // `active` mirrors membership in timer_list, so a running timer is unlinked here before it
        // is inserted again, stopped or freed.
        if (timer->active) {
            vela_event_loop_list_remove(&timer->list_link);
        }
        switch (timer->request) {
        case VelaEventLoopTimerRequestStart:
            timer->active = true;
            timer->interval = timer->next_interval;
            // The interval counts from here, not from the call that queued the request.
            timer->start_time = vela_get_tick();
            timer->request = VelaEventLoopTimerRequestNone;
            event_loop_timer_insert(loop, timer);
            break;
        case VelaEventLoopTimerRequestStop:
            timer->active = false;
            timer->request = VelaEventLoopTimerRequestNone;
            break;
        case VelaEventLoopTimerRequestFree:
            free(timer);
            break;
        default:
            vela_crash(VELA_CRASH_MESSAGE_NONE);
        }
    }
}

uint32_t vela_event_loop_timer_wait_time(VelaEventLoop* loop) {
    VelaEventLoopListNode* first = vela_event_loop_list_first(&loop->timer_list);
    if (first == NULL) {
        return VELA_EVENT_LOOP_WAIT_FOREVER;
    }
    const VelaEventLoopTimer* timer =
        VELA_EVENT_LOOP_CONTAINER(first, VelaEventLoopTimer, list_link);
    return event_loop_timer_remaining(timer, vela_get_tick());
}

bool vela_event_loop_timer_process_expired(VelaEventLoop* loop) {
    VelaEventLoopListNode* first = vela_event_loop_list_first(&loop->timer_list);
    if (first == NULL) {
        return false;
    }
    VelaEventLoopTimer* timer = VELA_EVENT_LOOP_CONTAINER(first, VelaEventLoopTimer, list_link);
    const uint32_t now = vela_get_tick();
    const uint32_t elapsed = now - timer->start_time;
    if (elapsed < timer->interval) {
        return false;
    }
    // A queued stop or free wins over the expiry; it is applied at the next wake.
    if (timer->request == VelaEventLoopTimerRequestStop ||
        timer->request == VelaEventLoopTimerRequestFree) {
        return false;
    }

    vela_event_loop_list_remove(&timer->list_link);
    // Started at 1000 with interval 100 and handled at 1350, 350 / 100 gives 3 whole periods, so
    // start_time becomes 1300 and the next expiry is 1400.
    if (timer->periodic) {
        // Missed periods are skipped and expiries stay on the grid of the last start.
        timer->start_time += (elapsed / timer->interval) * timer->interval;
        event_loop_timer_insert(loop, timer);
    } else {
        // Cleared before the callback, so apply_requests will not unlink the timer a second time.
        timer->active = false;
    }
    // Rescheduled first, so the callback may stop, restart or free its own timer.
    timer->callback(timer->context);
    // At most one timer fires per call; true tells the caller that a callback ran.
    return true;
}
