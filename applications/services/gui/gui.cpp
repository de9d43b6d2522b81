/*
 * Runs the graphics library on two panels from a single event loop. gui_alloc sets up the queue,
 * the library, both displays and then the layers, and publishes the record last; gui_srv then runs
 * the loop. On each tick the library's timers draw into a full-frame buffer, which the flush
 * callbacks hand to the panel driver. Button events go from gui_send_input through the queue to
 * gui_input_queue_callback, which offers them to the layers from index 0 until one consumes them.
 * Other threads share the object tree with this loop through the library lock.
 */
#include "gui_i.h"

#include <stdlib.h>
#include <string.h>

#include <back_display/back_display.h>
#include <front_display/front_display.h>
#include <lv_image_container_decoder.h>
#include <lv_storage_fs.h>
#include <lv_themes.h>

#include <core/check.h>
#include <core/event_loop_tick.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/record.h>
#include <core/thread.h>
#include <power/power_service/power.h>

#include "modules/widget.h"

#define TAG "Gui"

namespace {

constexpr uint32_t kFrontWidth = 72;
constexpr uint32_t kFrontHeight = 16;
// RGB888 takes three bytes per pixel, so one whole frame is 72 x 16 x 3 = 3456 bytes.
constexpr uint32_t kFrontBufferSize = kFrontWidth * kFrontHeight * 3;

// The library takes this value as milliseconds when it decides which of its timers are due.
uint32_t tick_get(void) {
    return vela_get_tick();
}

void delay_ms(uint32_t ms) {
    vela_delay_ms(ms);
}

// A flush callback receives only the library's display, so the driver and buffer are found through
// the user data that create_display stored.
GuiDisplay* gui_display_of(lv_display_t* display) {
    GuiDisplay* gui_display = (GuiDisplay*)lv_display_get_user_data(display);
    vela_check(gui_display);
    return gui_display;
}

// In direct render mode px_map is the start of the full-frame buffer whatever area changed, so
// area goes unused and the driver gets the whole frame.
void gui_flush_front_callback(lv_display_t* display, const lv_area_t* area, uint8_t* px_map) {
    GuiDisplay* gui_display = gui_display_of(display);
    vela_check(px_map == gui_display->draw_buffer);
    front_display_draw((FrontDisplaySrv*)gui_display->driver, px_map);
    // From here the library may draw into the buffer again; without this call it would keep
    // waiting for the flush to end.
    lv_display_flush_ready(display);
}

void gui_flush_back_callback(lv_display_t* display, const lv_area_t* area, uint8_t* px_map) {
    GuiDisplay* gui_display = gui_display_of(display);
    vela_check(px_map == gui_display->draw_buffer);
    back_display_draw((BackDisplaySrv*)gui_display->driver, px_map);
    lv_display_flush_ready(display);
}

// The user data holds the display id itself, not a pointer to it, hence the cast through
// uintptr_t. The class test also accepts classes derived from widget_class; plain library objects
// are passed over.
void gui_display_object_created_callback(lv_event_t* event) {
    lv_obj_t* object = (lv_obj_t*)lv_event_get_param(event);
    GuiDisplayId display = (GuiDisplayId)(uintptr_t)lv_event_get_user_data(event);
    if (object && lv_obj_has_class(object, &widget_class)) {
        widget_style((Widget*)object, display);
    }
}

void gui_log_callback(lv_log_level_t level, const char* buf) {
    // The text arrives as const, so the line feed is cut from a copy. The length test keeps an
    // empty string from indexing at length - 1.
    char* line = strdup(buf);
    size_t length = strlen(line);
    if (length > 0) {
        line[length - 1] = '\0'; // every library line ends in a line feed
    }
    // Levels without a branch below, such as trace, are logged as debug.
    VelaLogLevel vela_level = VelaLogLevelDebug;
    if (level == LV_LOG_LEVEL_INFO) {
        vela_level = VelaLogLevelInfo;
    } else if (level == LV_LOG_LEVEL_WARN) {
        vela_level = VelaLogLevelWarn;
    } else if (level == LV_LOG_LEVEL_ERROR) {
        vela_level = VelaLogLevelError;
    }
    vela_log_print_format(vela_level, TAG, "%s", line);
    free(line);
}

// Redrawing is itself one of the library's timers, so this call both steps animations and
// refreshes the panels. At an 8 ms interval it runs about 125 times a second.
void gui_tick_callback(void* context) {
    lv_timer_handler();
}

// The display keeps a pointer to gui_display, which must therefore outlive it; both callers pass
// an element of the Gui's own array.
lv_display_t* create_display(GuiDisplay* gui_display, uint32_t width, uint32_t height,
                             size_t buffer_size, lv_color_format_t color_format,
                             lv_display_flush_cb_t flush, GuiDisplayId id) {
    gui_display->draw_buffer = (uint8_t*)malloc(buffer_size);
    lv_display_t* display = lv_display_create((int32_t)width, (int32_t)height);
    gui_display->lv_display = display;
    lv_display_set_user_data(display, gui_display);
    lv_display_set_flush_cb(display, flush);
    // The format must be set before the buffers, because the library works out the row length of
    // the buffer from it.
    lv_display_set_color_format(display, color_format);
    // Direct mode with a single buffer needs room for a complete frame, so buffer_size has to
    // cover width x height at the chosen format.
    lv_display_set_buffers(display, gui_display->draw_buffer, nullptr, (uint32_t)buffer_size,
                           LV_DISPLAY_RENDER_MODE_DIRECT);
    return display;
}

void gui_init_front(Gui* gui) {
    GuiDisplay* gui_display = &gui->displays[GuiDisplayIdFront];
    gui_display->driver = vela_record_open(RECORD_FRONT_DISPLAY);
    lv_display_t* display =
        create_display(gui_display, kFrontWidth, kFrontHeight, kFrontBufferSize,
                       LV_COLOR_FORMAT_RGB888, gui_flush_front_callback, GuiDisplayIdFront);
    lv_display_set_theme(display, lv_theme_front_alloc(display));
    lv_display_add_event_cb(display, gui_display_object_created_callback, LV_EVENT_CREATE,
                            (void*)(uintptr_t)GuiDisplayIdFront);
}

void gui_init_back(Gui* gui) {
    GuiDisplay* gui_display = &gui->displays[GuiDisplayIdBack];
    uint32_t width = back_display_get_width();
    uint32_t height = back_display_get_height();
    gui_display->driver = vela_record_open(RECORD_BACK_DISPLAY);
    // L8 is one byte per pixel, so width * height is already the size in bytes.
    lv_display_t* display =
        create_display(gui_display, width, height, width * height, LV_COLOR_FORMAT_L8,
                       gui_flush_back_callback, GuiDisplayIdBack);
    lv_display_set_theme(display, lv_theme_back_alloc(display));
    lv_display_add_event_cb(display, gui_display_object_created_callback, LV_EVENT_CREATE,
                            (void*)(uintptr_t)GuiDisplayIdBack);
}

// For the main layer on the back display each call creates a new object, so this is to be called
// once per layer and display, as gui_init_layers does.
lv_obj_t* layer_root(Gui* gui, GuiLayerId layer, GuiDisplayId display_id) {
    lv_display_t* display = gui->displays[display_id].lv_display;
    switch (layer) {
    case GuiLayerIdSystem:
        return lv_display_get_layer_sys(display);
    case GuiLayerIdTop:
        return lv_display_get_layer_top(display);
    case GuiLayerIdMain:
        if (display_id == GuiDisplayIdBack) {
            lv_obj_t* screen = lv_display_get_screen_active(display);
            lv_obj_t* root = lv_obj_create(screen);
            // The root is narrower than the screen by the margin: a 160 pixel wide panel would
            // give a root of 160 - 12 = 148. Children sized in percent then stay clear of the
            // scroll bar.
            lv_obj_set_size(
                root, lv_display_get_horizontal_resolution(display) - GUI_BACK_MAIN_LAYER_MARGIN,
                lv_display_get_vertical_resolution(display));
            return root;
        }
        return lv_display_get_screen_active(display);
    case GuiLayerIdBottom:
        return lv_display_get_layer_bottom(display);
    default:
        vela_crash("Gui: bad layer");
    }
}

// Needs both displays to exist already, since the roots are taken from them.
void gui_init_layers(Gui* gui) {
    for (uint8_t layer = 0; layer < GuiLayerIdMax; layer++) {
        for (uint8_t display = 0; display < GuiDisplayIdMax; display++) {
            vela_check(gui->layers[layer].root_objs[display] == nullptr);
            lv_obj_t* root = layer_root(gui, (GuiLayerId)layer, (GuiDisplayId)display);
            // Otherwise a child reaching past the edge would let the whole layer scroll.
            lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);
            gui->layers[layer].root_objs[display] = root;
        }
        gui->layers[layer].input_list = nullptr;
    }
}

