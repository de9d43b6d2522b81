// package-bench: the update package's heavy steps on the simulated board, in device time (virtual)
// and host time.
//  1. CRC-32 of a 2 MiB file through the storage client (storage service, FatFs, card driver,
//     card model).
//  2. A 2 MiB DfuSe image on the card checked (CRC, headers), written into internal flash and
//     compared, page by page, against the flash model's own erase-and-program time for the same
//     pages from memory: the ratio is what the reader and the card add.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <card_model.h>
#include <core/log.h>
#include <model_flash.h>
#include <model_otp.h>
#include <model_state.h>
#include <sim_cpu.h>
#include <toolbox/crc32_calc/crc32_calc.h>
#include <toolbox/update_lib/dfu_file.h>
#include <vela_hal_flash.h>

#include <host_cli.h>

#include "dfuse_builder.h"
#include "quiet_setup.h"
#include "storage_test.h"

namespace fs = std::filesystem;

namespace {

// 2097152 bytes, which over the 256 pages named below makes 8192 bytes a page.
constexpr size_t kFileBytes = 2u << 20;
// 256 pages across the two banks; an element may not end exactly at the end of flash.
constexpr uint32_t kImageAddress = 0x08100000u;
constexpr uint64_t kCardBytes = 320ull << 20;
// Host time varies from round to round, so the CRC is repeated and the fastest round is reported.
constexpr int kCrcRounds = 3;

// Datasheet figures the flash model states in its source, for a cross-check.
constexpr double kPageEraseS = 1.5e-3, kBurstS = 338e-6;

using Clock = std::chrono::steady_clock;

double host_s(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The subtraction is done in whole nanoseconds and converted afterwards, so no precision is lost
// on large clock values.
double device_s(uint64_t start_ns) {
    return (sim_time_ns() - start_ns) / 1e9;
}

// Decimal megabytes: the 2 MiB file read in one second counts as 2.10 MB/s, not 2.00.
double mb_per_s(size_t bytes, double seconds) {
    return bytes / 1e6 / seconds;
}

// Page callback for the write pass. It has no result to pass on and returns true; whether the
// bytes arrived is decided by the memcmp() after the pass.
bool program_page(uint16_t page, const uint8_t* block, uint16_t len) {
    vela_hal_flash_program_page(page, block, len);
    return true;
}

// Page callback for the verify pass. It turns the page number into an offset in the model's memory
// and compares just `len` bytes, so a part-filled page is judged on its own data.
bool compare_page(uint16_t page, const uint8_t* block, uint16_t len) {
    return memcmp(model_flash_memory() + size_t(page) * VELA_HAL_FLASH_PAGE_SIZE, block, len) == 0;
}

// Address filter for the image walk: the base is included, the free end address is not.
bool in_flash(uint32_t address) {
    return address >= vela_hal_flash_get_base() && address < vela_hal_flash_get_free_end_address();
}

// One row of the report. `ok` starts false, so a step that is not reached, for instance because
// its file did not open, is printed as FAILED and makes the exit status 1.
struct Step {
    const char* what;
    double device = 0, host = 0;
    bool ok = false;
};

// The byte count is passed in because the rows differ: the suffix and header checks are rated on
// the whole image file, the flash passes on the 2 MiB of data inside it.
void print_step(const Step& s, size_t bytes) {
    printf("  %-28s %9.3f s device %8.2f MB/s   %7.3f s host %8.2f MB/s%s\n", s.what, s.device,
           mb_per_s(bytes, s.device), s.host, mb_per_s(bytes, s.host), s.ok ? "" : "  FAILED");
}

} // namespace

const char kUsage[] =
    "usage: package-bench\n"
    "The update package's heavy steps on the simulated board (CRC-32 of a 2 MiB file, a 2 MiB\n"
    "DfuSe image checked, written and compared), in device time and host time.\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 1 a step failed, 2 a bad command line.\n";

int main(int argc, char** argv) {
    HostCli cli;
    host_cli_init(&cli, "package-bench", kUsage, argc, argv);
    while (host_cli_next(&cli)) {
        host_cli_unknown(&cli);
    }
    // The process id keeps runs that overlap in separate directories, and remove_all() clears what
    // an earlier process with the same id may have left.
    const char* tmp = getenv("TMPDIR");
    const std::string work =
        std::string(tmp ? tmp : "/tmp") + "/package-bench-" + std::to_string(getpid());
    fs::remove_all(work);
    fs::create_directories(work);

    // This copy in host memory is the reference for the whole run: its CRC is compared with the
    // one computed from the card, and its bytes with the flash contents.
    const std::string data = dfuse_builder::pattern(kFileBytes, 42);
    const uint32_t data_crc = dfuse_builder::crc32(data);
    // The same data wrapped as one target with one element, which is why the header check below
    // expects exactly 1.
    const std::string image = dfuse_builder::build(
        dfuse_builder::Image{{dfuse_builder::Target{{{kImageAddress, data}}}}});

    storage_test::attach_card(work + "/card.img", kCardBytes);
    without_device_log([] { storage_test::partition_card(); });
    model_state_set_dir(nullptr);
    model_otp_detach();
    model_flash_detach();
    model_flash_reset();

    Step crc{"CRC-32 of the file"};
    Step dfu_crc{"DfuSe suffix CRC"}, headers{"DfuSe headers"};
    Step write{"write pass (erase+program)"}, verify{"verify pass (compare)"};
    Step model{"flash model alone"};
    // Larger than a real round, so the first measured time replaces it in std::min().
    double crc_host_best = 1e9;
    bool setup_ok = true;
    // The steps are captured by reference, so their results are still there for the report after
    // the simulated board has stopped.
    storage_test::run([&](Storage* storage) {
        vela_log_set_level(VelaLogLevelError);
        // A failed first write skips the second. The later steps still run, but setup_ok alone is
        // enough to fail the program.
        setup_ok = storage_test::write_file(storage, "/ext/data.bin", data) &&
                   storage_test::write_file(storage, "/ext/fw.dfu", image);
        File* file = storage_file_alloc(storage);

        // 1. CRC-32 through the storage client; the device time is the same every round.
        crc.ok = storage_file_open(file, "/ext/data.bin", FSAM_READ, FSOM_OPEN_EXISTING);
        // Stops at the first wrong CRC, and does not start if the file could not be opened.
        for (int round = 0; crc.ok && round < kCrcRounds; round++) {
            uint64_t t0 = sim_time_ns();
            Clock::time_point h0 = Clock::now();
            crc.ok = crc32_calc_file(file, nullptr, nullptr) == data_crc;
            crc.device = device_s(t0);
            // The fastest host time is kept across the rounds, while crc.device is simply
            // overwritten.
            crc_host_best = std::min(crc_host_best, host_s(h0));
        }
        crc.host = crc_host_best;
        storage_file_close(file);

        // 2. The DfuSe image, as the update task handles it.
        const DfuValidationParams params = {0x0483, 0xDF11, 0xFFFF};
        // Filled in by the header check and then passed to both walks over the image.
        uint8_t targets = 0;
        if (storage_file_open(file, "/ext/fw.dfu", FSAM_READ, FSOM_OPEN_EXISTING)) {
            // Both clocks are read again before each step, so a step's figures do not include
            // those before it.
            uint64_t t0 = sim_time_ns();
            Clock::time_point h0 = Clock::now();
            dfu_crc.ok = dfu_file_validate_crc(file, nullptr, nullptr);
            dfu_crc.device = device_s(t0);
            dfu_crc.host = host_s(h0);

            t0 = sim_time_ns();
            h0 = Clock::now();
            targets = dfu_file_validate_headers(file, &params);
            headers.ok = targets == 1;
            headers.device = device_s(t0);
            headers.host = host_s(h0);

            // Starts with program_page as the page callback and in_flash as the address check; the
            // verify pass reuses the task and swaps the callback.
            DfuUpdateTask task = {program_page, nullptr, in_flash, nullptr};
            t0 = sim_time_ns();
            h0 = Clock::now();
            // The memcmp() runs before the times are taken, so its cost is part of the write
            // pass's host time.
            write.ok = dfu_file_process_targets(&task, file, targets) &&
                       memcmp(model_flash_memory() + (kImageAddress - MODEL_FLASH_BASE),
                              data.data(), data.size()) == 0;
            write.device = device_s(t0);
            write.host = host_s(h0);

            // From here the same walk compares instead of programming. It reads the image from the
            // card a second time, so the verify figure carries the full reading cost again.
            task.task_cb = compare_page;
            t0 = sim_time_ns();
            h0 = Clock::now();
            verify.ok = dfu_file_process_targets(&task, file, targets);
            verify.device = device_s(t0);
            verify.host = host_s(h0);
            storage_file_close(file);
        }
        storage_file_free(file);

        // The same pages erased and programmed from memory: no card, no reader.
        const uint32_t first = (kImageAddress - MODEL_FLASH_BASE) / VELA_HAL_FLASH_PAGE_SIZE;
        // 2097152 / 8192 = 256 pages, the same ones the image covers.
        const uint32_t pages = kFileBytes / VELA_HAL_FLASH_PAGE_SIZE;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data.data());
        uint64_t t0 = sim_time_ns();
        Clock::time_point h0 = Clock::now();
        // This is the baseline the ratios divide by, so it must program the same pages with the
        // same data as the write pass.
        for (uint32_t p = 0; p < pages; p++) {
            vela_hal_flash_program_page(first + p, bytes + size_t(p) * VELA_HAL_FLASH_PAGE_SIZE,
                                        VELA_HAL_FLASH_PAGE_SIZE);
        }
        model.device = device_s(t0);
        model.host = host_s(h0);
        // Compared after the times are taken, so unlike in the write pass the check is not
        // counted.
        model.ok = memcmp(model_flash_memory() + (kImageAddress - MODEL_FLASH_BASE), data.data(),
                          data.size()) == 0;
    });
    // The card's image file lies in the work directory, so the card is detached before the
    // directory is deleted.
    model_card_detach();
    fs::remove_all(work);

