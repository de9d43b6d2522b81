// The GUI service: one graphics-library display per panel, four layers of objects on each, the
// library's timers run from the service's event loop, button events fed to the layers' widgets.
// Every call that builds or changes objects from another thread holds gui_lock.
#pragma once

#include <stdint.h>

#include "input.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_GUI "gui"

typedef enum : uint8_t {
    GuiDisplayIdFront = 0,
    GuiDisplayIdBack = 1,
    GuiDisplayIdMax = 2,
} GuiDisplayId;

// Lower layers lie above higher ones and get input first.
typedef enum : uint8_t {
    GuiLayerIdSystem = 0,
    GuiLayerIdTop = 1,
    GuiLayerIdMain = 2,
    GuiLayerIdBottom = 3,
    GuiLayerIdMax = 4,
} GuiLayerId;

typedef struct Gui Gui;
typedef struct GuiLayer GuiLayer;
typedef struct Widget Widget;

// Returns true when it consumed the event.
typedef bool (*GuiInputCallback)(const InputEvent* event, void* context);

int32_t gui_srv(void* arg);

GuiLayer* gui_get_layer(Gui* gui, GuiLayerId layer);

// The parent of everything a client places in `layer` on `display`.
Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display);

// Posts a button event to the GUI's input queue without waiting; false when the queue is full.
bool gui_send_input(Gui* gui, const InputEvent* event);

void gui_lock(Gui* gui);
void gui_unlock(Gui* gui);

#ifdef __cplusplus
}
#endif
