/*
 * Runs the updater's screens as a service: it allocates the executor, starts the update task and
 * turns its progress reports into scene changes. A report goes straight to
 * update_executor_task_on_progress() on the caller's thread, not through the event loop; it stores
 * status and percent in the executor, picks the scene and then sends an event that makes the scene
 * read them. The two helpers at the end create the labels and boxes the scenes are built from.
 */
#include "update_executor_i.h"

#include <stdlib.h>

#include <core/check.h>
#include <core/kernel.h>
#include <core/record.h>

namespace {

// Both delays run inside the progress callback, so a Completed report returns to its caller after
// about 5500 ms.
constexpr uint32_t kSuccessScreenMs = 2500;
constexpr uint32_t kRestartScreenMs = 3000;

} // namespace

UpdateExecutor* update_executor_alloc(void) {
    UpdateExecutor* executor = (UpdateExecutor*)malloc(sizeof(UpdateExecutor));
    executor->gui = (Gui*)vela_record_open(RECORD_GUI);
    executor->storage = (Storage*)vela_record_open(RECORD_STORAGE);
    executor->update_task = update_executor_task_alloc();
    executor->scene_manager =
        scene_manager_alloc(update_executor_scenes, UpdateExecutorSceneIdxsCount, executor);
    executor->event_loop = vela_event_loop_alloc();

    gui_lock(executor->gui);
    GuiLayer* layer = gui_get_layer(executor->gui, GuiLayerIdMain);
    executor->back_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdBack));
    executor->front_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdFront));
    gui_unlock(executor->gui);

    // Entering the scene builds widgets in the containers, so they must exist by now. The task
    // starts last, so its first report finds a screen to update.
    scene_manager_next_scene(executor->scene_manager, UpdateExecutorSceneIdxInstall);
    update_executor_task_set_progress_callback(executor->update_task,
                                               update_executor_task_on_progress, executor);
    update_executor_task_start(executor->update_task);
    return executor;
}

void update_executor_free(UpdateExecutor* executor) {
    vela_check(executor);
    scene_manager_free(executor->scene_manager);
    gui_lock(executor->gui);
    widget_free(executor->back_container);
    widget_free(executor->front_container);
    gui_unlock(executor->gui);
    vela_event_loop_free(executor->event_loop);
    update_executor_task_set_progress_callback(executor->update_task, nullptr, nullptr);
    update_executor_task_free(executor->update_task);
    vela_record_close(RECORD_STORAGE);
    vela_record_close(RECORD_GUI);
    free(executor);
}

void update_executor_task_on_progress(const char* status, UpdateExecutorTaskStage stage,
                                      uint8_t percent, void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    // Stored before any scene change because the failure scene reads the status on entry. Only the
    // pointer is kept, so the text must outlive its use by the scenes.
    executor->update_status = status;
    executor->update_percent = percent;
    SceneManager* scenes = executor->scene_manager;
    if (stage == UpdateExecutorTaskStageCompleted) {
        scene_manager_replace_current_scene(scenes, UpdateExecutorSceneIdxSuccess);
        vela_delay_ms(kSuccessScreenMs);
        scene_manager_replace_current_scene(scenes, UpdateExecutorSceneIdxReboot);
        vela_delay_ms(kRestartScreenMs);
        return;
    }
    // Every stage other than Completed and Error belongs to the install screen.
    uint32_t wanted = stage == UpdateExecutorTaskStageError ? UpdateExecutorSceneIdxFailure
                                                            : UpdateExecutorSceneIdxInstall;
    // Replacing a scene rebuilds it, so repeated reports skip this and only refresh the widgets.
    if (scene_manager_get_current_scene_id(scenes) != wanted) {
        scene_manager_replace_current_scene(scenes, wanted);
    }
    // Sent after the switch so that a newly entered install screen gets its values at once.
    scene_manager_handle_custom_event(scenes, UpdateExecutorEventUpdateProgress);
}

extern "C" int32_t update_executor_srv(void* arg) {
    UpdateExecutor* executor = update_executor_alloc();
    vela_event_loop_run(executor->event_loop);
    update_executor_free(executor);
    return 0;
}

Label* update_executor_label(Widget* parent, const char* text, const char* font, uint32_t color) {
    Label* label = label_alloc(parent);
    label_set_font(label, font);
    label_set_text(label, text);
    // Zero means keep the label's default colour.
    if (color) {
        Color c;
        c.value = color;
        label_set_text_color(label, c);
    }
    return label;
}

FlexBox* update_executor_box(Widget* parent, FlexBoxFlow flow, FlexBoxAlign main,
                             FlexBoxAlign cross, int32_t spacing) {
    FlexBox* box = flex_box_alloc(parent);
    flex_box_set_flow(box, flow);
    flex_box_set_align(box, main, cross);
    if (spacing != UPDATE_EXECUTOR_NO_SPACING) {
        flex_box_set_spacing(box, spacing);
    }
    return box;
}
