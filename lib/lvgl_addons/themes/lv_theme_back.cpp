/*
 * Builds a theme in one zeroed heap block that holds the LVGL theme and its whole style set. The
 * allocator loads the fonts, fills the styles and then installs the apply callback, through which
 * LVGL passes objects as they are created. The callback first offers the object to
 * theme_apply_basic, and what that does not claim is matched by class pointer against the QR code,
 * menu and dialog classes. Objects refer to the styles by pointer rather than copying them, so the
 * block must outlive the objects, and a change to one style reaches every object that uses it.
 */
#include <stdlib.h>

#include <font_registry.h>
#include <modules/dialog.h>
#include <modules/menu.h>
#include <modules/submenu.h>
#include <modules/var_item_list.h>
#include <modules/qr_code.h>
#include <modules/widget.h>

#include <core/record.h>

#include "lv_themes.h"
#include "lv_themes_i.h"

namespace {

// base must stay the first member: LVGL hands apply a pointer to it, and apply casts that back to
// BackTheme.
struct BackTheme {
    lv_theme_t base;
    my_theme_back_styles_t styles;
};

// Common box of the item rows. The paddings of 3 at the sides, 2 above and 1 below are undone
// number for number by var_item_editor, and the column gap of 3 by submenu_cursor, so change them
// together.
void init_item(lv_style_t* style, bool column_gap) {
    lv_style_init(style);
    lv_style_set_pad_hor(style, 3);
    lv_style_set_pad_top(style, 2);
    lv_style_set_pad_bottom(style, 1);
    lv_style_set_radius(style, 4);
    if (column_gap) {
        lv_style_set_pad_column(style, 3);
    }
}

// Expects theme->base.font_normal to be loaded already. The other two fonts come as arguments
// because lv_theme_t has slots for just three, which hold other sizes. Each style is initialised
// before its first setter, since lv_style_init wipes what was there.
void init_styles(BackTheme* theme, const lv_font_t* font_7, const lv_font_t* font_14) {
    my_theme_back_styles_t* s = &theme->styles;
    const lv_font_t* normal_font = theme->base.font_normal;

    lv_style_init(&s->screen);
    lv_style_set_bg_color(&s->screen, lv_color_black());
    lv_style_set_bg_opa(&s->screen, LV_OPA_COVER);

    lv_style_init(&s->normal);
    // Grey is the resting text colour. Text properties are inherited in LVGL, so children without
    // their own text style follow the nearest styled parent.
    lv_style_set_text_color(&s->normal, lv_color_hex(0xAAAAAA));
    lv_style_set_text_opa(&s->normal, LV_OPA_COVER);
    lv_style_set_text_font(&s->normal, normal_font);

    lv_style_init(&s->focused);
    lv_style_set_text_color(&s->focused, lv_color_white());
    lv_style_set_text_opa(&s->focused, LV_OPA_COVER);

    lv_style_init(&s->disabled);
    lv_style_set_text_color(&s->disabled, lv_color_hex(0x444444));
    lv_style_set_text_opa(&s->disabled, LV_OPA_COVER);

    lv_style_init(&s->inverted);
    lv_style_set_bg_color(&s->inverted, lv_color_white());
    lv_style_set_bg_opa(&s->inverted, LV_OPA_COVER);
    lv_style_set_text_color(&s->inverted, lv_color_black());
    lv_style_set_text_opa(&s->inverted, LV_OPA_COVER);
    // Sets the recolour but not its strength: on a menu icon the full recolour opacity comes from
    // menu_icon, which stays in effect underneath while the icon is focused.
    lv_style_set_image_recolor(&s->inverted, lv_color_black());

    lv_style_init(&s->transparent);
    lv_style_set_bg_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_text_opa(&s->transparent, LV_OPA_TRANSP);

    lv_style_init(&s->scrollbar);
    lv_style_set_width(&s->scrollbar, 1);
    lv_style_set_pad_right(&s->scrollbar, 1);
    lv_style_set_length(&s->scrollbar, 5);
    lv_style_set_bg_color(&s->scrollbar, lv_color_white());
    lv_style_set_bg_opa(&s->scrollbar, LV_OPA_COVER);
    lv_style_set_outline_color(&s->scrollbar, lv_color_hex(0x444444));
    lv_style_set_outline_opa(&s->scrollbar, LV_OPA_COVER);

    lv_style_init(&s->menu);
    lv_style_set_pad_left(&s->menu, 2);
    lv_style_set_pad_top(&s->menu, 2);
    lv_style_set_pad_row(&s->menu, 2);
    // The right side is wider to keep items clear of the scroll bar, which takes 1 pixel of width
    // and 1 of edge gap and so leaves 4 free.
    lv_style_set_pad_right(&s->menu, 6);

    // No column gap here: the space between icon and text comes from the icon's own right margin
    // of 6.
    init_item(&s->menu_item, false);
    lv_style_set_flex_cross_place(&s->menu_item, LV_FLEX_ALIGN_CENTER);

    lv_style_init(&s->menu_icon);
    lv_style_set_margin_right(&s->menu_icon, 6);
    lv_style_set_image_recolor(&s->menu_icon, lv_color_hex(0xAAAAAA));
    lv_style_set_image_recolor_opa(&s->menu_icon, LV_OPA_COVER);

    lv_style_init(&s->menu_arrow);
    lv_style_set_pad_left(&s->menu_arrow, 1);
    lv_style_set_text_font(&s->menu_arrow, normal_font);

    init_item(&s->submenu_item, true);

    lv_style_init(&s->submenu_cursor);
    lv_style_set_width(&s->submenu_cursor, 0);
    // The cursor takes no room in the row: width 0, plus the item's column gap of 3, minus this
    // margin of 3 gives 0, so the text starts where it would without a cursor.
    lv_style_set_margin_right(&s->submenu_cursor, -3);

    init_item(&s->var_item, true);

    lv_style_init(&s->var_item_editor);
    lv_style_set_pad_column(&s->var_item_editor, 2);
    // These margins are the item's paddings negated (3, 2 and 1), so the editor reaches the item's
    // edges. While a value is edited, theme_back_apply_menus adds menu_item, whose paddings put
    // the content back in place inside the inverted box.
    lv_style_set_margin_hor(&s->var_item_editor, -3);
    lv_style_set_margin_top(&s->var_item_editor, -2);
    lv_style_set_margin_bottom(&s->var_item_editor, -1);

    lv_style_init(&s->dialog);
    lv_style_set_layout(&s->dialog, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&s->dialog, LV_FLEX_FLOW_COLUMN);
    lv_style_set_flex_main_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_flex_cross_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_flex_track_place(&s->dialog, LV_FLEX_ALIGN_START);
    lv_style_set_pad_left(&s->dialog, 2);
    lv_style_set_pad_top(&s->dialog, 2);
    lv_style_set_pad_row(&s->dialog, 2);
    lv_style_set_pad_right(&s->dialog, 2);

    lv_style_init(&s->dialog_text_main);
    // In the column layout of the dialog, growing means taking the spare height, which pushes the
    // children after the main text towards the bottom.
    lv_style_set_flex_grow(&s->dialog_text_main, 1);
    lv_style_set_text_font(&s->dialog_text_main, font_7);
    lv_style_set_margin_bottom(&s->dialog_text_main, 2);

    lv_style_init(&s->dialog_text_sub);
    // Keeps its content height, leaving the spare height to the main text.
    lv_style_set_flex_grow(&s->dialog_text_sub, 0);
    lv_style_set_text_font(&s->dialog_text_sub, font_7);
    lv_style_set_max_width(&s->dialog_text_sub, LV_PCT(60));

    lv_style_init(&s->dialog_option);
    lv_style_set_width(&s->dialog_option, LV_PCT(100));

    lv_style_init(&s->dialog_cursor);
    lv_style_set_width(&s->dialog_cursor, LV_SIZE_CONTENT);
    lv_style_set_margin_right(&s->dialog_cursor, 0);
    lv_style_set_pad_left(&s->dialog_cursor, 3);

    lv_style_init(&s->title_card_label);
    lv_style_set_text_color(&s->title_card_label, lv_color_white());
    lv_style_set_text_font(&s->title_card_label, font_14);

    lv_style_init(&s->title_card_container);
    lv_style_set_layout(&s->title_card_container, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&s->title_card_container, LV_FLEX_FLOW_ROW);
    lv_style_set_flex_cross_place(&s->title_card_container, LV_FLEX_ALIGN_CENTER);
    lv_style_set_pad_column(&s->title_card_container, 6);

    lv_style_init(&s->qr_code_card);
    lv_style_set_radius(&s->qr_code_card, 4);
    lv_style_set_pad_all(&s->qr_code_card, 4);
    lv_style_set_bg_color(&s->qr_code_card, lv_color_white());
    lv_style_set_bg_opa(&s->qr_code_card, LV_OPA_COVER);

    lv_style_init(&s->progress_bar);
    // 51 of 255 is 20 percent, so the track stays faint behind the opaque fill.
    lv_style_set_bg_opa(&s->progress_bar, 51);
    lv_style_set_radius(&s->progress_bar, 3);

    lv_style_init(&s->progress_bar_fill);
    lv_style_set_bg_color(&s->progress_bar_fill, lv_color_white());
    lv_style_set_bg_opa(&s->progress_bar_fill, LV_OPA_COVER);
    // Same radius as the track, so the rounded ends of the two match.
    lv_style_set_radius(&s->progress_bar_fill, 3);
}

// The selector limits the style to the given state. While the object is in that state, it wins
// over the default-state styles regardless of the order in which they were added.
void add_inverted(my_theme_back_styles_t* s, lv_obj_t* obj, lv_state_t state) {
    lv_obj_add_style(obj, &s->inverted, LV_PART_MAIN | state);
}

// The focused item is drawn white with black text; an edited value is inverted instead.
void theme_back_apply_menus(my_theme_back_styles_t* s, lv_obj_t* obj, const lv_obj_class_t* cls) {
    // Classes are compared by exact pointer, so a class derived from one of these does not match
    // and needs its own branch.
    if (cls == &menu_class || cls == &submenu_class || cls == &var_item_list_class) {
        lv_obj_add_style(obj, &s->menu, LV_PART_MAIN);
    } else if (cls == &menu_item_class) {
        lv_obj_add_style(obj, &s->menu_item, LV_PART_MAIN);
        add_inverted(s, obj, LV_STATE_FOCUSED);
    } else if (cls == &menu_icon_class) {
        lv_obj_add_style(obj, &s->menu_icon, LV_PART_MAIN);
        // A style follows the state of the object that carries it, so the icon turns black on
        // white when the icon itself is in the focused state, not merely its item.
        add_inverted(s, obj, LV_STATE_FOCUSED);
    } else if (cls == &menu_arrow_class) {
        lv_obj_add_style(obj, &s->menu_arrow, LV_PART_MAIN);
    } else if (cls == &submenu_item_class) {
        lv_obj_add_style(obj, &s->submenu_item, LV_PART_MAIN);
        add_inverted(s, obj, LV_STATE_FOCUSED);
    } else if (cls == &submenu_cursor_class || cls == &var_item_cursor_class) {
        // Both cursors can share one style because submenu_item and var_item have the same column
        // gap for it to cancel.
        lv_obj_add_style(obj, &s->submenu_cursor, LV_PART_MAIN);
    } else if (cls == &var_item_class) {
        lv_obj_add_style(obj, &s->var_item, LV_PART_MAIN);
        add_inverted(s, obj, LV_STATE_FOCUSED);
    } else if (cls == &var_item_editor_class) {
        lv_obj_add_style(obj, &s->var_item_editor, LV_PART_MAIN);
        // Adds the item paddings during editing, to make up for the negative margins of
        // var_item_editor.
        lv_obj_add_style(obj, &s->menu_item, LV_PART_MAIN | LV_STATE_EDITED);
        add_inverted(s, obj, LV_STATE_EDITED);
    } else if (cls == &var_item_arrow_class) {
        lv_obj_add_style(obj, &s->disabled, LV_PART_MAIN | LV_STATE_DISABLED);
    } else if (cls == &dialog_class) {
        lv_obj_add_style(obj, &s->dialog, LV_PART_MAIN);
    } else if (cls == &dialog_text_class) {
        lv_obj_add_style(obj, &s->dialog_text_main, LV_PART_MAIN);
    } else if (cls == &dialog_text_sub_class) {
        lv_obj_add_style(obj, &s->dialog_text_sub, LV_PART_MAIN);
    } else if (cls == &dialog_option_class) {
        lv_obj_add_style(obj, &s->dialog_option, LV_PART_MAIN);
        add_inverted(s, obj, LV_STATE_FOCUSED);
    } else if (cls == &dialog_cursor_class) {
        lv_obj_add_style(obj, &s->dialog_cursor, LV_PART_MAIN);
    }
}

// Called by LVGL with the theme's base. The basic struct lives on the stack, but the pointers in
// it lead into the theme block, so the styles stay valid after it is gone.
void apply(lv_theme_t* th, lv_obj_t* obj) {
    my_theme_back_styles_t* s = &((BackTheme*)th)->styles;
    const ThemeBasicStyles basic = {&s->screen,  &s->scrollbar,    &s->normal,
                                    &s->focused, &s->progress_bar, &s->progress_bar_fill};
    if (theme_apply_basic(obj, &basic)) {
        return;
    }
    const lv_obj_class_t* cls = lv_obj_get_class(obj);
    if (cls == &qr_code_class) {
        lv_obj_add_style(obj, &s->qr_code_card, LV_PART_MAIN);
    } else {
        // An object whose class matches no branch there is left without a style of its own from
        // this theme.
        theme_back_apply_menus(s, obj, cls);
    }
}

} // namespace

// Order matters: the fonts come before init_styles, which copies their pointers into the styles,
// and apply_cb is set last, once the styles it hands out are ready.
extern "C" lv_theme_t* lv_theme_back_alloc(lv_display_t* display) {
    BackTheme* theme = (BackTheme*)calloc(1, sizeof(BackTheme));
    FontRegistry* fonts = (FontRegistry*)vela_record_open(RECORD_FONT_REGISTRY);
    theme->base.disp = display;
    theme->base.font_small = font_registry_load_font(fonts, THEME_FONT_REGULAR_5);
    theme->base.font_normal = font_registry_load_font(fonts, THEME_FONT_REGULAR_9);
    theme->base.font_large = font_registry_load_font(fonts, THEME_FONT_BOLD_10);
    const lv_font_t* font_7 = font_registry_load_font(fonts, THEME_FONT_REGULAR_7);
    const lv_font_t* font_14 = font_registry_load_font(fonts, THEME_FONT_REGULAR_14);
    init_styles(theme, font_7, font_14);
    theme->base.apply_cb = apply;
    return &theme->base;
}
