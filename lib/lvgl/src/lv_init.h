// Library start and stop.
#ifndef LV_INIT_H
#define LV_INIT_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Once, before anything else: OS layer (global lock), timers, file system, layouts, animations,
// renderer and its draw thread, image decoders.
void lv_init(void);
// Deletes every display and frees what the library holds.
void lv_deinit(void);
bool lv_is_initialized(void);

#ifdef __cplusplus
}
#endif

#endif
