/*
 * Gives an object the styles that both themes share and tells the calling theme whether to go on
 * to its own classes.
 */
#include "lv_themes_i.h"

#include <modules/label.h>
#include <modules/progress_bar.h>
#include <modules/widget.h>

bool theme_apply_basic(lv_obj_t* obj, const ThemeBasicStyles* s) {
    // lv_obj_has_class also accepts derived classes, so a widget gets its scroll bar here even
    // when the exact matches below fail.
    if (lv_obj_has_class(obj, &widget_class)) {
        lv_obj_add_style(obj, s->scrollbar, LV_PART_SCROLLBAR);
    }
    // Screens return early, or a plain one would also take the normal style.
    if (lv_obj_get_parent(obj) == nullptr) {
        lv_obj_add_style(obj, s->screen, LV_PART_MAIN);
        return true;
    }
    const lv_obj_class_t* cls = lv_obj_get_class(obj);
    if (cls == &lv_obj_class || cls == &widget_class) {
        lv_obj_add_style(obj, s->normal, LV_PART_MAIN);
    } else if (cls == &lv_bar_class) {
        lv_obj_add_style(obj, s->normal, LV_PART_MAIN);
        lv_obj_add_style(obj, s->focused, LV_PART_INDICATOR);
    } else if (cls == &label_class) {
        lv_obj_add_style(obj, s->focused, LV_PART_MAIN);
    } else if (cls == &progress_bar_class) {
        lv_obj_add_style(obj, s->progress_bar, LV_PART_MAIN);
    } else if (cls == &progress_bar_fill_class) {
        lv_obj_add_style(obj, s->progress_bar_fill, LV_PART_MAIN);
    } else {
        return false;
    }
    return true;
}
