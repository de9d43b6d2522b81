/*
 * Builds a compact theme in which focus shows as white text instead of an inverted box. The
 * allocator loads the fonts, fills the style set from them and installs the apply callback. For
 * each object the callback tries theme_apply_basic first, then the animated title card, then the
 * menu and dialog classes, and stops at the first match. Most items carry a resting style and a
 * second one bound to the focused state, so a change of state alone changes the look. The styles
 * are held by pointer, which ties their lifetime to the theme block.
 */
#include <stdlib.h>

#include <font_registry.h>
#include <modules/anim_title_card.h>
#include <modules/dialog.h>
#include <modules/menu.h>
#include <modules/submenu.h>
#include <modules/var_item_list.h>
#include <modules/widget.h>

#include <core/record.h>

#include "lv_themes.h"
#include "lv_themes_i.h"

namespace {

// base has to come first, because apply turns the lv_theme_t pointer it receives back into a
// FrontTheme pointer.
struct FrontTheme {
    lv_theme_t base;
    my_theme_front_styles_t styles;
};

// Reads font_normal and font_large from theme->base, so both must be loaded before the call.
void init_styles(FrontTheme* theme) {
    my_theme_front_styles_t* s = &theme->styles;
    const lv_font_t* normal_font = theme->base.font_normal;

    lv_style_init(&s->screen);
    lv_style_set_bg_color(&s->screen, lv_color_black());
    lv_style_set_bg_opa(&s->screen, LV_OPA_COVER);

    lv_style_init(&s->normal);
    // Dark grey for resting text, which leaves a clear step up to the white of focused.
    lv_style_set_text_color(&s->normal, lv_color_hex(0x666666));
    lv_style_set_text_opa(&s->normal, LV_OPA_COVER);
    lv_style_set_text_font(&s->normal, normal_font);

    lv_style_init(&s->focused);
    lv_style_set_text_color(&s->focused, lv_color_white());
    lv_style_set_text_opa(&s->focused, LV_OPA_COVER);

    lv_style_init(&s->disabled);
    // 127 of 255 is about half. Lowering opacity instead of setting a colour dims text and images
    // alike, whatever colour they have.
    lv_style_set_text_opa(&s->disabled, 127);
    lv_style_set_image_opa(&s->disabled, 127);

    // Hides the object without taking it out of the layout, so nothing shifts when focus makes its
    // text visible again.
    lv_style_init(&s->transparent);
    lv_style_set_bg_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_text_opa(&s->transparent, LV_OPA_TRANSP);
    lv_style_set_image_opa(&s->transparent, LV_OPA_TRANSP);

    lv_style_init(&s->transparent_all);
    lv_style_set_opa(&s->transparent_all, LV_OPA_TRANSP);

    lv_style_init(&s->scrollbar);
    lv_style_set_width(&s->scrollbar, 1);
    lv_style_set_length(&s->scrollbar, 3);
    lv_style_set_bg_color(&s->scrollbar, lv_color_white());
    lv_style_set_bg_opa(&s->scrollbar, LV_OPA_COVER);
    lv_style_set_outline_color(&s->scrollbar, lv_color_white());
    lv_style_set_outline_opa(&s->scrollbar, 51);

    lv_style_init(&s->menu_item);
    lv_style_set_margin_top(&s->menu_item, -1);

    lv_style_init(&s->menu_icon);
    lv_style_set_image_opa(&s->menu_icon, LV_OPA_COVER);

    lv_style_init(&s->menu_icon_animated);
    lv_style_set_opa(&s->menu_icon_animated, LV_OPA_COVER);

    lv_style_init(&s->menu_sublabel);
    lv_style_set_max_width(&s->menu_sublabel, 26);

    lv_style_init(&s->menu_arrow);
    lv_style_set_pad_hor(&s->menu_arrow, 1);
    lv_style_set_text_font(&s->menu_arrow, normal_font);

    lv_style_init(&s->submenu);
    lv_style_set_pad_row(&s->submenu, 1);
    lv_style_set_pad_right(&s->submenu, 2);

    lv_style_init(&s->submenu_item);
    // Pulls the rows together: the list's row gap of 1 and this margin of -2 place an item 1 pixel
    // into the box of the one above.
    lv_style_set_margin_top(&s->submenu_item, -2);

    lv_style_init(&s->submenu_cursor);
    lv_style_set_pad_hor(&s->submenu_cursor, 1);
    lv_style_set_text_font(&s->submenu_cursor, normal_font);

    lv_style_init(&s->dialog);
    lv_style_set_layout(&s->dialog, LV_LAYOUT_FLEX);
    lv_style_set_flex_flow(&s->dialog, LV_FLEX_FLOW_ROW);
    // With two children, the first goes to the left edge and the last to the right, with the spare
    // width between them.
    lv_style_set_flex_main_place(&s->dialog, LV_FLEX_ALIGN_SPACE_BETWEEN);
    lv_style_set_flex_cross_place(&s->dialog, LV_FLEX_ALIGN_CENTER);
    lv_style_set_flex_track_place(&s->dialog, LV_FLEX_ALIGN_CENTER);

    lv_style_init(&s->dialog_text);
    lv_style_set_pad_ver(&s->dialog_text, 0);
    lv_style_set_width(&s->dialog_text, LV_PCT(100));
    lv_style_set_text_line_space(&s->dialog_text, -2);
    // Caps the text at the height of its parent, so a long message cannot make the label taller
    // than the dialog.
    lv_style_set_max_height(&s->dialog_text, LV_PCT(100));

    lv_style_init(&s->var_item);
    lv_style_set_margin_top(&s->var_item, -2);
    lv_style_set_text_line_space(&s->var_item, -2);

    lv_style_init(&s->var_item_editor);
    lv_style_set_pad_column(&s->var_item_editor, 1);
    lv_style_set_pad_bottom(&s->var_item_editor, 1);
    lv_style_set_pad_right(&s->var_item_editor, 1);

    lv_style_init(&s->margin_right);
    lv_style_set_margin_right(&s->margin_right, 2);

    lv_style_init(&s->title_card);
    lv_style_set_pad_column(&s->title_card, 2);
    // The one style here that uses the large font; the others with a font take the normal one.
    lv_style_set_text_font(&s->title_card, theme->base.font_large);

    lv_style_init(&s->progress_bar);
    lv_style_set_bg_color(&s->progress_bar, lv_color_hex(0x333333));
    lv_style_set_bg_opa(&s->progress_bar, LV_OPA_COVER);

    lv_style_init(&s->progress_bar_fill);
    lv_style_set_bg_opa(&s->progress_bar_fill, LV_OPA_COVER);
    // The fill runs from this dark green at the left to the brighter green at the right.
    lv_style_set_bg_color(&s->progress_bar_fill, lv_color_hex(0x104224));
    lv_style_set_bg_grad_color(&s->progress_bar_fill, lv_color_hex(0x16A34A));
    lv_style_set_bg_grad_dir(&s->progress_bar_fill, LV_GRAD_DIR_HOR);
}

// The style sets text colour and opacity alone, so the object's other resting properties stay in
// effect while it is focused.
void add_focused(my_theme_front_styles_t* s, lv_obj_t* obj) {
    lv_obj_add_style(obj, &s->focused, LV_PART_MAIN | LV_STATE_FOCUSED);
}

// Lists keep the focused item in the middle of the 16 rows; cursors show only on focus.
void theme_front_apply_menus(my_theme_front_styles_t* s, lv_obj_t* obj, const lv_obj_class_t* cls) {
    if (cls == &menu_class || cls == &submenu_class || cls == &var_item_list_class) {
        // Snapping is a property of the object and not of a style, so it is set directly when the
        // theme is applied.
        lv_obj_set_scroll_snap_y(obj, LV_SCROLL_SNAP_CENTER);
        if (cls == &submenu_class) {
            lv_obj_add_style(obj, &s->submenu, LV_PART_MAIN);
        }
    } else if (cls == &menu_item_class) {
        lv_obj_add_style(obj, &s->menu_item, LV_PART_MAIN);
        add_focused(s, obj);
    } else if (cls == &menu_icon_class) {
        lv_obj_add_style(obj, &s->menu_icon, LV_PART_MAIN);
    } else if (cls == &menu_icon_animated_class) {
        lv_obj_add_style(obj, &s->menu_icon_animated, LV_PART_MAIN);
    } else if (cls == &menu_sublabel_class) {
        lv_obj_add_style(obj, &s->menu_sublabel, LV_PART_MAIN);
        add_focused(s, obj);
    } else if (cls == &menu_arrow_class) {
        lv_obj_add_style(obj, &s->menu_arrow, LV_PART_MAIN);
        add_focused(s, obj);
    } else if (cls == &submenu_item_class) {
        lv_obj_add_style(obj, &s->submenu_item, LV_PART_MAIN);
        add_focused(s, obj);
    } else if (cls == &submenu_cursor_class || cls == &var_item_cursor_class ||
               cls == &dialog_cursor_class) {
        // The submenu cursor also needs its padding and font; the other two start from the hidden
        // look alone.
        if (cls == &submenu_cursor_class) {
            lv_obj_add_style(obj, &s->submenu_cursor, LV_PART_MAIN);
        }
        // At rest the text opacity is 0. The focused style raises it to full and makes it white,
        // which brings the cursor's text back; background and images stay transparent.
        lv_obj_add_style(obj, &s->transparent, LV_PART_MAIN);
        add_focused(s, obj);
    } else if (cls == &var_item_class) {
        lv_obj_add_style(obj, &s->var_item, LV_PART_MAIN);
        add_focused(s, obj);
    } else if (cls == &var_item_editor_class) {
        lv_obj_add_style(obj, &s->var_item_editor, LV_PART_MAIN);
        // Reuses the focused look for editing, so a value turns white while it is being changed
        // and not when its row is merely focused.
        lv_obj_add_style(obj, &s->focused, LV_PART_MAIN | LV_STATE_EDITED);
    } else if (cls == &var_item_arrow_class) {
        lv_obj_add_style(obj, &s->disabled, LV_PART_MAIN | LV_STATE_DISABLED);
    } else if (cls == &dialog_class) {
        lv_obj_add_style(obj, &s->dialog, LV_PART_MAIN);
    } else if (cls == &dialog_text_class || cls == &dialog_text_sub_class) {
        // Main and secondary text look the same here, so one style serves both.
        lv_obj_add_style(obj, &s->dialog_text, LV_PART_MAIN);
    } else if (cls == &dialog_option_class) {
        // No resting style of its own: out of focus an option shows what it inherits.
        add_focused(s, obj);
    }
}

// The local struct just carries pointers into the theme block, so it may go out of scope once
// theme_apply_basic returns.
void apply(lv_theme_t* th, lv_obj_t* obj) {
    my_theme_front_styles_t* s = &((FrontTheme*)th)->styles;
    const ThemeBasicStyles basic = {&s->screen,  &s->scrollbar,    &s->normal,
                                    &s->focused, &s->progress_bar, &s->progress_bar_fill};
    if (theme_apply_basic(obj, &basic)) {
        return;
    }
    const lv_obj_class_t* cls = lv_obj_get_class(obj);
    if (cls == &anim_title_card_class) {
        lv_obj_add_style(obj, &s->title_card, LV_PART_MAIN);
    } else {
        theme_front_apply_menus(s, obj, cls);
    }
}

} // namespace

extern "C" lv_theme_t* lv_theme_front_alloc(lv_display_t* display) {
    FrontTheme* theme = (FrontTheme*)calloc(1, sizeof(FrontTheme));
    FontRegistry* fonts = (FontRegistry*)vela_record_open(RECORD_FONT_REGISTRY);
    theme->base.disp = display;
    theme->base.font_small = font_registry_load_font(fonts, THEME_FONT_REGULAR_5);
    // Small and normal text share one font file here; only large text differs.
    theme->base.font_normal = font_registry_load_font(fonts, THEME_FONT_REGULAR_5);
    theme->base.font_large = font_registry_load_font(fonts, THEME_FONT_REGULAR_7);
    // Must follow the font loads, since the styles take the font pointers as they are now.
    init_styles(theme);
    theme->base.apply_cb = apply;
    return &theme->base;
}
