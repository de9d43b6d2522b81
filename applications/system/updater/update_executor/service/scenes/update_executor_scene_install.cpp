// The install screen: title, percentage and progress bar on both panels, the stage's status
// text under the bar on the back panel.
#include "../update_executor_i.h"

namespace {

// Builds the install screen on entry, refreshes it on progress events and tears it down on exit.
// The widget pointers live in the data block the scene manager keeps for this scene: the two build
// functions fill it, install_event() writes through it and install_exit() frees the two layouts.
// The event carries no progress of its own; percent and status are read from the executor, so they
// must be stored there before the event is sent. Widgets are touched only under the GUI lock.
UpdateExecutorInstallScene* scene_data(UpdateExecutor* executor) {
    return (UpdateExecutorInstallScene*)scene_manager_get_scene_data(executor->scene_manager,
                                                                     UpdateExecutorSceneIdxInstall);
}

// The caller holds the GUI lock. Heights add up from the top: title on rows 0 to 8, one row of
// spacing, bar on rows 10 to 13.
void build_front(UpdateExecutor* executor, UpdateExecutorInstallScene* scene) {
    scene->front_layout = flex_layout_alloc(executor->front_container, FlexLayoutTypeColumn);
    flex_layout_set_spacing(scene->front_layout, 1);
    Widget* column = flex_layout_get_base(scene->front_layout);

    FlexLayout* row = flex_layout_alloc(column, FlexLayoutTypeRow);
    widget_set_height(flex_layout_get_base(row), 9);
    Widget* row_base = flex_layout_get_base(row);
    Label* title =
        update_executor_label(row_base, "Installing update", UPDATE_EXECUTOR_FONT_FRONT, 0);
    widget_set_size_content(label_get_base(title));
    // The title takes the width the percentage leaves over, which keeps the percentage at the
    // right edge.
    flex_layout_set_child_widget_grow(row, label_get_base(title), 1);
    scene->front_percent = update_executor_label(row_base, "0%", UPDATE_EXECUTOR_FONT_FRONT, 0);
    widget_set_size_content(label_get_base(scene->front_percent));
    // Created after both labels so that it covers the end of the title: text too long for its room
    // fades out over 10 columns instead of running hard into the percentage.
    scene->front_fader = overlap_fader_alloc(row_base);
    widget_set_width(overlap_fader_get_base(scene->front_fader), 10);
    overlap_fader_align_to(scene->front_fader, label_get_base(scene->front_percent),
                           OverlapFaderSideLeft);

    scene->front_bar = progress_bar_alloc(column);
    widget_set_height(progress_bar_get_base(scene->front_bar), 4);
}

void build_back(UpdateExecutor* executor, UpdateExecutorInstallScene* scene) {
    scene->back_layout = flex_layout_alloc(executor->back_container, FlexLayoutTypeColumn);
    flex_layout_set_align(scene->back_layout, FlexLayoutAlignEnd, FlexLayoutAlignStart,
                          FlexLayoutAlignCenter);
    Widget* column = flex_layout_get_base(scene->back_layout);
    widget_set_padding(column, 2, 2, 0, 0);

    FlexBox* heading =
        update_executor_box(column, FlexBoxFlowRow, FlexBoxAlignStart, FlexBoxAlignEnd, 4);
    Widget* heading_base = flex_box_get_base(heading);
    widget_set_margin(heading_base, 0, 0, 0, 7);
    Image* icon = image_alloc(heading_base);
    image_set_source(icon, &I_install_back_12x12);
    widget_set_padding(image_get_base(icon), 0, 0, 0, 1);
    update_executor_label(heading_base, "Installing update", UPDATE_EXECUTOR_FONT_HEADING, 0);
    scene->back_percent =
        update_executor_label(heading_base, "0%", UPDATE_EXECUTOR_FONT_HEADING, 0);
    // Taken out of the row's flow, or it would follow the title after a gap of 4; the alignment
    // pins it to the right end instead.
    widget_set_ignore_layout(label_get_base(scene->back_percent), true);
    widget_set_align(label_get_base(scene->back_percent), AlignRightMid);

    scene->back_bar = progress_bar_alloc(column);
    widget_set_height(progress_bar_get_base(scene->back_bar), 6);
    widget_set_margin(progress_bar_get_base(scene->back_bar), 0, 0, 0, 15);

    FlexBox* detail =
        update_executor_box(column, FlexBoxFlowRow, FlexBoxAlignCenter, FlexBoxAlignCenter, 3);
    widget_set_padding(flex_box_get_base(detail), 0, 0, 0, 8);
    scene->back_detail = update_executor_label(
        flex_box_get_base(detail), "", UPDATE_EXECUTOR_FONT_DETAIL, UPDATE_EXECUTOR_DETAIL_COLOR);
}

// The screen starts at 0% with an empty status; real values come with the next progress event.
void install_enter(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorInstallScene* scene = scene_data(executor);
    gui_lock(executor->gui);
    build_front(executor, scene);
    build_back(executor, scene);
    gui_unlock(executor->gui);
}

void install_exit(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorInstallScene* scene = scene_data(executor);
    gui_lock(executor->gui);
    // The containers belong to the executor and stay for the next scene.
    flex_layout_free(scene->back_layout);
    flex_layout_free(scene->front_layout);
    gui_unlock(executor->gui);
}

bool install_event(const SceneManagerEvent* event, void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    // Other events count as handled too, but change nothing.
    if (event->type != SceneManagerEventTypeCustom ||
        event->event != UpdateExecutorEventUpdateProgress) {
        return true;
    }
    UpdateExecutorInstallScene* scene = scene_data(executor);
    unsigned percent = executor->update_percent;
    gui_lock(executor->gui);
    label_set_text_fmt(scene->front_percent, "%u%%", percent);
    label_set_text_fmt(scene->back_percent, "%u%%", percent);
    progress_bar_set_value(scene->front_bar, (int32_t)percent);
    progress_bar_set_value(scene->back_bar, (int32_t)percent);
    label_set_text(scene->back_detail, executor->update_status ? executor->update_status : "");
    // Must come after the new text: going from 9% to 10% widens the content-sized label and moves
    // its left edge, which the fader has to follow.
    overlap_fader_realign(scene->front_fader);
    gui_unlock(executor->gui);
    return true;
}

} // namespace

// A const object at namespace scope is local to its file in C++; extern lets the scene table link
// to it.
extern const Scene update_executor_scene_install = {install_enter, install_exit, install_event,
                                                    sizeof(UpdateExecutorInstallScene)};
