// Records of the variable item list, shared by the list and its editors.
#pragma once

#include "var_item_list.h"

typedef struct {
    char** texts;
    uint32_t count;
} VarItemSelectorChoices;

typedef struct VarItemEditor {
    lv_obj_t obj;
    lv_obj_t* arrow_left;
    lv_obj_t* text;
    lv_obj_t* arrow_right;
    int32_t min;
    int32_t max;
    uint32_t step;
    int32_t value;
    uint8_t flags;
    char* suffix;
    VarItemSelectorChoices* choices;
    VarItemChangeCallback callback;
    void* context;
    VarItemType type;
    VarItem* item;
} VarItemEditor;

struct VarItem {
    Widget base;
    lv_obj_t* cursor;
    lv_obj_t* label_box;
    lv_obj_t* label;
    VarItemEditor* editor;
    lv_label_long_mode_t label_long_mode;
    bool do_draw_fader;
};

struct VarItemList {
    MenuBase base;
    VarItemEditor* edited;
};

// Scrolling of item labels: a pause before the first scroll and between two.
extern lv_anim_t var_item_list_item_anim_template;
void var_item_list_item_anim_template_init(void);

#define VAR_ITEM_SCROLL_PX_PER_MINUTE 1000

// Steps on the grid min + k × step; each calls the change callback and redraws on a change.
void var_item_editor_increment(VarItemEditor* editor);
void var_item_editor_decrement(VarItemEditor* editor);
// Redraws the text and the arrows from the value.
void var_item_editor_update(VarItemEditor* editor);
