// What the update worker's board tests share: session texts, data patterns, the fixture.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage_test.h"
#include "update_board.h"

namespace update_cases {

using namespace update_board;

inline const char kOnlyU5[] =
    "{\"do_update_u5_firmware\": true, \"do_update_917_firmware\": false, "
    "\"do_update_917_radio_stack\": false, \"do_update_resources\": false}";
inline const char kOnlyRes[] =
    "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": false, "
    "\"do_update_917_radio_stack\": false, \"do_update_resources\": true}";
inline const char kOnlyNwp[] =
    "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": false, "
    "\"do_update_917_radio_stack\": true, \"do_update_resources\": false}";
inline const char kNone[] = "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": false, "
                            "\"do_update_917_radio_stack\": false, \"do_update_resources\": false}";

inline std::string pattern(size_t size, uint8_t seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++) {
        s[i] = char((i * 7 + seed) ^ (i >> 8));
    }
    return s;
}

class UpdateWorker : public testing::Test {
  protected:
    void SetUp() override {
        fresh_board();
    }
};

inline const Report& last(const std::vector<Report>& r) {
    return r.back();
}

inline std::vector<UpdateExecutorTaskStage> stages_entered(const std::vector<Report>& reports) {
    std::vector<UpdateExecutorTaskStage> stages;
    for (const Report& r : reports) {
        if (stages.empty() || stages.back() != r.stage) {
            stages.push_back(r.stage);
        }
    }
    return stages;
}

// After the reset: what the next boot finds on the card.
inline bool session_file_left() {
    bool left = true, package_there = false;
    run([&](Storage* s) {
        package_there = storage_file_exists(s, "/ext/update/manifest.json");
        left = storage_file_exists(s, "/ext/.update_session.json");
    });
    EXPECT_TRUE(package_there); // the card is the one the update ran on
    return left;
}

inline std::string installed(Si917Image kind) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    return si917_model_get_image(kind, &data, &size) ? std::string((const char*)data, size) : "";
}

} // namespace update_cases
