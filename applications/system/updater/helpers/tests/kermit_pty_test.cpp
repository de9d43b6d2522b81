// The sender against real Kermit receivers over a pseudo-terminal. These run real processes in
// wall time; time-outs only guard against a hang.
#include "kermit_pty.h"
#include "kermit_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

namespace {

// The number after -e is the packet length the receiver is told to take. C-Kermit given 9024
// announces 9023 and G-Kermit given 9000 announces 9000; the matrix test looks for those values in
// the sender's log.
const std::vector<std::string> ckermit = {"kermit", "-Y", "-i", "-P", "-q", "-e", "9024", "-r"};
const std::vector<std::string> gkermit = {"gkermit", "-r", "-i", "-P", "-q", "-e", "9000"};

enum class Content { AllValues, Prefixed };

// The awkward bytes first, then every other value, then random bytes.
Bytes make_image(size_t size, Content content) {
    // With AllValues the list grows to 256 distinct values, so an image of 256 bytes or more holds
    // each one; a 94-byte image gets the first 94 of them.
    Bytes order = {0x0D, 0x01, 0x23, 0x7F, 0xFF, 0x00, 0x8D, 0x9F, 0x20, 0x7E, 0x80, 0xA0};
    for (int b = 0; b < 256; b++) {
        if (std::find(order.begin(), order.end(), b) == order.end()) {
            order.push_back(static_cast<uint8_t>(b));
        }
    }
    if (content == Content::Prefixed) {
        // What stays is 0x00-0x1F, 0x80-0x9F, 0x7F and '#': 66 values that travel as two bytes, so
        // n file bytes become exactly 2n data bytes.
        std::erase_if(order, [](uint8_t b) { return (b & 0x60) != 0 && b != 0x7F && b != '#'; });
    }
    // Seeding with the size makes the image repeatable: a failing case runs again with the same
    // bytes.
    std::mt19937 rng(static_cast<uint32_t>(size));
    Bytes image(size);
    for (size_t i = 0; i < size; i++) {
        bool random = content == Content::AllValues && i >= order.size();
        image[i] = random ? static_cast<uint8_t>(rng()) : order[i % order.size()];
    }
    return image;
}

// Gives each test its own directory tree and a captured sender log. The receiver writes files to
// rx while its stderr goes to the parent directory, so received() can count directory entries
// without meeting the error file.
class PtyTransfer : public ::testing::Test {
  protected:
    void SetUp() override {
        kermit_test_runtime_init();
        log_capture_begin(&log);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Parameterised names contain a slash, as in DeliversByteExact/ckermit_0, which would
        // otherwise name a subdirectory that mkdtemp does not create.
        std::replace(name.begin(), name.end(), '/', '_');
        work = kermit_pty_make_dir("kermit-" + name);
        // A fatal failure here skips the test body, yet TearDown still runs; HasFailure() then
        // keeps remove_all away from an empty path.
        ASSERT_FALSE(work.empty());
        rx_dir = work + "/rx";
        fs::create_directories(rx_dir);
    }
    void TearDown() override {
        log_capture_end(&log);
        // A failed test leaves its directory behind, with receiver.stderr and whatever the
        // receiver wrote.
        if (!HasFailure()) {
            fs::remove_all(work);
        }
    }
    bool logged(const std::string& line) const {
        return log.text.find(line) != std::string::npos;
    }
    // The one file the receiver wrote; receivers may change the name's case.
    bool received(Bytes* out) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(rx_dir)) {
            files.push_back(e.path());
        }
        if (files.size() != 1) {
            ADD_FAILURE() << files.size() << " files received";
            return false;
        }
        std::string name = files[0].filename().string();
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_EQ(upper, "FIRMWA.RPS") << name;
        std::ifstream in(files[0], std::ios::binary);
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }
    std::string stderr_text() {
        std::ifstream in(work + "/receiver.stderr");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    LogCapture log;
    std::string work, rx_dir;
};

struct Case {
    const char* receiver;
    size_t size;
    Content content;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.receiver << " " << c.size << (c.content == Content::Prefixed ? " prefixed" : "");
}

class PtyMatrix : public PtyTransfer, public ::testing::WithParamInterface<Case> {};

TEST_P(PtyMatrix, DeliversByteExact) {
    const Case& c = GetParam();
    bool ck = std::string(c.receiver) == "ckermit";
    Bytes image = make_image(c.size, c.content);
    KermitPtyResult r = kermit_pty_transfer(ck ? ckermit : gkermit, rx_dir, image, {});
    ASSERT_TRUE(r.sender_done) << r.failure << "\n" << log.text << stderr_text();
    EXPECT_TRUE(r.receiver_exited);
    EXPECT_EQ(r.receiver_exit_code, 0) << stderr_text();
    // Long packets in use: sized by what the receiver announced.
    EXPECT_TRUE(logged(ck ? "Established max len: 94, max ext len: 9023"
                          : "Established max len: 94, max ext len: 9000"));
    EXPECT_LE(r.largest_data_field + 1, ck ? 9023u : 9000u);
    if (c.size >= 9024) {
        // A full chunk is at least 4499 file bytes, and a byte becomes one or two on the wire, so
        // a smaller maximum would mean that long packets were not used.
        EXPECT_GT(r.largest_data_field, 4000u);
    }
    EXPECT_FALSE(logged("NAK received"));
    Bytes got;
    ASSERT_TRUE(received(&got));
    EXPECT_EQ(got.size(), image.size());
    EXPECT_TRUE(got == image);
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(info.param.receiver) + "_" + std::to_string(info.param.size) +
           (info.param.content == Content::Prefixed ? "_prefixed" : "");
}

