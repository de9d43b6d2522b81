// Link efficiency of the Kermit sender against C-Kermit over a pseudo-terminal: image bytes over
// all bytes on the wire, both directions. Wall-clock figures are whatever the pty gives.
//
//   kermit-bench [--size BYTES] [--runs N]
#include "kermit_pty.h"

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

int main(int argc, char** argv) {
    size_t size = 3u << 19; // 1.5 MiB
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--size") == 0) {
            size = strtoul(argv[i + 1], nullptr, 0);
        } else if (strcmp(argv[i], "--runs") == 0) {
            runs = atoi(argv[i + 1]);
        } else {
            fprintf(stderr, "usage: %s [--size BYTES] [--runs N]\n", argv[0]);
            return 2;
        }
    }
    sim_reset();
    memmgr_heap_reset();
    vela_log_init();

    std::vector<uint8_t> image(size);
    std::mt19937 rng(917);
    for (auto& b : image) {
        b = static_cast<uint8_t>(rng());
    }
    const std::vector<std::string> receiver = {"kermit", "-Y", "-i",   "-P",
                                               "-q",     "-e", "9024", "-r"};

    printf("kermit-bench: %zu-byte random image to C-Kermit (-e 9024) over a pty\n", size);
    printf("efficiency = image bytes / (tx + rx); seconds from send-init to the last ACK\n");
    printf("%4s %10s %10s %8s %10s %8s %10s\n", "run", "tx bytes", "rx bytes", "packets",
           "efficiency", "seconds", "KiB/s");
    int status = 0;
    for (int run = 1; run <= runs; run++) {
        std::string work = kermit_pty_make_dir("kermit-bench");
        std::string rx_dir = work + "/rx";
        fs::create_directories(rx_dir);
        KermitPtyResult r = kermit_pty_transfer(receiver, rx_dir, image, {});
        std::ifstream in(rx_dir + "/FIRMWA.RPS", std::ios::binary);
        std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
        if (!r.sender_done || r.receiver_exit_code != 0 || got != image) {
            fprintf(stderr, "run %d failed: %s (receiver exit %d, %zu bytes received)\n", run,
                    r.failure.c_str(), r.receiver_exit_code, got.size());
            status = 1;
            continue;
        }
        fs::remove_all(work);
        double wire = static_cast<double>(r.tx_bytes + r.rx_bytes);
        printf("%4d %10zu %10zu %8zu %9.2f%% %8.3f %10.0f\n", run, r.tx_bytes, r.rx_bytes,
               r.data_packets, 100.0 * static_cast<double>(size) / wire, r.transfer_seconds,
               static_cast<double>(size) / 1024.0 / r.transfer_seconds);
    }
    return status;
}
