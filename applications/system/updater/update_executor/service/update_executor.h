// The update executor service: runs the update task and shows every step of it on both displays
// through four scenes (install, failure, success, restart).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t update_executor_srv(void* arg);

#ifdef __cplusplus
}
#endif
