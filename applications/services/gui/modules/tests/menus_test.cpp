// Menu, submenu and dialog: the key table, no wrap-around, callbacks, focus reactions and the
// snap-aware thumb's fallback; misuse is fatal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lv_label_ext.h>
#include <modules/dialog.h>
#include <modules/menu.h>
#include <modules/submenu.h>

#include "menus_fixture.h"

using menus_test::press;
using menus_test::root;
using menus_test::run;

namespace {

// The two vectors grow together: entry n of each belongs to the same call.
struct Calls {
    std::vector<uint32_t> indexes;
    std::vector<void*> contexts;
};

// The context is the Calls object itself. Storing the pointer as well lets a test check that it
// came through unchanged.
void record_call(uint32_t index, void* context) {
    Calls* calls = (Calls*)context;
    calls->indexes.push_back(index);
    calls->contexts.push_back(context);
}

// Adapts the dialog's narrower option number to the same record, so both kinds of callback are
// checked alike.
void record_dialog(uint8_t option, void* context) {
    record_call(option, context);
}

// Written out by hand: a key added to the enum is tested only once it is added here and, if
// modules should ignore it, to the short-press list below.
const InputKey kAllKeys[] = {InputKeyUp,     InputKeyDown, InputKeyRight, InputKeyLeft,
                             InputKeyOk,     InputKeyBack, InputKeyStart, InputKeyTarn,
                             InputKeyCustom, InputKeyOff,  InputKeyApps,  InputKeySettings};
const InputType kOtherTypes[] = {InputTypePress, InputTypeRelease, InputTypeLong, InputTypeRepeat};

// Every key of every type but short leaves the module alone; of the short ones only Up, Down,
// Ok and Start are taken.
template <typename Selected> void expect_only_short_keys_consumed(Widget* base, Selected selected) {
    // The selection is read through a callable because menu, submenu and dialog each have their
    // own getter. Comparing it before and after also catches a key that is reported as refused but
    // still moves the focus.
    uint32_t before = selected();
    for (InputKey key : kAllKeys) {
        for (InputType type : kOtherTypes) {
            EXPECT_FALSE(press(base, key, type)) << "key " << key << " type " << type;
        }
    }
    EXPECT_EQ(selected(), before);
    for (InputKey key : {InputKeyRight, InputKeyLeft, InputKeyBack, InputKeyTarn, InputKeyCustom,
                         InputKeyOff, InputKeyApps, InputKeySettings}) {
        // press sends a short press when no type is given.
        EXPECT_FALSE(press(base, key)) << "short key " << key;
    }
    EXPECT_EQ(selected(), before);
}

// The indexes 10, 20 and 30 differ from the positions 0 to 2, so a mix-up of the two would show.
TEST(MenuTest, KeyTable) {
    run([] {
        Calls calls;
        Menu* menu = menu_alloc(root(GuiDisplayIdBack));
        menu_add_item(menu, "Alpha", 10, record_call, &calls);
        menu_add_item(menu, "Beta", 20, record_call, &calls);
        menu_add_item(menu, "Gamma", 30, record_call, &calls);
        Widget* base = menu_get_base(menu);
        auto selected = [&] { return menu_get_selected_item(menu); };
        EXPECT_EQ(selected(), 0u);
        expect_only_short_keys_consumed(base, selected);

        // Up moves on, Down moves back, neither wraps round.
        EXPECT_TRUE(press(base, InputKeyDown));
        // At the first item Down has nowhere to go, yet the press above is still reported as
        // consumed.
        EXPECT_EQ(selected(), 0u);
        EXPECT_TRUE(press(base, InputKeyUp));
        EXPECT_EQ(selected(), 1u);
        EXPECT_TRUE(press(base, InputKeyUp));
        EXPECT_TRUE(press(base, InputKeyUp));
        // Two presses from position 1: the first reaches the last item and the second stays there.
        EXPECT_EQ(selected(), 2u);
        EXPECT_TRUE(press(base, InputKeyDown));
        EXPECT_EQ(selected(), 1u);

        EXPECT_TRUE(press(base, InputKeyOk));
        menu_set_selected_item(menu, 2);
        EXPECT_TRUE(press(base, InputKeyStart));
        // Ok was pressed at position 1 and Start at position 2, which gives the items' own indexes
        // 20 and 30 in that order.
        EXPECT_EQ(calls.indexes, (std::vector<uint32_t>{20, 30}));
        EXPECT_EQ(calls.contexts, (std::vector<void*>{&calls, &calls}));
        menu_free(menu);
    });
}

// The first item is focused merely by being added, so both states can be compared before a key is
// pressed. The callbacks are null because only the look of the items matters here.
TEST(MenuTest, FocusMarksIconSubLabelAndArrow) {
    run([] {
        Menu* menu = menu_alloc(root(GuiDisplayIdFront));
        MenuItem* first = menu_add_item(menu, "One", 0, nullptr, nullptr);
        MenuItem* second = menu_add_item(menu, "Two", 1, nullptr, nullptr);
        menu_item_set_sub_label(second, "sub");
        menu_item_set_arrow(second, true);
        lv_obj_t* items[] = {(lv_obj_t*)first, (lv_obj_t*)second};
        // Children: icon, animated icon, label, sub-label, arrow.
        auto marked = [&](int item, int child) {
            return lv_obj_has_state(lv_obj_get_child(items[item], child), LV_STATE_FOCUSED);
        };
        // Child 2, the label, is left out and checked on its own below. The other four exist in
        // every item, even where no icon, sub-label or arrow has been set, and carry the state all
        // the same.
        for (int child : {0, 1, 3, 4}) {
            EXPECT_TRUE(marked(0, child)) << child;
            EXPECT_FALSE(marked(1, child)) << child;
        }
        EXPECT_FALSE(marked(0, 2)); // the label follows its item through inheritance
        // One step on: the marks must leave the first item and appear on the second, with nothing
        // left behind.
        press(menu_get_base(menu), InputKeyUp);
        for (int child : {0, 1, 3, 4}) {
            EXPECT_FALSE(marked(0, child)) << child;
            EXPECT_TRUE(marked(1, child)) << child;
        }
        EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(items[1], 3)), "sub");
        EXPECT_FALSE(lv_obj_has_flag(lv_obj_get_child(items[1], 4), LV_OBJ_FLAG_HIDDEN));
        // An arrow that was never asked for stays hidden, although its object exists.
        EXPECT_TRUE(lv_obj_has_flag(lv_obj_get_child(items[0], 4), LV_OBJ_FLAG_HIDDEN));
        // Holds while the item has the focus: the sub-label stays clipped and does not start to
        // scroll.
        EXPECT_EQ(lv_label_get_long_mode(lv_obj_get_child(items[1], 3)), LV_LABEL_LONG_MODE_CLIP);
    });
}

