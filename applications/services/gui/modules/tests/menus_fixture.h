// A graphics library with the device's two displays on the simulated kernel, without themes:
// objects made under `root(display)` get their class style hooks as under the GUI.
#pragma once

#include <functional>

#include <modules/widget.h>

namespace menus_test {

// Runs `body` on a kernel thread with the library up; everything is torn down afterwards.
void run(const std::function<void()>& body);

Widget* root(GuiDisplayId display);

// A short press (or another type) of `key`, straight into the widget's input path.
bool press(Widget* widget, InputKey key, InputType type = InputTypeShort);

// Lays out and draws now.
void refresh();

// Luminance (back) or red channel (front) of a pixel of the last frame.
uint8_t pixel(GuiDisplayId display, int32_t x, int32_t y);

} // namespace menus_test
