// Internals shared by the event loop, its timers and its tick. Not for users of the loop.
#pragma once

#include <core/event_loop.h>
#include <core/event_loop_tick.h>
#include <core/event_loop_timer.h>
#include <core/thread.h>

// The loop's wake-up bits live in this task-notification slot of the owner thread.
#define VELA_EVENT_LOOP_NOTIFY_INDEX 2U
#define VELA_EVENT_LOOP_WAIT_FOREVER 0xFFFFFFFFU

// Intrusive circular list with a sentinel head; a node is linked exactly when `next` is set.
typedef struct VelaEventLoopListNode {
    struct VelaEventLoopListNode* prev;
    struct VelaEventLoopListNode* next;
} VelaEventLoopListNode;

#define VELA_EVENT_LOOP_CONTAINER(node, type, member)                                              \
    ((type*)((char*)(node)-offsetof(type, member)))

static inline void vela_event_loop_list_init(VelaEventLoopListNode* head) {
    head->prev = head;
    head->next = head;
}

static inline bool vela_event_loop_list_is_empty(const VelaEventLoopListNode* head) {
    return head->next == head;
}

static inline bool vela_event_loop_list_is_linked(const VelaEventLoopListNode* node) {
    return node->next != NULL;
}

static inline VelaEventLoopListNode* vela_event_loop_list_first(VelaEventLoopListNode* head) {
    return vela_event_loop_list_is_empty(head) ? NULL : head->next;
}

static inline void vela_event_loop_list_insert_after(VelaEventLoopListNode* position,
                                                     VelaEventLoopListNode* node) {
    node->prev = position;
    node->next = position->next;
    position->next->prev = node;
    position->next = node;
}

static inline void vela_event_loop_list_append(VelaEventLoopListNode* head,
                                               VelaEventLoopListNode* node) {
    vela_event_loop_list_insert_after(head->prev, node);
}

static inline void vela_event_loop_list_remove(VelaEventLoopListNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = NULL;
    node->next = NULL;
}

// Wrap-safe: the time left of `interval` counted from `start`, 0 once it has passed.
static inline uint32_t vela_event_loop_remaining(uint32_t now, uint32_t start, uint32_t interval) {
    const uint32_t elapsed = now - start;
    return interval > elapsed ? interval - elapsed : 0U;
}

struct VelaEventLoopItem {
    VelaEventLoop* owner; // null once unsubscribed while its callback runs
    VelaEventLoopEvent event;
    void* object;
    const VelaEventLoopContract* contract;
    VelaEventLoopEventCallback callback;
    void* callback_context;
    VelaEventLoopListNode waiting_link;
};

struct VelaEventLoopTimer {
    VelaEventLoop* owner;
    VelaEventLoopTimerCallback callback;
    void* context;
    uint32_t interval;
    uint32_t start_time;
    uint32_t next_interval;
    VelaEventLoopListNode list_link;
    VelaEventLoopListNode queue_link;
    VelaEventLoopTimerRequest request;
    bool active;
    bool periodic;
};

// Subscriptions sorted by object address.
typedef struct {
    VelaEventLoopItem** items;
    size_t count;
    size_t capacity;
} VelaEventLoopTree;

typedef struct VelaEventLoopPendingQueueItem {
    VelaEventLoopPendingCallback callback;
    void* context;
    struct VelaEventLoopPendingQueueItem* next;
} VelaEventLoopPendingQueueItem;

typedef struct {
    VelaEventLoopPendingQueueItem* head;
    VelaEventLoopPendingQueueItem* tail;
} VelaEventLoopPendingQueue;

typedef struct {
    uint32_t interval;
    uint32_t prev_time;
    VelaEventLoopTickCallback callback;
    void* callback_context;
} VelaEventLoopTick;

typedef struct {
    uint32_t events;
    VelaEventLoopCustomCallback callback;
    void* context;
} VelaEventLoopCustom;

struct VelaEventLoop {
    VelaThreadId thread_id;
    volatile VelaEventLoopState state;
    VelaEventLoopItem* volatile current_item;
    VelaEventLoopTree tree;
    VelaEventLoopListNode waiting_list;
    VelaEventLoopListNode timer_list;
    VelaEventLoopListNode timer_queue;
    VelaEventLoopPendingQueue pending_queue;
    VelaEventLoopTick tick;
    VelaEventLoopCustom custom;
    // This loop put its signal callback on the thread, so only this loop may take it off.
    bool signal_installed;
};

// Check failure unless called by the loop's owner thread.
void vela_event_loop_check_owner(const VelaEventLoop* loop);
// Sets wake-up bits on the owner thread; from any context.
void vela_event_loop_raise(VelaEventLoop* loop, uint32_t flags);
// Queues a callback for the loop's next wake; thread context. Nothing in the system uses it yet.
void vela_event_loop_pend_callback(VelaEventLoop* loop, VelaEventLoopPendingCallback callback,
                                   void* context);

// Timers (event_loop_timer.cpp).
uint32_t vela_event_loop_timer_wait_time(VelaEventLoop* loop);
void vela_event_loop_timer_apply_requests(VelaEventLoop* loop);
bool vela_event_loop_timer_process_expired(VelaEventLoop* loop);

// Tick (event_loop_tick.cpp).
void vela_event_loop_tick_begin(VelaEventLoop* loop);
uint32_t vela_event_loop_tick_wait_time(VelaEventLoop* loop);
void vela_event_loop_tick_process(VelaEventLoop* loop);
