/*
 * Draws an indicator whose length follows a value within a range. Two values are kept: cur_value
 * is the target that callers set and read, shown_value is what indicator_area turns into pixels.
 * lv_bar_set_value moves shown_value to the target at once or through an animation whose steps
 * arrive in shown_value_cb; the object is invalidated as shown_value changes, and the next
 * LV_EVENT_DRAW_MAIN draws the result.
 */
#include "lv_bar.h"

#define MY_CLASS (&lv_bar_class)

namespace {

// The cast works because lv_obj_t is the first member of lv_bar_t.
lv_bar_t* B(lv_obj_t* obj) {
    return (lv_bar_t*)obj;
}

void bar_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    lv_bar_t* b = B(obj);
    b->min_value = 0;
    b->max_value = 100;
    b->cur_value = 0;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

// The indicator area: the background shrunk by its padding, filled along the longer side.
void indicator_area(lv_obj_t* obj, lv_area_t* a) {
    lv_bar_t* b = B(obj);
    *a = obj->coords;
    a->x1 += lv_obj_get_style_pad_left(obj, LV_PART_MAIN);
    a->x2 -= lv_obj_get_style_pad_right(obj, LV_PART_MAIN);
    a->y1 += lv_obj_get_style_pad_top(obj, LV_PART_MAIN);
    a->y2 -= lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN);
    int32_t range = b->max_value - b->min_value;
    int32_t w = lv_area_get_width(a);
    int32_t h = lv_area_get_height(a);
    int32_t v = b->shown_value - b->min_value;
    // An empty or reversed range yields length 0 and avoids a division by zero.
    if (range <= 0) {
        v = 0;
        range = 1;
    }
    if (w >= h) {
        // The product is taken in 64 bits so that wide ranges do not overflow it. Coordinates are
        // inclusive: width 200 with v 25 of 100 gives len 50 and x2 = x1 + 49, while v 0 gives x2
        // = x1 - 1, a zero width that bar_event skips.
        int32_t len = (int32_t)((int64_t)w * v / range);
        a->x2 = a->x1 + len - 1;
    } else {
        int32_t len = (int32_t)((int64_t)h * v / range);
        // A bar taller than it is wide fills upwards from the bottom edge.
        a->y1 = a->y2 - len + 1;
    }
}

void shown_value_cb(void* obj, int32_t v) {
    B((lv_obj_t*)obj)->shown_value = v;
    lv_obj_invalidate((lv_obj_t*)obj);
}

void bar_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    (void)class_p;
    // The base class handles the event first; unless it reports LV_RESULT_OK, the object is not
    // touched again here.
    if (lv_obj_event_base(MY_CLASS, e) != LV_RESULT_OK) {
        return;
    }
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    if (lv_event_get_code(e) == LV_EVENT_DRAW_MAIN) {
        lv_area_t a;
        indicator_area(obj, &a);
        if (lv_area_get_width(&a) <= 0 || lv_area_get_height(&a) <= 0) {
            return;
        }
        lv_draw_rect_dsc_t d;
        lv_draw_rect_dsc_init(&d);
        lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &d);
        lv_draw_rect(lv_event_get_layer(e), &d, &a);
    } else if (lv_event_get_code(e) == LV_EVENT_REFR_EXT_DRAW_SIZE) {
        lv_event_set_ext_draw_size(e, lv_obj_calculate_ext_draw_size(obj, LV_PART_INDICATOR));
    }
}

} // namespace

extern "C" {

const lv_obj_class_t lv_bar_class = {
    &lv_obj_class,
    bar_constructor,
    nullptr,
    bar_event,
    nullptr,
    "lv_bar",
    260,
    13,
    0,
    0,
    sizeof(lv_bar_t),
    0,
};

lv_obj_t* lv_bar_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    if (obj != nullptr) {
        lv_obj_class_init_obj(obj);
    }
    return obj;
}

void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim) {
    lv_bar_t* b = B(obj);
    value = LV_CLAMP(b->min_value, value, b->max_value);
    if (b->cur_value == value) {
        return;
    }
    b->cur_value = value;
    uint32_t dur = lv_obj_get_style_anim_duration(obj, LV_PART_MAIN);
    if (anim == LV_ANIM_OFF || dur == 0) {
        // A running animation would overwrite shown_value on its next step, so it is removed
        // first.
        lv_anim_delete(obj, shown_value_cb);
        b->shown_value = value;
        lv_obj_invalidate(obj);
        return;
    }
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_exec_cb(&a, shown_value_cb);
    // Starting from shown_value rather than the old target lets a change made mid-animation
    // continue from where the indicator stands.
    lv_anim_set_values(&a, b->shown_value, value);
    lv_anim_set_duration(&a, dur);
    lv_anim_start(&a);
}

void lv_bar_set_start_value(lv_obj_t* obj, int32_t start_value, lv_anim_enable_t anim) {
    (void)anim;
    B(obj)->start_value = start_value;
    lv_obj_invalidate(obj);
}

void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max) {
    lv_bar_t* b = B(obj);
    b->min_value = min;
    b->max_value = max;
    b->cur_value = LV_CLAMP(min, b->cur_value, max);
    // A running animation still aims at a value from the old range, so it is dropped and the
    // indicator jumps to the clamped value: 80 becomes 50 when the maximum falls from 100 to 50.
    lv_anim_delete(obj, shown_value_cb);
    b->shown_value = b->cur_value;
    lv_obj_invalidate(obj);
}

void lv_bar_set_mode(lv_obj_t* obj, lv_bar_mode_t mode) {
    B(obj)->mode = mode;
    lv_obj_invalidate(obj);
}

int32_t lv_bar_get_value(const lv_obj_t* obj) {
    return B((lv_obj_t*)obj)->cur_value;
}

int32_t lv_bar_get_start_value(const lv_obj_t* obj) {
    return B((lv_obj_t*)obj)->start_value;
}

int32_t lv_bar_get_min_value(const lv_obj_t* obj) {
    return B((lv_obj_t*)obj)->min_value;
}

int32_t lv_bar_get_max_value(const lv_obj_t* obj) {
    return B((lv_obj_t*)obj)->max_value;
}

lv_bar_mode_t lv_bar_get_mode(lv_obj_t* obj) {
    return B(obj)->mode;
}

} // extern "C"
