// The font registry on the simulated board: compiled-in fonts for their paths, font files from
// the card through the graphics library's loader and the storage driver, reference counts, the
// least-recently-used eviction past eight fonts, the default font for a missing file, and the
// fatal unload of a font the registry never handed out.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <lv_storage_fs.h>
#include <lvgl.h>
#include <sim_cpu.h>

#include <core/log.h>
#include <core/record.h>

#include "font_registry.h"
#include "storage_test.h"

namespace {

// Reads the whole file in binary mode. If it can't be opened the result is an empty string, which
// the size check in with_registry turns into a failure.
std::string font_file_bytes() {
    std::ifstream in(TARN_BOLD_10_FONT, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// path_of(2) gives "/ext/fonts/f2.font". The copies differ only in path, so a test that sees them
// as separate fonts shows that the registry tells fonts apart by path and not by content.
std::string path_of(int i) {
    return "/ext/fonts/f" + std::to_string(i) + ".font";
}

// A fresh card holding `copies` copies of a real font file, then one boot with the library, the
// storage driver and the registry up; `body` gets the registry.
void with_registry(int copies, const std::function<void(FontRegistry*)>& body) {
    storage_test::attach_card(storage_test::test_dir() + "/card.img", 320ull << 20);
    storage_test::partition_card();
    std::string font = font_file_bytes();
    // Stops early if the real font could not be read; otherwise every load would fall back to the
    // default font and the tests would fail for a misleading reason. An ASSERT leaves only this
    // function, so the calling test still runs its own checks afterwards.
    ASSERT_GT(font.size(), 48u);
    storage_test::run([&](Storage* storage) {
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/fonts"));
        for (int i = 1; i <= copies; i++) {
            ASSERT_TRUE(storage_test::write_file(storage, path_of(i).c_str(), font));
        }
    });
    // The second run is the boot under test; the card image carries the files over from the first.
    storage_test::run([&](Storage*) {
        // The tests compare lines of trace level ("T ..."), so the level has to be raised before
        // the registry does any work.
        vela_log_set_level(VelaLogLevelTrace);
        lv_init();
        lv_storage_driver_init();
        font_registry_startup();
        body((FontRegistry*)vela_record_open(RECORD_FONT_REGISTRY));
    });
}

std::vector<std::string> registry_lines() {
    return storage_test::log_lines("FontRegistry");
}

TEST(FontRegistry, CompiledInPathsNeedNoFile) {
    // Results live outside the lambda because the checks run after the simulated boot has ended.
    // Starting from null makes a boot that never reached the loads fail the comparisons.
    const lv_font_t* fonts[3] = {};
    with_registry(0, [&](FontRegistry* registry) {
        fonts[0] =
            font_registry_load_font(registry, "/ext/apps_assets/shared/fonts/tarn_regular_5.font");
        fonts[1] =
            font_registry_load_font(registry, "/ext/apps_assets/shared/fonts/tarn_regular_7.font");
        fonts[2] =
            font_registry_load_font(registry, "/ext/apps_assets/shared/fonts/tarn_regular_9.font");
        for (const lv_font_t* font : fonts) {
            font_registry_unload_font(registry, font); // ignored, not fatal
        }
    });
    EXPECT_EQ(fonts[0], &lv_font_tarn_regular_5);
    EXPECT_EQ(fonts[1], &lv_font_tarn_regular_7);
    EXPECT_EQ(fonts[2], &lv_font_tarn_regular_9);
    // Each load logs one line, so index 1 belongs to the second load, the 7 size.
    EXPECT_EQ(registry_lines()[1],
              "T Font \"/ext/apps_assets/shared/fonts/tarn_regular_7.font\": baked");
}

// Two loads and two unloads take the count 1, 2, 1, 0. The third load must then find the same
// object again, seen both in the equal pointers and in "+1" where a fresh read would log "newly
// loaded".
TEST(FontRegistry, SharedFontsAreCountedAndKeptWhenUnreferenced) {
    const lv_font_t* loaded[3] = {};
    with_registry(1, [&](FontRegistry* registry) {
        loaded[0] = font_registry_load_font(registry, path_of(1).c_str());
        loaded[1] = font_registry_load_font(registry, path_of(1).c_str());
        font_registry_unload_font(registry, loaded[0]);
        font_registry_unload_font(registry, loaded[1]);
        loaded[2] = font_registry_load_font(registry, path_of(1).c_str());
        // A loaded file is a real font, not the default.
        EXPECT_EQ(loaded[0]->line_height, 14);
    });
    EXPECT_EQ(loaded[0], loaded[1]);
    EXPECT_EQ(loaded[0], loaded[2]);
    const std::string f = "\"" + path_of(1) + "\"";
    EXPECT_EQ(registry_lines(), (std::vector<std::string>{
                                    "T Font " + f + ": references=1 (newly loaded)",
                                    "T Font " + f + ": references=2 (+1)",
                                    "T Font " + f + ": references=1 (-1)",
                                    "T Font " + f + ": references=0 (-1)",
                                    "T Font " + f + ": references=1 (+1)",
                                }));
}

// Loads and unloads both run from f1 to f8, so f1 is the oldest by either measure until it is hit
// again. Loading f9 makes nine fonts, and f2 is the one that has to go.
TEST(FontRegistry, NinthUnreferencedFontEvictsTheOneUsedLongestAgo) {
    std::vector<std::string> evicted;
    bool reloaded_fresh = false;
    with_registry(9, [&](FontRegistry* registry) {
        std::vector<const lv_font_t*> fonts;
        for (int i = 1; i <= 8; i++) {
            fonts.push_back(font_registry_load_font(registry, path_of(i).c_str()));
        }
        for (const lv_font_t* font : fonts) {
            font_registry_unload_font(registry, font);
        }
        // Eight unreferenced fonts stay; a hit on f1 makes f2 the oldest.
        font_registry_unload_font(registry, font_registry_load_font(registry, path_of(1).c_str()));
        font_registry_load_font(registry, path_of(9).c_str());
        // Collected before f2 is loaded again, because that load brings the total back to nine and
        // can evict another font.
        for (const std::string& line : registry_lines()) {
            if (line.find("evicting") != std::string::npos) {
                evicted.push_back(line);
            }
        }
        // The number of lines so far is also the index of the first line the reload will log.
        size_t before = registry_lines().size();
        font_registry_load_font(registry, path_of(2).c_str());
        reloaded_fresh = registry_lines()[before].find("newly loaded") != std::string::npos;
    });
    EXPECT_EQ(evicted,
              (std::vector<std::string>{"T Font \"" + path_of(2) + "\": evicting from cache"}));
    EXPECT_TRUE(reloaded_fresh);
}

// The fallback is the compiled-in 5 size, so handing it back is ignored like other compiled-in
// fonts. The log must hold the warning alone: no reference count is kept for the missing path.
TEST(FontRegistry, MissingFileGivesTheDefaultFont) {
    const lv_font_t* font = nullptr;
    with_registry(0, [&](FontRegistry* registry) {
        font = font_registry_load_font(registry, "/ext/fonts/missing.font");
        font_registry_unload_font(registry, font);
    });
    EXPECT_EQ(font, &lv_font_tarn_regular_5);
    EXPECT_EQ(registry_lines(),
              (std::vector<std::string>{
                  "W Font \"/ext/fonts/missing.font\" failed to load, using default"}));
}

// EXPECT_EXIT runs the statement in a child process, so the fatal stop ends only that child; its
// exit code and error output are then matched. The font's content is irrelevant, only its address,
// which the registry never returned.
TEST(FontRegistryDeath, UnloadingAForeignFontIsFatal) {
    EXPECT_EXIT(with_registry(0,
                              [](FontRegistry* registry) {
                                  static lv_font_t foreign;
                                  font_registry_unload_font(registry, &foreign);
                              }),
                testing::ExitedWithCode(SimExitReboot),
                "Font provided to `unload` is not loaded in this FontRegistry");
}

} // namespace
