// The GUI service on the whole simulated board: layers and their roots, input dispatch through
// layers and widgets, the log bridge, the themes' text colours, and the basic modules rendered by
// the graphics library into the displays' frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sim_cpu.h>

#include <modules/flex_box.h>
#include <modules/flex_layout.h>
#include <modules/image.h>
#include <modules/label.h>
#include <modules/progress_bar.h>
#include <modules/widget.h>

#include <core/record.h>
#include <storage/storage.h>

#include "gui_board.h"

namespace {

using gui_test::run;
using gui_test::settle;

Widget* root(Gui* gui, GuiLayerId layer, GuiDisplayId display) {
    return gui_layer_get_root_widget(gui_get_layer(gui, layer), display);
}

// The opacity is set along with the colour because LVGL's default background is transparent, and a
// colour alone would not show.
void paint(Widget* widget, uint32_t rgb) {
    lv_obj_set_style_bg_color(&widget->obj, lv_color_hex(rgb), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(&widget->obj, LV_OPA_COVER, LV_PART_MAIN);
}

// Counts the events its class hook sees and consumes every one.
int counted[3];
// The object's user data holds a slot number, not a pointer; it picks the counter to raise.
// Returning true marks the event as consumed.
bool counting_input(lv_obj_t* object, const InputEvent* event) {
    counted[(intptr_t)lv_obj_get_user_data(object)]++;
    return true;
}
const WidgetClassData kCountingData = {counting_input, {nullptr, nullptr}, nullptr};
// Derives from widget_class, so its objects can be used as a Widget, and carries the input hook in
// user_data. A default width or height of 0 makes LVGL take the value of the base class.
const lv_obj_class_t kCountingClass = {
    .base_class = &widget_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = (void*)&kCountingData,
    .name = "counting",
    .width_def = 0,
    .height_def = 0,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(Widget),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// LVGL builds an object in two steps: the first allocates it under its parent, the second runs the
// constructors of its class chain. The slot must be 0 to 2, since it indexes the counters without
// a check.
Widget* counting_widget(Widget* parent, intptr_t slot) {
    lv_obj_t* obj = lv_obj_class_create_obj(&kCountingClass, &parent->obj);
    lv_obj_class_init_obj(obj);
    lv_obj_set_user_data(obj, (void*)slot);
    return (Widget*)obj;
}

// The wait gives the GUI time to dispatch the event before the caller looks at its effect. A
// failed ASSERT_TRUE returns from this helper only; the test goes on, marked as failed.
void send_key(Gui* gui, InputKey key, InputType type) {
    InputEvent event = {key, type, 0, 0};
    ASSERT_TRUE(gui_send_input(gui, &event));
    settle(50);
}

// EXPECT_EXIT runs each statement in a child process, so the board's reboot ends that child and
// the test can go on to the next case. The message is matched against what the child wrote to
// stderr.
TEST(GuiDeath, OutOfRangeLayerOrDisplayIsFatal) {
    EXPECT_EXIT(run([](Gui* gui) { gui_get_layer(gui, (GuiLayerId)4); }),
                testing::ExitedWithCode(SimExitReboot), "vela_check failed");
    EXPECT_EXIT(run([](Gui* gui) {
                    gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), (GuiDisplayId)2);
                }),
                testing::ExitedWithCode(SimExitReboot), "vela_check failed");
}

// The back main layer leaves its right-most 12 columns alone; the front one spans all 72.
TEST(Gui, MainLayerRootsAndTheBackScrollBarColumns) {
    uint8_t inside = 0, outside = 0, panel_inside = 0, panel_outside = 0;
    uint8_t front_last[3] = {};
    run([&](Gui* gui) {
        gui_lock(gui);
        paint(widget_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack)), 0xFFFFFF);
        paint(widget_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdFront)), 0xFFFFFF);
        gui_unlock(gui);
        settle(200);
        // Column 147 is the last one inside the layer, as 160 - 12 = 148. Each value is a maximum
        // over all 80 rows, so a single lit pixel in columns 148 to 159 is enough to fail the
        // test. The draw buffer and the panel model are both read, which also covers the way from
        // the buffer to the panel.
        for (uint32_t y = 0; y < 80; y++) {
            inside = std::max(inside, gui_test::back_luma(gui, 147, y));
            panel_inside = std::max(panel_inside, gui_test::back_panel_level(147, y));
            for (uint32_t x = 148; x < 160; x++) {
                outside = std::max(outside, gui_test::back_luma(gui, x, y));
                panel_outside = std::max(panel_outside, gui_test::back_panel_level(x, y));
            }
        }
        // The bottom right pixel of the front display, so a root that is too narrow or too low in
        // height would miss it.
        gui_test::front_rgb(gui, 71, 15, front_last);
    });
    EXPECT_EQ(inside, 255);
    EXPECT_EQ(outside, 0);
    // Full white, 255 in the draw buffer, is the top one of the panel's 16 levels.
    EXPECT_EQ(panel_inside, 15);
    EXPECT_EQ(panel_outside, 0);
    EXPECT_EQ(front_last[0], 255);
}

