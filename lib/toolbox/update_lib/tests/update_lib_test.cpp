// The update manifest: parsing (types, defaults, conversions, failed parses), path prefixing and
// the accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <toolbox/update_lib/update_manifest.h>

#include "kernel_test.h"

namespace {

// Holds copies of a manifest's values, so a snapshot stays valid while the manifest is parsed
// again or freed.
struct Fields {
    uint32_t version, crc, flags;
    uint8_t target;
    std::string stage, resources, sil, radio, dfu, name;
    bool operator==(const Fields&) const = default;
};

// The values follow the order of Fields, not of UpdateManifest: crc, flags and target come before
// the strings.
Fields fields(UpdateManifest* m) {
    return {m->version,
            m->updater_stage_crc32,
            m->security_flags,
            m->target,
            vela_string_get_cstr(m->updater_stage),
            vela_string_get_cstr(m->updater_resources),
            vela_string_get_cstr(m->updater_sil_fw),
            vela_string_get_cstr(m->updater_sil_radio_fw),
            vela_string_get_cstr(m->updater_dfu),
            vela_string_get_cstr(m->update_name)};
}

// Lets GoogleTest print readable values when a comparison fails. The target is cast to int because
// a uint8_t would be written as a character.
std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << "v" << f.version << " crc " << f.crc << " flags " << f.flags << " target "
              << int(f.target) << " [" << f.stage << "|" << f.resources << "|" << f.sil << "|"
              << f.radio << "|" << f.dfu << "|" << f.name << "]";
}

bool parse(UpdateManifest* m, const std::string& json) {
    return updater_manifest_init_from_memory(m, json.data(), json.size());
}

// The CRC is above INT32_MAX, so it survives only when read from cJSON's double, as valueint is
// capped. The unknown key shows that extra keys are ignored.
const char* const kFull = R"({"version": 1, "target": 21, "updater_stage_crc32": 3735928559,
    "updater_stage": "stage.bin", "updater_resources": "res.tar", "updater_sil_fw": "m4.rps",
    "updater_sil_radio_fw": "ta.rps", "updater_dfu": "fw.dfu", "update_name": "r2",
    "security_flags": 5, "unknown": {"a": 1}})";

} // namespace

TEST(Manifest, ParsesEveryKeyWithDefaultsForWrongTypes) {
    struct Case {
        const char* json;
        Fields want;
    };
    // 1.9 is cut to 1, -5 becomes 0 and 1e12 is capped at 0xFFFFFFFF. The target instead keeps its
    // low 8 bits: 277 gives 21 and -1 gives 255. Numbers in quotes count as the wrong type and
    // give 0. An array is valid JSON without any of the keys, so it parses and gives the defaults.
    const Case cases[] = {
        {kFull,
         {1, 3735928559u, 5, 21, "stage.bin", "res.tar", "m4.rps", "ta.rps", "fw.dfu", "r2"}},
        {"{}", {0, 0, 0, 0, "", "", "", "", "", ""}},
        {R"({"version": 1.9, "target": 277, "updater_stage_crc32": -5, "security_flags": 1e12})",
         {1, 0, 0xFFFFFFFFu, 21, "", "", "", "", "", ""}},
        {R"({"version": "1", "target": "21", "updater_stage": 7, "updater_dfu": null,
             "update_name": ["x"], "updater_resources": true})",
         {0, 0, 0, 0, "", "", "", "", "", ""}},
        {R"({"target": -1, "version": -3})", {0, 0, 0, 255, "", "", "", "", "", ""}},
        {"[1, 2]", {0, 0, 0, 0, "", "", "", "", "", ""}},
    };
    vela_test::run([&] {
        for (const Case& c : cases) {
            UpdateManifest* m = updater_manifest_alloc();
            parse(m, kFull); // values of an earlier load never survive
            EXPECT_TRUE(parse(m, c.json)) << c.json;
            EXPECT_EQ(fields(m), c.want) << c.json;
            updater_manifest_free(m);
        }
    });
}

