// The registry of named records: services publish their object under a name, clients open it,
// blocking until it has been created.
#pragma once

#include <core/base.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VelaRecordFlagReady (1U << 0)
// Reserved for record removal, which this system does not do.
#define VelaRecordFlagReleased (1U << 1)

// Creates the registry. Once, before the scheduler starts.
void vela_record_init(void);

// Publishes `data` under `name`; a name can be created once.
void vela_record_create(const char* name, void* data);

// Waits for the record forever.
void* vela_record_open(const char* name);
// Waits up to `timeout` ticks; null when the record was not created in time.
void* vela_record_open_ex(const char* name, uint32_t timeout);

void vela_record_close(const char* name);

#ifdef __cplusplus
}
#endif
