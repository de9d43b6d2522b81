#include "lv_themes_i.h"

#include <modules/widget.h>

bool theme_apply_common(lv_obj_t* obj, lv_style_t* screen, lv_style_t* scrollbar) {
    if (lv_obj_has_class(obj, &widget_class)) {
        lv_obj_add_style(obj, scrollbar, LV_PART_SCROLLBAR);
    }
    if (lv_obj_get_parent(obj) == nullptr) {
        lv_obj_add_style(obj, screen, LV_PART_MAIN);
        return true;
    }
    return false;
}
