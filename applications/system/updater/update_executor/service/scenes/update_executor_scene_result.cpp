// The failure, success and restart screens: an icon (or spinner) and a line on each panel; the
// failure screen adds the error text on the back panel. They consume every event.
#include "../update_executor_i.h"

// Builds each result screen once on entry and frees it on exit, with no updates in between. The
// enter callbacks take the GUI lock, create one box in each of the executor's containers through
// front_row() and back_column(), and keep the box pointers in the scene's data block for the exit
// callback. Success and restart handle that block as Boxes, which the assertions near the end keep
// valid; failure uses its own struct because it also stores the detail label. Content that changes
// per run is limited to the failure text, taken from the executor on entry.
#define CHECKMARK_FRONT "/ext/apps_assets/shared/images/checkmark_front_8x8.image"
#define CHECKMARK_BACK "/ext/apps_assets/shared/images/checkmark_back_11x11.image"
#define SPINNER_FRONT "/ext/apps_assets/shared/animations/spinner_front_8x8.anim"
#define SPINNER_BACK "/ext/apps_assets/shared/animations/spinner_back_16x16.anim"

namespace {

// Both result screens share one shape of data: the front box, then the back box.
struct Boxes {
    FlexBox* front_box;
    FlexBox* back_box;
};

// Only for the success and reboot ids, whose structs are checked against Boxes below; the failure
// scene's data is larger in purpose and has its own cast.
Boxes* boxes_of(UpdateExecutor* executor, UpdateExecutorSceneIdx idx) {
    return (Boxes*)scene_manager_get_scene_data(executor->scene_manager, idx);
}

// Call with the GUI lock held. The box is anchored to the left edge and centred vertically, so an
// icon and text line up in one row.
FlexBox* front_row(UpdateExecutor* executor) {
    FlexBox* box = update_executor_box(executor->front_container, FlexBoxFlowRow, FlexBoxAlignStart,
                                       FlexBoxAlignCenter, 2);
    widget_set_align(flex_box_get_base(box), AlignLeftMid);
    return box;
}

// Call with the GUI lock held. The whole column is centred in the back container, so added content
// grows it evenly up and down.
FlexBox* back_column(UpdateExecutor* executor, int32_t spacing) {
    FlexBox* box = update_executor_box(executor->back_container, FlexBoxFlowColumn,
                                       FlexBoxAlignCenter, FlexBoxAlignCenter, spacing);
    widget_set_align(flex_box_get_base(box), AlignCenter);
    return box;
}

// Takes the GUI lock itself, unlike the two builders above, so the exit callbacks call it without
// the lock.
void free_boxes(UpdateExecutor* executor, Boxes* boxes) {
    gui_lock(executor->gui);
    flex_box_free(boxes->back_box);
    flex_box_free(boxes->front_box);
    gui_unlock(executor->gui);
}

// The listener sends a progress event right after switching to the failure scene, and it ends
// here. A further error report while that scene is showing therefore leaves the text as it was.
bool consume_all(const SceneManagerEvent* event, void* context) {
    return true;
}

void failure_enter(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorFailureScene* scene = (UpdateExecutorFailureScene*)scene_manager_get_scene_data(
        executor->scene_manager, UpdateExecutorSceneIdxFailure);
    gui_lock(executor->gui);
    scene->front_box = front_row(executor);
    Widget* front = flex_box_get_base(scene->front_box);
    image_set_source(image_alloc(front), &I_error_front_8x8);
    update_executor_label(front, "Update failed", UPDATE_EXECUTOR_FONT_FRONT, 0);

    // No spacing is set on this column because its gaps are uneven: the margins below give 6
    // before the title and 2 before the detail.
    scene->back_box = back_column(executor, UPDATE_EXECUTOR_NO_SPACING);
    Widget* back = flex_box_get_base(scene->back_box);
    Image* icon = image_alloc(back);
    image_set_source(icon, &I_error_back_11x11);
    widget_set_padding(image_get_base(icon), 2, 3, 2, 3);
    Label* title = update_executor_label(back, "Update failed", UPDATE_EXECUTOR_FONT_HEADING, 0);
    widget_set_margin(label_get_base(title), 0, 0, 6, 0);
    // Read once, so the status must be in the executor before the scene is entered. A newline in
    // it starts a second line, as in "Flash validation error\n#[4-37]"; null shows as empty text.
    scene->back_detail =
        update_executor_label(back, executor->update_status ? executor->update_status : "",
                              UPDATE_EXECUTOR_FONT_DETAIL, UPDATE_EXECUTOR_DETAIL_COLOR);
    widget_set_margin(label_get_base(scene->back_detail), 0, 0, 2, 0);
    gui_unlock(executor->gui);
}

// Frees the boxes by hand, since free_boxes() accepts only Boxes.
void failure_exit(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorFailureScene* scene = (UpdateExecutorFailureScene*)scene_manager_get_scene_data(
        executor->scene_manager, UpdateExecutorSceneIdxFailure);
    gui_lock(executor->gui);
    flex_box_free(scene->back_box);
    flex_box_free(scene->front_box);
    gui_unlock(executor->gui);
}

void success_enter(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    Boxes* boxes = boxes_of(executor, UpdateExecutorSceneIdxSuccess);
    gui_lock(executor->gui);
    boxes->front_box = front_row(executor);
    Widget* front = flex_box_get_base(boxes->front_box);
    image_set_source(image_alloc(front), CHECKMARK_FRONT);
    update_executor_label(front, "Update completed", UPDATE_EXECUTOR_FONT_FRONT, 0);

    // Icon and heading are the only children here, so one spacing of 7 replaces the margins used
    // on the failure screen.
    boxes->back_box = back_column(executor, 7);
    Widget* back = flex_box_get_base(boxes->back_box);
    Image* icon = image_alloc(back);
    image_set_source(icon, CHECKMARK_BACK);
    widget_set_padding(image_get_base(icon), 2, 3, 2, 3);
    update_executor_label(back, "Update completed", UPDATE_EXECUTOR_FONT_HEADING, 0);
    gui_unlock(executor->gui);
}

void success_exit(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    free_boxes(executor, boxes_of(executor, UpdateExecutorSceneIdxSuccess));
}

// Laid out like the success screen, with an animation player in place of each image.
void reboot_enter(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    Boxes* boxes = boxes_of(executor, UpdateExecutorSceneIdxReboot);
    gui_lock(executor->gui);
    boxes->front_box = front_row(executor);
    Widget* front = flex_box_get_base(boxes->front_box);
    anim_player_set_source(anim_player_alloc(front), SPINNER_FRONT);
    update_executor_label(front, "Restarting device", UPDATE_EXECUTOR_FONT_FRONT, 0);

    boxes->back_box = back_column(executor, 7);
    Widget* back = flex_box_get_base(boxes->back_box);
    anim_player_set_source(anim_player_alloc(back), SPINNER_BACK);
    update_executor_label(back, "Restarting device", UPDATE_EXECUTOR_FONT_HEADING, 0);
    gui_unlock(executor->gui);
}

void reboot_exit(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    free_boxes(executor, boxes_of(executor, UpdateExecutorSceneIdxReboot));
}

} // namespace

// The scene manager is given the size of the real structs, while the code above reads and writes
// them as Boxes. Adding a field to one of them stops the build here, and that scene then needs its
// own cast.
static_assert(sizeof(Boxes) == sizeof(UpdateExecutorSuccessScene), "same shape");
static_assert(sizeof(Boxes) == sizeof(UpdateExecutorRebootScene), "same shape");

extern const Scene update_executor_scene_failure = {failure_enter, failure_exit, consume_all,
                                                    sizeof(UpdateExecutorFailureScene)};
extern const Scene update_executor_scene_success = {success_enter, success_exit, consume_all,
                                                    sizeof(UpdateExecutorSuccessScene)};
extern const Scene update_executor_scene_reboot = {reboot_enter, reboot_exit, consume_all,
                                                   sizeof(UpdateExecutorRebootScene)};
