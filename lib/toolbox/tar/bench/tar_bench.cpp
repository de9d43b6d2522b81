// tar-bench: unpacking a 10 MiB archive of 1000 files onto simulated exFAT and FAT32 cards, plain,
// gzip and heatshrink, in device time (virtual) and host time; and, for scale, mcopy -s of the
// same tree into a FAT32 image on the host.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <card_model.h>
#include <host_cli.h>
#include <core/kernel.h>
#include <core/log.h>
#include <storage/storage_message.h>
#include <toolbox/tar/tar_archive.h>

#include "compress_tools.h"
#include "storage_test.h"

namespace fs = std::filesystem;
using compress_tools::Bytes;

namespace {

constexpr unsigned kFiles = 1000;
// Each file is 10740 bytes, padded to 21 records of 512 (10752), plus one header record: 11264
// bytes, or about 10.7 MiB for all 1000.
constexpr size_t kFileBytes = 10 * 1024 + 500; // 1000 files and their records: about 10 MiB
// Used for the compression and for the printed summary, so the two agree.
constexpr unsigned kWindow = 11, kLookahead = 4;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int sh(const std::string& cmd) {
    int status = system(cmd.c_str());
    // A shell ended by a signal yields -1, so a caller that tests for 0 sees a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Text-like and random files in turn, 20 folders of 50.
void make_tree(const std::string& dir) {
    for (unsigned i = 0; i < kFiles; i++) {
        // Integer division groups the files: 0 to 49 go to set0, 950 to 999 to set19.
        const std::string folder = dir + "/set" + std::to_string(i / 50);
        fs::create_directories(folder);
        Bytes data = i % 2 ? compress_tools::pseudo_random(kFileBytes, i)
                           : compress_tools::listing(kFileBytes);
        FILE* f = fopen((folder + "/file" + std::to_string(i) + ".bin").c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
}

// A file that cannot be opened gives an empty result, the same as an empty file.
Bytes read_file(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    Bytes out;
    uint8_t buf[65536];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    if (f) {
        fclose(f);
    }
    return out;
}

// One archive's unpacking on one card; ok stays false unless both opening and unpacking succeed.
struct Result {
    double device_s = 0, host_s = 0;
    bool ok = false;
};

// Creates a fresh card image, partitions it in a first run and unpacks the archives in a second.
// One Result is appended per archive, even for a failed one, because main matches results to
// archives by index.
void bench_card(const std::string& work, bool fat32,
                const std::vector<std::pair<const char*, Bytes>>& archives,
                std::vector<Result>& results) {
    const std::string image = work + (fat32 ? "/fat32.img" : "/exfat.img");
    fs::remove(image);
    // The size is in bytes: 1024 << 20 is 1 GiB.
    storage_test::attach_card(image, 1024ULL << 20);
    storage_test::run([&](Storage* storage) {
        storage_test::send_backup_read_only(storage, false);
        storage_test::send_path_command(storage, StorageCommandSDMakePartitions, "/");
    });
    // The new volumes are mounted by the next boot.
    storage_test::run([&](Storage* storage) {
        // Unpacking logs a debug line for each file; with the level at errors, that output stays
        // out of the timing.
        vela_log_set_level(VelaLogLevelError);
        // Only the FAT32 pass formats here; the exFAT pass uses the volume as partitioning left
        // it.
        if (fat32) {
            storage_test::send_path_command(storage, StorageCommandSDFormat, "/ext");
        }
        for (const auto& [label, bytes] : archives) {
            const std::string path = std::string("/ext/") + label + ".pkg";
            // The package is written before the clocks start, so only reading it back and
            // unpacking are measured.
            storage_test::write_file(storage, path.c_str(),
                                     std::string(bytes.begin(), bytes.end()));
            TarArchive* archive = tar_archive_alloc(storage);
            // Ticks count the simulated device's time and the steady clock the host's; both cover
            // the same steps.
            const uint32_t tick = vela_get_tick();
            const auto start = std::chrono::steady_clock::now();
            Result r;
            // Auto mode puts format detection inside the measured time. Each archive unpacks into
            // a folder named after its label, so they don't overwrite one another.
            r.ok = tar_archive_open(archive, path.c_str(), TarOpenModeReadAuto) &&
                   tar_archive_unpack_to(archive, (std::string("/ext/") + label).c_str(), nullptr);
            // Freed before the clocks are read, so closing the archive counts as part of the work.
            tar_archive_free(archive);
            r.host_s = seconds_since(start);
            r.device_s = (vela_get_tick() - tick) / 1000.0;
            results.push_back(r);
        }
    });
    // The card is detached before its image file is deleted.
    model_card_detach();
    fs::remove(image);
}

} // namespace

const char kUsage[] =
    "usage: tar-bench\n"
    "Unpacking a 10 MiB archive of 1000 files onto simulated exFAT and FAT32 cards, plain,\n"
    "gzip and heatshrink, in device time and host time, against mcopy -s on the host.\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 1 a step failed, 2 a bad command line.\n";

// Builds the file tree, packs it once with the host's tar, compresses that archive two ways and
// measures all three on both cards. The mcopy run at the end gives a host figure for the same
// tree. A failed unpack doesn't stop the remaining measurements but shows in the exit status.
int main(int argc, char** argv) {
    HostCli cli;
    host_cli_init(&cli, "tar-bench", kUsage, argc, argv);
    while (host_cli_next(&cli)) {
        host_cli_unknown(&cli);
    }
    const char* base = getenv("TMPDIR");
    // The process id keeps runs that go on at the same time in separate folders.
    const std::string work =
        std::string(base ? base : "/tmp") + "/tar-bench-" + std::to_string(getpid());
    fs::remove_all(work);
    const std::string tree = work + "/tree";
    make_tree(tree);
    // Sorted names and fixed owner, group and time keep the host's directory order and file
    // metadata from changing the archive between runs.
    if (sh("tar --format=gnu --sort=name --owner=0 --group=0 --mtime=@1700000000 -C '" + tree +
           "' -cf '" + work + "/tree.tar' .") != 0) {
        fprintf(stderr, "tar-bench: tar failed\n");
        return 1;
    }
    const Bytes tar = read_file(work + "/tree.tar");
    // The labels also serve as package and folder names on the card, and the order here is the
    // order of the result rows.
    const std::vector<std::pair<const char*, Bytes>> archives = {
        {"plain", tar},
        {"gzip", compress_tools::gzip(tar, 6)},
        {"heatshrink", compress_tools::heatshrink(tar, kWindow, kLookahead)},
    };
    printf("tar-bench: %u files of %zu bytes in 20 folders; archive %.2f MiB, gzip -6 %.2f MiB, "
           "heatshrink w%u l%u %.2f MiB\n",
           kFiles, kFileBytes, tar.size() / 1048576.0, archives[1].second.size() / 1048576.0,
           kWindow, kLookahead, archives[2].second.size() / 1048576.0);
    printf("%-6s %-11s %10s %10s %14s\n", "card", "archive", "device s", "host s", "device MiB/s");
    bool all_ok = true;
    for (bool fat32 : {false, true}) {
        std::vector<Result> results;
        bench_card(work, fat32, archives, results);
        for (size_t i = 0; i < results.size(); i++) {
            const Result& r = results[i];
            all_ok &= r.ok;
            // The rate divides the uncompressed tar size by device time, so the three formats
            // compare directly: 10 MiB in 4 s is 2.5 MiB/s, however small the compressed file was.
            printf("%-6s %-11s %10.3f %10.3f %14.2f%s\n", fat32 ? "FAT32" : "exFAT",
                   archives[i].first, r.device_s, r.host_s, tar.size() / 1048576.0 / r.device_s,
                   r.ok ? "" : "  FAILED");
        }
    }
    const std::string image = work + "/host-fat32.img";
    const auto start = std::chrono::steady_clock::now();
    // mkfs.fat counts in blocks of 1 KiB, so 262144 makes 256 MiB. The && skips the copy when the
    // image cannot be made.
    const bool mcopy_ok =
        sh("mkfs.fat -F 32 -C '" + image + "' 262144 >/dev/null && mcopy -s -i '" + image + "' '" +
           tree + "' ::/ ") == 0;
    printf("host   mcopy -s   %10s %10.3f   (mkfs.fat -F 32 of a 256 MiB image included)%s\n", "-",
           seconds_since(start), mcopy_ok ? "" : "  FAILED");
    fs::remove_all(work);
    return all_ok && mcopy_ok ? 0 : 1;
}
