// A container that fills its parent and stretches its children across its cross axis.
#pragma once

#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FlexLayout FlexLayout;

typedef enum : uint8_t {
    FlexLayoutTypeRow = 0,
    FlexLayoutTypeColumn = 1,
} FlexLayoutType;

typedef enum : uint8_t {
    FlexLayoutAlignStart = 0,
    FlexLayoutAlignEnd = 1,
    FlexLayoutAlignCenter = 2,
    FlexLayoutAlignSpaceEvenly = 3,
    FlexLayoutAlignSpaceAround = 4,
    FlexLayoutAlignSpaceBetween = 5,
} FlexLayoutAlign;

extern const lv_obj_class_t flex_layout_class;

FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type);
void flex_layout_free(FlexLayout* layout);
Widget* flex_layout_get_base(FlexLayout* layout);
void flex_layout_set_spacing(FlexLayout* layout, int32_t spacing);
// `cross` takes Start, End or Center; the others every value.
void flex_layout_set_align(FlexLayout* layout, FlexLayoutAlign main, FlexLayoutAlign cross,
                           FlexLayoutAlign track_cross);
// Only for a direct child of the layout; anything else is left alone.
void flex_layout_set_child_widget_grow(FlexLayout* layout, Widget* child, uint8_t grow);

#ifdef __cplusplus
}
#endif
