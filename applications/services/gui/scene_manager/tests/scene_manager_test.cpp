// The scene manager: handler order on every switch, the stack, per-scene data that outlives a
// visit, custom events, and the fatal misuses.
#include <gtest/gtest.h>

#include <sim_cpu.h>

#include <string>
#include <vector>

#include "kernel_test.h"
#include "scene_manager.h"

namespace {

struct App {
    SceneManager* manager = nullptr;
    std::vector<std::string> calls;
    bool handled = true;
};

// Each handler records its scene, the current id it sees, and in enter the data block's first
// byte (then bumps it), so the test sees what every handler observed.
template <int kId> void enter(void* context) {
    App* app = (App*)context;
    uint32_t current = scene_manager_get_current_scene_id(app->manager);
    std::string call = "enter" + std::to_string(kId) + "@" + std::to_string(current);
    if (kId != 1) {
        uint8_t* data = (uint8_t*)scene_manager_get_scene_data(app->manager, kId);
        call += "#" + std::to_string(data[0]++);
    }
    app->calls.push_back(call);
}

template <int kId> void exit_scene(void* context) {
    App* app = (App*)context;
    uint32_t current = scene_manager_get_current_scene_id(app->manager);
    app->calls.push_back("exit" + std::to_string(kId) + "@" + std::to_string(current));
}

template <int kId> bool event(const SceneManagerEvent* e, void* context) {
    App* app = (App*)context;
    app->calls.push_back("event" + std::to_string(kId) + ":" + std::to_string(e->type) + ":" +
                         std::to_string(e->event));
    return app->handled;
}

const Scene kScene0 = {enter<0>, exit_scene<0>, event<0>, 4};
const Scene kScene1 = {enter<1>, exit_scene<1>, event<1>, 0};
const Scene kScene2 = {enter<2>, exit_scene<2>, event<2>, 16};
const Scene* const kScenes[] = {&kScene0, &kScene1, &kScene2};

// Runs `body` on the simulated board with a fresh manager over the three scenes.
void with_manager(App& app, const std::function<void(SceneManager*)>& body) {
    vela_test::run([&] {
        app.manager = scene_manager_alloc(kScenes, 3, &app);
        body(app.manager);
    });
}

TEST(SceneManager, NewManagerHasNoScene) {
    App app;
    with_manager(app, [&](SceneManager* m) {
        EXPECT_EQ(scene_manager_get_current_scene_id(m), 0xFFFFFFFFu);
        EXPECT_EQ(scene_manager_get_current_scene(m), nullptr);
        EXPECT_FALSE(scene_manager_handle_custom_event(m, 7));
        EXPECT_FALSE(scene_manager_replace_current_scene(m, 1));
        scene_manager_free(m);
    });
    EXPECT_TRUE(app.calls.empty());
}

TEST(SceneManager, SwitchesExitOldThenEnterNew) {
    App app;
    with_manager(app, [&](SceneManager* m) {
        const uint32_t ids[] = {0, 2};
        scene_manager_next_scenes(m, ids, 2);
        EXPECT_EQ(scene_manager_get_current_scene(m), &kScene2);
        scene_manager_next_scene(m, 1);
        EXPECT_TRUE(scene_manager_replace_current_scene(m, 2));
        scene_manager_free(m);
    });
    // The first push exits nothing and enters only the top; every switch shows the old id
    // during exit and the new one during enter; free exits the current scene once.
    EXPECT_EQ(app.calls, (std::vector<std::string>{"enter2@2#0", "exit2@2", "enter1@1", "exit1@1",
                                                   "enter2@2#1", "exit2@2"}));
}

TEST(SceneManager, ReplaceKeepsTheDepthAndDataSurvivesVisits) {
    App app;
    with_manager(app, [&](SceneManager* m) {
        scene_manager_next_scene(m, 0);
        scene_manager_next_scene(m, 2);
        EXPECT_TRUE(scene_manager_replace_current_scene(m, 0));
        EXPECT_TRUE(scene_manager_replace_current_scene(m, 0));
        // Scene 0 below the top was entered once before; its block still counts visits.
        uint8_t* data = (uint8_t*)scene_manager_get_scene_data(m, 0);
        EXPECT_EQ(data[0], 3);
        EXPECT_TRUE(scene_manager_replace_current_scene(m, 2));
        EXPECT_EQ(scene_manager_get_current_scene_id(m), 2u);
    });
    EXPECT_EQ(app.calls.back(), "enter2@2#1");
}

TEST(SceneManager, CustomEventsReachTheCurrentScene) {
    App app;
    with_manager(app, [&](SceneManager* m) {
        scene_manager_next_scene(m, 1);
        EXPECT_TRUE(scene_manager_handle_custom_event(m, 0xDEADBEEF));
        app.handled = false;
        EXPECT_FALSE(scene_manager_handle_custom_event(m, 5));
    });
    EXPECT_EQ(app.calls,
              (std::vector<std::string>{"enter1@1", "event1:0:3735928559", "event1:0:5"}));
}

TEST(SceneManagerDeath, MisuseIsFatal) {
    struct Case {
        const char* name;
        std::function<void(SceneManager*)> call;
    };
    const Case cases[] = {
        {"null scenes", [](SceneManager*) { scene_manager_alloc(nullptr, 3, nullptr); }},
        {"no scenes", [](SceneManager*) { scene_manager_alloc(kScenes, 0, nullptr); }},
        {"null manager", [](SceneManager*) { scene_manager_get_current_scene_id(nullptr); }},
        {"id past the table", [](SceneManager* m) { scene_manager_next_scene(m, 3); }},
        {"empty id list",
         [](SceneManager* m) {
             const uint32_t ids[] = {0};
             scene_manager_next_scenes(m, ids, 0);
         }},
        {"null id list", [](SceneManager* m) { scene_manager_next_scenes(m, nullptr, 1); }},
        {"replace past the table",
         [](SceneManager* m) { scene_manager_replace_current_scene(m, 9); }},
        {"data of another scene",
         [](SceneManager* m) {
             scene_manager_next_scene(m, 0);
             scene_manager_get_scene_data(m, 2);
         }},
        {"data with no scene", [](SceneManager* m) { scene_manager_get_scene_data(m, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                App app;
                with_manager(app, c.call);
            },
            testing::ExitedWithCode(SimExitReboot), "vela_check failed");
    }
}

} // namespace
