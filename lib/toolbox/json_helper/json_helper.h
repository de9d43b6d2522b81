// cJSON on the system heap.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Points cJSON's allocation hooks at the system heap. Cheap; called before every cJSON use.
void json_helper_init(void);

#ifdef __cplusplus
}
#endif
