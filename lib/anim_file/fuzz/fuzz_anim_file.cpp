// libFuzzer entry: the animation reader on arbitrary file contents. Whether a file loads is
// compared with a plain re-reading of its header and sections; a loaded file is then played frame
// after frame through "default" and through every section it names, with each play flag, in both
// output modes (full size, and a smaller window at a fractional origin). Every answer must be a
// sound combination of flags with an index inside the file, and a frame that fails or a range
// that has finished must leave the output as it was.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <anim_file/anim_file.h>
#include <core/log.h>

#include "fake_storage.h"
#include "kernel_test.h"

namespace {

const char* const kPath = "/ext/fuzz.anim";
constexpr uint32_t kFramesPerRange = 40;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Section {
    std::string name;
    bool sane; // its frames exist and its first one lies in the frames chunk
};

// The loading rules read straight off the bytes; the records found on the way.
bool reference_loads(const uint8_t* d, size_t size, std::vector<Section>* sections) {
    if (size < 34 || memcmp(d, "bicycle1", 8) != 0 || d[8] != 0 || d[9] == 0 || d[10] == 0 ||
        d[11] > 2) {
        return false;
    }
    const uint64_t s_len = le32(d + 18), f_len = le32(d + 22);
    const uint32_t count = le32(d + 26), frames = le32(d + 30);
    if (count == 0 || frames == 0 || size != 34 + s_len + f_len || s_len < 20 ||
        d[34 + s_len - 1] != 0) {
        return false;
    }
    const uint8_t* s = d + 34;
    if (le32(s) != 0 || le32(s + 4) != frames - 1 || le32(s + 8) != 34 + s_len ||
        memcmp(s + 12, "default", 8) != 0) {
        return false;
    }
    uint32_t records = 0;
    for (uint64_t at = 0; s_len - at >= 13;) {
        if (++records > count) {
            return false;
        }
        const std::string name(reinterpret_cast<const char*>(s + at + 12));
        const uint32_t start = le32(s + at), end = le32(s + at + 4), offs = le32(s + at + 8);
        sections->push_back({name, start <= end && end < frames && offs >= 34 + s_len &&
                                       offs < 34 + s_len + f_len});
        at += 13 + name.size();
    }
    return true;
}

void check_answer(const AnimFileFrameInfo& f, uint32_t frames) {
    const uint8_t known = AnimFileFrameFlagError | AnimFileFrameFlagLast |
                          AnimFileFrameFlagFinished | AnimFileFrameFlagLooping |
                          AnimFileFrameFlagSwitchToRequested;
    if ((f.flags & ~known) != 0 || f.index >= frames) {
        abort();
    }
    if ((f.flags & AnimFileFrameFlagError) && f.flags != AnimFileFrameFlagError) {
        abort(); // an error is reported alone
    }
    // Nothing was drawn. (A Looping or SwitchToRequested whose frame failed may come along.)
    if ((f.flags & AnimFileFrameFlagFinished) && (f.flags & AnimFileFrameFlagLast)) {
        abort();
    }
}

// One frame; a failed frame or a finished range leaves the output as it was.
void step(AnimFile* anim, uint32_t frames, std::vector<uint8_t>& out) {
    const std::vector<uint8_t> before = out;
    const AnimFileFrameInfo f = anim_file_frame(anim);
    check_answer(f, frames);
    if ((f.flags & (AnimFileFrameFlagError | AnimFileFrameFlagFinished)) && out != before) {
        abort();
    }
}

void play(AnimFile* anim, const std::vector<Section>& sections, uint32_t frames,
          std::vector<uint8_t>& out) {
    for (uint32_t i = 0; i < kFramesPerRange; i++) {
        step(anim, frames, out);
    }
    const AnimFilePlayFlag flags[] = {
        AnimFilePlayFlagNone, AnimFilePlayFlagLoop, AnimFilePlayFlagFinishCurrent,
        AnimFilePlayFlag(AnimFilePlayFlagFinishCurrent | AnimFilePlayFlagLoop)};
    size_t k = 0;
    for (const Section& s : sections) {
        // The last record of the name counts.
        bool expected = false;
        for (const Section& t : sections) {
            if (t.name == s.name) {
                expected = t.sane;
            }
        }
        if (anim_file_set_section(anim, flags[k++ % 4], s.name.c_str()) != expected) {
            abort();
        }
        for (uint32_t i = 0; i < kFramesPerRange; i++) {
            step(anim, frames, out);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake_storage::reset();
    fake_storage::put(kPath, std::string(data, data + size));
    std::vector<Section> sections;
    const bool loads = reference_loads(data, size, &sections);
    vela_test::run([&] {
        if (getenv("ANIM_FUZZ_LOG") == nullptr) {
            vela_log_set_level(VelaLogLevelNone);
        }
        for (AnimFileOption option :
             {AnimFileOptionNone, AnimFileOptionIntermediateInternalBuffer}) {
            AnimFile* anim = anim_file_alloc(fake_storage::get(), kPath, option);
            if ((anim != nullptr) != loads) {
                abort();
            }
            if (!anim) {
                continue;
            }
            const AnimFileInfo info = anim_file_info(anim);
            if (info.width != data[9] || info.height != data[10] || info.fps != data[16] ||
                info.frames != le32(data + 30)) {
                abort();
            }
            size_t w = info.width, h = info.height;
            if (option == AnimFileOptionIntermediateInternalBuffer) {
                w = w > 1 ? w - 1 : 1;
                h = h > 2 ? h - 2 : 1;
            }
            std::vector<uint8_t> out(w * h * 4);
            anim_file_set_out_buf(anim, w, h, out.data());
            if (option == AnimFileOptionIntermediateInternalBuffer) {
                anim_file_set_cutout_origin(anim, 0.5f, -0.25f);
            }
            play(anim, sections, info.frames, out);
            anim_file_free(anim);
        }
    });
    return 0;
}