TEST(MenuTest, ThumbFallsBackToDefaultWithoutSnapping) {
    run([] {
        Menu* menu = menu_alloc(root(GuiDisplayIdBack));
        menu_add_item(menu, "One", 0, nullptr, nullptr);
        // An empty layer will do, as the function returns before drawing when the list does not
        // snap. It only has to be non-null to pass the argument check.
        lv_layer_t layer = {};
        lv_area_t track = {0, 0, 0, 10};
        EXPECT_FALSE(menu_base_draw_scrollbar_thumb(&menu_get_base(menu)->obj, &layer, &track));
    });
}

TEST(SubmenuTest, KeyTableAndScrollingLabel) {
    run([] {
        Calls calls;
        Submenu* submenu = submenu_alloc(root(GuiDisplayIdBack));
        // As the first item it takes the focus inside this very call, so its cursor, scrolling and
        // speed are set up before a key is pressed.
        SubmenuItem* first = submenu_add_item(submenu, "A rather long first entry of the list", 5,
                                              record_call, &calls);
        SubmenuItem* second = submenu_add_item(submenu, "Second", 6, record_call, &calls);
        submenu_item_set_auxiliary_label(second, "aux");
        Widget* base = submenu_get_base(submenu);
        auto selected = [&] { return submenu_get_selected_item(submenu); };
        expect_only_short_keys_consumed(base, selected);

        // Children: cursor, primary label, auxiliary label.
        lv_obj_t* primary = lv_obj_get_child((lv_obj_t*)first, 1);
        lv_obj_t* cursor = lv_obj_get_child((lv_obj_t*)first, 0);
        EXPECT_STREQ(lv_label_get_text(cursor), "\xE2\x96\xB6");
        EXPECT_TRUE(lv_obj_has_state(cursor, LV_STATE_FOCUSED));
        // Focus alone switches the long mode, whether or not the text is too long for the label.
        EXPECT_EQ(lv_label_get_long_mode(primary), LV_LABEL_LONG_MODE_SCROLL_CIRCULAR);
        // 1000 px a minute over the label's width and three spaces of its font.
        const lv_font_t* font = lv_obj_get_style_text_font(primary, LV_PART_MAIN);
        uint64_t distance = lv_obj_get_width(primary) + 3 * lv_font_get_glyph_width(font, ' ', 0);
        // In milliseconds: a label 150 pixels wide with spaces of 3 gives a distance of 159 and a
        // duration of 159 * 60000 / 1000 = 9540.
        EXPECT_EQ(lv_obj_get_style_anim_duration(primary, LV_PART_MAIN), distance * 60000 / 1000);

        EXPECT_TRUE(press(base, InputKeyDown));
        EXPECT_EQ(selected(), 0u);
        EXPECT_TRUE(press(base, InputKeyUp));
        EXPECT_EQ(selected(), 1u);
        EXPECT_TRUE(press(base, InputKeyUp));
        // The second Up finds no further item, so it is consumed without moving the focus.
        EXPECT_EQ(selected(), 1u);
        // Losing the focus undoes both reactions on the first item: the cursor's mark goes and the
        // text is clipped again.
        EXPECT_FALSE(lv_obj_has_state(cursor, LV_STATE_FOCUSED));
        EXPECT_EQ(lv_label_get_long_mode(primary), LV_LABEL_LONG_MODE_CLIP);
        lv_obj_t* aux = lv_obj_get_child((lv_obj_t*)second, 2);
        EXPECT_STREQ(lv_label_get_text(aux), "aux");
        // The auxiliary label must stay out of the row's layout, or it would take width from the
        // primary label.
        EXPECT_TRUE(lv_obj_has_flag(aux, LV_OBJ_FLAG_IGNORE_LAYOUT));

        EXPECT_TRUE(press(base, InputKeyOk));
        EXPECT_TRUE(press(base, InputKeyDown));
        EXPECT_TRUE(press(base, InputKeyStart));
        // Ok was pressed on the second item and Start on the first after one step back, hence 6
        // before 5.
        EXPECT_EQ(calls.indexes, (std::vector<uint32_t>{6, 5}));
    });
}

