// sl-updater-bench [KiB]: one install of a random image (1.5 MiB by default) into the SiWx917
// model at 921600 baud. Prints the link efficiency of the Kermit transfer (image bytes over the
// bytes on both lines) and its device time against the wire time of the image alone, plus the
// wall time the simulation took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <host_cli.h>
#include <si917_model.h>
#include <sl_updater.h>

#include "fake_storage.h"
#include "sl_board.h"

// Runs one complete attempt on a simulated board and turns the model's transfer counters into
// ratios. The random image is put into the fake storage, sent by the updater from inside the
// board's run, and afterwards compared with what the model holds. The status and the counters live
// outside the lambda, so that main can print them and choose the exit status once the simulation
// has ended.
static const char kUsage[] =
    "usage: sl-updater-bench [KIB]\n"
    "One install of a random image into the SiWx917 model at 921600 baud: link efficiency,\n"
    "device time against the image's wire time, wall time.\n"
    "  KIB         the image size in KiB (default 1536)\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 1 the install failed, 2 a bad command line.\n";

int main(int argc, char** argv) {
    size_t kib = 1536;
    HostCli cli;
    host_cli_init(&cli, "sl-updater-bench", kUsage, argc, argv);
    bool have_size = false;
    while (host_cli_next(&cli)) {
        // Only the first positional argument is taken as the size; a second one ends up in
        // host_cli_unknown, like an option that is not recognised.
        if (host_cli_positional(&cli) && !have_size) {
            kib = (size_t)host_cli_number(&cli, cli.arg, 1, 1U << 20);
            have_size = true;
        } else {
            host_cli_unknown(&cli);
        }
    }
    const std::string image = sl_board::random_image(kib * 1024, 2024);
    const char* path = "/ext/917/bench.rps";
    constexpr uint32_t kBaud = 921600;

    Si917Config config;
    si917_config_default(&config);
    SlUpdaterStatus status = SlUpdaterStatusFailure;
    Si917Stats stats = {};
    const auto wall_start = std::chrono::steady_clock::now();
    sl_board::run(config, [&] {
        fake_storage::put(path, image);
        SlUpdater* updater = sl_updater_alloc();
        // Throttle 0 selects the 921600 row of the updater's table. kBaud has to change together
        // with it, or the wire time below is worked out for another rate.
        status = sl_updater_run(updater, path, true, 30, 0);
        sl_updater_free(updater);
        si917_model_get_stats(&stats);
    });
    const double wall_s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

    const uint8_t* data = nullptr;
    size_t size = 0;
    // The sizes are compared before the contents, and a failed fetch ends the expression before
    // data is used.
    const bool exact = si917_model_get_image(Si917ImageNwp, &data, &size) && size == image.size() &&
                       std::string((const char*)data, size) == image;
    const uint64_t wire = stats.transfer_bytes_from_device + stats.transfer_bytes_to_device;
    // In 8N1 a byte takes ten bit times: start bit, eight data bits, stop bit. The default 1536
    // KiB are 1572864 bytes, so 15728640 bits at 921600 baud take about 17.07 s.
    const double image_wire_s = (double)image.size() * 10.0 / kBaud;
    const double transfer_s = (double)stats.transfer_ns / 1e9;

    printf("image                 %zu bytes at %u baud (8N1)\n", image.size(), kBaud);
    printf("result                %s, image %s\n", status == SlUpdaterStatusOk ? "ok" : "FAILED",
           exact ? "byte-exact" : "DIFFERS");
    printf("wire bytes            %llu to the boot loader, %llu back\n",
           (unsigned long long)stats.transfer_bytes_from_device,
           (unsigned long long)stats.transfer_bytes_to_device);
    printf("link efficiency       %.3f (image bytes / wire bytes, both directions)\n",
           wire ? (double)image.size() / (double)wire : 0.0);
    printf("transfer device time  %.3f s\n", transfer_s);
    printf("image wire time       %.3f s\n", image_wire_s);
    printf("time ratio            %.3f (transfer / image wire time)\n",
           image_wire_s > 0 ? transfer_s / image_wire_s : 0.0);
    printf("wall time             %.3f s for the whole attempt\n", wall_s);
    return status == SlUpdaterStatusOk && exact ? 0 : 1;
}