TEST(Manifest, FailedParseLeavesTheManifestUnchanged) {
    vela_test::run([] {
        UpdateManifest* m = updater_manifest_alloc();
        EXPECT_EQ(fields(m), (Fields{0, 0, 0, 0, "", "", "", "", "", ""}));
        ASSERT_TRUE(parse(m, kFull));
        Fields before = fields(m);
        // The length passed is one more than strlen, so it includes the terminator. The empty text
        // thus has length 1, which gets past the check for a zero length and fails in the parser
        // instead.
        for (const char* bad : {"{\"version\": 2", "not json", ""}) {
            EXPECT_FALSE(updater_manifest_init_from_memory(m, bad, strlen(bad) + 1)) << bad;
            EXPECT_EQ(fields(m), before) << bad;
        }
        // The explicit length: text past it is not looked at.
        std::string padded = std::string("{\"version\": 3}") + "garbage";
        // 14 is the length of the object up to and including its closing brace.
        EXPECT_TRUE(updater_manifest_init_from_memory(m, padded.data(), 14));
        EXPECT_EQ(m->version, 3u);
        updater_manifest_free(m);
        updater_manifest_free(nullptr);
    });
}

TEST(Manifest, PathsArePrefixedWithTheManifestFolder) {
    vela_test::run([] {
        UpdateManifest* m = updater_manifest_alloc();
        ASSERT_TRUE(parse(m, R"({"updater_stage": "stage.bin", "updater_resources": "/res/a.tar",
            "updater_sil_fw": " sub/m4.rps/ ", "updater_dfu": "", "update_name": "keep me"})"));
        // The prefix counts as "/ext/pkg" once trimmed. The empty DFU path and the absent radio
        // path have to stay empty instead of turning into the bare folder.
        updater_manifest_prefix_paths(m, " /ext/pkg/ ");
        EXPECT_STREQ(vela_string_get_cstr(updater_manifest_get_path(m, UpdateManifestPathStage)),
                     "/ext/pkg/stage.bin");
        EXPECT_STREQ(
            vela_string_get_cstr(updater_manifest_get_path(m, UpdateManifestPathResources)),
            "/ext/pkg/res/a.tar")
            << "a leading slash never makes a path absolute";
        EXPECT_STREQ(vela_string_get_cstr(updater_manifest_get_path(m, UpdateManifestPath917)),
                     "/ext/pkg/sub/m4.rps");
        EXPECT_STREQ(vela_string_get_cstr(updater_manifest_get_path(m, UpdateManifestPath917Radio)),
                     "");
        EXPECT_STREQ(vela_string_get_cstr(updater_manifest_get_path(m, UpdateManifestPathDfu)), "");
        EXPECT_STREQ(vela_string_get_cstr(m->update_name), "keep me");
        // 5 is one above UpdateManifestPathDfu. The enum has uint8_t as its fixed type, so the
        // cast is well defined and the switch matches no case.
        EXPECT_EQ(updater_manifest_get_path(m, (UpdateManifestPath)5), nullptr);
        updater_manifest_free(m);
    });
}

TEST(Manifest, Accessors) {
    vela_test::run([] {
        UpdateManifest* m = updater_manifest_alloc();
        ASSERT_TRUE(parse(m, kFull));
        EXPECT_EQ(updater_manifest_get_version(m), 1u);
        EXPECT_EQ(updater_manifest_get_target(m), 21);
        EXPECT_EQ(updater_manifest_get_updater_stage_crc32(m), 3735928559u);
        updater_manifest_free(m);
    });
}

// EXPECT_EXIT runs each statement in a child process, so the exit with status 2 does not end the
// test program. A length of 0 counts as misuse and stops the process, unlike text that does not
// parse, which returns false.
TEST(ManifestDeath, MisuseIsACheckFailure) {
    EXPECT_EXIT(vela_test::run([] { updater_manifest_get_version(nullptr); }),
                testing::ExitedWithCode(2), "vela_check failed");
    EXPECT_EXIT(vela_test::run([] {
                    UpdateManifest* m = updater_manifest_alloc();
                    updater_manifest_init_from_memory(m, "{}", 0);
                }),
                testing::ExitedWithCode(2), "vela_check failed");
}
