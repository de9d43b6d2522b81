/*
 * Plays the receiving end of a Kermit transfer in memory. The sender reads its file and writes its
 * bytes through two callbacks on a ScriptedLink, and answers are handed back through feed().
 * scripted_transfer drives the loop: start the sender, take the one packet it wrote, decode its
 * data, acknowledge it with the same sequence number, and repeat until the sender is no longer
 * active. The link's sent buffer is filled by the send callback and emptied by take(), so each
 * step sees just what the previous answer caused.
 */
#include "kermit_script.h"

#include <core/log.h>
#include <core/memmgr.h>
#include <sim_cpu.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Maps a small number to a printable character: 0 becomes a space, 3 becomes '#' and 94 becomes
// '~'. A value above 94 would leave the printable range.
uint8_t tochar(uint32_t x) {
    return static_cast<uint8_t>(x + 32);
}

bool printable(uint8_t c) {
    return c >= 32 && c <= 126;
}

int32_t link_read(void* context, uint8_t* buffer, size_t size) {
    auto* link = static_cast<ScriptedLink*>(context);
    // A nonzero read_result replaces the whole read: nothing is copied and file_pos stays, so once
    // it is cleared reading resumes at the same byte.
    if (link->read_result != 0) {
        return link->read_result;
    }
    // Takes the smallest of the request, the cap per read and what remains. At the end of the file
    // that is 0, and the buffer is left untouched.
    size_t n = std::min({size, link->read_limit, link->file.size() - link->file_pos});
    if (n > 0) {
        memcpy(buffer, link->file.data() + link->file_pos, n);
        link->file_pos += n;
    }
    return static_cast<int32_t>(n);
}

int32_t link_send(void* context, const uint8_t* buffer, size_t size) {
    auto* link = static_cast<ScriptedLink*>(context);
    // The bytes are recorded in full even when send_short_by lowers the returned count, so a test
    // can still see what was written.
    link->sent.insert(link->sent.end(), buffer, buffer + size);
    return static_cast<int32_t>(size) - link->send_short_by;
}

const KermitIo link_io = {link_read, link_send};

void capture_line(const uint8_t* data, size_t size, void* context) {
    static_cast<LogCapture*>(context)->text.append(reinterpret_cast<const char*>(data), size);
}

} // namespace

// The single-character block check folds the top two bits of the 8-bit sum into the low six. For a
// sum of 0xC5 the fold adds 3, 0xC8 & 63 is 8, and the result is '('.
uint8_t wire_checksum(const uint8_t* data, size_t size) {
    unsigned s = 0;
    for (size_t i = 0; i < size; i++) {
        s = (s + data[i]) & 0xFF;
    }
    return tochar((s + (s >> 6)) & 63);
}

Bytes wire_packet_with_check(uint8_t seq, char type, const Bytes& data, uint8_t check) {
    Bytes p;
    p.reserve(data.size() + 6);
    p.push_back(0x01);
    // The length counts sequence, type, data and check, hence the 3. One character can express at
    // most 94, so this form holds up to 91 data bytes.
    p.push_back(tochar(static_cast<uint32_t>(data.size()) + 3));
    p.push_back(tochar(seq));
    p.push_back(static_cast<uint8_t>(type));
    for (uint8_t b : data) {
        p.push_back(b);
    }
    p.push_back(check);
    p.push_back(0x0D);
    return p;
}

Bytes wire_packet(uint8_t seq, char type, const Bytes& data) {
    Bytes p = wire_packet_with_check(seq, type, data, 0);
    // The check covers length through data, without the start byte, the check itself and the
    // closing carriage return. With 2 data bytes the packet has 8 bytes: 5 are summed from index 1
    // and the result replaces the placeholder at index 6.
    p[p.size() - 2] = wire_checksum(p.data() + 1, p.size() - 3);
    return p;
}

