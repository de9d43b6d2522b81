#include <core/event_loop_link.h>

#include <core/check.h>
#include <core/critical.h>

// Written once when the event loop starts being used; read from any context.
static VelaEventLoopItemNotify vela_event_loop_item_notify = NULL;

void vela_event_loop_link_set_item_notify(VelaEventLoopItemNotify notify) {
    vela_check(notify);
    vela_event_loop_item_notify = notify;
}

static void vela_event_loop_link_notify_item(VelaEventLoopItem* item) {
    if (item == NULL) {
        return;
    }
    // An item can only be linked by an event loop, which installs the notifier first.
    vela_assert(vela_event_loop_item_notify);
    vela_event_loop_item_notify(item);
}

void vela_event_loop_link_notify(VelaEventLoopLink* link, VelaEventLoopEvent event) {
    vela_assert(link);
    VELA_CRITICAL_ENTER();
    if (event & VelaEventLoopEventIn) {
        vela_event_loop_link_notify_item(link->item_in);
    } else if (event & VelaEventLoopEventOut) {
        vela_event_loop_link_notify_item(link->item_out);
    } else {
        vela_crash(VELA_CRASH_MESSAGE_NONE);
    }
    VELA_CRITICAL_EXIT();
}

bool vela_event_loop_link_is_empty(const VelaEventLoopLink* link) {
    vela_assert(link);
    return link->item_in == NULL && link->item_out == NULL;
}
