// The scene table, in scene id order.
#include "../update_executor_i.h"

// Gathers the scenes defined elsewhere into the array that update_executor_alloc() hands to the
// scene manager; a scene's position is its id.
extern const Scene update_executor_scene_install;
extern const Scene update_executor_scene_failure;
extern const Scene update_executor_scene_success;
extern const Scene update_executor_scene_reboot;

const Scene* const update_executor_scenes[UpdateExecutorSceneIdxsCount] = {
    &update_executor_scene_install,
    &update_executor_scene_failure,
    &update_executor_scene_success,
    &update_executor_scene_reboot,
};
