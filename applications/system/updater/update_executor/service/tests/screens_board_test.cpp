// The four update screens on the simulated board with the real storage, power, display and GUI
// services: a probe service takes the update executor's place, builds its screens the same way
// but without an update task, and feeds the listener reports of its own choosing. What both panel
// models show is checked against the layout: progress fills, grey of the status line, the fader at
// the percentage, and the scene changes (install entered once, failure with the error's "#" line).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <applications.h>
#include <board.h>
#include <corvina.h>
#include <led_matrix_model.h>
#include <sim_cpu.h>
#include <ssd1320_model.h>
#include <vela.h>
#include <vela_hal_init.h>

#include <core/kernel.h>
#include <core/record.h>

#include "update_executor_i.h"

extern "C" {
int32_t storage_srv(void* context);
int32_t power_srv_app(void* context);
int32_t back_display_srv(void* context);
int32_t front_display_srv(void* context);
int32_t gui_srv(void* context);
void font_registry_startup(void);
int32_t screens_probe_srv(void* context);
}

extern const Scene update_executor_scene_install;
extern const Scene update_executor_scene_failure;
extern const Scene update_executor_scene_success;
extern const Scene update_executor_scene_reboot;

const CorvinaInternalApplication CORVINA_SERVICES[] = {
    {storage_srv, "StorageSrv", "storage", 8192, CorvinaInternalApplicationFlagDefault},
    {power_srv_app, "PowerSrv", "power_srv", 2048, CorvinaInternalApplicationFlagDefault},
    {back_display_srv, "BackDisplaySrv", "back_display", 4096,
     CorvinaInternalApplicationFlagDefault},
    {front_display_srv, "FrontDisplaySrv", "front_display", 4096,
     CorvinaInternalApplicationFlagDefault},
    {gui_srv, "Gui", "gui", 8192, CorvinaInternalApplicationFlagDefault},
    {screens_probe_srv, "ScreensProbe", "screens_probe", 8192,
     CorvinaInternalApplicationFlagDefault},
    {NULL, NULL, NULL, 0, CorvinaInternalApplicationFlagDefault},
};
const size_t CORVINA_SERVICES_COUNT = 6;
const CorvinaInternalOnStartHook CORVINA_ON_SYSTEM_START[] = {{font_registry_startup, 1024},
                                                              {NULL, 0}};
const size_t CORVINA_ON_SYSTEM_START_COUNT = 1;

namespace {

constexpr int kBackMainWidth = 160 - 12;

int install_enters = 0;
int failures = 0;

void count_install_enter(void* context) {
    install_enters++;
    update_executor_scene_install.enter_callback(context);
}

const Scene probe_install = {count_install_enter, update_executor_scene_install.exit_callback,
                             update_executor_scene_install.event_callback,
                             update_executor_scene_install.data_size};
const Scene* const probe_scenes[UpdateExecutorSceneIdxsCount] = {
    &probe_install, &update_executor_scene_failure, &update_executor_scene_success,
    &update_executor_scene_reboot};

#define CHECK(cond, ...)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            failures++;                                                                            \
            std::fprintf(stderr, "check failed: %s: ", #cond);                                     \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
        }                                                                                          \
    } while (0)

// What the panels show now.
struct Panels {
    uint8_t back[80][160];    // 4-bit levels
    uint8_t front[16][72][3]; // 8-bit colour
};

Panels capture() {
    Panels p;
    for (uint32_t y = 0; y < 80; y++) {
        for (uint32_t x = 0; x < 160; x++) {
            p.back[y][x] = model_ssd1320_level(x, y);
        }
    }
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 72; x++) {
            model_led_matrix_pixel_rgb8(x, y, p.front[y][x]);
        }
    }
    return p;
}

void report(UpdateExecutor* executor, const char* status, UpdateExecutorTaskStage stage,
            uint8_t percent) {
    update_executor_task_on_progress(status, stage, percent, executor);
    vela_delay_ms(250); // a few GUI passes and panel frames
}

