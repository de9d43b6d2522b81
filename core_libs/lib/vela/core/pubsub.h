// A synchronous publish/subscribe channel: subscriber callbacks run in the publishing thread.
#pragma once

#include <core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*VelaPubSubCallback)(const void* message, void* context);

typedef struct VelaPubSub VelaPubSub;
typedef struct VelaPubSubSubscription VelaPubSubSubscription;

VelaPubSub* vela_pubsub_alloc(void);

// The handle identifies the subscription for unsubscribe.
VelaPubSubSubscription* vela_pubsub_subscribe(VelaPubSub* pubsub, VelaPubSubCallback callback,
                                              void* callback_context);
void vela_pubsub_unsubscribe(VelaPubSub* pubsub, VelaPubSubSubscription* subscription);

// Calls every subscriber, newest first. Callbacks must not use this channel.
void vela_pubsub_publish(VelaPubSub* pubsub, void* message);

#ifdef __cplusplus
}
#endif
