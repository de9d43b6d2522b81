/*
 * Plays an animation file by letting the file reader write frames straight into the memory that a
 * canvas displays. Setting a source opens the file, sizes that shared buffer, selects the default
 * section and starts the timer. Each timer run then has the reader produce a frame, marks the
 * canvas for redrawing and reports the frame to the callback. The timer runs only while a file is
 * open, so whatever drops the file must pause or delete the timer first.
 */
#include "anim_player.h"

#include <stdlib.h>
#include <string.h>

#include <storage/storage.h>

#include <core/check.h>
#include <core/record.h>

#include "image.h"

// base comes first, so a pointer to the library object is also a pointer to the player. canvas_buf
// is owned here but used by both the reader and the canvas.
struct AnimPlayer {
    Widget base;
    lv_obj_t* canvas;
    uint8_t* canvas_buf;
    uint32_t canvas_w, canvas_h;
    lv_timer_t* timer;
    char* file_path;
    Storage* storage;
    AnimFile* file;
    AnimPlayerFrameCallback frame_cb;
    void* frame_cb_context;
};

namespace {

// Limits a size to 1 up to high: with high 72, 100 becomes 72 and 0 becomes 1.
uint32_t clamp(uint32_t value, uint32_t high) {
    return value < 1 ? 1 : (value > high ? high : value);
}

// Fits the canvas to the wanted size but never beyond the file's own. Four bytes per pixel make a
// 72 x 16 frame 4608 bytes. realloc may move the buffer, so both the reader and the canvas must be
// given the new address, or one would go on using freed memory.
void anim_player_resize_canvas(AnimPlayer* player, uint32_t width, uint32_t height) {
    if (!player->file) {
        return;
    }
    AnimFileInfo info = anim_file_info(player->file);
    uint32_t w = clamp(width, info.width);
    uint32_t h = clamp(height, info.height);
    player->canvas_buf = (uint8_t*)realloc(player->canvas_buf, (size_t)w * h * 4);
    player->canvas_w = w;
    player->canvas_h = h;
    anim_file_set_out_buf(player->file, w, h, player->canvas_buf);
    // ARGB8888 is blue, green, red, alpha in memory: the reader's output order.
    lv_canvas_set_buffer(player->canvas, player->canvas_buf, (int32_t)w, (int32_t)h,
                         LV_COLOR_FORMAT_ARGB8888);
}

void frame_step(lv_timer_t* timer) {
    AnimPlayer* player = (AnimPlayer*)lv_timer_get_user_data(timer);
    vela_check(player->file);
    AnimFileFrameInfo info = anim_file_frame(player->file);
    lv_obj_invalidate(player->canvas);
    // Paused before the callback runs, so a callback that calls anim_player_start is not undone
    // afterwards.
    if (info.flags & AnimFileFrameFlagFinished) {
        lv_timer_pause(player->timer);
    }
    // info is a local, so the callback must copy whatever it wants to keep.
    if (player->frame_cb) {
        player->frame_cb(player, &info, player->frame_cb_context);
    }
}

void size_changed(lv_event_t* e) {
    AnimPlayer* player = (AnimPlayer*)lv_event_get_current_target(e);
    int32_t width = lv_obj_get_width(&player->base.obj);
    int32_t height = lv_obj_get_height(&player->base.obj);
    // The widget can have no size before it is laid out; the canvas is then left as it is.
    if (width > 0 && height > 0) {
        anim_player_resize_canvas(player, (uint32_t)width, (uint32_t)height);
    }
}

// Points the canvas at the constant image instead of canvas_buf. The const is cast away only to
// fit the call, and with no file open the reader writes nothing there.
void show_error_image(AnimPlayer* player) {
    const lv_image_dsc_t* error = &I_load_error_9x9;
    lv_canvas_set_buffer(player->canvas, (void*)error->data, (int32_t)error->header.w,
                         (int32_t)error->header.h, (lv_color_format_t)error->header.cf);
    lv_obj_invalidate(player->canvas);
}

void anim_player_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    AnimPlayer* player = (AnimPlayer*)obj;
    player->canvas = lv_canvas_create(obj);
    lv_obj_set_size(player->canvas, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
    player->storage = (Storage*)vela_record_open(RECORD_STORAGE);
    player->timer = lv_timer_create(frame_step, UINT32_MAX, player);
    lv_timer_set_repeat_count(player->timer, -1);
    // Stays paused until a file is open, because frame_step checks for one.
    lv_timer_pause(player->timer);
}

// The timer goes first so that no step can reach the freed file. The library has already deleted
// the child canvas by now, so nothing displays the buffer when it is freed.
void anim_player_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    AnimPlayer* player = (AnimPlayer*)obj;
    lv_timer_delete(player->timer);
    if (player->file) {
        anim_file_free(player->file);
    }
    free(player->file_path);
    free(player->canvas_buf);
    vela_record_close(RECORD_STORAGE);
}

