// A submenu: a column of text items with a cursor; the focused item's text scrolls when it is too
// long, an auxiliary text sits at the right. Up and Down move, Ok or Start calls the callback.
#pragma once

#include "menu_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Submenu Submenu;
typedef struct SubmenuItem SubmenuItem;

typedef void (*SubmenuItemCallback)(uint32_t index, void* context);

extern const lv_obj_class_t submenu_class;
extern const lv_obj_class_t submenu_item_class;
extern const lv_obj_class_t submenu_cursor_class;

Submenu* submenu_alloc(Widget* parent);
void submenu_free(Submenu* submenu);
Widget* submenu_get_base(Submenu* submenu);

// Appends an item with `label` (copied); the first item takes the focus. The callback may be
// null. A null submenu or label is fatal.
SubmenuItem* submenu_add_item(Submenu* submenu, const char* label, uint32_t index,
                              SubmenuItemCallback callback, void* context);

// The text at the item's right end; null removes it.
void submenu_item_set_auxiliary_label(SubmenuItem* item, const char* text);

// Focuses the item in position `position` (order of adding; fatal when out of range).
void submenu_set_selected_item(Submenu* submenu, uint32_t position);
uint32_t submenu_get_selected_item(Submenu* submenu);
uint32_t submenu_get_item_count(Submenu* submenu);

#ifdef __cplusplus
}
#endif
