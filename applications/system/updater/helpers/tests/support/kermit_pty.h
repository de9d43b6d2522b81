// Runs the Kermit sender against a real receiver program on a pseudo-terminal pair: the
// receiver on the slave side as its controlling terminal, the sender's transport on the master.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KermitPtyOptions {
    uint8_t timeout_seconds = 30; // receiver's time-out, announced in the send-init packet
    int damage_data_packet = -1;  // index of a 'D' packet to corrupt once on the wire
    int hang_guard_ms = 60000;    // longest silence before the run is declared hung
};

struct KermitPtyResult {
    bool sender_done = false; // the sender saw the end of the transfer acknowledged
    std::string failure;      // why the run stopped early, empty if it did not
    bool receiver_exited = false;
    int receiver_exit_code = -1;
    size_t tx_bytes = 0;     // sender to receiver
    size_t rx_bytes = 0;     // receiver to sender
    size_t data_packets = 0; // 'D' packets written, retransmissions included
    size_t largest_data_field = 0;
    double transfer_seconds = 0; // from the send-init packet to the last acknowledgement
    double wall_seconds = 0;     // until the receiver has exited
};

// A fresh directory under $VELA_TEST_TMP, or under the build directory without it.
std::string kermit_pty_make_dir(const std::string& prefix);

// Sends image to the receiver started from argv with rx_dir as its working directory. The
// receiver's error output goes to rx_dir/../receiver.stderr.
KermitPtyResult kermit_pty_transfer(const std::vector<std::string>& argv, const std::string& rx_dir,
                                    const std::vector<uint8_t>& image,
                                    const KermitPtyOptions& options);
