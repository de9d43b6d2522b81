// The way the GUI builds on the library: classes derived from lv_obj, a theme that styles by
// class identity, a theme-inheritable label class with an inner library label, a flex layout
// class that stretches children it hears of through CHILD_CREATED, and the display's CREATE
// event as the last word.
#include <gtest/gtest.h>

#include <vector>

#include "core_test_support.h"

using coretest::Fixture;

namespace {

struct Widget {
    lv_obj_t obj;
    bool flag;
};

struct LabelWidget {
    Widget base;
    lv_obj_t* label;
};

void widget_ctor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
    ((Widget*)obj)->flag = false;
}

const lv_obj_class_t widget_class = {
    &lv_obj_class, widget_ctor, nullptr, nullptr, nullptr,        "widget",
    LV_PCT(100),   LV_PCT(100), 0,       0,       sizeof(Widget), 0,
};

void label_ctor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    LabelWidget* w = (LabelWidget*)obj;
    w->label = lv_label_create(obj);
    lv_obj_set_style_text_font(w->label, &coretest::tiny_font, 0);
}

const lv_obj_class_t label_widget_class = {
    &widget_class,
    label_ctor,
    nullptr,
    nullptr,
    nullptr,
    "widget-label",
    LV_SIZE_CONTENT,
    LV_SIZE_CONTENT,
    0,
    0,
    sizeof(LabelWidget),
    LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
};

void layout_event(const lv_obj_class_t* cls, lv_event_t* e) {
    if (lv_obj_event_base(cls, e) != LV_RESULT_OK) {
        return;
    }
    if (lv_event_get_code(e) == LV_EVENT_CHILD_CREATED) {
        lv_obj_t* self = lv_event_get_current_target_obj(e);
        lv_obj_t* child = (lv_obj_t*)lv_event_get_param(e);
        // CHILD_CREATED reaches every ancestor: only direct children are stretched.
        if (lv_obj_get_parent(child) == self) {
            lv_obj_set_width(child, LV_PCT(100));
        }
    }
}

void layout_ctor(const lv_obj_class_t*, lv_obj_t* obj) {
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_COLUMN);
}

const lv_obj_class_t flex_layout_class = {
    &widget_class,  layout_ctor, nullptr, layout_event, nullptr, "widget-flex-layout", 0, 0, 0, 0,
    sizeof(Widget), 0,
};

lv_style_t normal;
lv_style_t focused;
lv_style_t screen;
std::vector<const char*> themed;

void theme_apply(lv_theme_t*, lv_obj_t* obj) {
    themed.push_back(lv_obj_get_class(obj)->name);
    if (lv_obj_get_parent(obj) == nullptr) {
        lv_obj_add_style(obj, &screen, 0);
    } else if (lv_obj_check_type(obj, &widget_class) || lv_obj_check_type(obj, &lv_obj_class)) {
        lv_obj_add_style(obj, &normal, 0);
    } else if (lv_obj_check_type(obj, &label_widget_class)) {
        lv_obj_add_style(obj, &focused, 0);
    }
}

int styled;

void on_created(lv_event_t* e) {
    lv_obj_t* obj = (lv_obj_t*)lv_event_get_param(e);
    if (lv_obj_has_class(obj, &widget_class)) {
        styled++;
    }
}

} // namespace

TEST(CoreWidgetsLike, ThemeByClassAndInheritedText) {
    Fixture f(24, 16, LV_COLOR_FORMAT_RGB888);
    lv_style_init(&normal);
    lv_style_set_text_color(&normal, lv_color_hex(0x666666));
    lv_style_init(&focused);
    lv_style_set_text_color(&focused, lv_color_white());
    lv_style_init(&screen);
    lv_style_set_bg_color(&screen, lv_color_black());
    lv_style_set_bg_opa(&screen, LV_OPA_COVER);
    lv_theme_t* th = lv_theme_create();
    lv_theme_set_apply_cb(th, theme_apply);
    lv_display_set_theme(f.disp, th);
    lv_display_add_event_cb(f.disp, on_created, LV_EVENT_CREATE, nullptr);

    lv_obj_t* root = lv_screen_active();
    lv_obj_t* layout = lv_obj_class_create_obj(&flex_layout_class, root);
    lv_obj_class_init_obj(layout);
    themed.clear();
    lv_obj_t* lw = lv_obj_class_create_obj(&label_widget_class, layout);
    lv_obj_class_init_obj(lw);
    lv_label_set_text(((LabelWidget*)lw)->label, "IL");
    lv_obj_t* plain = lv_obj_create(layout);
    lv_obj_set_height(plain, 4);
    lv_obj_t* grey = lv_label_create(plain);
    lv_obj_set_style_text_font(grey, &coretest::tiny_font, 0);
    lv_label_set_text(grey, "I");
    f.refresh();

    // The inheritable class got its base's look first (as "widget"), then its own.
    ASSERT_GE(themed.size(), 3u);
    EXPECT_STREQ(themed[0], "widget");
    EXPECT_STREQ(themed[1], "widget-label");
    EXPECT_STREQ(themed[2], "lv_label");
    EXPECT_EQ(styled, 2) << "the layout and the label widget";
    // Stretched by CHILD_CREATED: the whole 24 px width, one under the other.
    EXPECT_EQ(lv_obj_get_width(lw), 24);
    EXPECT_EQ(lv_obj_get_width(plain), 24);
    EXPECT_EQ(lv_obj_get_height(lw), 5);
    EXPECT_EQ(plain->coords.y1, 5);
    // White text from the label widget, grey from the plain container.
    EXPECT_EQ(f.rgb(0, 0), 0xFFFFFFu);
    EXPECT_EQ(f.rgb(1, 0), 0x000000u);
    EXPECT_EQ(f.rgb(0, 5), 0x666666u);
    lv_display_set_theme(f.disp, nullptr);
    lv_theme_delete(th);
    lv_obj_delete(layout);
    lv_style_reset(&normal);
    lv_style_reset(&focused);
    lv_style_reset(&screen);
}