bool front_fill(const uint8_t* rgb) {
    return rgb[1] > rgb[0] + 8 && rgb[1] > rgb[2] + 8;
}
bool front_lit(const uint8_t* rgb) {
    return rgb[0] + rgb[1] + rgb[2] > 24;
}

// Rows that hold a horizontal run longer than `min_run` of pixels passing `test`, on the front.
template <typename Test> int front_count(const Panels& p, int y, Test test) {
    int n = 0;
    for (int x = 0; x < 72; x++) {
        n += test(p.front[y][x]) ? 1 : 0;
    }
    return n;
}

struct Extent {
    int x0 = -1, x1 = -1, y0 = -1, y1 = -1;
};

template <typename Test> Extent back_extent(const Panels& p, int ya, int yb, Test test) {
    Extent e;
    for (int y = ya; y < yb; y++) {
        for (int x = 0; x < 160; x++) {
            if (test(p.back[y][x])) {
                e.x0 = e.x0 < 0 ? x : std::min(e.x0, x);
                e.x1 = std::max(e.x1, x);
                e.y0 = e.y0 < 0 ? y : e.y0;
                e.y1 = y;
            }
        }
    }
    return e;
}

void check_install(const Panels& p, int percent, const Panels& empty) {
    // Back: the track is the dim band; the fill covers percent of it on its middle row.
    Extent track = back_extent(empty, 0, 80, [](uint8_t l) { return l > 0 && l < 8; });
    CHECK(track.x0 >= 0 && track.y1 - track.y0 + 1 == 6, "back track rows %d..%d", track.y0,
          track.y1);
    const int middle = (track.y0 + track.y1) / 2;
    const int width = track.x1 - track.x0 + 1;
    int filled = 0;
    for (int x = track.x0; x <= track.x1; x++) {
        filled += p.back[middle][x] == 15 ? 1 : 0;
    }
    const int want = (int)std::lround(width * percent / 100.0);
    CHECK(std::abs(filled - want) <= 1, "back fill %d px of %d at %d %%, want %d", filled, width,
          percent, want);
    // The back main layer is 148 columns wide; the column keeps 2 columns free at each side.
    CHECK(track.x0 == 2 && track.x1 == kBackMainWidth - 3,
          "back track spans %d..%d, not the layer inside the 2 px padding", track.x0, track.x1);
    // Heading above the bar (icon and labels in white), status line below it in grey 0x88.
    Extent heading = back_extent(p, 0, track.y0, [](uint8_t l) { return l == 15; });
    CHECK(heading.x0 == 2, "heading starts at x %d, not at the padding", heading.x0);
    CHECK(heading.y1 < track.y0 - 1, "heading reaches the bar");
    Extent status = back_extent(p, track.y1 + 1, 80, [](uint8_t l) { return l > 0; });
    Extent status_white = back_extent(p, track.y1 + 1, 80, [](uint8_t l) { return l > 8; });
    Extent status_grey = back_extent(p, track.y1 + 1, 80, [](uint8_t l) { return l == 8; });
    CHECK(status.x0 >= 0 && status_grey.x0 >= 0 && status_white.x0 < 0,
          "the status line is not drawn in grey 0x88 alone");
    CHECK(std::abs((status.x0 + status.x1) - (kBackMainWidth - 1)) <= 1,
          "status line not centred: %d..%d", status.x0, status.x1);
    // Front: bar on the bottom rows (title row of 9, spacing 1, bar of 4).
    for (int y = 10; y < 14; y++) {
        CHECK(front_count(empty, y, front_lit) == 72, "front track row %d not full", y);
        const int fill = front_count(p, y, front_fill);
        const int front_want = (int)std::lround(72 * percent / 100.0);
        CHECK(std::abs(fill - front_want) <= 1, "front fill row %d: %d px at %d %%, want %d", y,
              fill, percent, front_want);
    }
    CHECK(front_count(p, 9, front_lit) == 0 && front_count(p, 14, front_lit) == 0,
          "front rows around the bar lit");
}

