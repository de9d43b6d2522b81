/*
 * Styles an object by running the theme callbacks of the display it belongs to. lv_theme_apply
 * strips the object's styles, then walks its class chain from base to derived where the classes
 * allow it, and for each class runs the theme's parents before the theme itself, so later
 * callbacks can build on earlier ones. The font and colour getters use the same display lookup and
 * fall back to defaults without a theme.
 */
#include "lv_theme.h"

#include "../core/lv_obj.h"
#include "../display/lv_display.h"
#include "../font/lv_font.h"
#include "../stdlib/lv_mem.h"

extern "C" void lv_theme_set_applying_internal(bool on);

namespace {

void apply_theme(lv_theme_t* th, lv_obj_t* obj) {
    if (th->parent != nullptr) {
        apply_theme(th->parent, obj);
    }
    if (th->apply_cb != nullptr) {
        th->apply_cb(th, obj);
    }
}

// Theme-inheritable classes first get their base class's look.
void apply_recursive(lv_theme_t* th, lv_obj_t* obj, const lv_obj_class_t* cls) {
    if (cls->theme_inheritable && cls->base_class != nullptr) {
        apply_recursive(th, obj, cls->base_class);
    }
    // Callbacks that look at obj->class_p must see the class being styled, so it is swapped for
    // the call and restored afterwards.
    const lv_obj_class_t* real = obj->class_p;
    obj->class_p = cls;
    apply_theme(th, obj);
    obj->class_p = real;
}

} // namespace

extern "C" {

lv_theme_t* lv_theme_create(void) {
    return (lv_theme_t*)lv_malloc_zeroed(sizeof(lv_theme_t));
}

void lv_theme_delete(lv_theme_t* theme) {
    lv_free(theme);
}

void lv_theme_copy(lv_theme_t* dst, const lv_theme_t* src) {
    *dst = *src;
}

lv_theme_t* lv_theme_get_from_obj(lv_obj_t* obj) {
    // A null object selects the default display's theme.
    lv_display_t* disp = obj != nullptr ? lv_obj_get_display(obj) : lv_display_get_default();
    return lv_display_get_theme(disp);
}

void lv_theme_apply(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    // Styles are removed even when no theme is found, leaving the object bare.
    lv_obj_remove_style_all(obj);
    if (th == nullptr) {
        return;
    }
    lv_theme_set_applying_internal(true);
    apply_recursive(th, obj, obj->class_p);
    lv_theme_set_applying_internal(false);
}

void lv_theme_set_parent(lv_theme_t* new_theme, lv_theme_t* parent) {
    // Kept by pointer, so the parent must outlive its use here; a cycle would make apply_theme
    // recurse without end.
    new_theme->parent = parent;
}

void lv_theme_set_apply_cb(lv_theme_t* theme, lv_theme_apply_cb_t apply_cb) {
    theme->apply_cb = apply_cb;
}

const lv_font_t* lv_theme_get_font_small(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th != nullptr ? th->font_small : lv_font_get_default();
}

const lv_font_t* lv_theme_get_font_normal(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th != nullptr ? th->font_normal : lv_font_get_default();
}

const lv_font_t* lv_theme_get_font_large(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th != nullptr ? th->font_large : lv_font_get_default();
}

lv_color_t lv_theme_get_color_primary(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th != nullptr ? th->color_primary : lv_color_hex(0x2196F3);
}

lv_color_t lv_theme_get_color_secondary(lv_obj_t* obj) {
    lv_theme_t* th = lv_theme_get_from_obj(obj);
    return th != nullptr ? th->color_secondary : lv_color_hex(0xF44336);
}

} // extern "C"