// A dialog has exactly two options, numbered 0 and 1, and follows the same key table as the menus.
TEST(DialogTest, KeyTableAndOptions) {
    run([] {
        Calls calls;
        Dialog* dialog = dialog_alloc(root(GuiDisplayIdBack));
        dialog_set_text(dialog, "Reset settings?", nullptr);
        dialog_set_options(dialog, "Cancel", "Reset");
        dialog_set_callback(dialog, record_dialog, &calls);
        Widget* base = dialog_get_base(dialog);
        auto selected = [&] { return (uint32_t)dialog_get_focused_option(dialog); };
        expect_only_short_keys_consumed(base, selected);
        // Pressed before the focus has moved, so the first recorded option is 0.
        EXPECT_TRUE(press(base, InputKeyOk));
        EXPECT_TRUE(press(base, InputKeyDown));
        EXPECT_EQ(selected(), 0u);
        EXPECT_TRUE(press(base, InputKeyUp));
        EXPECT_TRUE(press(base, InputKeyUp));
        // The second Up is at the last option already and leaves the focus there.
        EXPECT_EQ(selected(), 1u);
        EXPECT_TRUE(press(base, InputKeyStart));
        EXPECT_EQ(calls.indexes, (std::vector<uint32_t>{0, 1}));
        dialog_set_callback(dialog, nullptr, nullptr);
        EXPECT_TRUE(press(base, InputKeyOk));
        // Without a callback Ok is still consumed, but the record stays at its two entries.
        EXPECT_EQ(calls.indexes.size(), 2u);
    });
}

TEST(DialogTest, FocusedOptionMarksCursorAndLabel) {
    run([] {
        Dialog* dialog = dialog_alloc(root(GuiDisplayIdFront));
        dialog_set_options(dialog, "No", "Yes");
        dialog_set_focused_option(dialog, 1);
        lv_obj_t* dialog_obj = &dialog_get_base(dialog)->obj;
        // The dialog's third child holds the options; in each of them child 0 is the cursor and
        // child 1 the label.
        lv_obj_t* options = lv_obj_get_child(dialog_obj, 2);
        for (int i = 0; i < 2; i++) {
            lv_obj_t* option = lv_obj_get_child(options, i);
            // Cursor and label both carry the focused state here, unlike the menu, where the label
            // itself is not marked.
            for (int part = 0; part < 2; part++) {
                EXPECT_EQ(lv_obj_has_state(lv_obj_get_child(option, part), LV_STATE_FOCUSED),
                          i == 1);
            }
        }
        EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(lv_obj_get_child(options, 1), 1)), "Yes");
    });
}

