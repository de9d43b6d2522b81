// The GUI service's own records.
#pragma once

#include <lvgl.h>

#include <core/event_loop.h>
#include <core/message_queue.h>

#include "gui.h"

#define GUI_INPUT_QUEUE_LENGTH 16
#define GUI_TICK_INTERVAL_MS 8
// The back main layer leaves the right-most columns to the scroll bar.
#define GUI_BACK_MAIN_LAYER_MARGIN 12

typedef struct GuiInputItem {
    GuiInputCallback callback;
    void* context;
    struct GuiInputItem* next;
} GuiInputItem;

struct GuiLayer {
    GuiInputItem* input_list;
    lv_obj_t* root_objs[GuiDisplayIdMax];
};

typedef struct {
    lv_display_t* lv_display;
    uint8_t* draw_buffer;
    void* driver; // FrontDisplaySrv or BackDisplaySrv
} GuiDisplay;

struct Gui {
    void* power;
    VelaEventLoop* event_loop;
    VelaMessageQueue* input_queue;
    GuiDisplay displays[GuiDisplayIdMax];
    GuiLayer layers[GuiLayerIdMax];
};

Gui* gui_alloc(void);
