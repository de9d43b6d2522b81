// Style sets of both themes and the font paths they load.
#pragma once

#include <lvgl.h>

#define THEME_FONT_REGULAR_5 "/ext/apps_assets/shared/fonts/tarn_regular_5.font"
#define THEME_FONT_REGULAR_7 "/ext/apps_assets/shared/fonts/tarn_regular_7.font"
#define THEME_FONT_REGULAR_9 "/ext/apps_assets/shared/fonts/tarn_regular_9.font"
#define THEME_FONT_REGULAR_14 "/ext/apps_assets/shared/fonts/tarn_regular_14.font"
#define THEME_FONT_BOLD_10 "/ext/apps_assets/shared/fonts/tarn_bold_10.font"

typedef struct {
    lv_style_t screen, normal, focused, disabled, transparent, transparent_all, scrollbar;
    lv_style_t menu_item, menu_icon, menu_icon_animated, menu_sublabel, menu_arrow;
    lv_style_t submenu, submenu_item, submenu_cursor;
    lv_style_t dialog, dialog_text, var_item, var_item_editor, margin_right, title_card;
    lv_style_t progress_bar, progress_bar_fill;
} my_theme_front_styles_t;

typedef struct {
    lv_style_t screen, normal, focused, disabled, inverted, transparent, scrollbar;
    lv_style_t menu, menu_item, menu_icon, menu_arrow, submenu_item, submenu_cursor;
    lv_style_t var_item, var_item_editor;
    lv_style_t dialog, dialog_text_main, dialog_text_sub, dialog_option, dialog_cursor;
    lv_style_t title_card_label, title_card_container, qr_code_card;
    lv_style_t progress_bar, progress_bar_fill;
} my_theme_back_styles_t;

// The styles both themes give the same classes.
typedef struct {
    lv_style_t* screen;
    lv_style_t* scrollbar;
    lv_style_t* normal;
    lv_style_t* focused;
    lv_style_t* progress_bar;
    lv_style_t* progress_bar_fill;
} ThemeBasicStyles;

// Adds the scroll-bar style to widgets, the screen style to screens, and the styles of the
// classes both themes treat alike (plain objects, bars, labels, progress bars); true when the
// object needs nothing more.
bool theme_apply_basic(lv_obj_t* obj, const ThemeBasicStyles* styles);
