// The scene manager: an application's screens as a stack of scenes. It calls the exit handler of
// the scene that is left and the enter handler of the scene that is entered, forwards custom
// events to the current scene and owns one private data block per scene. It draws nothing and
// holds no lock; handlers take the GUI lock themselves.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    SceneManagerEventTypeCustom = 0,
    SceneManagerEventTypeBack = 1,
    SceneManagerEventTypeTick = 2,
} SceneManagerEventType;

typedef struct {
    SceneManagerEventType type;
    uint32_t event;
} SceneManagerEvent;

typedef void (*SceneEnterCallback)(void* context);
typedef void (*SceneExitCallback)(void* context);
// Returns true when the scene handled the event.
typedef bool (*SceneEventCallback)(const SceneManagerEvent* event, void* context);

// One scene; the application supplies a constant table of them.
typedef struct {
    SceneEnterCallback enter_callback;
    SceneExitCallback exit_callback;
    SceneEventCallback event_callback;
    size_t data_size; // private data block, 0 for none
} Scene;

#define SCENE_MANAGER_NO_SCENE 0xFFFFFFFFu

typedef struct SceneManager SceneManager;

// `scenes` (scene_count pointers, indexed by scene id) is not copied and must outlive the
// manager. Every scene with a data size gets a zero-filled block for the manager's lifetime.
SceneManager* scene_manager_alloc(const Scene* const* scenes, size_t scene_count, void* context);

// Exits the current scene, if any, and frees every data block.
void scene_manager_free(SceneManager* manager);

void scene_manager_next_scene(SceneManager* manager, uint32_t scene_id);

// Exits the current scene, pushes the ids in order and enters only the new top scene.
void scene_manager_next_scenes(SceneManager* manager, const uint32_t* scene_ids, size_t count);

// Exits the current scene, overwrites the top of the stack and enters the new scene; false (and
// nothing called) when the stack is empty.
bool scene_manager_replace_current_scene(SceneManager* manager, uint32_t scene_id);

// Passes a custom event to the current scene; false when there is none.
bool scene_manager_handle_custom_event(SceneManager* manager, uint32_t event);

// The id on top of the stack, SCENE_MANAGER_NO_SCENE when the stack is empty.
uint32_t scene_manager_get_current_scene_id(const SceneManager* manager);

// The current scene, NULL when the stack is empty.
const Scene* scene_manager_get_current_scene(const SceneManager* manager);

// The data block of `scene_id`, which must be the current scene.
void* scene_manager_get_scene_data(const SceneManager* manager, uint32_t scene_id);

#ifdef __cplusplus
}
#endif
