// Link efficiency of the Kermit sender against C-Kermit over a pseudo-terminal: image bytes over
// all bytes on the wire, both directions. Wall-clock figures are whatever the pty gives.
//
//   kermit-bench [--size BYTES] [--runs N]
#include "kermit_pty.h"

#include <host_cli.h>

#include <core/log.h>
#include <core/memmgr.h>
#include <sim_cpu.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: kermit-bench [--size BYTES] [--runs N]\n"
    "Link efficiency of the Kermit sender against C-Kermit over a pseudo-terminal.\n"
    "  --size BYTES  the image sent (default 1572864)\n"
    "  --runs N      transfers measured (default 3)\n"
    "  -h, --help    this text\n"
    "Exit status: 0 done, 1 a transfer failed, 2 a bad command line.\n";

int main(int argc, char** argv) {
    // 3 * 524288 = 1572864, the default that the usage text states.
    size_t size = 3u << 19; // 1.5 MiB
    int runs = 3;
    HostCli cli;
    host_cli_init(&cli, "kermit-bench", kUsage, argc, argv);
    while (host_cli_next(&cli)) {
        const char* v;
        if ((v = host_cli_value(&cli, "--size"))) {
            size = (size_t)host_cli_number(&cli, v, 1, 1ULL << 30);
        } else if ((v = host_cli_value(&cli, "--runs"))) {
            runs = (int)host_cli_number(&cli, v, 1, 1000);
        } else {
            host_cli_unknown(&cli);
        }
    }
    sim_reset();
    memmgr_heap_reset();
    vela_log_init();

    std::vector<uint8_t> image(size);
    // The fixed seed gives the same bytes on each invocation, so results can be compared. Of the
    // 256 byte values the sender doubles 66 (0x00-0x1F, 0x80-0x9F, 0x7F and '#'), so random data
    // grows by about 26% and efficiency stays near or below 79.5% before any packet overhead.
    std::mt19937 rng(917);
    for (auto& b : image) {
        b = static_cast<uint8_t>(rng());
    }
    // -r makes C-Kermit receive and -i selects binary mode, without which line-end conversion
    // could alter the image. The 9024 after -e equals the sender's own default long-packet limit.
    const std::vector<std::string> receiver = {"kermit", "-Y", "-i",   "-P",
                                               "-q",     "-e", "9024", "-r"};

    printf("kermit-bench: %zu-byte random image to C-Kermit (-e 9024) over a pty\n", size);
    printf("efficiency = image bytes / (tx + rx); seconds from send-init to the last ACK\n");
    printf("%4s %10s %10s %8s %10s %8s %10s\n", "run", "tx bytes", "rx bytes", "packets",
           "efficiency", "seconds", "KiB/s");
    // One failed run sets the exit status to 1 for good, but the remaining runs still take place.
    int status = 0;
    for (int run = 1; run <= runs; run++) {
        std::string work = kermit_pty_make_dir("kermit-bench");
        std::string rx_dir = work + "/rx";
        fs::create_directories(rx_dir);
        KermitPtyResult r = kermit_pty_transfer(receiver, rx_dir, image, {});
        // The name is the one the sender puts in its file header packet. If the file is missing,
        // the vector stays empty and the comparison below fails.
        std::ifstream in(rx_dir + "/FIRMWA.RPS", std::ios::binary);
        std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        // The sender finishing is not enough: the receiver must also exit with 0 and the stored
        // file must match byte for byte. The continue skips the removal below, so the work folder
        // of a failed run stays for inspection.
        if (!r.sender_done || r.receiver_exit_code != 0 || got != image) {
            fprintf(stderr, "run %d failed: %s (receiver exit %d, %zu bytes received)\n", run,
                    r.failure.c_str(), r.receiver_exit_code, got.size());
            status = 1;
            continue;
        }
        fs::remove_all(work);
        // Acknowledgements count as cost too: 1572864 image bytes over 2000000 bytes in both
        // directions would print 78.64%.
        double wire = static_cast<double>(r.tx_bytes + r.rx_bytes);
        printf("%4d %10zu %10zu %8zu %9.2f%% %8.3f %10.0f\n", run, r.tx_bytes, r.rx_bytes,
               r.data_packets, 100.0 * static_cast<double>(size) / wire, r.transfer_seconds,
               static_cast<double>(size) / 1024.0 / r.transfer_seconds);
    }
    return status;
}
