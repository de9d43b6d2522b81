// Figures of the animation reader on the simulated card: file size against raw frames, wall time
// per decoded frame, and the heap the reader holds, for animations of the displays' sizes made by
// the encoder from seeded moving pictures. A program that prints, not a test.
#include <host_cli.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <anim_encoder.h>
#include <anim_file/anim_file.h>
#include <core/memmgr.h>
#include <core/thread.h>
#include <storage_test.h>

namespace {

// A bright dot circling over a soft gradient, like a spinner.
std::vector<anim_tool::Picture> spinner(uint32_t w, uint32_t h, uint32_t frames) {
    std::vector<anim_tool::Picture> out;
    for (uint32_t f = 0; f < frames; f++) {
        anim_tool::Picture p{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
        const int cx = int(w / 2 + (w / 3) * ((f % 8) < 4 ? int(f % 4) - 2 : 2 - int(f % 4)) / 2);
        const int cy = int(h / 2);
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                uint8_t* o = &p.rgba[(size_t(y) * w + x) * 4];
                const int dx = int(x) - cx, dy = int(y) - cy;
                const bool dot = dx * dx + dy * dy <= int(h * h / 16 + 1);
                // The gradient runs from 0 to 63 (at width 72 the last column gives 71 * 64 / 72 =
                // 63) and depends on x alone, so outside the dot all frames are equal.
                const uint8_t v = dot ? 240 : uint8_t((x * 64) / w);
                o[0] = o[1] = o[2] = v;
                // Every pixel is opaque.
                o[3] = 255;
            }
        }
        out.push_back(p);
    }
    return out;
}

} // namespace

static const char* const kUsage =
    "usage: anim-bench\n"
    "Animation files of the displays' sizes through the reader on the simulated card: file size,\n"
    "decode time a frame and the reader's heap.\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 2 a bad command line.\n";

int main(int argc, char** argv) {
    HostCli cli;
    host_cli_init(&cli, "anim-bench", kUsage, argc, argv);
    // The program has no options of its own, so whatever host_cli_next hands back is reported as
    // unknown.
    while (host_cli_next(&cli)) {
        host_cli_unknown(&cli);
    }
    // The final 0 keeps a value that is already set. Either way the getenv below finds the
    // variable.
    setenv("VELA_TEST_TMP", "/tmp/anim-bench", 0);
    // One case for each colour format. The sizes must stay within 255, as the file header stores
    // width and height in one byte each.
    const struct {
        const char* name;
        uint32_t w, h;
        AnimFileColorFormat format;
    } cases[] = {
        {"front 72x16 Bgr888", 72, 16, AnimFileColorFormatBgr888},
        {"back 160x80 Gray4", 160, 80, AnimFileColorFormatGray4},
        {"icon 16x16 Bgra8888", 16, 16, AnimFileColorFormatBgra8888},
    };
    // 32 frames played 8 times make 256 timed calls per case.
    constexpr uint32_t kFrames = 32, kPlays = 8;
    printf("%-22s %8s %9s %12s %12s\n", "animation", "bytes", "raw", "us/frame", "heap bytes");
    for (const auto& c : cases) {
        anim_tool::EncodeOptions options;
        options.format = c.format;
        anim_tool::EncodeResult encoded;
        std::string error;
        if (!anim_tool::encode(spinner(c.w, c.h, kFrames), options, &encoded, &error)) {
            fprintf(stderr, "%s: %s\n", c.name, error.c_str());
            return 1;
        }
        const std::string dir = std::string(getenv("VELA_TEST_TMP")) + "/card";
        std::filesystem::create_directories(dir);
        // The size comes to 264 MiB, computed in 64 bits.
        storage_test::attach_card(dir + "/card.img", (256ULL + 8) << 20);
        double us_per_frame = 0;
        size_t heap = 0;
        // The card is partitioned in a run of its own, before the next one writes the animation to
        // it.
        storage_test::run([&](Storage* storage) {
            storage_test::send_backup_read_only(storage, false);
            storage_test::send_path_command(storage, StorageCommandSDMakePartitions, "/");
        });
        storage_test::run([&](Storage* storage) {
            // Built from iterators, so zero bytes in the encoded data do not cut the string short.
            const std::string file(encoded.file.begin(), encoded.file.end());
            storage_test::write_file(storage, "/ext/bench.anim", file);
            const VelaThreadId me = vela_thread_get_current_id();
            memmgr_heap_enable_thread_trace(me);
            // Taken before the reader exists, so that the difference further down leaves out what
            // the thread held already.
            const size_t base = memmgr_heap_get_thread_memory(me);
            AnimFile* anim = anim_file_alloc(storage, "/ext/bench.anim", AnimFileOptionNone);
            std::vector<uint8_t> out(size_t(c.w) * c.h * 4);
            anim_file_set_out_buf(anim, c.w, c.h, out.data());
            // Looping is needed for the timing: without it the calls after frame 32 would draw
            // nothing and pull the average down. No FinishCurrent flag is given, so it takes
            // effect at once.
            anim_file_set_section(anim, AnimFilePlayFlagLoop, "default");
            // Measured after the output is set, because anim_file_set_out_buf allocates the
            // working buffers: two of 74 * 18 * 4 = 5328 bytes for the 72x16 case.
            heap = memmgr_heap_get_thread_memory(me) - base;
            const auto t0 = std::chrono::steady_clock::now();
            for (uint32_t i = 0; i < kFrames * kPlays; i++) {
                // Each call reads its frame from the card again, so the time covers storage as
                // well as decoding.
                anim_file_frame(anim);
            }
            const auto t1 = std::chrono::steady_clock::now();
            us_per_frame =
                std::chrono::duration<double, std::micro>(t1 - t0).count() / (kFrames * kPlays);
            anim_file_free(anim);
            memmgr_heap_disable_thread_trace(me);
        });
        // Bits a pixel takes in the case's own format, so that the raw column compares like with
        // like.
        const size_t pixel_bits = c.format == AnimFileColorFormatBgr888  ? 24
                                  : c.format == AnimFileColorFormatGray4 ? 4
                                                                         : 32;
        // The raw figure counts pixels only, without headers or masks: 72 * 16 * 24 / 8 * 32 =
        // 110592 bytes for the first case.
        printf("%-22s %8zu %9zu %12.1f %12zu\n", c.name, encoded.file.size(),
               size_t(c.w) * c.h * pixel_bits / 8 * kFrames, us_per_frame, heap);
    }
    return 0;
}
