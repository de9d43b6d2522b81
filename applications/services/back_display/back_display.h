// The back display service's record "back_display": 160 x 80 grey frames for the OLED.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_BACK_DISPLAY "back_display"

typedef struct BackDisplaySrv BackDisplaySrv;

// `data`: a 160 x 80 L8 frame, row-major (12800 bytes). Packs it for the panel and returns at
// once; the panel gets the newest frame at its next frame signal. Null arguments are fatal.
void back_display_draw(BackDisplaySrv* srv, const uint8_t* data);

uint32_t back_display_get_width(void);
uint32_t back_display_get_height(void);

// Service thread entry ("BackDisplaySrv"); never returns.
int32_t back_display_srv(void* arg);

#ifdef __cplusplus
}
#endif
