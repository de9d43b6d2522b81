// The base object: record, flags, states, parts and the calls every object offers.
#ifndef LV_OBJ_H
#define LV_OBJ_H

#include <stdbool.h>
#include <stdint.h>

#include "lv_conf.h"
#include "../misc/lv_area.h"
#include "../misc/lv_color.h"
#include "../misc/lv_event.h"
#include "../misc/lv_style.h"
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// States (9.3 values) and parts, combined in style selectors as part | state.
enum {
    // States are single bits in the low 16 bits and parts sit above them, so a selector holds
    // both: KNOB | PRESSED is 0x030020.
    LV_STATE_DEFAULT = 0x0000,
    LV_STATE_CHECKED = 0x0001,
    LV_STATE_FOCUSED = 0x0002,
    LV_STATE_FOCUS_KEY = 0x0004,
    LV_STATE_EDITED = 0x0008,
    LV_STATE_HOVERED = 0x0010,
    LV_STATE_PRESSED = 0x0020,
    LV_STATE_SCROLLED = 0x0040,
    LV_STATE_DISABLED = 0x0080,
    LV_STATE_USER_1 = 0x1000,
    LV_STATE_USER_2 = 0x2000,
    LV_STATE_USER_3 = 0x4000,
    LV_STATE_USER_4 = 0x8000,
    LV_STATE_ANY = 0xFFFF,

    // Parts share the enumeration so that part | state needs no conversion in C++.
    LV_PART_MAIN = 0x000000,
    // Parts are numbers, not bits: KNOB (0x030000) equals SCROLLBAR | INDICATOR. Compare the
    // masked part for equality instead of testing bits, and do not OR two parts together.
    LV_PART_SCROLLBAR = 0x010000,
    LV_PART_INDICATOR = 0x020000,
    LV_PART_KNOB = 0x030000,
    LV_PART_SELECTED = 0x040000,
    LV_PART_ITEMS = 0x050000,
    LV_PART_CURSOR = 0x060000,
    LV_PART_CUSTOM_FIRST = 0x080000,
    // Has all four part bits set, so it also serves as the mask that extracts the part from a
    // selector.
    LV_PART_ANY = 0x0F0000,
};

enum {
    LV_OBJ_FLAG_HIDDEN = (1UL << 0),
    LV_OBJ_FLAG_CLICKABLE = (1UL << 1),
    LV_OBJ_FLAG_CLICK_FOCUSABLE = (1UL << 2),
    LV_OBJ_FLAG_CHECKABLE = (1UL << 3),
    LV_OBJ_FLAG_SCROLLABLE = (1UL << 4),
    LV_OBJ_FLAG_SCROLL_ELASTIC = (1UL << 5),
    LV_OBJ_FLAG_SCROLL_MOMENTUM = (1UL << 6),
    LV_OBJ_FLAG_SCROLL_ONE = (1UL << 7),
    LV_OBJ_FLAG_SCROLL_CHAIN_HOR = (1UL << 8),
    LV_OBJ_FLAG_SCROLL_CHAIN_VER = (1UL << 9),
    // Covers two bits: lv_obj_has_flag asks for both axes, lv_obj_has_flag_any for either.
    LV_OBJ_FLAG_SCROLL_CHAIN = (LV_OBJ_FLAG_SCROLL_CHAIN_HOR | LV_OBJ_FLAG_SCROLL_CHAIN_VER),
    LV_OBJ_FLAG_SCROLL_ON_FOCUS = (1UL << 10),
    LV_OBJ_FLAG_SCROLL_WITH_ARROW = (1UL << 11),
    LV_OBJ_FLAG_SNAPPABLE = (1UL << 12),
    LV_OBJ_FLAG_PRESS_LOCK = (1UL << 13),
    LV_OBJ_FLAG_EVENT_BUBBLE = (1UL << 14),
    LV_OBJ_FLAG_GESTURE_BUBBLE = (1UL << 15),
    LV_OBJ_FLAG_ADV_HITTEST = (1UL << 16),
    LV_OBJ_FLAG_IGNORE_LAYOUT = (1UL << 17),
    LV_OBJ_FLAG_FLOATING = (1UL << 18),
    LV_OBJ_FLAG_SEND_DRAW_TASK_EVENTS = (1UL << 19),
    LV_OBJ_FLAG_OVERFLOW_VISIBLE = (1UL << 20),
    LV_OBJ_FLAG_EVENT_TRICKLE = (1UL << 21),
    LV_OBJ_FLAG_STATE_TRICKLE = (1UL << 22),
    LV_OBJ_FLAG_LAYOUT_1 = (1UL << 23),
    LV_OBJ_FLAG_LAYOUT_2 = (1UL << 24),
    // Same bit as LAYOUT_1, so setting either name sets both. Changing it on an object with a
    // parent triggers a relayout.
    LV_OBJ_FLAG_FLEX_IN_NEW_TRACK = LV_OBJ_FLAG_LAYOUT_1,
    LV_OBJ_FLAG_WIDGET_1 = (1UL << 25),
    LV_OBJ_FLAG_WIDGET_2 = (1UL << 26),
    LV_OBJ_FLAG_USER_1 = (1UL << 27),
    LV_OBJ_FLAG_USER_2 = (1UL << 28),
    LV_OBJ_FLAG_USER_3 = (1UL << 29),
    LV_OBJ_FLAG_USER_4 = (1UL << 30),
};