// Without a theme the dialog's flow is a row: the text column takes what the options leave.
TEST(DialogTest, RowLayoutWithoutColumnFlow) {
    run([] {
        Dialog* dialog = dialog_alloc(root(GuiDisplayIdFront));
        lv_obj_t* obj = &dialog_get_base(dialog)->obj;
        lv_obj_t* text = lv_obj_get_child(obj, 1);
        lv_obj_t* options = lv_obj_get_child(obj, 2);
        // These values are read from the objects' styles right after creation, before any text or
        // option is set.
        EXPECT_EQ(lv_obj_get_style_flex_flow(text, LV_PART_MAIN), LV_FLEX_FLOW_COLUMN);
        EXPECT_EQ(lv_obj_get_style_flex_grow(text, LV_PART_MAIN), 1);
        EXPECT_EQ(lv_obj_get_style_pad_row(options, LV_PART_MAIN), -2);
        EXPECT_EQ(lv_obj_get_style_margin_right(lv_obj_get_child(obj, 0), LV_PART_MAIN), 2);
        // Sets a second text and then takes it away, so that showing and hiding are both seen; the
        // label object itself remains.
        dialog_set_text(dialog, "Main", "Sub");
        EXPECT_FALSE(lv_obj_has_flag(lv_obj_get_child(text, 1), LV_OBJ_FLAG_HIDDEN));
        dialog_set_text(dialog, "Main", nullptr);
        EXPECT_TRUE(lv_obj_has_flag(lv_obj_get_child(text, 1), LV_OBJ_FLAG_HIDDEN));
    });
}

TEST(LabelExtTest, MaxLinesFromFontAndSpacing) {
    run([] {
        lv_obj_t* label = lv_label_create((lv_obj_t*)root(GuiDisplayIdBack));
        lv_obj_set_style_text_line_space(label, 3, LV_PART_MAIN);
        lv_label_ext_set_max_lines(label, 2);
        int32_t line = lv_font_get_line_height(lv_obj_get_style_text_font(label, LV_PART_MAIN));
        // Two lines have one gap between them: with a line height of 9 this is 3 + 2 * 9 = 21.
        EXPECT_EQ(lv_obj_get_style_max_height(label, LV_PART_MAIN), 3 + 2 * line);
    });
}

using MenusDeathTest = testing::Test;

// EXPECT_DEATH runs each statement in a child process and matches the text against its error
// output. A fatal check therefore ends only the child, and each case has to build its own library
// and objects.
TEST(MenusDeathTest, MisuseIsFatal) {
    EXPECT_DEATH(run([] { menu_alloc(nullptr); }), "vela_check failed");
    // The menu is valid here, which leaves the null label as the cause.
    EXPECT_DEATH(run([] {
                     menu_add_item(menu_alloc(root(GuiDisplayIdBack)), nullptr, 0, nullptr,
                                   nullptr);
                 }),
                 "vela_check failed");
    // A new menu has no items, so even position 0 is out of range.
    EXPECT_DEATH(run([] { menu_set_selected_item(menu_alloc(root(GuiDisplayIdBack)), 0); }),
                 "vela_check failed");
    EXPECT_DEATH(run([] { submenu_add_item(nullptr, "x", 0, nullptr, nullptr); }),
                 "vela_check failed");
    EXPECT_DEATH(run([] { submenu_set_selected_item(submenu_alloc(root(GuiDisplayIdBack)), 1); }),
                 "vela_check failed");
    // The main text is required even when a second text is given; the second may be null, as the
    // key table test shows.
    EXPECT_DEATH(run([] { dialog_set_text(dialog_alloc(root(GuiDisplayIdBack)), nullptr, "x"); }),
                 "vela_check failed");
    // Both options need a text; one alone is refused.
    EXPECT_DEATH(
        run([] { dialog_set_options(dialog_alloc(root(GuiDisplayIdBack)), "a", nullptr); }),
        "vela_check failed");
    // With options 0 and 1, the value 2 is the first one out of range.
    EXPECT_DEATH(run([] { dialog_set_focused_option(dialog_alloc(root(GuiDisplayIdBack)), 2); }),
                 "vela_check failed");
    // The scroll duration is a distance divided by the speed, so a speed of zero cannot be turned
    // into one.
    EXPECT_DEATH(run([] {
                     lv_label_ext_set_anim_speed(lv_label_create((lv_obj_t*)root(GuiDisplayIdBack)),
                                                 0);
                 }),
                 "vela_check failed");
    EXPECT_DEATH(run([] {
                     lv_label_ext_set_max_lines(lv_label_create((lv_obj_t*)root(GuiDisplayIdBack)),
                                                0);
                 }),
                 "vela_check failed");
    // The speed is a usable one, so only the null label can set off the check.
    EXPECT_DEATH(run([] { lv_label_ext_set_anim_speed(nullptr, 1000); }), "vela_check failed");
}

} // namespace
