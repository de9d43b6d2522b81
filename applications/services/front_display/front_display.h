// The front display service's record "front_display": 72 x 16 RGB888 frames for the LED matrix.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_FRONT_DISPLAY "front_display"

typedef struct FrontDisplaySrv FrontDisplaySrv;

// `frame_buffer`: 72 x 16 pixels, rows of 216 bytes, each pixel B, G, R (3456 bytes). Returns
// once the service has copied (or dropped) the frame. Null arguments are fatal.
void front_display_draw(FrontDisplaySrv* srv, const uint8_t* frame_buffer);

// The brightness the driver is given: the fading value while blanked, else the one asked for.
uint8_t front_display_get_brightness(FrontDisplaySrv* srv);

// Service thread entry ("FrontDisplaySrv"); never returns.
int32_t front_display_srv(void* arg);

#ifdef __cplusplus
}
#endif
