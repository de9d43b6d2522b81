/*
 * Keeps the subscribers in a singly linked list guarded by one mutex, which subscribe, unsubscribe
 * and publish each take with an endless wait. Publish holds it while it walks the list and runs
 * the callbacks. As the lock helpers check the mutex status, using a channel from an interrupt is
 * a check failure.
 */
#include <core/pubsub.h>

#include <stdlib.h>

#include <core/check.h>
#include <core/mutex.h>

struct VelaPubSubSubscription {
    VelaPubSubCallback callback;
    void* callback_context;
    VelaPubSubSubscription* next;
};

struct VelaPubSub {
    VelaPubSubSubscription* items;
    VelaMutex* mutex;
};

static void vela_pubsub_lock(VelaPubSub* pubsub) {
    vela_check(vela_mutex_acquire(pubsub->mutex, VelaWaitForever) == VelaStatusOk);
}

static void vela_pubsub_unlock(VelaPubSub* pubsub) {
    vela_check(vela_mutex_release(pubsub->mutex) == VelaStatusOk);
}

VelaPubSub* vela_pubsub_alloc(void) {
    VelaPubSub* pubsub = (VelaPubSub*)calloc(1, sizeof(VelaPubSub));
    pubsub->mutex = vela_mutex_alloc(VelaMutexTypeNormal);
    return pubsub;
}

VelaPubSubSubscription* vela_pubsub_subscribe(VelaPubSub* pubsub, VelaPubSubCallback callback,
                                              void* callback_context) {
    vela_check(pubsub);
    vela_check(callback);
    VelaPubSubSubscription* item =
        (VelaPubSubSubscription*)calloc(1, sizeof(VelaPubSubSubscription));
    item->callback = callback;
    item->callback_context = callback_context;
    // The item is complete before it is linked, so a publisher never sees it half filled.
    vela_pubsub_lock(pubsub);
    item->next = pubsub->items;
    pubsub->items = item;
    vela_pubsub_unlock(pubsub);
    return item;
}

void vela_pubsub_unsubscribe(VelaPubSub* pubsub, VelaPubSubSubscription* subscription) {
    vela_assert(pubsub);
    vela_assert(subscription);
    vela_pubsub_lock(pubsub);
    // Walks the pointers that lead to items rather than the items, so removing the head needs no
    // special case.
    VelaPubSubSubscription** link = &pubsub->items;
    while (*link && *link != subscription) {
        link = &(*link)->next;
    }
    // Reaching the end means the handle is not on this channel, for instance after an earlier
    // unsubscribe.
    vela_check(*link);
    *link = subscription->next;
    vela_pubsub_unlock(pubsub);
    free(subscription);
}

void vela_pubsub_publish(VelaPubSub* pubsub, void* message) {
    vela_check(pubsub);
    // Held across the callbacks, so unsubscribe waits for a running publish. The mutex is not
    // recursive, so a callback that calls back into this channel would wait for itself.
    vela_pubsub_lock(pubsub);
    for (VelaPubSubSubscription* item = pubsub->items; item; item = item->next) {
        item->callback(message, item->callback_context);
    }
    vela_pubsub_unlock(pubsub);
}
