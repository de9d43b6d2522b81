// A progress bar: a track widget with a fill object whose width is the value in percent of the
// track. Colours come from the themes.
#pragma once

#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ProgressBar ProgressBar;

extern const lv_obj_class_t progress_bar_class;
extern const lv_obj_class_t progress_bar_fill_class;

ProgressBar* progress_bar_alloc(Widget* parent);
Widget* progress_bar_get_base(ProgressBar* bar);
// `value` in percent of the track's width.
void progress_bar_set_value(ProgressBar* bar, int32_t value);

#ifdef __cplusplus
}
#endif
