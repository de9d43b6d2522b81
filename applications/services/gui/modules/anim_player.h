// The animation player: a widget showing an animation file on a library canvas whose buffer is
// the reader's output, stepped by a library timer at the file's frame rate.
#pragma once

#include <anim_file/anim_file.h>

#include "widget.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AnimPlayer AnimPlayer;

typedef enum : uint8_t {
    AnimPlayerOptionNone = 0,
    AnimPlayerOptionIntermediateInternalBuffer = 1,
    AnimPlayerOptionMAX = 2,
} AnimPlayerOption;

typedef void (*AnimPlayerFrameCallback)(AnimPlayer* player, const AnimFileFrameInfo* info,
                                        void* context);

extern const lv_obj_class_t anim_player_class;

AnimPlayer* anim_player_alloc(Widget* parent);
Widget* anim_player_get_base(AnimPlayer* player);

bool anim_player_set_source(AnimPlayer* player, const char* file_path);
// Loads and starts `file_path` (the same path again changes nothing); false, with the error
// image shown, when it cannot be opened. A null path empties the player.
bool anim_player_set_source_ex(AnimPlayer* player, const char* file_path, AnimPlayerOption options);
bool anim_player_set_section(AnimPlayer* player, AnimFilePlayFlag flags, const char* name);
bool anim_player_start(AnimPlayer* player);
bool anim_player_pause(AnimPlayer* player);
void anim_player_set_frame_callback(AnimPlayer* player, AnimPlayerFrameCallback callback,
                                    void* context);

#ifdef __cplusplus
}
#endif
