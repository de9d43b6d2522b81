// The JSON settings file on its own: reads without a default, open failures, misuse; and cJSON
// allocating from the system heap.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <core/memmgr.h>
#include <core/record.h>
#include <toolbox/json_helper/json_config.h>
#include <toolbox/json_helper/json_helper.h>

#include "fake_storage.h"
#include "kernel_test.h"

namespace {

const char* const kPath = "/ext/settings.json";

// Runs the body inside the test kernel, with the storage record created first because the config
// code opens it by name.
template <typename Body> void on_board(Body body) {
    vela_test::run([&] {
        vela_record_create("storage", fake_storage::get());
        body();
    });
}

} // namespace

TEST(JsonConfig, ReadWithoutDefaultLeavesTheValue) {
    fake_storage::reset();
    // "b" holds a number, so it exercises the wrong-type case beside the absent key.
    fake_storage::put(kPath, "{\"a\": true, \"b\": 1}");
    on_board([] {
        JsonConfig* c = json_config_alloc();
        EXPECT_EQ(json_config_open(c, kPath), JsonConfigStatusOk);
        bool value = false;
        EXPECT_EQ(json_config_read_bool(c, "a", &value, nullptr), JsonConfigStatusOk);
        EXPECT_TRUE(value);
        EXPECT_EQ(json_config_read_bool(c, "b", &value, nullptr), JsonConfigStatusMissing);
        EXPECT_EQ(json_config_read_bool(c, "nope", &value, nullptr), JsonConfigStatusMissing);
        // The true read from "a" must survive both Missing results.
        EXPECT_TRUE(value) << "untouched without a default";
        EXPECT_EQ(json_config_free(c), JsonConfigStatusOk);
    });
    // Without a default, the reads leave the pending flag clear, so free skips the write-back.
    EXPECT_EQ(fake_storage::counts().write, 0u) << "nothing changed, nothing written";
    EXPECT_EQ(fake_storage::contents(kPath), "{\"a\": true, \"b\": 1}");
}

// A failed open leaves no document and no pending write; free then has nothing to save and reports
// Ok.
TEST(JsonConfig, OpenFailureIsAnErrorAndWritesNothing) {
    fake_storage::reset();
    fake_storage::fail_open(kPath, FSE_NOT_READY);
    on_board([] {
        JsonConfig* c = json_config_alloc();
        EXPECT_EQ(json_config_open(c, kPath), JsonConfigStatusError);
        EXPECT_EQ(json_config_free(c), JsonConfigStatusOk);
    });
    EXPECT_FALSE(fake_storage::exists(kPath));
}

TEST(JsonConfig, CjsonUsesTheSystemHeap) {
    size_t before = 0, during = 0, after = 0;
    vela_test::run([&] {
        json_helper_init();
        size_t total;
        // The middle figure is the one compared; total is a throwaway that receives the other two.
        memmgr_heap_get_figures(&total, &before, &total);
        cJSON* doc = cJSON_Parse("{\"k\": [1, 2, 3, \"a long enough string value\"]}");
        memmgr_heap_get_figures(&total, &during, &total);
        cJSON_Delete(doc);
        memmgr_heap_get_figures(&total, &after, &total);
    });
    // The figure falls while the document exists and recovers fully after the delete, which shows
    // that cJSON both allocates from and frees to this heap.
    EXPECT_LT(during, before);
    EXPECT_EQ(after, before);
}

// Each case runs in a child process, so the failed check ends that child and not the test run.
TEST(JsonConfigDeath, MisuseIsACheckFailure) {
    fake_storage::reset();
    EXPECT_EXIT(on_board([] {
                    JsonConfig* c = json_config_alloc();
                    json_config_open(c, kPath);
                    // The first call stored the path, so the second one trips the check for an
                    // already opened config.
                    json_config_open(c, kPath);
                }),
                testing::ExitedWithCode(2), "vela_check failed");
    EXPECT_EXIT(on_board([] {
                    JsonConfig* c = json_config_alloc();
                    bool v;
                    // Reading before any open finds a null root, which is fatal instead of being
                    // reported as Missing.
                    json_config_read_bool(c, "k", &v, nullptr); // no document
                }),
                testing::ExitedWithCode(2), "vela_check failed");
}
