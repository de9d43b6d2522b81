/*
 * Keeps a style as a growing array of property and value pairs that is searched from the front.
 * Setting a property overwrites its entry or appends one, and removing it closes the gap, so a
 * property appears at most once. A style must be initialised before any other call, because set
 * and reset work on its array pointer. Custom properties get ids after the built-in ones, with
 * their flags in an array shared by all styles.
 */
#include "lv_style.h"

#include "../stdlib/lv_mem.h"

namespace {

uint32_t custom_prop_count;
uint8_t* custom_prop_flags;

} // namespace

extern "C" {

// Only clears the fields. On a style that already holds properties this would lose the array, so
// lv_style_reset is the call for reuse.
void lv_style_init(lv_style_t* style) {
    lv_memzero(style, sizeof(*style));
}

void lv_style_reset(lv_style_t* style) {
    lv_free(style->values_and_props);
    lv_memzero(style, sizeof(*style));
}

void lv_style_copy(lv_style_t* dst, const lv_style_t* src) {
    // Resetting dst would otherwise empty the source before it is copied.
    if (dst == src) {
        return;
    }
    // Frees what dst held, so dst must be an initialised style too.
    lv_style_reset(dst);
    for (uint32_t i = 0; i < src->prop_cnt; i++) {
        lv_style_set_prop(dst, src->values_and_props[i].prop, src->values_and_props[i].value);
    }
}

bool lv_style_is_empty(const lv_style_t* style) {
    return style->prop_cnt == 0;
}

lv_style_prop_t lv_style_register_prop(uint8_t flag) {
    // Keeps each new id below LV_STYLE_PROP_ANY, which has a meaning of its own.
    if (LV_STYLE_LAST_BUILT_IN_PROP + custom_prop_count + 1 >= LV_STYLE_PROP_ANY) {
        return LV_STYLE_PROP_INV;
    }
    uint8_t* grown = (uint8_t*)lv_realloc(custom_prop_flags, custom_prop_count + 1);
    if (grown == nullptr) {
        return LV_STYLE_PROP_INV;
    }
    // The count rises only after the array has grown, so a failed allocation leaves the earlier
    // registrations intact.
    custom_prop_flags = grown;
    custom_prop_flags[custom_prop_count] = flag;
    custom_prop_count++;
    // Ids start at LV_STYLE_LAST_BUILT_IN_PROP + 1: the first property has its flags at index 0,
    // and the count is already 1 here.
    return (lv_style_prop_t)(LV_STYLE_LAST_BUILT_IN_PROP + custom_prop_count);
}

lv_style_prop_t lv_style_get_num_custom_props(void) {
    return (lv_style_prop_t)custom_prop_count;
}

bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop) {
    for (uint32_t i = 0; i < style->prop_cnt; i++) {
        if (style->values_and_props[i].prop == prop) {
            // Moves the later entries down by one, which keeps their order.
            for (uint32_t j = i + 1; j < style->prop_cnt; j++) {
                style->values_and_props[j - 1] = style->values_and_props[j];
            }
            style->prop_cnt--;
            // An empty style owns no memory. Otherwise the array keeps its size until the next new
            // property reallocates it.
            if (style->prop_cnt == 0) {
                lv_free(style->values_and_props);
                style->values_and_props = nullptr;
            }
            return true;
        }
    }
    return false;
}

void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value) {
    // These two ids are markers and cannot carry a value.
    if (prop == LV_STYLE_PROP_INV || prop == LV_STYLE_PROP_ANY) {
        return;
    }
    for (uint32_t i = 0; i < style->prop_cnt; i++) {
        if (style->values_and_props[i].prop == prop) {
            style->values_and_props[i].value = value;
            return;
        }
    }
    // Reached only for a new property: a full style ignores it silently, while existing entries
    // can still be changed by the loop above.
    if (style->prop_cnt == 255) {
        return;
    }
    // Grows by exactly one entry and may move the array, so pointers into it do not survive adding
    // a property.
    lv_style_const_prop_t* grown = (lv_style_const_prop_t*)lv_realloc(
        style->values_and_props, sizeof(lv_style_const_prop_t) * (style->prop_cnt + 1));
    if (grown == nullptr) {
        return;
    }
    style->values_and_props = grown;
    grown[style->prop_cnt].prop = prop;
    grown[style->prop_cnt].value = value;
    style->prop_cnt++;
    // One bit for each eight ids below 32, so id 17 sets bit 2. Removing a property leaves its bit
    // set, so a bit says only that the group was added to since the last init or reset.
    if (prop < 32) {
        style->has_group |= 1U << (prop / 8);
    }
}

lv_style_res_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop,
                                 lv_style_value_t* value) {
    for (uint32_t i = 0; i < style->prop_cnt; i++) {
        if (style->values_and_props[i].prop == prop) {
            *value = style->values_and_props[i].value;
            return LV_STYLE_RES_FOUND;
        }
    }
    // *value is left untouched in this case, so callers have to check the result before using it.
    return LV_STYLE_RES_NOT_FOUND;
}

lv_style_res_t lv_style_get_prop_inlined(const lv_style_t* style, lv_style_prop_t prop,
                                         lv_style_value_t* value) {
    return lv_style_get_prop(style, prop, value);
}

uint8_t lv_style_prop_get_flag(lv_style_prop_t prop) {
    if (prop == LV_STYLE_PROP_ANY) {
        return LV_STYLE_PROP_FLAG_ALL;
    }
    if (prop > LV_STYLE_LAST_BUILT_IN_PROP &&
        prop <= LV_STYLE_LAST_BUILT_IN_PROP + custom_prop_count) {
        // Reverses the numbering of lv_style_register_prop: the first custom id maps to index 0.
        return custom_prop_flags[prop - LV_STYLE_LAST_BUILT_IN_PROP - 1];
    }
    return lv_style_prop_builtin_flags(prop);
}

bool lv_style_prop_has_flag(lv_style_prop_t prop, uint8_t flag) {
    // With several bits in flag, one match is enough.
    return (lv_style_prop_get_flag(prop) & flag) != 0;
}

void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height) {
    lv_style_set_width(style, width);
    lv_style_set_height(style, height);
}

// Sets the four sides only; the row and column gaps have their own shorthand in
// lv_style_set_pad_gap.
void lv_style_set_pad_all(lv_style_t* style, int32_t value) {
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}

void lv_style_set_pad_hor(lv_style_t* style, int32_t value) {
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
}

void lv_style_set_pad_ver(lv_style_t* style, int32_t value) {
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}

void lv_style_set_pad_gap(lv_style_t* style, int32_t value) {
    lv_style_set_pad_row(style, value);
    lv_style_set_pad_column(style, value);
}

void lv_style_set_margin_hor(lv_style_t* style, int32_t value) {
    lv_style_set_margin_left(style, value);
    lv_style_set_margin_right(style, value);
}

void lv_style_set_margin_ver(lv_style_t* style, int32_t value) {
    lv_style_set_margin_top(style, value);
    lv_style_set_margin_bottom(style, value);
}

void lv_style_set_margin_all(lv_style_t* style, int32_t value) {
    lv_style_set_margin_hor(style, value);
    lv_style_set_margin_ver(style, value);
}

// Uses one value for both axes, which keeps the proportions.
void lv_style_set_transform_scale(lv_style_t* style, int32_t value) {
    lv_style_set_transform_scale_x(style, value);
    lv_style_set_transform_scale_y(style, value);
}

} // extern "C"
