// The core runtime in one include, and the two calls that bring it up.
#pragma once

#include <core/api_lock.h>
#include <core/base.h>
#include <core/check.h>
#include <core/critical.h>
#include <core/event_flag.h>
#include <core/event_loop_link.h>
#include <core/kernel.h>
#include <core/message_queue.h>
#include <core/mutex.h>
#include <core/pubsub.h>
#include <core/record.h>
#include <core/semaphore.h>
#include <core/stream_buffer.h>
#include <core/thread.h>
#include <core/timer.h>

#ifdef __cplusplus
extern "C" {
#endif

// Thread subsystem, log and record registry; before the scheduler starts, not in an interrupt.
void vela_init(void);

// Starts the scheduler; does not return while the system runs.
void vela_run(void);

#ifdef __cplusplus
}
#endif

// Logging, fatal errors, heap and strings.
#include <core/crash.h>
#include <core/log.h>
#include <core/memmgr.h>
#include <core/string.h>

// Event loop, its timers and its tick.
#include <core/event_loop.h>
#include <core/event_loop_tick.h>
#include <core/event_loop_timer.h>
