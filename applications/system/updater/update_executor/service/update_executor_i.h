// The update executor's records, shared with its scenes.
#pragma once

#include <stdint.h>

#include <gui.h>
#include <lv_images_compiled.h>
#include <modules/anim_player.h>
#include <modules/flex_box.h>
#include <modules/flex_layout.h>
#include <modules/image.h>
#include <modules/label.h>
#include <modules/overlap_fader.h>
#include <modules/progress_bar.h>
#include <scene_manager.h>
#include <storage/storage.h>
#include <worker/update_executor_task.h>

#include <core/event_loop.h>

#include "update_executor.h"

#define UPDATE_EXECUTOR_FONT_FRONT "/ext/apps_assets/shared/fonts/tarn_regular_5.font"
#define UPDATE_EXECUTOR_FONT_HEADING "/ext/apps_assets/shared/fonts/tarn_regular_9.font"
#define UPDATE_EXECUTOR_FONT_DETAIL "/ext/apps_assets/shared/fonts/tarn_regular_7.font"
// Not 0, so update_executor_label applies it; 0 there leaves the label's colour as it is.
#define UPDATE_EXECUTOR_DETAIL_COLOR 0xFF888888u

// The values number the entries of update_executor_scenes, and the count sizes that array. A new
// scene goes before UpdateExecutorSceneIdxsCount and needs its entry at the same position.
typedef enum : uint8_t {
    UpdateExecutorSceneIdxInstall = 0,
    UpdateExecutorSceneIdxFailure = 1,
    UpdateExecutorSceneIdxSuccess = 2,
    UpdateExecutorSceneIdxReboot = 3,
    UpdateExecutorSceneIdxsCount = 4,
} UpdateExecutorSceneIdx;

// A scene that numbers its own events from UpdateExecutorEventSceneEventsStart (1) upwards cannot
// collide with the progress event (0). A new shared event belongs before the start value, which
// then moves up.
typedef enum : uint32_t {
    UpdateExecutorEventUpdateProgress = 0,
    UpdateExecutorEventSceneEventsStart = 1,
} UpdateExecutorEvent;

typedef struct {
    Gui* gui;
    Storage* storage;
    VelaEventLoop* event_loop;
    UpdateExecutorTask* update_task;
    SceneManager* scene_manager;
    Widget* back_container;
    Widget* front_container;
    // Only a pointer is held, so the text must stay valid for as long as a scene may read it.
    const char* update_status;
    uint8_t update_percent;
} UpdateExecutor;

typedef struct {
    FlexLayout* front_layout;
    Label* front_percent;
    OverlapFader* front_fader;
    ProgressBar* front_bar;
    FlexLayout* back_layout;
    Label* back_percent;
    ProgressBar* back_bar;
    Label* back_detail;
} UpdateExecutorInstallScene;

typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
    Label* back_detail;
} UpdateExecutorFailureScene;

typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
} UpdateExecutorSuccessScene;

typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
} UpdateExecutorRebootScene;

extern const Scene* const update_executor_scenes[UpdateExecutorSceneIdxsCount];

UpdateExecutor* update_executor_alloc(void);
void update_executor_free(UpdateExecutor* executor);
// Has the shape of the task's progress listener, with `context` being the pointer registered along
// with it. The task calls its listener on the worker thread, not on the thread that runs the event
// loop.
void update_executor_task_on_progress(const char* status, UpdateExecutorTaskStage stage,
                                      uint8_t percent, void* context);

// Scene helpers: a label with text and font (and colour when `color` is not 0).
Label* update_executor_label(Widget* parent, const char* text, const char* font, uint32_t color);
// The lowest int32_t serves as the marker so that 0 stays a spacing a caller can ask for.
#define UPDATE_EXECUTOR_NO_SPACING INT32_MIN
// A flex box with flow, alignment and spacing (UPDATE_EXECUTOR_NO_SPACING: left as it is).
FlexBox* update_executor_box(Widget* parent, FlexBoxFlow flow, FlexBoxAlign main,
                             FlexBoxAlign cross, int32_t spacing);
