// Event flags: 24 usable bits that threads wait on.
#pragma once

#include <core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelaEventFlag VelaEventFlag;

VelaEventFlag* vela_event_flag_alloc(void);
void vela_event_flag_free(VelaEventFlag* flag);

// Returns the bits after setting. From an interrupt the set is deferred to the kernel's timer
// thread and the result is `flags` (or VelaFlagErrorResource when it cannot be queued).
uint32_t vela_event_flag_set(VelaEventFlag* flag, uint32_t flags);
// Returns the bits before clearing; deferred like a set from an interrupt.
uint32_t vela_event_flag_clear(VelaEventFlag* flag, uint32_t flags);

// Waits for any (or with VelaFlagWaitAll every) bit of `flags`; clears them unless
// VelaFlagNoClear. Returns the bits when the wait ended or a VelaFlagError value.
uint32_t vela_event_flag_wait(VelaEventFlag* flag, uint32_t flags, uint32_t options,
                              uint32_t timeout);

#ifdef __cplusplus
}
#endif
