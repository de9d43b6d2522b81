// A spinning timeout on the processor's cycle counter, for drivers that poll hardware flags.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t start;    // cycle count at creation
    uint32_t duration; // cycles
} PreciseTimer;

typedef bool (*TimerConditionCallback)(void* context);

// timeout_us must stay below 0xFFFFFFFF / cycles per microsecond (one counter wrap).
void precise_timer_create(PreciseTimer* timer, uint32_t timeout_us);

// Correct across one wrap of the counter.
bool precise_timer_is_expired(PreciseTimer timer);

// Tests the condition and the expiry alternately; true only when the condition held in a round
// in which the timer had not yet expired.
bool precise_timer_wait_for(PreciseTimer timer, TimerConditionCallback condition, void* context);

#ifdef __cplusplus
}
#endif
