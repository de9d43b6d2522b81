// Labels in each long mode, with the tiny font: I = 1 column (advance 2), L = a column and a
// foot (advance 3), '.' = one pixel at the baseline (advance 2); lines are 5 px high.
#include <gtest/gtest.h>

#include "core_test_support.h"

using coretest::Fixture;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

using Pixels = std::vector<std::pair<int, int>>;

void add_i(Pixels& p, int x, int y) {
    for (int r = 0; r < 5; r++) {
        p.push_back({x, y + r});
    }
}

void add_l(Pixels& p, int x, int y) {
    add_i(p, x, y);
    p.push_back({x + 1, y + 4});
}

lv_obj_t* make_label(lv_label_long_mode_t mode, int32_t w, int32_t h, const char* text) {
    lv_obj_t* l = lv_label_create(lv_screen_active());
    lv_obj_set_style_text_font(l, &coretest::tiny_font, 0);
    lv_obj_set_style_text_color(l, lv_color_white(), 0);
    lv_obj_set_size(l, w, h);
    lv_label_set_long_mode(l, mode);
    lv_label_set_text(l, text);
    lv_obj_update_layout(l);
    return l;
}

int32_t ofs_x(lv_obj_t* l) {
    return ((lv_label_t*)l)->offset.x;
}

} // namespace