// Offers the event to each widget directly under the layer's roots, front display first. One
// widget consuming it does not stop its siblings from getting it; the result only tells whether
// any did.
bool gui_layer_feed_input(GuiLayer* layer, const InputEvent* event) {
    bool consumed = false;
    for (uint8_t display = 0; display < GuiDisplayIdMax; display++) {
        lv_obj_t* root = layer->root_objs[display];
        uint32_t count = lv_obj_get_child_count(root);
        for (uint32_t i = 0; i < count; i++) {
            lv_obj_t* child = lv_obj_get_child(root, (int32_t)i);
            // The count was read before the loop, so if a handler deletes siblings an index can
            // run past the end, and the library then returns null.
            if (child && lv_obj_has_class(child, &widget_class)) {
                consumed |= widget_input((Widget*)child, event);
            }
        }
    }
    return consumed;
}

bool gui_layer_feed_user_input(GuiLayer* layer, const InputEvent* event) {
    bool consumed = false;
    // As with the widgets, each callback in the list runs even after an earlier one has consumed
    // the event.
    for (GuiInputItem* item = layer->input_list; item; item = item->next) {
        consumed |= item->callback(event, item->context);
    }
    return consumed;
}

void gui_input_queue_callback(void* object, void* context) {
    Gui* gui = (Gui*)context;
    // Handlers change objects, so the lock is held over the whole batch and other threads wait
    // until the queue is drained.
    lv_lock();
    InputEvent event;
    // A timeout of 0 takes what is waiting and ends the loop once the queue is empty, without
    // blocking the event loop.
    while (vela_message_queue_get(gui->input_queue, &event, 0) == VelaStatusOk) {
        for (uint8_t layer = 0; layer < GuiLayerIdMax; layer++) {
            // A layer's registered callbacks are asked only if none of its widgets consumed the
            // event. If layer 1 consumes it, layers 2 and 3 never see it; the break leaves the
            // layer loop and the next event starts at layer 0 again.
            if (gui_layer_feed_input(&gui->layers[layer], &event) ||
                gui_layer_feed_user_input(&gui->layers[layer], &event)) {
                break;
            }
        }
    }
    lv_unlock();
}

} // namespace