// Every widget of the first layer that consumes an event gets it; lower layers get nothing.
TEST(Gui, ConsumedEventReachesEveryWidgetOfItsLayerOnly) {
    // The counters are globals that outlive a run, so they start from zero here.
    memset(counted, 0, sizeof(counted));
    run([&](Gui* gui) {
        gui_lock(gui);
        // Slots 0 and 1 sit in the same layer on different displays, and slot 2 in a lower layer.
        // With two keys sent, the counts 2, 2, 0 show that the first consumer does not stop its
        // own layer, but that the layer stops the ones below.
        counting_widget(root(gui, GuiLayerIdMain, GuiDisplayIdFront), 0);
        counting_widget(root(gui, GuiLayerIdMain, GuiDisplayIdBack), 1);
        counting_widget(root(gui, GuiLayerIdBottom, GuiDisplayIdBack), 2);
        gui_unlock(gui);
        send_key(gui, InputKeyOk, InputTypeShort);
        send_key(gui, InputKeyBack, InputTypeLong);
    });
    EXPECT_EQ(counted[0], 2);
    EXPECT_EQ(counted[1], 2);
    EXPECT_EQ(counted[2], 0);
}

TEST(Gui, LibraryLogLinesArriveWithoutTheirLineFeed) {
    std::vector<std::string> lines;
    run([&](Gui* gui) {
        gui_lock(gui);
        lv_fs_file_t file;
        lv_fs_open(&file, "Q:/nothing", LV_FS_MODE_RD); // no driver 'Q': a library warning
        gui_unlock(gui);
        lines = gui_test::log_lines("Gui");
    });
    // Exactly one line, so nothing else in the run may log under this tag. The line starts with
    // its level letter and a space, while "[Warn]" is the library's own prefix inside the message.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 2), "W ");
    EXPECT_EQ(lines[0].find('\n'), std::string::npos);
    EXPECT_NE(lines[0].find("[Warn]"), std::string::npos);
}

// Labels are white on the front; a plain container passes grey to library children.
TEST(Gui, FrontThemeTextColours) {
    lv_color_t label_colour{}, inherited{};
    uint8_t brightest[3] = {};
    run([&](Gui* gui) {
        gui_lock(gui);
        Widget* front = root(gui, GuiLayerIdMain, GuiDisplayIdFront);
        Label* label = label_alloc(front);
        label_set_text(label, "#");
        lv_obj_t* container = lv_obj_create(&front->obj);
        // Moved to column 30 so that the pixel scan over columns 0 to 29 covers the label and not
        // this container's text.
        lv_obj_set_pos(container, 30, 0);
        lv_obj_t* child = lv_label_create(container);
        lv_label_set_text(child, "#");
        label_colour = lv_obj_get_style_text_color(label_get_lv_label(label), LV_PART_MAIN);
        inherited = lv_obj_get_style_text_color(child, LV_PART_MAIN);
        gui_unlock(gui);
        settle(200);
        for (uint32_t y = 0; y < 16; y++) {
            for (uint32_t x = 0; x < 30; x++) {
                uint8_t rgb[3];
                gui_test::front_rgb(gui, x, y, rgb);
                // Keeps the pixel with the most red. Glyph edges are blended with the background,
                // so the brightest pixel is the one that shows the text colour.
                if (rgb[0] > brightest[0]) {
                    memcpy(brightest, rgb, 3);
                }
            }
        }
    });
    // lv_color_to_u32 sets the top byte to 0xFF, so white reads 0xFFFFFFFF and the grey 0x666666
    // reads 0xFF666666.
    EXPECT_EQ(lv_color_to_u32(label_colour), 0xFFFFFFFFu);
    EXPECT_EQ(lv_color_to_u32(inherited), 0xFF666666u);
    EXPECT_EQ(brightest[0], 255); // the label's glyph, drawn white
}

