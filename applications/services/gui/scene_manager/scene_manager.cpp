/*
 * Keeps a stack of scene ids and turns a change of its top into an exit call followed by an enter
 * call. Pushing and replacing share one order: exit_current runs while the old id is still on top,
 * then the stack changes, then enter_current runs with the new id on top. A handler that asks for
 * the current id or its data block therefore gets those of its own scene. The scene table, data
 * blocks and context pointer stay fixed from alloc to free; only the id stack changes.
 */
#include "scene_manager.h"

#include <stdlib.h>

#include <core/check.h>

namespace {

// Growable stack of scene ids; the last element is the current scene.
struct SceneIdStack {
    uint32_t* ids;
    size_t count;
    size_t capacity;
};

// Doubles the array when it is full, starting at 4: the fifth push grows it to 8, the ninth to 16.
void stack_push(SceneIdStack* stack, uint32_t id) {
    if (stack->count == stack->capacity) {
        size_t capacity = stack->capacity ? stack->capacity * 2 : 4;
        stack->ids = (uint32_t*)realloc(stack->ids, capacity * sizeof(uint32_t));
        stack->capacity = capacity;
    }
    stack->ids[stack->count++] = id;
}

} // namespace

struct SceneManager {
    const Scene* const* scenes;
    // Indexed by scene id, not by stack position, so a scene that is on the stack twice uses one
    // block. The entry is null for a scene whose data size is 0.
    void** scene_data;
    size_t scene_count;
    SceneIdStack scene_id_stack;
    void* context;
};

namespace {

const Scene* current_scene(const SceneManager* manager) {
    const SceneIdStack* stack = &manager->scene_id_stack;
    return stack->count ? manager->scenes[stack->ids[stack->count - 1]] : nullptr;
}

void exit_current(SceneManager* manager) {
    const Scene* scene = current_scene(manager);
    if (scene && scene->exit_callback) {
        scene->exit_callback(manager->context);
    }
}

// The stack must not be empty here, since the scene is used without a null test; both callers have
// just written its top.
void enter_current(SceneManager* manager) {
    const Scene* scene = current_scene(manager);
    if (scene->enter_callback) {
        scene->enter_callback(manager->context);
    }
}

} // namespace

SceneManager* scene_manager_alloc(const Scene* const* scenes, size_t scene_count, void* context) {
    vela_check(scenes);
    vela_check(scene_count > 0);
    SceneManager* manager = (SceneManager*)malloc(sizeof(SceneManager));
    manager->scenes = scenes;
    manager->scene_count = scene_count;
    manager->context = context;
    manager->scene_data = (void**)malloc(scene_count * sizeof(void*));
    for (size_t i = 0; i < scene_count; i++) {
        vela_check(scenes[i]);
        manager->scene_data[i] = scenes[i]->data_size ? malloc(scenes[i]->data_size) : nullptr;
    }
    return manager;
}

void scene_manager_free(SceneManager* manager) {
    vela_check(manager);
    // Comes before the frees because the exit handler may still ask for the current id or its data
    // block. Scenes below the top get no call: each was exited when others were pushed over it, or
    // was never entered.
    exit_current(manager);
    free(manager->scene_id_stack.ids);
    for (size_t i = 0; i < manager->scene_count; i++) {
        free(manager->scene_data[i]);
    }
    free(manager->scene_data);
    free(manager);
}

void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id) {
    scene_manager_next_scenes(manager, &scene_id, 1);
}

void scene_manager_next_scenes(SceneManager* manager, const uint32_t* scene_ids, size_t count) {
    vela_check(manager);
    vela_check(scene_ids);
    vela_check(count > 0);
    exit_current(manager);
    // From an empty stack, the ids {0, 2} leave scene 0 under scene 2, and only scene 2's enter
    // handler is called.
    for (size_t i = 0; i < count; i++) {
        vela_check(scene_ids[i] < manager->scene_count);
        stack_push(&manager->scene_id_stack, scene_ids[i]);
    }
    enter_current(manager);
}

bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id) {
    vela_check(manager);
    vela_check(scene_id < manager->scene_count);
    SceneIdStack* stack = &manager->scene_id_stack;
    // An id outside the table is fatal even with an empty stack, because that check comes first.
    // Replacing a scene with itself still runs its exit and enter handlers.
    if (stack->count == 0) {
        return false;
    }
    exit_current(manager);
    stack->ids[stack->count - 1] = scene_id;
    enter_current(manager);
    return true;
}

bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t event) {
    vela_check(manager);
    const Scene* scene = current_scene(manager);
    if (!scene || !scene->event_callback) {
        return false;
    }
    SceneManagerEvent scene_event = {SceneManagerEventTypeCustom, event};
    // The handler's own answer is returned, so false means either that no handler ran or that it
    // declined the event.
    return scene->event_callback(&scene_event, manager->context);
}

uint32_t scene_manager_get_current_scene_id(const SceneManager* manager) {
    vela_check(manager);
    const SceneIdStack* stack = &manager->scene_id_stack;
    return stack->count ? stack->ids[stack->count - 1] : SCENE_MANAGER_NO_SCENE;
}

const Scene* scene_manager_get_current_scene(const SceneManager* manager) {
    vela_check(manager);
    return current_scene(manager);
}

void* scene_manager_get_scene_data(const SceneManager* manager, uint32_t scene_id) {
    vela_check(manager);
    vela_check(scene_id == scene_manager_get_current_scene_id(manager));
    return manager->scene_data[scene_id];
}
