// The hook through which primitives tell a subscribed event loop that they became readable (In)
// or writable (Out). Until an event loop attaches its notifier, notifying does nothing.
#pragma once

#include <core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint32_t {
    VelaEventLoopEventIn = 0x00000001U,
    VelaEventLoopEventOut = 0x00000002U,
    VelaEventLoopEventMask = 0x00000003U,
    VelaEventLoopEventFlagEdge = 0x00000004U,
    VelaEventLoopEventFlagOnce = 0x00000008U,
    VelaEventLoopEventFlagMask = 0xFFFFFFFCU,
    VelaEventLoopEventReserved = 0xFFFFFFFFU,
} VelaEventLoopEvent;

// A subscription; defined by the event loop.
typedef struct VelaEventLoopItem VelaEventLoopItem;

// Embedded in every subscribable object: its subscription per direction, null when none.
typedef struct {
    VelaEventLoopItem* item_in;
    VelaEventLoopItem* item_out;
} VelaEventLoopLink;

// How an event loop reaches the link of an object type and asks whether a direction holds now.
typedef struct {
    VelaEventLoopLink* (*get_link)(void* object);
    bool (*get_level)(void* object, VelaEventLoopEvent event);
} VelaEventLoopContract;

// Queues one subscription on its loop; called inside a critical section, from any context.
typedef void (*VelaEventLoopItemNotify)(VelaEventLoopItem* item);

// Installed once by the event loop.
void vela_event_loop_link_set_item_notify(VelaEventLoopItemNotify notify);

// In notifies `item_in`, else Out notifies `item_out`; an event with neither bit is fatal.
void vela_event_loop_link_notify(VelaEventLoopLink* link, VelaEventLoopEvent event);

// True when nobody is subscribed in either direction.
bool vela_event_loop_link_is_empty(const VelaEventLoopLink* link);

#ifdef __cplusplus
}
#endif