TEST(Gui, ProgressBarEmptyAndFull) {
    uint8_t empty[2][3] = {}, full[2][3] = {};
    run([&](Gui* gui) {
        gui_lock(gui);
        Widget* holder = widget_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdFront));
        // The bar's holder is 40 wide, so columns 0 and 39 read below are the two ends of the
        // track, and row 1 lies inside its height of 4.
        widget_set_width(holder, 40);
        widget_set_height(holder, 4);
        ProgressBar* bar = progress_bar_alloc(holder);
        progress_bar_set_value(bar, 0);
        gui_unlock(gui);
        settle(200);
        gui_test::front_rgb(gui, 0, 1, empty[0]);
        gui_test::front_rgb(gui, 39, 1, empty[1]);
        gui_lock(gui);
        progress_bar_set_value(bar, 100);
        gui_unlock(gui);
        settle(200);
        gui_test::front_rgb(gui, 0, 1, full[0]);
        gui_test::front_rgb(gui, 39, 1, full[1]);
    });
    for (auto& pixel : empty) { // the track only
        EXPECT_EQ(pixel[0], 0x33);
        EXPECT_EQ(pixel[1], 0x33);
    }
    // The fill's gradient runs from 0x104224 to 0x16A34A across the whole track.
    EXPECT_NEAR(full[0][1], 0x42, 2);
    // Green rises by 0xA3 - 0x42 = 97 over 40 columns, about 2.5 per column, so the tolerance of 3
    // allows for roughly one column of the gradient.
    EXPECT_NEAR(full[1][1], 0xA3, 3);
    EXPECT_NEAR(full[1][0], 0x16, 2);
}

TEST(Gui, WidgetOperations) {
    std::string shown;
    // The start values differ from the expected ones, so a result that is never written fails its
    // check.
    int32_t error_width = 0;
    bool missing_result = true;
    uint8_t grow_on_stranger = 9;
    run([&](Gui* gui) {
        gui_lock(gui);
        Widget* back = root(gui, GuiLayerIdMain, GuiDisplayIdBack);
        char buffer[16] = "Hello";
        Label* label = label_alloc(back);
        label_set_text(label, buffer);
        // Overwrites the caller's buffer after the text was set; the label must still show
        // "Hello", which proves that it keeps a copy.
        strcpy(buffer, "XXXXX");
        shown = lv_label_get_text(label_get_lv_label(label));

        Image* image = image_alloc(back);
        // A missing file makes the call return false, yet the widget still shows a picture: the
        // error image, whose width is measured further down.
        missing_result = image_set_source(image, "/ext/nothing.image");

        FlexLayout* layout = flex_layout_alloc(back, FlexLayoutTypeRow);
        // A child of the root, not of the layout, so the grow factor of 3 must be ignored and the
        // style stay at 0.
        Widget* stranger = widget_alloc(back);
        flex_layout_set_child_widget_grow(layout, stranger, 3);
        grow_on_stranger = lv_obj_get_style_flex_grow(&stranger->obj, LV_PART_MAIN);
        gui_unlock(gui);
        settle(100);
        gui_lock(gui);
        // Read only after a refresh, because LVGL works out sizes when it updates the layout and
        // not when the source is set.
        error_width = lv_obj_get_width(&image_get_base(image)->obj);
        gui_unlock(gui);
    });
    EXPECT_EQ(shown, "Hello");
    EXPECT_FALSE(missing_result);
    EXPECT_EQ(error_width, 9); // the compiled-in 9 x 9 error image
    EXPECT_EQ(grow_on_stranger, 0);
}

// The flow is never set here, so the first call that depends on it must stop the board. Alignment
// and spacing need a run each, since the first fatal check ends its process.
TEST(GuiDeath, FlexBoxNeedsItsFlowFirst) {
    EXPECT_EXIT(run([](Gui* gui) {
                    gui_lock(gui);
                    FlexBox* box = flex_box_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
                    flex_box_set_align(box, FlexBoxAlignStart, FlexBoxAlignEnd);
                }),
                testing::ExitedWithCode(SimExitReboot), "vela_check failed");
    EXPECT_EXIT(run([](Gui* gui) {
                    gui_lock(gui);
                    FlexBox* box = flex_box_alloc(root(gui, GuiLayerIdMain, GuiDisplayIdBack));
                    flex_box_set_spacing(box, 2);
                }),
                testing::ExitedWithCode(SimExitReboot), "vela_check failed");
}