// The percentage label is the last run of lit columns on the front title row; the fader dims the
// ten columns left of it.
void check_fader(const Panels& p) {
    auto column_max = [&](int x) {
        int m = 0;
        for (int y = 0; y < 9; y++) {
            for (int c = 0; c < 3; c++) {
                m = std::max(m, (int)p.front[y][x][c]);
            }
        }
        return m;
    };
    int right = 71;
    while (right > 0 && column_max(right) < 24) {
        right--;
    }
    // The label's glyphs are at most two dark columns apart.
    int left = right;
    for (int x = right - 1, dark = 0; x >= 0 && dark <= 2; x--) {
        dark = column_max(x) >= 24 ? 0 : dark + 1;
        left = dark == 0 ? x : left;
    }
    int title_peak = 0;
    for (int x = 0; x < left - 10; x++) {
        title_peak = std::max(title_peak, column_max(x));
    }
    // The title runs on under the fader (it is longer than its room), so without the fader the
    // columns just left of the label would show ink.
    int faded_peak = 0;
    for (int x = left - 7; x < left; x++) {
        faded_peak = std::max(faded_peak, column_max(x));
    }
    CHECK(title_peak > 0 && column_max(right) > 0, "title or percentage not lit");
    CHECK(left > 30, "percentage label starts at %d", left);
    CHECK(faded_peak * 4 < title_peak, "no fading left of the percentage at %d (%d vs %d)", left,
          faded_peak, title_peak);
    CHECK(column_max(left - 10) > faded_peak || column_max(left - 11) > faded_peak,
          "the fade is wider than the fader's 10 columns");
}

void run_probe(UpdateExecutor* executor) {
    const Panels empty_install = capture();
    report(executor, "Writing flash", UpdateExecutorTaskStageFlashWrite, 0);
    const Panels at0 = capture();
    check_install(at0, 0, empty_install);
    report(executor, "Writing flash", UpdateExecutorTaskStageProgress, 37);
    const Panels at37 = capture();
    check_install(at37, 37, empty_install);
    check_fader(at37);
    report(executor, "Writing flash", UpdateExecutorTaskStageProgress, 100);
    check_install(capture(), 100, empty_install);
    // Repeated reports in a stage and new stages only refresh the install screen.
    for (int i = 0; i < 5; i++) {
        report(executor, "Validating flash", UpdateExecutorTaskStageFlashValidate,
               (uint8_t)(40 + i));
    }
    CHECK(install_enters == 1, "the install scene was entered %d times", install_enters);

    // An error: the failure screen with the message and, on a second line, the "#" suffix.
    report(executor, "Flash validation error\n#[4-37]", UpdateExecutorTaskStageError, 50);
    CHECK(scene_manager_get_current_scene_id(executor->scene_manager) ==
              UpdateExecutorSceneIdxFailure,
          "not on the failure scene");
    const Panels failed = capture();
    // Lines of grey text: runs of rows holding level-8 pixels.
    int lines = 0;
    bool in_line = false;
    int grey_rows = 0;
    for (int y = 0; y < 80; y++) {
        bool grey = false;
        bool white = false;
        for (int x = 0; x < 160; x++) {
            grey |= failed.back[y][x] == 8;
            white |= failed.back[y][x] == 15;
        }
        CHECK(!(grey && white), "row %d mixes heading and detail", y);
        grey_rows += grey ? 1 : 0;
        lines += grey && !in_line ? 1 : 0;
        in_line = grey;
    }
    CHECK(lines == 2, "the failure detail has %d lines of grey text, not 2", lines);
    CHECK(install_enters == 1, "the install scene came back");
    // The front shows the error icon (red) and the heading.
    int red = 0;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 10; x++) {
            red += failed.front[y][x][0] > failed.front[y][x][1] + 40 ? 1 : 0;
        }
    }
    CHECK(red >= 20, "no red error icon at the left of the front panel (%d px)", red);
}