AnimPlayer* checked(AnimPlayer* player) {
    vela_check(player);
    return player;
}

} // namespace

extern "C" const lv_obj_class_t anim_player_class = {
    .base_class = &widget_class,
    .constructor_cb = anim_player_constructor,
    .destructor_cb = anim_player_destructor,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "widget-anim-play",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(AnimPlayer),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" AnimPlayer* anim_player_alloc(Widget* parent) {
    vela_check(parent);
    lv_obj_t* obj = widget_create_obj(&anim_player_class, &parent->obj);
    lv_obj_add_event_cb(obj, size_changed, LV_EVENT_SIZE_CHANGED, nullptr);
    return (AnimPlayer*)obj;
}

extern "C" Widget* anim_player_get_base(AnimPlayer* player) {
    return &checked(player)->base;
}

extern "C" bool anim_player_set_source(AnimPlayer* player, const char* file_path) {
    return anim_player_set_source_ex(player, file_path, AnimPlayerOptionNone);
}

extern "C" bool anim_player_set_source_ex(AnimPlayer* player, const char* file_path,
                                          AnimPlayerOption options) {
    checked(player);
    vela_check(options < AnimPlayerOptionMAX);
    // With the same path, options is ignored too. A path that failed to open is remembered as
    // well, so repeating it shows the error image again without a new attempt; a null path in
    // between clears it.
    bool same = player->file_path && file_path && strcmp(player->file_path, file_path) == 0;
    if (!same) {
        free(player->file_path);
        player->file_path = nullptr;
        lv_timer_pause(player->timer);
        if (player->file) {
            anim_file_free(player->file);
            player->file = nullptr;
        }
        if (file_path) {
            player->file_path = strdup(file_path);
            // The option is passed on by number, so both enums have to keep matching values.
            player->file = anim_file_alloc(player->storage, file_path, (AnimFileOption)options);
            if (player->file) {
                AnimFileInfo info = anim_file_info(player->file);
                anim_player_resize_canvas(player, info.width, info.height);
                anim_file_set_section(player->file, AnimFilePlayFlagLoop, "default");
                // A rate of 0 shows the first frame and stays there.
                lv_timer_set_period(player->timer, info.fps ? 1000 / info.fps : UINT32_MAX);
                anim_player_start(player);
            }
        }
    }
    if (file_path && !player->file) {
        show_error_image(player);
    }
    return player->file != nullptr;
}

// Changes only what the reader plays. A timer that paused at the end of a section stays paused
// until anim_player_start.
extern "C" bool anim_player_set_section(AnimPlayer* player, AnimFilePlayFlag flags,
                                        const char* name) {
    checked(player);
    vela_check(name);
    return player->file && anim_file_set_section(player->file, flags, name);
}

extern "C" bool anim_player_start(AnimPlayer* player) {
    checked(player);
    if (!player->file) {
        return false;
    }
    lv_timer_resume(player->timer);
    // Makes the timer due at once, so the first frame does not wait a full period. At 30 frames a
    // second that wait would be 1000 / 30 = 33 ms.
    lv_timer_ready(player->timer);
    return true;
}

extern "C" bool anim_player_pause(AnimPlayer* player) {
    checked(player);
    if (!player->file) {
        return false;
    }
    lv_timer_pause(player->timer);
    return true;
}

extern "C" void anim_player_set_frame_callback(AnimPlayer* player, AnimPlayerFrameCallback callback,
                                               void* context) {
    checked(player);
    // A null callback removes the current one and must come with a null context.
    vela_check(callback || !context);
    player->frame_cb = callback;
    player->frame_cb_context = context;
}