Gui* gui_alloc(void) {
    Gui* gui = (Gui*)malloc(sizeof(Gui));
    gui->power = vela_record_open(RECORD_POWER);

    gui->event_loop = vela_event_loop_alloc();
    gui->input_queue = vela_message_queue_alloc(GUI_INPUT_QUEUE_LENGTH, sizeof(InputEvent));
    vela_event_loop_subscribe_message_queue(gui->event_loop, gui->input_queue, VelaEventLoopEventIn,
                                            gui_input_queue_callback, gui);
    vela_event_loop_tick_set(gui->event_loop, GUI_TICK_INTERVAL_MS, gui_tick_callback, gui);

    // lv_init has to come before the other library calls, which rely on the state it sets up.
    lv_init();
    lv_image_container_decoder_init();
    lv_storage_driver_init();
    lv_tick_set_cb(tick_get);
    lv_delay_set_cb(delay_ms);
    lv_log_register_print_cb(gui_log_callback);

    gui_init_front(gui);
    gui_init_back(gui);
    gui_init_layers(gui);

    vela_thread_set_current_priority(VelaThreadPriorityHigh);
    // Published last, so that a client opening the record finds displays and layer roots in place.
    vela_record_create(RECORD_GUI, gui);
    return gui;
}

// The service thread's entry point. The loop is meant to run for good, so its return is treated as
// fatal.
extern "C" int32_t gui_srv(void* arg) {
    Gui* gui = gui_alloc();
    vela_event_loop_run(gui->event_loop);
    vela_crash("Gui: event loop ended");
}

// The pointer leads into the Gui itself; the caller does not own it.
extern "C" GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer) {
    vela_check(gui);
    vela_check(layer < GuiLayerIdMax);
    return &gui->layers[layer];
}

// The roots are library layers, screens or plain objects, not instances of widget_class. The cast
// lets them be passed as the Widget parent that calls such as dialog_alloc take.
extern "C" Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display) {
    vela_check(layer);
    vela_check(display < GuiDisplayIdMax);
    return (Widget*)layer->root_objs[display];
}

// Touches only the queue and no objects, so it does not take the library lock. With 16 events
// waiting, the next is refused.
extern "C" bool gui_send_input(Gui* gui, const InputEvent* event) {
    vela_check(gui);
    vela_check(event);
    return vela_message_queue_put(gui->input_queue, event, 0) == VelaStatusOk;
}

extern "C" void gui_lock(Gui* gui) {
    vela_check(gui);
    lv_lock();
}

extern "C" void gui_unlock(Gui* gui) {
    vela_check(gui);
    lv_unlock();
}