TEST(CoreLabel, WrapBreaksAtTheWidthWithLineSpace) {
    Fixture f(12, 14, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* l = lv_label_create(lv_screen_active());
    lv_obj_set_style_text_font(l, &coretest::tiny_font, 0);
    lv_obj_set_style_text_color(l, lv_color_white(), 0);
    lv_obj_set_style_text_line_space(l, 1, 0);
    lv_obj_set_width(l, 9);
    lv_label_set_text(l, "ILILIL");
    f.refresh();
    // "ILI" is 7 px, one more L would make 10 > 9: two lines, 5 + 1 + 5 high.
    EXPECT_EQ(lv_obj_get_height(l), 11);
    Pixels p;
    add_i(p, 0, 0);
    add_l(p, 2, 0);
    add_i(p, 5, 0);
    add_l(p, 0, 6);
    add_i(p, 3, 6);
    add_l(p, 5, 6);
    f.expect_pixels({0, 0, 11, 13}, p, kWhite, kBlack);
}

TEST(CoreLabel, MaxHeightCapsTheLabel) {
    Fixture f(12, 20, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* l = lv_label_create(lv_screen_active());
    lv_obj_set_style_text_font(l, &coretest::tiny_font, 0);
    lv_obj_set_width(l, 5);
    lv_obj_set_style_max_height(l, 10, 0);
    lv_label_set_text(l, "ILILIL");
    lv_obj_update_layout(l);
    EXPECT_EQ(lv_obj_get_height(l), 10) << "three lines of 5 capped at 10";
}

TEST(CoreLabel, DotsReplaceWhatDoesNotFit) {
    Fixture f(12, 6, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* l = make_label(LV_LABEL_LONG_MODE_DOTS, 9, 5, "ILILIL");
    f.refresh();
    // One line fits: "I" (2) and three dots (6) fill the 9 px; the L would not.
    Pixels p;
    add_i(p, 0, 0);
    p.push_back({2, 4});
    p.push_back({4, 4});
    p.push_back({6, 4});
    f.expect_pixels({0, 0, 11, 5}, p, kWhite, kBlack);
    EXPECT_STREQ(lv_label_get_text(l), "ILILIL") << "the label keeps its text";
}

TEST(CoreLabel, ClipCutsAtTheEdge) {
    Fixture f(12, 6, LV_COLOR_FORMAT_RGB888);
    make_label(LV_LABEL_LONG_MODE_CLIP, 6, 5, "ILILIL");
    f.refresh();
    Pixels p;
    add_i(p, 0, 0);
    add_l(p, 2, 0);
    add_i(p, 5, 0);
    f.expect_pixels({0, 0, 11, 5}, p, kWhite, kBlack);
}

// Back and forth: 0 -> 6 - 15 = -9 in 300 ms (40 px/s clamped to at least 300 ms), a 300 ms
// pause, back, a 300 ms pause.
TEST(CoreLabel, ScrollGoesBackAndForth) {
    Fixture f(12, 6, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* l = make_label(LV_LABEL_LONG_MODE_SCROLL, 6, 5, "ILILIL");
    EXPECT_EQ(ofs_x(l), 0);
    f.run(310);
    EXPECT_EQ(ofs_x(l), -9);
    f.refresh();
    // Text starts at x = -9: the I at 10 - 9 = 1 and the L at 12 - 9 = 3 show.
    Pixels p;
    add_i(p, 1, 0);
    add_l(p, 3, 0);
    f.expect_pixels({0, 0, 11, 5}, p, kWhite, kBlack);
    f.run(280);
    EXPECT_EQ(ofs_x(l), -9) << "waits before going back";
    f.run(420);
    EXPECT_EQ(ofs_x(l), 0);
}

// Circular: 0 -> -(15 + 3 spaces of 2) = -21 in the 210 ms the duration style asks, then again
// from 0; a second copy follows 21 px after the first.
TEST(CoreLabel, ScrollCircularShowsTheSecondCopy) {
    Fixture f(12, 6, LV_COLOR_FORMAT_RGB888);
    lv_obj_t* l = lv_label_create(lv_screen_active());
    lv_obj_set_style_text_font(l, &coretest::tiny_font, 0);
    lv_obj_set_style_text_color(l, lv_color_white(), 0);
    lv_obj_set_style_anim_duration(l, 210, 0);
    lv_obj_set_size(l, 6, 5);
    lv_label_set_long_mode(l, LV_LABEL_LONG_MODE_SCROLL_CIRCULAR);
    lv_label_set_text(l, "ILILIL");
    lv_obj_update_layout(l);
    // The animation timer runs every 16 ms: at 192 ms the offset is (192 * 1024 / 210) * -21
    // >> 10 = -20.
    f.run(192);
    EXPECT_EQ(ofs_x(l), -20);
    f.refresh();
    Pixels p;
    add_i(p, 1, 0); // the second copy's I at 21 - 20
    add_l(p, 3, 0);
    f.expect_pixels({0, 0, 11, 5}, p, kWhite, kBlack);
    // At 224 ms it reaches -21 (the second copy where the first began), at 240 it has restarted:
    // (30 * 1024 / 210) * -21 >> 10 = -3.
    f.run(48);
    EXPECT_EQ(ofs_x(l), -3);
}

// An animation template replaces the label's delay and repeat values.
TEST(CoreLabel, AnimTemplateSetsDelay) {
    Fixture f(12, 6, LV_COLOR_FORMAT_RGB888);
    static lv_anim_t tpl;
    lv_anim_init(&tpl);
    lv_anim_set_delay(&tpl, 1000);
    lv_anim_set_repeat_count(&tpl, LV_ANIM_REPEAT_INFINITE);
    lv_obj_t* l = lv_label_create(lv_screen_active());
    lv_obj_set_style_text_font(l, &coretest::tiny_font, 0);
    lv_obj_set_style_anim(l, &tpl, 0);
    lv_obj_set_size(l, 6, 5);
    lv_label_set_long_mode(l, LV_LABEL_LONG_MODE_SCROLL);
    lv_label_set_text(l, "ILILIL");
    lv_obj_update_layout(l);
    f.run(900);
    EXPECT_EQ(ofs_x(l), 0) << "still in the template's delay";
    f.run(500);
    EXPECT_LT(ofs_x(l), 0);
}

// Centre and right alignment inside a wider label: (9 - 5) / 2 = 2 and 9 - 5 = 4.
TEST(CoreLabel, TextAlignInAWiderLabel) {
    struct Case {
        lv_text_align_t align;
        int x;
    };
    const Case cases[] = {
        {LV_TEXT_ALIGN_LEFT, 0}, {LV_TEXT_ALIGN_CENTER, 2}, {LV_TEXT_ALIGN_RIGHT, 4}};
    for (const Case& c : cases) {
        Fixture f(12, 6, LV_COLOR_FORMAT_RGB888);
        lv_obj_t* l = make_label(LV_LABEL_LONG_MODE_WRAP, 9, 5, "IL");
        lv_obj_set_style_text_align(l, c.align, 0);
        f.refresh();
        Pixels p;
        add_i(p, c.x, 0);
        add_l(p, c.x + 2, 0);
        f.expect_pixels({0, 0, 11, 5}, p, kWhite, kBlack);
    }
}
