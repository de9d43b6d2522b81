// A menu: a column of items (icon or animated icon, label, sub-label, arrow) moved through with
// Up and Down; Ok or Start calls the focused item's callback. Built on the menu base.
#pragma once

#include "menu_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Menu Menu;
typedef struct MenuItem MenuItem;

// Called with the item's index and context when Ok or Start is pressed on it.
typedef void (*MenuItemCallback)(uint32_t index, void* context);

extern const lv_obj_class_t menu_class;
extern const lv_obj_class_t menu_item_class;
extern const lv_obj_class_t menu_icon_class;
extern const lv_obj_class_t menu_icon_animated_class;
extern const lv_obj_class_t menu_sublabel_class;
extern const lv_obj_class_t menu_arrow_class;

// An empty menu filling `parent`.
Menu* menu_alloc(Widget* parent);
void menu_free(Menu* menu);
Widget* menu_get_base(Menu* menu);

// Appends an item with `label` (copied); the first item added takes the focus. The callback may
// be null. A null menu or label is fatal.
MenuItem* menu_add_item(Menu* menu, const char* label, uint32_t index, MenuItemCallback callback,
                        void* context);

// The icon: an image source as image_set_source takes it; null removes it.
void menu_item_set_icon(MenuItem* item, const void* source);
// An animation file shown instead of the icon, playing while the item has the focus; null
// removes it. False (error image shown) when the file cannot be opened.
bool menu_item_set_icon_animated(MenuItem* item, const char* file_path);
// A second, clipped text at the right; null removes it.
void menu_item_set_sub_label(MenuItem* item, const char* text);
// Shows or hides the arrow that marks an item leading further.
void menu_item_set_arrow(MenuItem* item, bool shown);

// Focuses the item in position `position` (fatal when out of range); the position counts items
// in the order they were added.
void menu_set_selected_item(Menu* menu, uint32_t position);
uint32_t menu_get_selected_item(Menu* menu);
uint32_t menu_get_item_count(Menu* menu);

#ifdef __cplusplus
}
#endif
