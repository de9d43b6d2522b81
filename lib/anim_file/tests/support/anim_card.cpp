/*
 * Plays an animation file from a simulated card and keeps a picture of each frame. run_with_file()
 * stores the file and hands its body the storage handle that play() needs to open it.
 */
#include "anim_card.h"

#include <gtest/gtest.h>

#include <storage_test.h>

namespace anim_card {

void prepare_card() {
    storage_test::attach_card(storage_test::test_dir() + "/card.img", (256ULL + 8) << 20);
    storage_test::partition_card();
}

void run_with_file(const std::string& contents, const std::function<void(Storage*)>& body) {
    storage_test::run([&](Storage* storage) {
        // A failed assertion returns from this lambda, so the body never runs without its file.
        ASSERT_TRUE(storage_test::write_file(storage, kPath, contents));
        body(storage);
    });
}

std::vector<Drawn> play(Storage* storage, uint32_t count, AnimFileOption options) {
    std::vector<Drawn> out;
    AnimFile* anim = anim_file_alloc(storage, kPath, options);
    if (!anim) {
        ADD_FAILURE() << "the reader refused the file";
        return out;
    }
    const AnimFileInfo info = anim_file_info(anim);
    Picture picture(size_t(info.width) * info.height * 4, 0);
    anim_file_set_out_buf(anim, info.width, info.height, picture.data());
    for (uint32_t i = 0; i < count; i++) {
        const AnimFileFrameInfo frame = anim_file_frame(anim);
        // Copies the buffer, which the reader reuses for the next frame.
        out.push_back({frame, picture});
    }
    anim_file_free(anim);
    return out;
}

std::vector<std::string> log_lines() {
    return storage_test::log_lines("AnimFile");
}

} // namespace anim_card