    const uint32_t pages = kFileBytes / VELA_HAL_FLASH_PAGE_SIZE;
    // Worked out for one 8192-byte page: 64 bursts of 128 bytes take 64 * 0.338 = 21.632 ms, plus
    // 1.5 ms to erase makes 23.132 ms. Over 256 pages that is about 5.922 s.
    const double nominal = pages * (kPageEraseS + (VELA_HAL_FLASH_PAGE_SIZE / 128) * kBurstS);
    printf("package-bench: 2 MiB (%zu bytes) on a %llu MiB eMMC model; MB = 10^6 bytes\n",
           kFileBytes, (unsigned long long)(kCardBytes >> 20));
    printf("CRC-32 through the storage client (best host time of %d rounds):\n", kCrcRounds);
    print_step(crc, kFileBytes);
    printf("DfuSe image of %zu bytes, one element of %u pages at 0x%08X:\n", image.size(), pages,
           kImageAddress);
    print_step(dfu_crc, image.size());
    print_step(headers, image.size());
    print_step(write, kFileBytes);
    print_step(verify, kFileBytes);
    print_step(model, kFileBytes);
    // Both walks are set against a single programming pass, so the ratio includes reading the
    // image twice; 6.6 s against a 6.0 s baseline would print as 1.100.
    const double walk = write.device + verify.device;
    printf("  write + verify %.3f s device; flash model alone %.3f s (datasheet sum %.3f s); "
           "ratio %.3f\n",
           walk, model.device, nominal, walk / model.device);
    // Adds the two checks made on the image. The separate CRC-32 of data.bin is not part of this
    // sum.
    printf("  with the CRC and header checks %.3f s device; ratio %.3f\n",
           walk + dfu_crc.device + headers.device,
           (walk + dfu_crc.device + headers.device) / model.device);
    const bool ok =
        setup_ok && crc.ok && dfu_crc.ok && headers.ok && write.ok && verify.ok && model.ok;
    if (!ok) {
        printf("package-bench: FAILED\n");
    }
    return ok ? 0 : 1;
}
