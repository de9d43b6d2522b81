/*
 * Plays an animation file on a simulated board and writes its frames as pictures. `decode_to_pngs`
 * reads the file, makes a scratch folder with a formatted card image and boots the board, which
 * hands a storage to `play`. There the bytes are first stored on the card, since the reader opens
 * its input by path. Once the scratch folder exists, failures travel as a status and not as an
 * early return, so that the cleanup at the end still runs.
 */
#include "anim_decode.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <anim_file/anim_file.h>
#include <card_board.h>
#include <card_commands.h>
#include <card_model.h>

#include "png_io.h"

namespace fs = std::filesystem;

namespace anim_tool {

namespace {

constexpr const char* kCardPath = "/ext/decode.anim";

// Returns 1 so that a caller can report and return in one statement.
int fail(const std::string& what) {
    fprintf(stderr, "corvina-anim: %s\n", what.c_str());
    return 1;
}

bool store(Storage* storage, const std::vector<uint8_t>& bytes) {
    File* file = storage_file_alloc(storage);
    // A short write counts as a failure, because the written count must equal the full size.
    bool ok = storage_file_open(file, kCardPath, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
              storage_file_write(file, bytes.data(), bytes.size()) == bytes.size();
    // The close stands first in the condition so that it runs even when the open or the write
    // failed.
    ok = storage_file_close(file) && ok;
    storage_file_free(file);
    return ok;
}

int play(Storage* storage, const std::vector<uint8_t>& bytes, const std::string& name,
         const std::string& dir) {
    if (!store(storage, bytes)) {
        return fail("cannot store the file on the temporary card");
    }
    AnimFile* anim = anim_file_alloc(storage, kCardPath, AnimFileOptionNone);
    if (!anim) {
        return fail(name + ": the reader refused the file");
    }
    const AnimFileInfo info = anim_file_info(anim);
    Picture picture;
    picture.width = info.width;
    picture.height = info.height;
    // The reader keeps a pointer to this buffer across the loop, so it must not be resized before
    // `anim_file_free`.
    std::vector<uint8_t> out(size_t(info.width) * info.height * 4, 0);
    anim_file_set_out_buf(anim, info.width, info.height, out.data());
    int status = 0;
    for (uint32_t i = 0; i < info.frames; i++) {
        const AnimFileFrameInfo frame = anim_file_frame(anim);
        // A frame that does not decode fails the run, but the loop goes on and still writes the
        // buffer as that frame's picture.
        if (frame.flags & AnimFileFrameFlagError) {
            fail(name + ": frame " + std::to_string(i) + " does not decode");
            status = 1;
        }
        picture.rgba.resize(out.size());
        for (size_t p = 0; p < out.size(); p += 4) {
            // Swaps blue and red: the bytes 10, 20, 30, 255 become 30, 20, 10, 255.
            picture.rgba[p] = out[p + 2];
            picture.rgba[p + 1] = out[p + 1];
            picture.rgba[p + 2] = out[p];
            picture.rgba[p + 3] = out[p + 3];
        }
        char file_name[32];
        snprintf(file_name, sizeof(file_name), "frame_%04u.png", i);
        std::string error;
        if (!write_png((fs::path(dir) / file_name).string(), picture, &error)) {
            // Leaves by `break`, not by `return`, so that the reader is still freed.
            status = fail(error);
            break;
        }
    }
    anim_file_free(anim);
    if (status == 0) {
        printf("%s: %ux%u, %u fps, %u frames written to %s\n", name.c_str(), info.width,
               info.height, info.fps, info.frames, dir.c_str());
    }
    return status;
}

} // namespace

int decode_to_pngs(const std::string& anim_path, const std::string& dir) {
    std::ifstream in(anim_path, std::ios::binary);
    if (!in) {
        return fail(anim_path + ": cannot open");
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::error_code ec;
    fs::create_directories(dir, ec);
    // This test decides, not the error code above: it accepts a folder that already existed and
    // refuses a plain file of that name.
    if (!fs::is_directory(dir, ec)) {
        return fail(dir + ": cannot make the folder");
    }
    const char* tmp = getenv("TMPDIR");
    std::string scratch = (fs::path(tmp && *tmp ? tmp : "/tmp") / "corvina-anim-XXXXXX").string();
    // `mkdtemp` replaces the X characters in place, so `scratch` holds the real folder name
    // afterwards.
    if (!mkdtemp(scratch.data())) {
        return fail("cannot make a temporary folder");
    }
    const std::string image = scratch + "/card.img";
    int status = card_tool::command_format(image, card_tool::kMinCardBytes,
                                           card_tool::CardKind::Emmc, false);
    if (status == 0) {
        status =
            card_tool::boot([&](Storage* storage) { return play(storage, bytes, anim_path, dir); });
    }
    // The card is detached before the folder that holds its image is deleted.
    model_card_detach();
    fs::remove_all(scratch, ec);
    return status;
}

} // namespace anim_tool
