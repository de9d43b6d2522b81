// A variable item list: items whose value is edited in place (a number, a time, a choice or a
// switch). Up and Down move between items; Ok or Start starts editing, after which Up and Down
// step the value and Ok, Start or Back stop editing (Back also reports the change).
#pragma once

#include "menu_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VarItemList VarItemList;
typedef struct VarItem VarItem;

typedef enum : uint8_t {
    VarItemTypeSpinbox = 0,
    VarItemTypeTimebox = 1,
    VarItemTypeSelector = 2,
    VarItemTypeSwitch = 3,
} VarItemType;

// Ends of the range shown as "∞".
typedef enum : uint8_t {
    VarItemFlagNone = 0,
    VarItemFlagMinIsInf = 1,
    VarItemFlagMaxIsInf = 2,
} VarItemFlag;

typedef struct {
    const char* key;
    int32_t value;
} VarItemKeyValue;

// Called after every change of the value, and when editing ends with Back.
typedef void (*VarItemChangeCallback)(VarItem* item, void* context);

extern const lv_obj_class_t var_item_list_class;
extern const lv_obj_class_t var_item_class;
extern const lv_obj_class_t var_item_cursor_class;
extern const lv_obj_class_t var_item_editor_class;
extern const lv_obj_class_t var_item_arrow_class;

VarItemList* var_item_list_alloc(Widget* parent);
void var_item_list_free(VarItemList* list);
Widget* var_item_list_get_base(VarItemList* list);

// A number from `min` to `max` on the grid min + k × step, shown with `suffix` (copied; may be
// null). Fatal: null list or label, min > max, step 0, value outside min..max, unknown flags.
VarItem* var_item_list_add_spinbox(VarItemList* list, const char* label, int32_t min, int32_t max,
                                   uint32_t step, int32_t value, uint8_t flags, const char* suffix,
                                   VarItemChangeCallback callback, void* context);
// A duration in minutes shown as "45 m", "2 h" or "1:30"; the same rules as the spinbox.
VarItem* var_item_list_add_timebox(VarItemList* list, const char* label, int32_t min, int32_t max,
                                   uint32_t step, int32_t value, uint8_t flags,
                                   VarItemChangeCallback callback, void* context);
// One of `count` texts (copied); the value is the index of the shown one. Fatal: null choices or
// a null text among them, count 0, selected ≥ count.
VarItem* var_item_list_add_selector(VarItemList* list, const char* label,
                                    const char* const* choices, uint32_t count, uint32_t selected,
                                    const char* suffix, VarItemChangeCallback callback,
                                    void* context);
// "On" (value 1) or "Off" (value 0).
VarItem* var_item_list_add_switch(VarItemList* list, const char* label, bool on,
                                  VarItemChangeCallback callback, void* context);

// Focuses the item in position `position` (order of adding; fatal when out of range).
void var_item_list_set_selected_item(VarItemList* list, uint32_t position);
uint32_t var_item_list_get_selected_item(VarItemList* list);
uint32_t var_item_list_get_item_count(VarItemList* list);
// True while an item's value is being edited.
bool var_item_list_is_editing(VarItemList* list);

int32_t var_item_get_value(VarItem* item);
// Sets the value without calling the change callback; fatal outside min..max.
void var_item_set_value(VarItem* item, int32_t value);
VarItemType var_item_get_type(VarItem* item);
// The text the editor shows now.
const char* var_item_get_text(VarItem* item);
bool var_item_is_left_arrow_disabled(VarItem* item);
bool var_item_is_right_arrow_disabled(VarItem* item);

// Index of the pair whose value is `value` (fatal when none has it), for selectors built from
// key/value pairs.
uint32_t var_item_key_value_find(const VarItemKeyValue* pairs, uint32_t count, int32_t value);

#ifdef __cplusplus
}
#endif
