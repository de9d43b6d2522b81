// The back display service: frames are packed into a double buffer by the caller and sent to the
// OLED on the panel's frame signal, so that a transfer never tears the picture.
#include "back_display_i.h"

#include <stdlib.h>

#include <core/check.h>
#include <core/record.h>
#include <core/thread.h>
#include <vela_hal_resources.h>

static void back_display_lock(VelaMutex* mutex) {
    vela_check(vela_mutex_acquire(mutex, VelaWaitForever) == VelaStatusOk);
}

static void back_display_unlock(VelaMutex* mutex) {
    vela_check(vela_mutex_release(mutex) == VelaStatusOk);
}

// Two pixels make one byte: 0x12 and 0xAB give 0x01 | 0xA0 = 0xA1. The lower four bits of each
// pixel are lost, and with an odd count the last pixel is skipped.
void buffer_l8_to_l4(const uint8_t* l8, uint8_t* l4, size_t pixels) {
    for (size_t i = 0; i + 1 < pixels; i += 2) {
        l4[i / 2] = (uint8_t)((l8[i] >> 4) | (l8[i + 1] & 0xF0U));
    }
}

void back_display_set_events(BackDisplaySrv* srv, uint32_t events) {
    vela_event_loop_set_custom_event(srv->event_loop, events);
}

// Runs on the service's event loop. Draw is handled before the frame signal, so when both bits
// arrive together the new frame goes out in the same pass instead of waiting for another signal.
static void back_display_event_callback(uint32_t events, void* context) {
    BackDisplaySrv* srv = (BackDisplaySrv*)context;
    if (events & BackDisplayEventDraw) {
        // Callers pack into draw_buffer under this mutex, so the swap cannot happen in the middle
        // of a frame.
        back_display_lock(srv->buffers_mutex);
        uint8_t* drawn = srv->draw_buffer;
        srv->draw_buffer = srv->send_buffer;
        srv->send_buffer = drawn;
        srv->dirty = true;
        back_display_unlock(srv->buffers_mutex);
    }
    if ((events & BackDisplayEventTearing) && srv->dirty) {
        // Sent without the mutex: this callback is what swaps the buffers, so send_buffer stays
        // put during the transfer while a caller may already pack the next frame into the other
        // one.
        ssd1320_draw(srv->send_buffer);
        // Frame signals without a new draw then send nothing.
        srv->dirty = false;
    }
    uint32_t properties =
        BackDisplayEventUpdateContrast | BackDisplayEventUpdateGamma | BackDisplayEventUpdateSleep;
    if (events & properties) {
        // Whoever changes a property writes the field under this mutex first and sets the event
        // bit afterwards.
        back_display_lock(srv->property_mutex);
        if (events & BackDisplayEventUpdateContrast) {
            ssd1320_set_contrast(srv->sensor_contrast);
        }
        if (events & BackDisplayEventUpdateGamma) {
            ssd1320_set_grayscale_table(&srv->gamma_table);
        }
        if (events & BackDisplayEventUpdateSleep) {
            // Any non-zero number of holders keeps the panel asleep; it wakes when the count is
            // back at 0.
            ssd1320_sleep_mode(srv->sleep_holders != 0);
        }
        back_display_unlock(srv->property_mutex);
    }
}

// Frame signal: in interrupt context, only the event bit.
static void back_display_tearing_isr(void* context) {
    BackDisplaySrv* srv = (BackDisplaySrv*)context;
    vela_event_loop_set_custom_event(srv->event_loop, BackDisplayEventTearing);
}

BackDisplaySrv* back_display_alloc(void) {
    BackDisplaySrv* srv = (BackDisplaySrv*)malloc(sizeof(BackDisplaySrv));
    srv->event_loop = vela_event_loop_alloc();
    srv->buffers_mutex = vela_mutex_alloc(VelaMutexTypeNormal);
    srv->property_mutex = vela_mutex_alloc(VelaMutexTypeNormal);
    srv->send_buffer = srv->data[0];
    srv->draw_buffer = srv->data[1];
    srv->dirty = false;
    srv->sensor_contrast = BACK_DISPLAY_CONTRAST_DEFAULT;
    vela_event_loop_set_custom_event_callback(srv->event_loop, back_display_event_callback, srv);

    ssd1320_init();
    ssd1320_set_contrast(srv->sensor_contrast);

    // Armed after the loop, its callback and the panel are set up, since the interrupt posts to
    // that loop from the first edge on.
    vela_hal_gpio_init(&gpio_back_display_fr, GpioModeInterruptRise, GpioPullNo, GpioSpeedLow);
    vela_hal_gpio_add_int_callback(&gpio_back_display_fr, back_display_tearing_isr, srv);

    vela_thread_set_current_priority(VelaThreadPriorityHigh);
    // Published last, so whoever opens the record finds the buffers, mutexes and panel ready.
    vela_record_create(RECORD_BACK_DISPLAY, srv);
    return srv;
}

int32_t back_display_srv(void* arg) {
    (void)arg;
    BackDisplaySrv* srv = back_display_alloc();
    vela_event_loop_run(srv->event_loop);
    return 0;
}

// The data is read only during this call, so the caller may reuse its buffer at once. The mutex is
// released before the event is set.
void back_display_draw(BackDisplaySrv* srv, const uint8_t* data) {
    vela_check(srv);
    vela_check(data);
    back_display_lock(srv->buffers_mutex);
    buffer_l8_to_l4(data, srv->draw_buffer, BACK_DISPLAY_L8_BYTES);
    back_display_unlock(srv->buffers_mutex);
    vela_event_loop_set_custom_event(srv->event_loop, BackDisplayEventDraw);
}

uint32_t back_display_get_width(void) {
    return BACK_DISPLAY_WIDTH;
}

uint32_t back_display_get_height(void) {
    return BACK_DISPLAY_HEIGHT;
}