// The order of the fields is their meaning, so extra ones may only follow. The long length is
// split in base 95: 4000 becomes 42 and 10, as 42 * 95 + 10 = 4000. Both digits stay printable up
// to 9024.
Bytes wire_init_fields(uint32_t maxl, uint32_t max_ext, size_t extra_fields) {
    // Shaped like a real receiver's answer: its own time-out, 8-bit and repeat offers.
    Bytes f = {tochar(maxl),
               tochar(7),
               tochar(0),
               0x40,
               tochar(13),
               '#',
               'Y',
               '1',
               '~',
               tochar(2 | 8),
               tochar(1),
               tochar(max_ext / 95),
               tochar(max_ext % 95)};
    for (size_t i = 0; i < extra_fields; i++) {
        // The values cycle through 0 to 59, so the trailing fields stay printable however many
        // there are.
        f.push_back(tochar(static_cast<uint32_t>(i % 60)));
    }
    return f;
}

// Moves from packet to packet by the declared lengths. A length that cannot be followed ends the
// parse with the packets found so far, while a wrong check or an unprintable field fails the test
// and parsing goes on.
std::vector<WirePacket> wire_parse(const Bytes& s) {
    std::vector<WirePacket> out;
    size_t pos = 0;
    while (pos < s.size()) {
        WirePacket p;
        size_t left = s.size() - pos;
        if (left < 6 || s[pos] != 0x01) {
            ADD_FAILURE() << "no packet at offset " << pos;
            return out;
        }
        size_t data_at, n;
        // A space encodes length 0, which the short form cannot have, so it marks the long form.
        // That needs at least 9 bytes: a 7-byte header, the block check and the carriage return.
        if (s[pos + 1] == ' ') {
            if (left < 9) {
                ADD_FAILURE() << "cut long packet at offset " << pos;
                return out;
            }
            p.ext = true;
            EXPECT_TRUE(printable(s[pos + 4]) && printable(s[pos + 5]))
                << "long length not printable at offset " << pos;
            EXPECT_EQ(s[pos + 6], wire_checksum(&s[pos + 1], 5)) << "header check at " << pos;
            // The characters '!' and '%' give 1 * 95 + 5 = 100. One of these is the block check,
            // which leaves 99 data bytes.
            size_t ext_len = (s[pos + 4] - 32u) * 95 + (s[pos + 5] - 32u);
            if (ext_len < 1) {
                ADD_FAILURE() << "long length 0 at offset " << pos;
                return out;
            }
            data_at = 7;
            n = ext_len - 1;
        } else {
            EXPECT_TRUE(printable(s[pos + 1])) << "length not printable at offset " << pos;
            size_t len = s[pos + 1] - 32u;
            if (len < 3) {
                ADD_FAILURE() << "length below 3 at offset " << pos;
                return out;
            }
            data_at = 4;
            n = len - 3;
        }
        // The 2 stands for the block check and the carriage return. This has to come before the
        // data is copied, or a false length would read past the buffer.
        if (left < data_at + n + 2) {
            ADD_FAILURE() << "cut packet at offset " << pos;
            return out;
        }
        EXPECT_TRUE(printable(s[pos + 2])) << "seq not printable at offset " << pos;
        p.seq = static_cast<uint8_t>(s[pos + 2] - 32);
        p.type = static_cast<char>(s[pos + 3]);
        p.data.assign(s.begin() + pos + data_at, s.begin() + pos + data_at + n);
        // In the long form data_at is 7, so the summed range also takes in the header check.
        EXPECT_EQ(s[pos + data_at + n], wire_checksum(&s[pos + 1], data_at - 1 + n))
            << "block check of packet at offset " << pos;
        EXPECT_EQ(s[pos + data_at + n + 1], 0x0D) << "end of packet at offset " << pos;
        p.wire.assign(s.begin() + pos, s.begin() + pos + data_at + n + 2);
        pos += data_at + n + 2;
        out.push_back(std::move(p));
    }
    return out;
}

