// storage-bench: 64 MiB written and read back through the storage client in 64 KiB chunks, on a
// simulated exFAT and a FAT32 card, in host time and in device time (virtual); and, for scale,
// mcopy of the same data into and out of a FAT32 image on the host.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <card_model.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/thread.h>
#include <sim_cpu.h>
#include <storage/storage_message.h>

#include <host_cli.h>

#include "quiet_setup.h"
#include "storage_test.h"

namespace fs = std::filesystem;

namespace {

// A whole number of chunks, 1024 of 64 KiB. The loops below move full chunks, so a total that did
// not divide evenly would run past the end of the buffers.
constexpr size_t kTotal = 64U << 20;
constexpr size_t kChunk = 64U << 10;
constexpr uint64_t kCardBytes = 1024ULL << 20; // main volume above 512 MiB: FAT32 when FAT

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the command's exit code, or -1 if it could not be started or was ended by a signal.
// Callers compare the result with 0.
int sh(const std::string& cmd) {
    const int status = system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both start at zero because timed() adds to them.
struct Phase {
    double host_s = 0, device_s = 0;
};

// The defaults describe a failure, so bench_card() can leave early without filling anything in.
struct Result {
    Phase write, read;
    SDFsType fs_type = FST_UNKNOWN;
    bool ok = false;
};

// Asks the storage service over its message queue which file system /ext has. The answer is
// written through the pointer to `info`, which must stay alive until the send returns.
SDFsType fs_type(Storage* storage) {
    SDInfo info;
    SAData data;
    SAReturn answer;
    // Cleared first so that fields not set below do not hold leftover stack contents.
    memset(&data, 0, sizeof(data));
    memset(&info, 0, sizeof(info));
    data.sdinfo = {"/ext", &info, vela_thread_get_current_id()};
    storage_message_send(storage, StorageCommandSDInfo, &data, &answer);
    return answer.error_value == FSE_OK ? info.fs_type : FST_UNKNOWN;
}

// Runs `step` and adds its host and device time to `phase`.
template <typename Step> bool timed(Phase* phase, Step step) {
    // The time is added whether or not the step succeeds; the caller learns of a failure from the
    // returned value.
    const uint64_t start_ns = sim_time_ns();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = step();
    phase->host_s += seconds_since(start);
    phase->device_s += (sim_time_ns() - start_ns) / 1e9;
    return ok;
}

// Boots the board twice on one card: once to partition it, once to mount the new volumes and
// measure. The result is filled in from inside the second run.
Result bench_card(const std::string& work, bool fat32, const std::vector<uint8_t>& data) {
    const std::string image = work + (fat32 ? "/fat32.img" : "/exfat.img");
    Result r;
    storage_test::attach_card(image, kCardBytes);
    bool partitioned = false;
    // Just the partitioning boot is silenced; messages from the measured boot still reach standard
    // error.
    without_device_log([&] {
        storage_test::run([&](Storage* storage) {
            storage_test::send_backup_read_only(storage, false);
            partitioned = storage_test::send_path_command(storage, StorageCommandSDMakePartitions,
                                                          "/") == FSE_OK;
        });
    });
    // The new volumes are mounted by the next boot.
    storage_test::run([&](Storage* storage) {
        vela_log_set_level(VelaLogLevelError);
        // Partitioning alone serves the exFAT case, and /ext is formatted again for FAT32. If
        // either command fails, the result keeps its defaults: an unknown type and not ok.
        if (!partitioned || (fat32 && storage_test::send_path_command(
                                          storage, StorageCommandSDFormat, "/ext") != FSE_OK)) {
            return;
        }
        r.fs_type = fs_type(storage);
        File* file = storage_file_alloc(storage);
        // Opening and closing are timed too, so data that is written out on close counts towards
        // the write figure.
        bool ok = timed(&r.write, [&] {
            if (!storage_file_open(file, "/ext/bench.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
                return false;
            }
            bool written = true;
            // Ends at the first short write, so a failing card does not cost the remaining chunks.
            for (size_t at = 0; at < kTotal && written; at += kChunk) {
                written = storage_file_write(file, data.data() + at, kChunk) == kChunk;
            }
            // The close stands first in the condition so that it also happens after a failed
            // write.
            return storage_file_close(file) && written;
        });
        // Allocated before the clock starts, so filling 64 MiB with zeros is not charged to the
        // read phase.
        std::vector<uint8_t> back(kTotal);
        // Skipped when the write failed; the read phase then stays at zero seconds.
        ok = ok && timed(&r.read, [&] {
                 if (!storage_file_open(file, "/ext/bench.bin", FSAM_READ, FSOM_OPEN_EXISTING)) {
                     return false;
                 }
                 bool read = true;
                 for (size_t at = 0; at < kTotal && read; at += kChunk) {
                     read = storage_file_read(file, back.data() + at, kChunk) == kChunk;
                 }
                 return storage_file_close(file) && read;
             });
        storage_file_free(file);
        // The full comparison comes after both phases are timed. It catches data that was
        // transferred without an error but came back different.
        r.ok = ok && back == data;
    });
    // The card must let go of its image before the file is deleted. Deleting it here keeps the two
    // 1 GiB images from existing side by side.
    model_card_detach();
    fs::remove(image);
    return r;
}

const char* type_name(SDFsType type) {
    switch (type) {
    case FST_FAT32:
        return "FAT32";
    case FST_EXFAT:
        return "exFAT";
    default:
        return "other";
    }
}

// Returns 0 for a phase that did not run, instead of dividing by zero. As an example, 67108864
// bytes in 2 s give 33.6 MB/s.
double mb_per_s(double seconds) {
    return seconds > 0 ? kTotal / 1e6 / seconds : 0;
}

} // namespace

const char kUsage[] =
    "usage: storage-bench\n"
    "64 MiB written and read back through the storage client on a simulated exFAT and FAT32\n"
    "card, in host and device time, against mcopy on a FAT32 image on the host.\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 1 a step failed, 2 a bad command line.\n";

int main(int argc, char** argv) {
    HostCli cli;
    host_cli_init(&cli, "storage-bench", kUsage, argc, argv);
    while (host_cli_next(&cli)) {
        host_cli_unknown(&cli);
    }
    const char* base = getenv("TMPDIR");
    const std::string work =
        std::string(base ? base : "/tmp") + "/storage-bench-" + std::to_string(getpid());
    fs::remove_all(work);
    fs::create_directories(work);

    std::vector<uint8_t> data(kTotal);
    // The fixed seed makes the bytes the same on every run, so both cards and the host copy handle
    // equal data. The low byte of each generated number is used.
    std::mt19937 rng(64);
    for (uint8_t& byte : data) {
        byte = static_cast<uint8_t>(rng());
    }

    printf("storage-bench: %zu MiB in %zu KiB chunks through the storage client, %llu MiB card "
           "(MB = 10^6 bytes)\n",
           kTotal >> 20, kChunk >> 10, (unsigned long long)(kCardBytes >> 20));
    printf("%-6s %-6s %10s %10s %12s %12s\n", "card", "phase", "host s", "device s", "host MB/s",
           "device MB/s");
    bool all_ok = true;
    for (bool fat32 : {false, true}) {
        const Result r = bench_card(work, fat32, data);
        // A card that reads back correctly but was mounted with another file system would give
        // figures under the wrong heading, so it counts as failed.
        const bool right_type = r.fs_type == (fat32 ? FST_FAT32 : FST_EXFAT);
        all_ok &= r.ok && right_type;
        // Both rows carry the same verdict, since the read-back comparison judges the write and
        // the read together.
        for (const auto& [label, phase] :
             {std::pair{"write", r.write}, std::pair{"read", r.read}}) {
            printf("%-6s %-6s %10.3f %10.3f %12.1f %12.2f%s\n", type_name(r.fs_type), label,
                   phase.host_s, phase.device_s, mb_per_s(phase.host_s), mb_per_s(phase.device_s),
                   r.ok && right_type ? "" : "  FAILED");
        }
    }

    // The same bytes as a host file, copied into a fresh FAT32 image of the card's main volume
    // size and back out again.
    const std::string local = work + "/bench.bin";
    // If the file cannot be opened, `saved` is false, and that alone skips the host commands
    // below.
    FILE* f = fopen(local.c_str(), "wb");
    const bool saved = f && fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f) {
        fclose(f);
    }
    const std::string image = work + "/host-fat32.img";
    // mkfs.fat -C creates the image and takes its size in units of 1024 bytes: 1024 - 256 = 768
    // MiB is passed as 786432.
    const bool made =
        saved && sh("mkfs.fat -F 32 -C '" + image + "' " +
                    std::to_string((kCardBytes - (256ULL << 20)) >> 10) + " >/dev/null") == 0;
    // Started after mkfs.fat has finished, so creating the image is not timed. The conditions
    // below form a chain, and a failed step skips those that follow.
    auto start = std::chrono::steady_clock::now();
    const bool copied = made && sh("mcopy -i '" + image + "' '" + local + "' ::/bench.bin") == 0;
    const double in_s = seconds_since(start);
    start = std::chrono::steady_clock::now();
    // The -n option stops mcopy from asking before it overwrites a file, which would leave the
    // benchmark waiting for input.
    const bool fetched =
        copied && sh("mcopy -n -i '" + image + "' ::/bench.bin '" + local + ".back'") == 0;
    // Taken before cmp runs, so the comparison is not part of the copy time.
    const double out_s = seconds_since(start);
    const bool same = fetched && sh("cmp -s '" + local + "' '" + local + ".back'") == 0;
    // There is no simulated device on this path, so its two device columns show a dash.
    printf("%-6s %-6s %10.3f %10s %12.1f %12s%s\n", "host", "mcopy", in_s, "-", mb_per_s(in_s), "-",
           copied ? "" : "  FAILED");
    printf("%-6s %-6s %10.3f %10s %12.1f %12s%s\n", "host", "mcopy", out_s, "-", mb_per_s(out_s),
           "-", same ? "  (read back)" : "  FAILED");
    fs::remove_all(work);
    // `same` is true only if the whole chain of host commands succeeded, so it covers the earlier
    // ones as well.
    return all_ok && same ? 0 : 1;
}
