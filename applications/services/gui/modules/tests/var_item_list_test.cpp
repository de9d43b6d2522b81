// The variable item list: the grid steps in 64-bit arithmetic, the texts of each editor type,
// "∞" and disabled arrows, the key table in and out of editing, the editing states and the
// per-display item styles.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <modules/var_item_list.h>
#include <var_item_list_i.h>

#include "menus_fixture.h"

using menus_test::press;
using menus_test::root;
using menus_test::run;

namespace {

// Written by count_change and read by the tests that register it. It lives for the whole test
// binary, so a test has to set it to 0 before it adds items, or reports from earlier cases would
// be counted too.
int change_calls;
VarItem* changed_item;

// Registered with &change_calls as its context. The address doubles as a marker: the expectation
// fails if the list hands over a different context pointer from the one given when the item was
// added.
void count_change(VarItem* item, void* context) {
    change_calls++;
    changed_item = item;
    EXPECT_EQ(context, &change_calls);
}

struct StepCase {
    int32_t min, max;
    // Unsigned, because the distance from INT32_MIN to INT32_MAX is 4294967295 and does not fit
    // int32_t.
    uint32_t step;
    int32_t value;
    InputKey key;
    int32_t expected;
    bool changes;
};

class VarItemStepTest : public testing::TestWithParam<StepCase> {};

// Grid values are min + n * step, so the grid starts at min and not at zero: with min -5 and step
// 3 it runs -5, -2, 1, 4, and Down from 5 lands on 4. The two rows with step 0xFFFFFFFF cross the
// entire int32 range in one press, which needs 64-bit arithmetic. The last row computes
// 2147483648, one above INT32_MAX, and expects it to be clamped.
const StepCase kStepCases[] = {
    {0, 10, 3, 9, InputKeyUp, 12, true}, // only the start is compared with max
    {0, 100, 3, 9, InputKeyUp, 12, true},
    {0, 10, 3, 10, InputKeyUp, 10, false},
    {0, 10, 3, 7, InputKeyUp, 9, true}, // off the grid: to the next grid value
    {0, 10, 3, 7, InputKeyDown, 6, true},
    {0, 10, 3, 6, InputKeyDown, 3, true},
    {0, 10, 3, 0, InputKeyDown, 0, false},
    {-5, 5, 3, -5, InputKeyUp, -2, true},
    {-5, 5, 3, 5, InputKeyDown, 4, true},
    {INT32_MIN, INT32_MAX, 0xFFFFFFFFu, INT32_MIN, InputKeyUp, INT32_MAX, true},
    {INT32_MIN, INT32_MAX, 0xFFFFFFFFu, INT32_MAX, InputKeyDown, INT32_MIN, true},
    {0, INT32_MAX, 0x80000000u, 1, InputKeyUp, INT32_MAX, true}, // kept inside int32
};

// Builds a list with one item, enters editing, presses the row's key once and checks value,
// callback count and text. Neither adding the item nor entering editing may report a change, since
// the count is compared with exactly 0 or 1.
TEST_P(VarItemStepTest, StepsSnapToTheGrid) {
    const StepCase& c = GetParam();
    {
        run([&] {
            change_calls = 0;
            VarItemList* list = var_item_list_alloc(root(GuiDisplayIdBack));
            VarItem* item =
                var_item_list_add_spinbox(list, "Value", c.min, c.max, c.step, c.value,
                                          VarItemFlagNone, nullptr, count_change, &change_calls);
            Widget* base = var_item_list_get_base(list);
            // Outside editing Up and Down move the selection, so the value can only be stepped
            // once Ok has started editing. The ASSERT leaves the lambda if that fails.
            ASSERT_TRUE(press(base, InputKeyOk));
            ASSERT_TRUE(var_item_list_is_editing(list));
            EXPECT_TRUE(press(base, c.key));
            EXPECT_EQ(var_item_get_value(item), c.expected)
                << c.min << ".." << c.max << " step " << c.step << " from " << c.value;
            EXPECT_EQ(change_calls, c.changes ? 1 : 0);
            EXPECT_EQ(std::string(var_item_get_text(item)), std::to_string(c.expected));
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Grid, VarItemStepTest, testing::ValuesIn(kStepCases));

// Reads the text right after an item is added and again after var_item_set_value, so both paths
// must leave the label up to date without a key press or a redraw.
TEST(VarItemListTest, TextsOfEachType) {
    run([] {
        VarItemList* list = var_item_list_alloc(root(GuiDisplayIdBack));
        auto timebox = [&](int32_t value) {
            return std::string(var_item_get_text(var_item_list_add_timebox(
                list, "Time", 0, 600, 15, value, VarItemFlagNone, nullptr, nullptr)));
        };
        EXPECT_EQ(timebox(90), "1:30");
        EXPECT_EQ(timebox(120), "2 h");
        EXPECT_EQ(timebox(45), "45 m");
        // Zero has neither hours nor minutes. The hours are tested first, so it reads as minutes
        // and not as "0 h".
        EXPECT_EQ(timebox(0), "0 m");
        EXPECT_EQ(timebox(605 - 5), "10 h");
        EXPECT_EQ(timebox(65), "1:05");

        VarItem* percent = var_item_list_add_spinbox(list, "Level", -10, 100, 5, 25,
                                                     VarItemFlagNone, "%", nullptr, nullptr);
        EXPECT_STREQ(var_item_get_text(percent), "25 %");
        var_item_set_value(percent, -10);
        EXPECT_STREQ(var_item_get_text(percent), "-10 %");
        VarItem* bare = var_item_list_add_spinbox(list, "Count", 0, 9, 1, 7, VarItemFlagNone,
                                                  nullptr, nullptr, nullptr);
        EXPECT_STREQ(var_item_get_text(bare), "7");

        const char* choices[] = {"Off", "Low", "High"};
        VarItem* selector =
            var_item_list_add_selector(list, "Mode", choices, 3, 1, nullptr, nullptr, nullptr);
        EXPECT_STREQ(var_item_get_text(selector), "Low");
        VarItem* suffixed =
            var_item_list_add_selector(list, "Mode", choices, 3, 2, "gain", nullptr, nullptr);
        EXPECT_STREQ(var_item_get_text(suffixed), "High gain");

        VarItem* on = var_item_list_add_switch(list, "Sound", true, nullptr, nullptr);
        EXPECT_STREQ(var_item_get_text(on), "On");
        var_item_set_value(on, 0);
        EXPECT_STREQ(var_item_get_text(on), "Off");
        EXPECT_EQ(var_item_get_type(on), VarItemTypeSwitch);
        EXPECT_EQ(var_item_get_type(selector), VarItemTypeSelector);
    });
}

// Overwriting the caller's buffer after the add must not show in the item. A selector that kept
// the pointer would read "Xlpha" once its text is rebuilt.
TEST(VarItemListTest, SelectorKeepsItsOwnCopies) {
    run([] {
        VarItemList* list = var_item_list_alloc(root(GuiDisplayIdBack));
        char first[] = "Alpha";
        char second[] = "Beta";
        const char* choices[] = {first, second};
        VarItem* item =
            var_item_list_add_selector(list, "Pick", choices, 2, 0, nullptr, nullptr, nullptr);
        first[0] = 'X';
        var_item_set_value(item, 0);
        EXPECT_STREQ(var_item_get_text(item), "Alpha");
        const VarItemKeyValue pairs[] = {{"slow", 10}, {"fast", 40}};
        EXPECT_EQ(var_item_key_value_find(pairs, 2, 40), 1u);
    });
}

TEST(VarItemListTest, InfinityAndDisabledArrows) {
    run([] {
        VarItemList* list = var_item_list_alloc(root(GuiDisplayIdBack));
        // Starts at max with VarItemFlagMaxIsInf set, so the symbol replaces the text entirely,
        // suffix included: "∞" and not "∞ s".
        VarItem* item = var_item_list_add_spinbox(list, "Timeout", 0, 60, 10, 60,
                                                  VarItemFlagMaxIsInf, "s", nullptr, nullptr);
        EXPECT_STREQ(var_item_get_text(item), "\xE2\x88\x9E");
        EXPECT_TRUE(var_item_is_right_arrow_disabled(item));
        EXPECT_FALSE(var_item_is_left_arrow_disabled(item));
        var_item_set_value(item, 50);
        EXPECT_STREQ(var_item_get_text(item), "50 s");
        EXPECT_FALSE(var_item_is_right_arrow_disabled(item));
        var_item_set_value(item, 0);
        EXPECT_STREQ(var_item_get_text(item), "0 s"); // MinIsInf not set
        EXPECT_TRUE(var_item_is_left_arrow_disabled(item));

        // With both flags either end of the range shows the symbol, and a value in between, such
        // as 30, appears as a time.
        VarItem* both =
            var_item_list_add_timebox(list, "Sleep", 15, 120, 15, 15,
                                      VarItemFlagMinIsInf | VarItemFlagMaxIsInf, nullptr, nullptr);
        EXPECT_STREQ(var_item_get_text(both), "\xE2\x88\x9E");
        EXPECT_TRUE(var_item_is_left_arrow_disabled(both));
        var_item_set_value(both, 30);
        EXPECT_STREQ(var_item_get_text(both), "30 m");
    });
}

// Walks one list through both modes in sequence, so each block relies on the selection, values and
// call count left by the one before. A true from press() means that the list took the key, a false
// that the key passed on.
TEST(VarItemListTest, KeyTableOutOfAndInEditing) {
    run([] {
        change_calls = 0;
        VarItemList* list = var_item_list_alloc(root(GuiDisplayIdBack));
        VarItem* first = var_item_list_add_spinbox(list, "First", 0, 10, 1, 5, VarItemFlagNone,
                                                   nullptr, count_change, &change_calls);
        VarItem* second =
            var_item_list_add_switch(list, "Second", false, count_change, &change_calls);
        Widget* base = var_item_list_get_base(list);

        // Not editing: long presses and other keys pass, Back passes, Up/Down move.
        for (InputType type : {InputTypePress, InputTypeRelease, InputTypeLong, InputTypeRepeat}) {
            // None of these types is acted on outside editing. The calls further down leave the
            // type to the default of press(), which does move the selection and start editing.
            for (InputKey key :
                 {InputKeyUp, InputKeyDown, InputKeyOk, InputKeyStart, InputKeyBack}) {
                EXPECT_FALSE(press(base, key, type));
            }
        }
        EXPECT_FALSE(press(base, InputKeyBack));
        EXPECT_FALSE(press(base, InputKeyLeft));
        EXPECT_FALSE(press(base, InputKeyRight));
        // Up goes to the higher index and Down to the lower one. At index 0 a further Down is
        // still taken, but the selection stays where it is and does not wrap.
        EXPECT_TRUE(press(base, InputKeyUp));
        EXPECT_EQ(var_item_list_get_selected_item(list), 1u);
        EXPECT_TRUE(press(base, InputKeyDown));
        EXPECT_EQ(var_item_list_get_selected_item(list), 0u);
        EXPECT_TRUE(press(base, InputKeyDown));
        EXPECT_EQ(var_item_list_get_selected_item(list), 0u);
        EXPECT_FALSE(var_item_list_is_editing(list));

        // Editing: Up/Down step, long presses still pass, Ok stops without a report.
        EXPECT_TRUE(press(base, InputKeyOk));
        EXPECT_TRUE(var_item_list_is_editing(list));
        EXPECT_FALSE(press(base, InputKeyUp, InputTypeLong));
        EXPECT_FALSE(press(base, InputKeyLeft));
        // From 5 the presses give 6, 7 and 6. Each one changes the value, so there are three
        // reports, and the selection stays at 0 because Up and Down now belong to the editor.
        EXPECT_TRUE(press(base, InputKeyUp));
        EXPECT_TRUE(press(base, InputKeyUp));
        EXPECT_TRUE(press(base, InputKeyDown));
        EXPECT_EQ(var_item_get_value(first), 6);
        EXPECT_EQ(change_calls, 3);
        EXPECT_EQ(var_item_list_get_selected_item(list), 0u);
        EXPECT_TRUE(press(base, InputKeyOk));
        EXPECT_FALSE(var_item_list_is_editing(list));
        EXPECT_EQ(change_calls, 3);

        // Start also edits; Back stops and reports once more.
        EXPECT_TRUE(press(base, InputKeyUp));
        EXPECT_TRUE(press(base, InputKeyStart));
        EXPECT_TRUE(press(base, InputKeyUp));
        EXPECT_EQ(var_item_get_value(second), 1);
        EXPECT_STREQ(var_item_get_text(second), "On");
        EXPECT_TRUE(press(base, InputKeyUp)); // at max: nothing changes
        EXPECT_EQ(change_calls, 4);
        // Back adds a report although the value did not change, taking the count from 4 to 5. A
        // callback therefore cannot assume that each call brings a new value.
        EXPECT_TRUE(press(base, InputKeyBack));
        EXPECT_FALSE(var_item_list_is_editing(list));
        EXPECT_EQ(change_calls, 5);
        EXPECT_EQ(changed_item, second);
        EXPECT_FALSE(press(base, InputKeyBack));
        EXPECT_EQ(change_calls, 5);
    });
}

// Scrolling follows the focus: the selected item's label scrolls, during editing the value's text
// scrolls in its place, and the text not in use is cut with dots. The states of the item, cursor
// and editor have to change along with it, and leaving editing must restore them all.
TEST(VarItemListTest, EditingStatesAndLabelModes) {
    run([] {
        VarItemList* list = var_item_list_alloc(root(GuiDisplayIdBack));
        VarItem* first = var_item_list_add_spinbox(list, "A long label that will not fit", 0, 10, 1,
                                                   5, VarItemFlagNone, nullptr, nullptr, nullptr);
        VarItem* second = var_item_list_add_spinbox(list, "Other", 0, 10, 1, 5, VarItemFlagNone,
                                                    nullptr, nullptr, nullptr);
        Widget* base = var_item_list_get_base(list);
        lv_obj_t* item = &first->base.obj;
        VarItemEditor* editor = first->editor;
        EXPECT_TRUE(lv_obj_has_state(item, LV_STATE_FOCUSED));
        EXPECT_TRUE(lv_obj_has_state(first->cursor, LV_STATE_FOCUSED));
        EXPECT_EQ(lv_label_get_long_mode(first->label), LV_LABEL_LONG_MODE_SCROLL_CIRCULAR);
        EXPECT_EQ(lv_label_get_long_mode(second->label), LV_LABEL_LONG_MODE_DOTS);
        EXPECT_EQ(lv_label_get_long_mode(editor->text), LV_LABEL_LONG_MODE_DOTS);

        press(base, InputKeyOk);
        EXPECT_TRUE(lv_obj_has_state(&editor->obj, LV_STATE_EDITED));
        EXPECT_FALSE(lv_obj_has_state(item, LV_STATE_FOCUSED));
        EXPECT_TRUE(lv_obj_has_state(item, LV_STATE_EDITED));
        EXPECT_FALSE(lv_obj_has_state(first->cursor, LV_STATE_FOCUSED));
        EXPECT_TRUE(lv_obj_has_state(first->cursor, LV_STATE_EDITED));
        EXPECT_EQ(lv_label_get_long_mode(first->label), LV_LABEL_LONG_MODE_DOTS);
        EXPECT_EQ(lv_label_get_long_mode(editor->text), LV_LABEL_LONG_MODE_SCROLL_CIRCULAR);
        EXPECT_GT(lv_obj_get_style_anim_duration(editor->text, LV_PART_MAIN), 0u);

        press(base, InputKeyOk);
        EXPECT_FALSE(lv_obj_has_state(&editor->obj, LV_STATE_EDITED));
        EXPECT_TRUE(lv_obj_has_state(item, LV_STATE_FOCUSED));
        EXPECT_FALSE(lv_obj_has_state(item, LV_STATE_EDITED));
        EXPECT_TRUE(lv_obj_has_state(first->cursor, LV_STATE_FOCUSED));
        EXPECT_EQ(lv_label_get_long_mode(first->label), LV_LABEL_LONG_MODE_SCROLL_CIRCULAR);
        EXPECT_EQ(lv_label_get_long_mode(editor->text), LV_LABEL_LONG_MODE_DOTS);

        press(base, InputKeyUp);
        EXPECT_EQ(lv_label_get_long_mode(first->label), LV_LABEL_LONG_MODE_DOTS);
        EXPECT_FALSE(lv_obj_has_state(first->cursor, LV_STATE_FOCUSED));
        EXPECT_EQ(lv_label_get_long_mode(second->label), LV_LABEL_LONG_MODE_SCROLL_CIRCULAR);
    });
}

TEST(VarItemListTest, ItemStylesPerDisplay) {
    run([] {
        VarItemList* front = var_item_list_alloc(root(GuiDisplayIdFront));
        VarItemList* back = var_item_list_alloc(root(GuiDisplayIdBack));
        struct Expect {
            VarItemList* list;
            lv_label_long_mode_t mode;
            bool fader;
            int32_t label_min, text_max;
        };
        for (const Expect& e : {Expect{front, LV_LABEL_LONG_MODE_CLIP, true, 28, 30},
                                Expect{back, LV_LABEL_LONG_MODE_DOTS, false, 56, 58}}) {
            var_item_list_add_switch(e.list, "First", true, nullptr, nullptr);
            // The second item is the one inspected because the first is selected, and a selected
            // item's label can be in scrolling mode instead of its resting mode.
            VarItem* item = var_item_list_add_switch(e.list, "Second", true, nullptr, nullptr);
            EXPECT_EQ(item->label_long_mode, e.mode);
            EXPECT_EQ(lv_label_get_long_mode(item->label), e.mode);
            EXPECT_EQ(item->do_draw_fader, e.fader);
            EXPECT_EQ(lv_obj_get_style_min_width(item->label_box, LV_PART_MAIN), e.label_min);
            EXPECT_EQ(lv_obj_get_style_max_width(item->editor->text, LV_PART_MAIN), e.text_max);
        }
        menus_test::refresh(); // the front fader draws without trouble
    });
}

// On the front the label fades into black over the 10 columns before the editor.
TEST(VarItemListTest, FrontFaderDarkensTowardsTheEditor) {
    run([] {
        VarItemList* list = var_item_list_alloc(root(GuiDisplayIdFront));
        VarItem* item = var_item_list_add_switch(list, "Label", true, nullptr, nullptr);
        lv_obj_t* obj = &item->base.obj;
        // A white background and hidden label text leave the fader as the only thing that darkens
        // these columns, so a pixel's brightness measures it directly.
        lv_obj_set_style_bg_color(obj, lv_color_white(), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_set_style_text_opa(item->label, LV_OPA_TRANSP, LV_PART_MAIN);
        // The refresh has to come before the coordinates are read: LVGL computes layouts lazily,
        // so until then the editor's position is not final.
        menus_test::refresh();
        lv_area_t editor;
        lv_obj_get_coords(&item->editor->obj, &editor);
        lv_area_t box;
        lv_obj_get_coords(obj, &box);
        int32_t y = (box.y1 + box.y2) / 2;
        // The leftmost sample is taken at editor.x1 - 11, so this keeps it at column 1 or later.
        ASSERT_GE(editor.x1, 12);
        // This column lies just outside the fader and must still be white. The next two checks
        // take the first and last columns of the fade, light at -10 and almost black at -1.
        EXPECT_GE(menus_test::pixel(GuiDisplayIdFront, editor.x1 - 11, y), 250);
        EXPECT_GE(menus_test::pixel(GuiDisplayIdFront, editor.x1 - 10, y), 200);
        EXPECT_LE(menus_test::pixel(GuiDisplayIdFront, editor.x1 - 1, y), 40);
        // Compares nine pairs of neighbours, so brightness may stay level but must not rise
        // towards the editor. The loop stops at editor.x1 - 2 because each round also reads x + 1.
        for (int32_t x = editor.x1 - 10; x < editor.x1 - 1; x++) {
            EXPECT_GE(menus_test::pixel(GuiDisplayIdFront, x, y),
                      menus_test::pixel(GuiDisplayIdFront, x + 1, y))
                << x;
        }
        // The same item on the back has no fader.
        VarItemList* back = var_item_list_alloc(root(GuiDisplayIdBack));
        VarItem* plain = var_item_list_add_switch(back, "Label", true, nullptr, nullptr);
        lv_obj_set_style_bg_color(&plain->base.obj, lv_color_white(), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(&plain->base.obj, LV_OPA_COVER, LV_PART_MAIN);
        lv_obj_set_style_text_opa(plain->label, LV_OPA_TRANSP, LV_PART_MAIN);
        menus_test::refresh();
        lv_obj_get_coords(&plain->editor->obj, &editor);
        lv_obj_get_coords(&plain->base.obj, &box);
        // This is the column where the front is darkest; here it must stay as white as the
        // background.
        EXPECT_GE(menus_test::pixel(GuiDisplayIdBack, editor.x1 - 1, (box.y1 + box.y2) / 2), 250);
    });
}

using VarItemListDeathTest = testing::Test;

// EXPECT_DEATH runs its statement in a child process and matches the message against its stderr,
// so neither the abort nor the list made by list() reaches the following cases. GoogleTest runs
// suites whose names end in DeathTest before the others.
TEST(VarItemListDeathTest, MisuseIsFatal) {
    auto list = [] { return var_item_list_alloc(root(GuiDisplayIdBack)); };
    const char* choices[] = {"a", "b"};
    const char* with_null[] = {"a", nullptr};
    EXPECT_DEATH(run([&] {
                     var_item_list_add_spinbox(list(), nullptr, 0, 1, 1, 0, 0, nullptr, nullptr,
                                               nullptr);
                 }),
                 "vela_check failed");
    EXPECT_DEATH(run([&] {
                     var_item_list_add_spinbox(list(), "x", 2, 1, 1, 1, 0, nullptr, nullptr,
                                               nullptr);
                 }),
                 "vela_check failed");
    // A step of 0 would make the grid arithmetic divide by zero, so it is stopped at creation,
    // before a key can be pressed.
    EXPECT_DEATH(run([&] {
                     var_item_list_add_spinbox(list(), "x", 0, 1, 0, 0, 0, nullptr, nullptr,
                                               nullptr);
                 }),
                 "vela_check failed");
    // A start value outside the range, here 2 with max 1, is refused and not clamped.
    EXPECT_DEATH(run([&] {
                     var_item_list_add_spinbox(list(), "x", 0, 1, 1, 2, 0, nullptr, nullptr,
                                               nullptr);
                 }),
                 "vela_check failed");
    // Range, step and start value are fine here, which leaves the flags value 4 as the thing
    // refused.
    EXPECT_DEATH(
        run([&] { var_item_list_add_timebox(list(), "x", 0, 60, 1, 0, 4, nullptr, nullptr); }),
        "vela_check failed");
    EXPECT_DEATH(run([&] {
                     var_item_list_add_selector(list(), "x", choices, 0, 0, nullptr, nullptr,
                                                nullptr);
                 }),
                 "vela_check failed");
    EXPECT_DEATH(run([&] {
                     var_item_list_add_selector(list(), "x", choices, 2, 2, nullptr, nullptr,
                                                nullptr);
                 }),
                 "vela_check failed");
    // The start value picks the valid first entry, so this shows that the other entries are
    // checked too, not just the chosen one.
    EXPECT_DEATH(run([&] {
                     var_item_list_add_selector(list(), "x", with_null, 2, 0, nullptr, nullptr,
                                                nullptr);
                 }),
                 "vela_check failed");
    EXPECT_DEATH(run([&] {
                     var_item_list_add_selector(list(), "x", nullptr, 2, 0, nullptr, nullptr,
                                                nullptr);
                 }),
                 "vela_check failed");
    EXPECT_DEATH(run([&] {
                     var_item_set_value(
                         var_item_list_add_switch(list(), "x", true, nullptr, nullptr), 2);
                 }),
                 "vela_check failed");
    EXPECT_DEATH(run([&] { var_item_list_set_selected_item(list(), 0); }), "vela_check failed");
    const VarItemKeyValue pairs[] = {{"a", 1}};
    // A value without a pair ends the program with its own message, so callers never get an index
    // that stands for "not found".
    EXPECT_DEATH(run([&] { var_item_key_value_find(pairs, 1, 2); }), "no pair has this value");
}

} // namespace