// Down scrolls a scroll-enabled widget by an eighth of the display height (80 / 8 on the back);
// long presses do nothing; without overflow there is no scroll bar to draw.
TEST(Gui, ScrollEnabledWidgetScrollsOnShortPresses) {
    int32_t after_short = -1, after_long = -1, after_up = -1;
    uint8_t bar_column_without_overflow = 255, bar_lit_with_overflow = 0;
    run([&](Gui* gui) {
        gui_lock(gui);
        Widget* back = root(gui, GuiLayerIdMain, GuiDisplayIdBack);
        Widget* plain = widget_alloc(back);
        widget_set_scrollbar_enabled(plain, true);
        gui_unlock(gui);
        settle(100);
        for (uint32_t y = 0; y < 80; y++) {
            // The luma is inverted so that a minimum can collect it: a dark column stays at 255,
            // while one white pixel would pull the value down to 0.
            bar_column_without_overflow = std::min<uint8_t>(bar_column_without_overflow,
                                                            255 - gui_test::back_luma(gui, 146, y));
        }
        gui_lock(gui);
        Widget* scroller = widget_alloc(back);
        Widget* tall = widget_alloc(scroller);
        // A child 300 high on a display of 80 rows gives the scroller something to scroll.
        widget_set_height(tall, 300);
        widget_set_scrollbar_enabled(scroller, true);
        gui_unlock(gui);
        settle(100);
        for (uint32_t y = 0; y < 80; y++) {
            bar_lit_with_overflow =
                std::max(bar_lit_with_overflow, gui_test::back_luma(gui, 146, y));
        }
        // Leaves the scroller as the only visible widget with scrolling enabled before the keys
        // are sent.
        lv_obj_add_flag(&plain->obj, LV_OBJ_FLAG_HIDDEN);
        // The position goes from 0 to 80 / 8 = 10 on the short press, stays at 10 on the long one
        // and returns to 0 on the short press up.
        send_key(gui, InputKeyDown, InputTypeShort);
        after_short = lv_obj_get_scroll_y(&scroller->obj);
        send_key(gui, InputKeyDown, InputTypeLong);
        after_long = lv_obj_get_scroll_y(&scroller->obj);
        send_key(gui, InputKeyUp, InputTypeShort);
        after_up = lv_obj_get_scroll_y(&scroller->obj);
    });
    EXPECT_EQ(bar_column_without_overflow, 255); // nothing lit in the bar's column
    EXPECT_EQ(bar_lit_with_overflow, 255);       // the thumb, white, once there is overflow
    EXPECT_EQ(after_short, 10);
    EXPECT_EQ(after_long, 10);
    EXPECT_EQ(after_up, 0);
}

// Files reach the image widget only with the suffix "image"; compressed ones are refused.
TEST(Gui, ImageFilesByTheirSuffix) {
    bool by_suffix[3] = {};
    std::vector<std::string> warnings;
    run([&](Gui* gui) {
        // A 2 x 2 L8 picture: header (magic, format, flags, width, height, stride), then pixels.
        const uint8_t plain[] = {0x19, 0x06, 0, 0, 2, 0, 2, 0, 2, 0, 0, 0, 10, 20, 30, 40};
        // The size is 16 + 12 = 28 bytes: the 12 byte header, 12 bytes for the method and the two
        // sizes, and 4 bytes of data that stay zero.
        uint8_t compressed[sizeof(plain) + 12] = {};
        memcpy(compressed, plain, 12);
        compressed[2] = 0x08; // compressed flag; then method 1 (RLE) and the sizes
        compressed[12] = 1;
        compressed[16] = 4;
        compressed[20] = 4;
        Storage* storage = (Storage*)vela_record_open(RECORD_STORAGE);
        // The first two files hold the same bytes, so only the suffix can make their results
        // differ. The strings are built with explicit lengths because the data contains zero
        // bytes, at which a plain C string would end.
        const std::pair<const char*, std::string> files[] = {
            {"/ext/a.image", std::string((const char*)plain, sizeof(plain))},
            {"/ext/a.bin", std::string((const char*)plain, sizeof(plain))},
            {"/ext/c.image", std::string((const char*)compressed, sizeof(compressed))},
        };
        for (const auto& [path, data] : files) {
            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS));
            // Comparing the written count with the full size also catches a short write, which
            // would otherwise look like a refused image later on.
            ASSERT_EQ(storage_file_write(file, data.data(), data.size()), data.size());
            storage_file_close(file);
            storage_file_free(file);
        }
        vela_record_close(RECORD_STORAGE);
        gui_lock(gui);
        Widget* back = root(gui, GuiLayerIdMain, GuiDisplayIdBack);
        for (int i = 0; i < 3; i++) {
            // Results keep the order of the files: index 0 must load, 1 fails by its suffix and 2
            // by its compression.
            by_suffix[i] = image_set_source(image_alloc(back), files[i].first);
        }
        gui_unlock(gui);
        warnings = gui_test::log_lines("Gui");
    });
    EXPECT_TRUE(by_suffix[0]);
    EXPECT_FALSE(by_suffix[1]);
    EXPECT_FALSE(by_suffix[2]);
    bool rle_warned = false;
    for (const std::string& line : warnings) {
        // The decoder's warning shows that the compressed file got past the suffix test and was
        // refused for its content. A false result alone could not tell the two reasons apart.
        rle_warned |= line.find("RLE decompress is not enabled") != std::string::npos;
    }
    EXPECT_TRUE(rle_warned);
}

} // namespace