// Placement of a result screen: the back content centred in the main layer (148 x 80), the front
// row at the left edge and centred on the 16 rows.
void check_centred(const Panels& p, const char* screen) {
    Extent back = back_extent(p, 0, 80, [](uint8_t l) { return l > 0; });
    CHECK(back.x0 >= 0 && std::abs(back.x0 + back.x1 - (kBackMainWidth - 1)) <= 1,
          "%s: back content at x %d..%d is not centred", screen, back.x0, back.x1);
    CHECK(back.y0 >= 0 && std::abs(back.y0 + back.y1 - 79) <= 2,
          "%s: back content at y %d..%d is not centred", screen, back.y0, back.y1);
    int x0 = 72, y0 = 16, y1 = -1;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 72; x++) {
            if (front_lit(p.front[y][x])) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    }
    CHECK(x0 == 0, "%s: front row starts at x %d, not at the left edge", screen, x0);
    CHECK(y1 >= 0 && std::abs(y0 + y1 - 15) <= 2, "%s: front row at y %d..%d is not centred",
          screen, y0, y1);
}

Panels during_success;
Panels during_restart;

int32_t capture_results(void* context) {
    (void)context;
    vela_delay_ms(1000);
    during_success = capture();
    vela_delay_ms(2500);
    during_restart = capture();
    return 0;
}

void run_results(UpdateExecutor* executor) {
    check_centred(capture(), "failure");
    VelaThread* thread = vela_thread_alloc_ex("Capture", 2048, capture_results, nullptr);
    vela_thread_set_priority(thread, VelaThreadPriorityHigh);
    vela_thread_start(thread);
    const uint32_t start = vela_get_tick();
    update_executor_task_on_progress("Update completed", UpdateExecutorTaskStageCompleted, 100,
                                     executor);
    const uint32_t took = vela_get_tick() - start;
    CHECK(took >= 5500 && took <= 5520, "the listener held the worker %u ms after Completed", took);
    CHECK(scene_manager_get_current_scene_id(executor->scene_manager) ==
              UpdateExecutorSceneIdxReboot,
          "not on the restart scene");
    check_centred(during_success, "success");
    check_centred(during_restart, "restart");
    CHECK(std::memcmp(during_success.back, during_restart.back, sizeof(during_success.back)) != 0,
          "success and restart look the same");
}

} // namespace

extern "C" int32_t screens_probe_srv(void* context) {
    (void)context;
    UpdateExecutor* executor = (UpdateExecutor*)calloc(1, sizeof(UpdateExecutor));
    executor->gui = (Gui*)vela_record_open(RECORD_GUI);
    executor->storage = (Storage*)vela_record_open(RECORD_STORAGE);
    executor->scene_manager =
        scene_manager_alloc(probe_scenes, UpdateExecutorSceneIdxsCount, executor);
    gui_lock(executor->gui);
    GuiLayer* layer = gui_get_layer(executor->gui, GuiLayerIdMain);
    executor->back_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdBack));
    executor->front_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdFront));
    gui_unlock(executor->gui);
    // The install screen as entered, before any report: the bars' empty tracks.
    scene_manager_next_scene(executor->scene_manager, UpdateExecutorSceneIdxInstall);
    vela_delay_ms(1500);
    run_probe(executor);
    run_results(executor);
    std::fprintf(stderr, failures ? "screens probe failed\n" : "screens probe passed\n");
    sim_exit(failures ? SimExitHalt : SimExitReset);
}

namespace {

void boot(const std::string& state) {
    std::string dir = state;
    const char* argv[] = {"screens-board-test", "--state", dir.c_str(), "--color=never"};
    SimBoardOptions options = sim_board_parse(4, (char**)argv);
    sim_board_prepare(options);
    vela_init();
    vela_hal_init_early();
    VelaThread* init = vela_thread_alloc_ex("Init", 4096, init_task, NULL);
    vela_thread_set_priority(init, VelaThreadPriorityInit);
    vela_thread_start(init);
    vela_run();
}

std::string test_state() {
    const char* tmp = std::getenv("VELA_TEST_TMP");
    return std::string(tmp ? tmp : "/tmp") + "/screens_board_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

} // namespace

TEST(UpdateScreens, InstallFillsFaderStatusAndFailureOnBothPanels) {
    const std::string state = test_state();
    std::system(("rm -rf '" + state + "'").c_str());
    EXPECT_EXIT(boot(state), testing::ExitedWithCode(SimExitReset), "screens probe passed");
}