// "##" gives '#', and "#M" gives 13 because 'M' ^ 64 is 13. The high bit does not excuse a control
// code from its prefix: 0x8D has to arrive as '#' and 0xCD.
Bytes wire_decode(const Bytes& field) {
    Bytes out;
    for (size_t i = 0; i < field.size(); i++) {
        uint8_t c = field[i];
        EXPECT_TRUE((c & 0x60) != 0 && c != 0x7F) << "bare control byte " << int(c);
        if (c != '#') {
            out.push_back(c);
            continue;
        }
        if (++i == field.size()) {
            ADD_FAILURE() << "dangling prefix";
            break;
        }
        uint8_t q = field[i];
        // After a prefix, '?' stands for 127 and '@' to '_' stand for 0 to 31, each with or
        // without the high bit.
        bool ctl = (q & 0x7F) == 0x3F || ((q & 0x7F) >= 0x40 && (q & 0x7F) <= 0x5F);
        EXPECT_TRUE(q == '#' || ctl) << "prefix before " << int(q);
        out.push_back(q == '#' ? q : static_cast<uint8_t>(q ^ 64));
    }
    return out;
}

void kermit_test_runtime_init() {
    sim_reset();
    memmgr_heap_reset();
    vela_log_init();
}

size_t kermit_test_heap_free() {
    size_t total = 0, free_bytes = 0, minimum = 0;
    memmgr_heap_get_figures(&total, &free_bytes, &minimum);
    return free_bytes;
}

void log_capture_begin(LogCapture* capture) {
    VelaLogHandler handler = {capture_line, capture};
    ASSERT_TRUE(vela_log_add_handler(handler));
}

void log_capture_end(LogCapture* capture) {
    // The handler is described again by the same function and context, so this needs the capture
    // that was given to log_capture_begin.
    VelaLogHandler handler = {capture_line, capture};
    vela_log_remove_handler(handler);
}

ScriptedLink::ScriptedLink(Bytes content) : file(std::move(content)) {
    kermit = kermit_alloc(&link_io, this);
}

ScriptedLink::~ScriptedLink() {
    kermit_free(kermit);
}

std::vector<WirePacket> ScriptedLink::take() {
    auto packets = wire_parse(sent);
    sent.clear();
    return packets;
}

bool ScriptedLink::feed(const Bytes& bytes) {
    return kermit_feed_serial_data(kermit, bytes.data(), bytes.size());
}

// The result is ok only if the sender becomes inactive after accepting an acknowledgement and has
// written nothing more. A refused start, a refused answer or a wrong packet count returns what was
// gathered until then, with ok false.
TransferResult scripted_transfer(ScriptedLink* link, uint32_t max_ext, uint32_t maxl,
                                 size_t extra_fields) {
    TransferResult r;
    if (!kermit_start(link->kermit, 5)) {
        return r;
    }
    // Bounded: a sender that never ends fails the test instead of hanging it.
    for (size_t round = 0; round < 100000; round++) {
        auto packets = link->take();
        // One packet is in flight at a time: the start brings out the first, and each
        // acknowledgement that leaves the sender active has to bring out exactly one more.
        if (packets.size() != 1) {
            ADD_FAILURE() << packets.size() << " packets answer one acknowledgement";
            return r;
        }
        const WirePacket& p = packets[0];
        r.packets.push_back(p);
        if (p.type == 'D') {
            Bytes decoded = wire_decode(p.data);
            r.received.insert(r.received.end(), decoded.begin(), decoded.end());
        }
        // The answer to the 'S' packet carries the receiver's limits; the other acknowledgements
        // have an empty data field.
        Bytes ack_data = p.type == 'S' ? wire_init_fields(maxl, max_ext, extra_fields) : Bytes{};
        if (!link->feed(wire_packet(p.seq, 'Y', ack_data))) {
            return r;
        }
        if (!kermit_is_active(link->kermit)) {
            r.ok = link->sent.empty();
            EXPECT_TRUE(link->sent.empty()) << "sent after the end of the transfer";
            return r;
        }
    }
    ADD_FAILURE() << "transfer did not end";
    return r;
}