// The four values fill the 2-bit scrollbar_mode field in lv_obj_spec_attr_t; a fifth would not
// fit.
typedef enum {
    LV_SCROLLBAR_MODE_OFF,
    LV_SCROLLBAR_MODE_ON,
    LV_SCROLLBAR_MODE_ACTIVE,
    LV_SCROLLBAR_MODE_AUTO,
} lv_scrollbar_mode_t;

// Stored separately for each axis in 2-bit fields, which these four values fill completely.
typedef enum {
    LV_SCROLL_SNAP_NONE,
    LV_SCROLL_SNAP_START,
    LV_SCROLL_SNAP_END,
    LV_SCROLL_SNAP_CENTER,
} lv_scroll_snap_t;

typedef enum {
    LV_LAYER_TYPE_NONE,
    LV_LAYER_TYPE_SIMPLE,
    LV_LAYER_TYPE_TRANSFORM,
} lv_layer_type_t;

// LV_COVER_RES_MASKED, once reported, is not overwritten by the base object's cover check.
typedef enum {
    LV_COVER_RES_COVER = 0,
    LV_COVER_RES_NOT_COVER = 1,
    LV_COVER_RES_MASKED = 2,
} lv_cover_res_t;

// Attributes only some objects need, allocated on first use.
typedef struct {
    // Sized to hold exactly child_cnt pointers and reallocated for each new child, so pointers
    // into the array do not survive adding one.
    lv_obj_t** children;
    uint32_t child_cnt;
    // Null while the object belongs to no group.
    lv_group_t* group_p;
    lv_event_list_t event_list;
    lv_point_t scroll; // content shift: negative when scrolled down/right
    int32_t ext_click_pad;
    // How far drawing reaches beyond coords on every side, for example for shadows. It is a cached
    // result that lv_obj_refresh_ext_draw_size must renew after style changes.
    int32_t ext_draw_size;
    uint16_t scrollbar_mode : 2;
    uint16_t scroll_snap_x : 2;
    uint16_t scroll_snap_y : 2;
    uint16_t scroll_dir : 4;
    uint16_t layer_type : 2;
} lv_obj_spec_attr_t;

typedef struct {
    const lv_style_t* style;
    // Holds part | state. The widest combination, LV_PART_ANY | LV_STATE_ANY, is 0x0FFFFF and
    // needs 20 of the 24 bits.
    uint32_t selector : 24;
    uint32_t is_local : 1;
    uint32_t is_trans : 1;
    uint32_t is_theme : 1;
    uint32_t is_disabled : 1;
} lv_obj_style_t;

// Instances are allocated with the size given by their class and handled as lv_obj_t, so a derived
// widget's struct must begin with this one.
struct _lv_obj_t {
    const lv_obj_class_t* class_p;
    // Null for a screen.
    lv_obj_t* parent;
    // Null until something needs it, so readers must check it and fall back to defaults.
    lv_obj_spec_attr_t* spec_attr;
    lv_obj_style_t* styles;
    void* user_data;
    // Corners are inclusive: the width is x2 - x1 + 1, and a new child starts with x2 = x1 - 1.
    lv_area_t coords;
    lv_obj_flag_t flags;
    lv_state_t state;
    uint16_t layout_inv : 1;
    uint16_t readjust_scroll_after_layout : 1;
    uint16_t scr_layout_inv : 1;
    uint16_t skip_trans : 1;
    // Six bits limit an object to 63 styles.
    uint16_t style_cnt : 6;
    uint16_t h_layout : 1;
    uint16_t w_layout : 1;
    uint16_t is_deleting : 1;
    uint16_t w_ignore_size : 1;
    uint16_t h_ignore_size : 1;
};

extern const lv_obj_class_t lv_obj_class;

// A plain object under parent (NULL: a new screen of the default display).
lv_obj_t* lv_obj_create(lv_obj_t* parent);

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v);
void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v);
void lv_obj_set_user_data(lv_obj_t* obj, void* user_data);
// True when every bit of f is set.
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f);
bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);
lv_group_t* lv_obj_get_group(const lv_obj_t* obj);
void* lv_obj_get_user_data(lv_obj_t* obj);
// Check spec_attr afterwards, as it is still NULL if memory ran out.
void lv_obj_allocate_spec_attr(lv_obj_t* obj);
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p);
const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj);
bool lv_obj_is_valid(const lv_obj_t* obj);

#ifdef __cplusplus
}
#endif

#include "lv_obj_class.h"
#include "lv_obj_draw.h"
#include "lv_obj_event.h"
#include "lv_obj_pos.h"
#include "lv_obj_scroll.h"
#include "lv_obj_style.h"
#include "lv_obj_tree.h"
#include "lv_group.h"

#endif
