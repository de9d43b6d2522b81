// The animated title card: an icon player and a title label in a centred row, bobbing with a
// hidden background animation drawn additively behind them.
#pragma once

#include "anim_player.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AnimTitleCard AnimTitleCard;

extern const lv_obj_class_t anim_title_card_class;
extern const lv_obj_class_t anim_title_card_label_class;
// Vertical offset of icon and title for frames 0-29 of the background animation.
extern const int8_t card_offset_animation[30];

#ifdef __cplusplus
}
#endif
