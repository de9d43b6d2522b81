// The widget showcase: a menu leading to a submenu, a list of settings edited in place and a
// dialog, on both displays at once, driven by the buttons. Back returns to the menu.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Application entry, run as a service thread; it never returns.
int32_t showcase_app(void* arg);

#ifdef __cplusplus
}
#endif
