// Start-up of the system: from main to the running services.
#pragma once

#include <stdint.h>

#include <version.h>

#ifdef __cplusplus
extern "C" {
#endif

// Body of the "Init" thread: late hardware start-up, banner, services, then the reclaim loop.
int32_t init_task(void* context);

// Banner, boot mode, services and hooks.
void corvina_init(void);

// The banner of one version record; version may be null.
void corvina_print_version(const char* label, const Version* version);

// The endless reclaim loop of finished threads.
[[noreturn]] void vela_background(void);

#ifdef __cplusplus
}
#endif
