// Inside the back display service.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <core/event_loop.h>
#include <core/mutex.h>
#include <drivers/ssd1320/ssd1320.h>

#include "back_display.h"

#define BACK_DISPLAY_WIDTH 160U
#define BACK_DISPLAY_HEIGHT 80U
#define BACK_DISPLAY_L8_BYTES (BACK_DISPLAY_WIDTH * BACK_DISPLAY_HEIGHT)
#define BACK_DISPLAY_L4_BYTES (BACK_DISPLAY_L8_BYTES / 2U)
#define BACK_DISPLAY_CONTRAST_DEFAULT 25U

typedef enum : uint32_t {
    BackDisplayEventDraw = 1,
    BackDisplayEventTearing = 2,
    BackDisplayEventUpdateContrast = 4,
    BackDisplayEventUpdateGamma = 8,
    BackDisplayEventUpdateSleep = 16,
} BackDisplayEvent;

typedef SSD1320GrayscaleTable BackDisplayGammaTable;

struct BackDisplaySrv {
    VelaEventLoop* event_loop;
    uint8_t data[2][BACK_DISPLAY_L4_BYTES];
    VelaMutex* buffers_mutex;
    uint8_t* send_buffer;
    uint8_t* draw_buffer;
    bool dirty;
    VelaMutex* property_mutex;
    BackDisplayGammaTable gamma_table;
    uint8_t sensor_contrast;
    uint32_t sleep_holders;
};

// Packs a row-major L8 frame: byte i holds pixel 2i (>> 4) in its low nibble and pixel 2i + 1
// (& 0xF0) in its high nibble.
void buffer_l8_to_l4(const uint8_t* l8, uint8_t* l4, size_t pixels);

BackDisplaySrv* back_display_alloc(void);

// Sets event bits on the service's loop (any thread or interrupt).
void back_display_set_events(BackDisplaySrv* srv, uint32_t events);
