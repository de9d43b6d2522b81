/*
 * Builds a row of an icon player and a title label, with a second player laid over them whose
 * frames set the pace. For each background frame the callback looks up a vertical offset and
 * applies it to icon and title alike, so they move together. When the background finishes, it is
 * hidden and paused. The constructor leaves it hidden and paused as well, with its file already
 * loaded.
 */
#include "anim_title_card.h"

#include <core/check.h>

#define TITLE_CARD_BACKGROUND "/ext/apps_assets/shared/animations/wave_invitation_72x16.anim"

struct AnimTitleCard {
    Widget base;
    AnimPlayer* background_anim;
    AnimPlayer* icon_anim;
    lv_obj_t* title_label;
};

extern "C" const int8_t card_offset_animation[30] = {0, 0, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 0, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};

namespace {

void anim_title_card_frame(AnimPlayer* player, const AnimFileFrameInfo* info, void* context) {
    AnimTitleCard* card = (AnimTitleCard*)context;
    // A failed frame leaves the icon and title where they were.
    if (info->flags & AnimFileFrameFlagError) {
        return;
    }
    // The table has 30 entries, so later frames use 0. Frame 6 gives 2 pixels down, frame 24 gives
    // 1 and frame 40 gives 0.
    int32_t offset = info->index <= 29 ? card_offset_animation[info->index] : 0;
    // Translation shifts the drawn position without making the row lay itself out again.
    lv_obj_set_style_translate_y(card->title_label, offset, LV_PART_MAIN);
    lv_obj_set_style_translate_y(&anim_player_get_base(card->icon_anim)->obj, offset, LV_PART_MAIN);
    if (info->flags & AnimFileFrameFlagFinished) {
        lv_obj_add_flag(&anim_player_get_base(card->background_anim)->obj, LV_OBJ_FLAG_HIDDEN);
        anim_player_pause(card->background_anim);
    }
}

void anim_title_card_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    AnimTitleCard* card = (AnimTitleCard*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_CENTER);

    // Creation order is row order: icon first, then title.
    card->icon_anim = anim_player_alloc(&card->base);
    card->title_label = widget_create_obj(&anim_title_card_label_class, obj);
    lv_obj_set_style_text_color(card->title_label, lv_color_white(), LV_PART_MAIN);

    card->background_anim = anim_player_alloc(&card->base);
    lv_obj_t* background = &anim_player_get_base(card->background_anim)->obj;
    // Keeps the background out of the row, where it would otherwise take space beside the title.
    // Being the last child it is drawn over the others, and additive blending lets them show
    // through its black pixels.
    lv_obj_add_flag(background, LV_OBJ_FLAG_IGNORE_LAYOUT);
    lv_obj_add_flag(background, LV_OBJ_FLAG_HIDDEN);
    lv_obj_set_style_blend_mode(background, LV_BLEND_MODE_ADDITIVE, LV_PART_MAIN);
    anim_player_set_frame_callback(card->background_anim, anim_title_card_frame, card);
    // Setting a source starts playback at once, so it is paused again here. On failure there is no
    // file and nothing to pause.
    if (anim_player_set_source(card->background_anim, TITLE_CARD_BACKGROUND)) {
        anim_player_pause(card->background_anim);
    }
}

} // namespace

// No destructor is needed: the players and the label are children, which the library deletes along
// with the card.
extern "C" const lv_obj_class_t anim_title_card_class = {
    .base_class = &widget_class,
    .constructor_cb = anim_title_card_constructor,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-anim-title-card",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(AnimTitleCard),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// Behaves as a label but has a class of its own, so code that checks an object's class can tell
// the title from other labels.
extern "C" const lv_obj_class_t anim_title_card_label_class =
    widget_part_class(&lv_label_class, "anim-title-card-label", 0, 0);
