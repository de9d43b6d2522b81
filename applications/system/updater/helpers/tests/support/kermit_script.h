// An in-memory Kermit receiver for the sender's unit tests: it decodes what the sender wrote,
// independently of the sender's own code, and builds the receiver's answers.
#pragma once

#include "kermit.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct WirePacket {
    bool ext = false;
    uint8_t seq = 0;
    char type = 0;
    Bytes data; // data field as sent, still prefixed
    Bytes wire; // the whole packet as sent
};

uint8_t wire_checksum(const uint8_t* data, size_t size);

// A receiver packet in the normal form.
Bytes wire_packet(uint8_t seq, char type, const Bytes& data);
// Raw packet with an explicit check character, for damaged answers.
Bytes wire_packet_with_check(uint8_t seq, char type, const Bytes& data, uint8_t check);

// The receiver's send-init fields: max length, max long length, and extra trailing fields.
Bytes wire_init_fields(uint32_t maxl, uint32_t max_ext, size_t extra_fields = 0);

// Splits the sender's output into packets; each must be well framed with correct checks,
// otherwise the test that called it fails.
std::vector<WirePacket> wire_parse(const Bytes& stream);

// Undoes control prefixing; fails the test on a dangling prefix.
Bytes wire_decode(const Bytes& field);

// A fresh simulated board, system heap and log, without starting the scheduler.
void kermit_test_runtime_init();
// Free bytes of the system heap.
size_t kermit_test_heap_free();

// Log lines written while a capture is installed.
struct LogCapture {
    std::string text;
};
void log_capture_begin(LogCapture* capture);
void log_capture_end(LogCapture* capture);

// A sender wired to an in-memory file and an in-memory link.
struct ScriptedLink {
    Bytes file;
    size_t file_pos = 0;
    size_t read_limit = SIZE_MAX; // largest count returned by one read
    int32_t read_result = 0;      // when nonzero, reads return this instead
    int32_t send_short_by = 0;    // sends report this many bytes fewer
    Bytes sent;                   // everything the sender wrote, not yet taken
    Kermit* kermit = nullptr;

    explicit ScriptedLink(Bytes content = {});
    ~ScriptedLink();
    ScriptedLink(const ScriptedLink&) = delete;
    ScriptedLink& operator=(const ScriptedLink&) = delete;

    // The packets written since the last call.
    std::vector<WirePacket> take();
    bool feed(const Bytes& bytes);
};

// Acknowledges every packet until the transfer ends or fails; returns the packets in order.
struct TransferResult {
    bool ok = false;
    std::vector<WirePacket> packets;
    Bytes received; // decoded data of the 'D' packets
};
TransferResult scripted_transfer(ScriptedLink* link, uint32_t max_ext, uint32_t maxl = 94,
                                 size_t extra_fields = 9);