// 3 MiB makes 698 data packets of up to 4511 file bytes, so the sequence number, which counts
// modulo 64, wraps around about ten times.
const size_t big = 3u << 20;

// G-Kermit has no prefixed rows: a full chunk of 4499 such bytes would need a long length of 8999,
// above the 8993 it takes.
INSTANTIATE_TEST_SUITE_P(
    Receivers, PtyMatrix,
    ::testing::Values(
        Case{"ckermit", 0, Content::AllValues}, Case{"ckermit", 1, Content::AllValues},
        Case{"ckermit", 94, Content::AllValues}, Case{"ckermit", 9024, Content::AllValues},
        Case{"ckermit", 9025, Content::AllValues}, Case{"ckermit", big, Content::AllValues},
        Case{"ckermit", 9024, Content::Prefixed}, Case{"ckermit", 9025, Content::Prefixed},
        Case{"gkermit", 0, Content::AllValues}, Case{"gkermit", 1, Content::AllValues},
        Case{"gkermit", 94, Content::AllValues}, Case{"gkermit", 9024, Content::AllValues},
        Case{"gkermit", 9025, Content::AllValues}, Case{"gkermit", big, Content::AllValues}),
    case_name);

TEST_F(PtyTransfer, CKermitNaksADamagedPacketAndGetsItAgain) {
    Bytes image = make_image(20000, Content::AllValues);
    KermitPtyOptions options;
    // Counts from zero, so the second data packet is hit. The repeat has index 2 and goes out
    // intact, which lets the transfer finish.
    options.damage_data_packet = 1;
    KermitPtyResult r = kermit_pty_transfer(ckermit, rx_dir, image, options);
    ASSERT_TRUE(r.sender_done) << r.failure << "\n" << log.text;
    EXPECT_EQ(r.receiver_exit_code, 0);
    EXPECT_TRUE(logged("NAK received, retransmitting last packet"));
    // Five data packets of up to 4511 file bytes, one of them twice.
    EXPECT_EQ(r.data_packets, 6u);
    Bytes got;
    ASSERT_TRUE(received(&got));
    EXPECT_TRUE(got == image);
}

// G-Kermit answers a damaged packet by repeating its previous acknowledgement instead of a
// NAK; the sender takes that as a sequencing error and stops.
TEST_F(PtyTransfer, GKermitRepeatsItsLastAckForADamagedPacket) {
    Bytes image = make_image(20000, Content::AllValues);
    KermitPtyOptions options;
    // Sequences run S 0, F 1, first data 2, damaged data 3. The receiver acknowledges 2 again
    // while the sender waits for 3, so it stops after two data packets.
    options.damage_data_packet = 1;
    KermitPtyResult r = kermit_pty_transfer(gkermit, rx_dir, image, options);
    EXPECT_FALSE(r.sender_done);
    EXPECT_EQ(r.failure, "sender gave up");
    EXPECT_TRUE(logged("Broken sequencing")) << log.text;
    EXPECT_FALSE(logged("NAK received"));
    EXPECT_EQ(r.data_packets, 2u);
}

// G-Kermit announces 9000 but takes a long length (data plus check) of at most 8993.
TEST_F(PtyTransfer, GKermitTakesSevenBytesLessThanItAnnounces) {
    // 4496 bytes give 8992 data bytes and a long length of 8993; 4497 give 8995. Both fit one
    // packet, since the sender's chunk for 9000 is (9000 - 1) / 2 = 4499 file bytes.
    struct Row {
        size_t prefixed_bytes; // each travels as two
        bool accepted;
    } rows[] = {{4496, true}, {4497, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.prefixed_bytes);
        fs::remove_all(rx_dir);
        fs::create_directories(rx_dir);
        log.text.clear();
        Bytes image = make_image(row.prefixed_bytes, Content::Prefixed);
        KermitPtyOptions options;
        options.hang_guard_ms = 20000;
        KermitPtyResult r = kermit_pty_transfer(gkermit, rx_dir, image, options);
        // Measured when the packet is sent, so it holds for the refused row too and shows that the
        // size under test really went out.
        EXPECT_EQ(r.largest_data_field, row.prefixed_bytes * 2);
        EXPECT_EQ(r.sender_done, row.accepted) << r.failure;
        if (!row.accepted) {
            // It leaves without a word.
            EXPECT_EQ(r.failure, "receiver closed the line");
            EXPECT_EQ(r.receiver_exit_code, 1);
        } else {
            Bytes got;
            ASSERT_TRUE(received(&got));
            EXPECT_TRUE(got == image);
        }
    }
}

} // namespace
