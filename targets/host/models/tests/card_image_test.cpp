// The card's blocks live in a mapped image file: what is written is in the file at once (another
// process, or the next run, sees it), and a write that cannot reach the file is a clear error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <card_model.h>

extern "C" [[noreturn]] void __vela_crash_implementation(const char* message) {
    fprintf(stderr, "crash: %s\n", message);
    abort();
}

namespace {

std::string fresh_image(const char* name) {
    const char* root = getenv("VELA_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") /
                                (std::string("card_image_") + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path path = dir / name;
    std::filesystem::remove(path);
    return path.string();
}

ModelCardConfig config_for(const std::string& path) {
    ModelCardConfig c = {};
    c.kind = ModelCardKindEmmc;
    c.size_bytes = 8ULL << 20;
    c.image_path = path.c_str();
    return c;
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++) {
        v[i] = (uint8_t)(i * 7 + seed);
    }
    return v;
}

} // namespace

TEST(CardImage, WritesReachTheFileAtOnceAndSurviveAReopen) {
    const std::string path = fresh_image("reopen.img");
    ModelCardConfig config = config_for(path);
    model_card_attach(&config);
    const std::vector<uint8_t> data = pattern(3 * MODEL_CARD_BLOCK_SIZE, 5);
    model_card_poke(1000, 3, data.data());

    // Read by the file, while the card is still attached.
    std::ifstream file(path, std::ios::binary);
    file.seekg(1000 * MODEL_CARD_BLOCK_SIZE);
    std::vector<uint8_t> on_disk(data.size());
    file.read(reinterpret_cast<char*>(on_disk.data()), (std::streamsize)on_disk.size());
    EXPECT_EQ(on_disk, data);

    // And through the model after the card was closed and opened again.
    model_card_detach();
    model_card_attach(&config);
    std::vector<uint8_t> back(data.size());
    model_card_peek(1000, 3, back.data());
    EXPECT_EQ(back, data);
    std::vector<uint8_t> hole(MODEL_CARD_BLOCK_SIZE, 0xEE);
    model_card_peek(5, 1, hole.data());
    EXPECT_EQ(hole, std::vector<uint8_t>(MODEL_CARD_BLOCK_SIZE, 0));
    model_card_eject();
}

// The file shrinks under the card (as a full disk refuses a write): the copy must end the run
// with a message, not with a crash.
void shrink_then(const std::string& path, bool write) {
    ModelCardConfig config = config_for(path);
    model_card_attach(&config);
    if (truncate(path.c_str(), 0) != 0) {
        abort();
    }
    std::vector<uint8_t> data = pattern(MODEL_CARD_BLOCK_SIZE, 1);
    if (write) {
        model_card_poke(2000, 1, data.data());
    } else {
        model_card_peek(2000, 1, data.data());
    }
}

TEST(CardImageDeath, ACopyThatCannotReachTheFileIsAnError) {
    const std::string path = fresh_image("shrunk.img");
    EXPECT_EXIT(shrink_then(path, true), testing::ExitedWithCode(1),
                "card image .*shrunk.img: cannot write");
    EXPECT_EXIT(shrink_then(path, false), testing::ExitedWithCode(1),
                "card image .*shrunk.img: cannot read");
}
