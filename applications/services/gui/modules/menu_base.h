// The base of the list-like modules (menu, submenu, variable item list): a column of items in a
// library focus group without wrap-around, scrolling that jumps instead of sliding, and a
// scroll-bar thumb placed by the focused item when the list snaps its scrolling.
#pragma once

#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    Widget base;
    lv_group_t* group;
} MenuBase;

extern const lv_obj_class_t menu_base_class;

// Draws the thumb from the focused item's index when the list snaps (true); false otherwise, so
// the default thumb is drawn.
bool menu_base_draw_scrollbar_thumb(lv_obj_t* object, lv_layer_t* layer, const lv_area_t* track);

// Puts a freshly made item into the focus group; the first item added takes the focus.
// Lays an item out as every menu's items are: a row, centred across, not scrollable itself,
// scrolled into view when focused.
void menu_base_init_item(lv_obj_t* item);

void menu_base_add_to_group(MenuBase* menu, lv_obj_t* item);

// The focused item, or null for an empty list.
lv_obj_t* menu_base_get_focused(MenuBase* menu);

// Index of the focused item in the group; 0 when the list is empty.
uint32_t menu_base_get_focused_index(MenuBase* menu);

// Number of items in the group.
uint32_t menu_base_get_item_count(MenuBase* menu);

// Focuses the item at `index` (fatal when out of range).
void menu_base_set_focused_index(MenuBase* menu, uint32_t index);

#ifdef __cplusplus
}
#endif
