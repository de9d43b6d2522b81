// The LED drivers' wire format without hardware: word and command coding, the slot order, the
// gamma table, frames and register writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "front_display_board.h"
#include "front_display_driver.h"

namespace {

std::array<uint8_t, 4> word(LedDriverCommand cmd, uint16_t data) {
    std::array<uint8_t, 4> out = {};
    led_driver_encode_cmd_16(out.data(), cmd, data);
    return out;
}

// LE clocks at the end of a byte run: counted back from the last clock while LE is high.
uint32_t le_tail(const uint8_t* bytes, size_t n) {
    // Starts at bit 1 of the last byte, the final clock, and walks back over the odd bits. 0x12
    // has bit 1 set and bit 3 clear, so the result is 1; if LE is high throughout, it is 4 x n.
    uint32_t clocks = 0;
    for (size_t i = n; i-- > 0;) {
        for (int bit = 1; bit <= 7; bit += 2) {
            if (!(bytes[i] & (1U << bit))) {
                return clocks;
            }
            clocks++;
        }
    }
    return clocks;
}

// The 16-bit value carried by a word's SDI bits.
uint16_t sdi_value(const uint8_t* w) {
    uint16_t v = 0;
    // Undoes the interleaving by collecting bits 6, 4, 2, 0 of each byte, highest first: 01 04 05
    // 12 gives 0x1234, with the LE bits ignored.
    for (int i = 0; i < 4; i++) {
        for (int bit = 6; bit >= 0; bit -= 2) {
            v = (uint16_t)(v << 1 | ((w[i] >> bit) & 1U));
        }
    }
    return v;
}

} // namespace

TEST(LedDriverEncode, WordsCarryTheNibblesAndTheCommandAsLeClocks) {
    struct Case {
        LedDriverCommand cmd;
        uint16_t data;
        std::array<uint8_t, 4> bytes;
    };
    // The last case puts 15 LE clocks over data in the first and last clocks: 0x6A is data bit 6
    // plus three LE bits, 0xAB is 0xAA plus data bit 0.
    const Case cases[] = {
        {LedDriverCmdVsync, 0, {0x00, 0x00, 0x00, 0x2A}},
        {LedDriverCmdNone, 0xFFFF, {0x55, 0x55, 0x55, 0x55}},
        {LedDriverCmdDataLatch, 0x1234, {0x01, 0x04, 0x05, 0x12}},
        {LedDriverCmdWriteCfg1, 0, {0x00, 0x00, 0x00, 0xAA}},
        {LedDriverCmdPreactive, 0, {0x0A, 0xAA, 0xAA, 0xAA}},
        {LedDriverCmdMbist, 0x8001, {0x6A, 0xAA, 0xAA, 0xAB}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(word(c.cmd, c.data), c.bytes) << "cmd " << (int)c.cmd << " data " << c.data;
    }
    // Commands below 16 fit in one word. The data has four different nibbles, so a swapped pair
    // would be noticed.
    for (uint32_t cmd = 0; cmd < 16; cmd++) {
        auto w = word((LedDriverCommand)cmd, 0x5A3C);
        EXPECT_EQ(le_tail(w.data(), 4), cmd);
        EXPECT_EQ(sdi_value(w.data()), 0x5A3C);
    }
}

TEST(LedDriverEncode, SlotsFollowTheChainOrder) {
    std::vector<uint16_t> lut(FRONT_DISPLAY_SLOTS);
    front_display_index_lut_generate(lut.data());
    EXPECT_EQ(lut[0], 1128); // row 15, column 48
    EXPECT_EQ(lut[1], 1128 - 24);
    EXPECT_EQ(lut[2], 1080); // row 15, column 0
    EXPECT_EQ(lut[24], 48);  // row 0, column 48
    // Slot 48 has q = 16 and k = 0: one column further along the same section, back at row 15.
    EXPECT_EQ(lut[3 * 16], 15 * 72 + 49);
    std::vector<uint16_t> sorted = lut;
    // Once sorted, a correct table reads 0, 1, 2 and so on; a duplicate or a gap shifts some entry
    // away from its index.
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < FRONT_DISPLAY_SLOTS; i++) {
        ASSERT_EQ(sorted[i], i) << "every pixel exactly once";
    }
}

TEST(LedDriverEncode, GammaTableEndsAndBrightnessScale) {
    std::vector<uint16_t> lut(256);
    front_display_gamma_lut_generate(lut.data(), 100, FRONT_DISPLAY_GAMMA);
    EXPECT_EQ(lut[0], 0);
    // The smallest input still gives light because the table rounds up; rounding to nearest would
    // give 0.
    EXPECT_EQ(lut[1], 1);
    EXPECT_EQ(lut[255], 65535);
    for (uint32_t v = 0; v < 256; v++) {
        ASSERT_EQ(lut[v], front_test::expected_pwm((uint8_t)v, 100)) << v;
    }
    front_display_gamma_lut_generate(lut.data(), 50, FRONT_DISPLAY_GAMMA);
    EXPECT_EQ(lut[255], 32768); // ceil(32767.5)
    for (uint32_t v = 0; v < 256; v++) {
        ASSERT_EQ(lut[v], front_test::expected_pwm((uint8_t)v, 50)) << v;
    }
    // Brightness above 100 is treated as 100, so the top entry is full scale again.
    front_display_gamma_lut_generate(lut.data(), 200, FRONT_DISPLAY_GAMMA);
    EXPECT_EQ(lut[255], 65535);
    front_display_gamma_lut_generate(lut.data(), 0, FRONT_DISPLAY_GAMMA);
    EXPECT_EQ(std::count(lut.begin(), lut.end(), 0), 256);
}

TEST(LedDriverEncode, FramesAreNineWordTransfersEndingInADataLatch) {
    // Filling the two tables is enough, since front_display_encode_frame reads nothing else from
    // the driver.
    static FrontDisplayDriver driver;
    front_display_index_lut_generate(driver.index_lut);
    front_display_gamma_lut_generate(driver.gamma_lut, 100, FRONT_DISPLAY_GAMMA);
    std::vector<uint8_t> frame = front_test::random_frame(5);
    std::vector<uint8_t> buf(FRONT_DISPLAY_SPI_BUF_BYTES);
    front_display_encode_frame(&driver, frame.data(), buf.data());
    for (uint32_t t = 0; t < FRONT_DISPLAY_TRANSFERS; t++) {
        const uint8_t* transfer = &buf[t * 36];
        // One LE clock at the very end is the latch; a second would turn it into a different
        // command.
        ASSERT_EQ(le_tail(transfer, 36), 1U) << t;
        for (uint32_t k = 0; k < 3; k++) {
            const uint8_t* px = &frame[driver.index_lut[3 * t + k] * 3];
            for (uint32_t c = 0; c < 3; c++) {
                // Word k * 3 + c carries byte c of pixel k, so colours travel in the frame's own
                // B, G, R order.
                ASSERT_EQ(sdi_value(transfer + (k * 3 + c) * 4), driver.gamma_lut[px[c]]);
            }
        }
    }
    // Brightness 0: only the latches remain.
    front_display_gamma_lut_generate(driver.gamma_lut, 0, FRONT_DISPLAY_GAMMA);
    // Most pixels are not black, so this run reaches zero data through the gamma table rather than
    // the shortcut. Byte 35 of each transfer keeps bit 1, its last clock.
    front_display_encode_frame(&driver, frame.data(), buf.data());
    for (uint32_t i = 0; i < buf.size(); i++) {
        ASSERT_EQ(buf[i], i % 36 == 35 ? 0x02 : 0x00) << i;
    }
}

TEST(LedDriverEncode, RegisterWritesArePreactiveThenThreeGroupsWithTheCommandAtTheEnd) {
    // Three different values make their order on the wire visible.
    const uint16_t values[3] = {0x7FFF, 0x73FF, 0x5FFF};
    // 4 and 12 clocks stay in the last word, 20 reaches the word before, and 40 spans three as 16
    // + 16 + 8.
    for (uint32_t cmd : {4U, 12U, 20U, 40U}) {
        uint8_t buf[FRONT_DISPLAY_REG_WRITE_BYTES] = {};
        led_driver_encode_reg(buf, (LedDriverCommand)cmd, values);
        EXPECT_EQ(le_tail(buf, 4), 14U);
        EXPECT_EQ(sdi_value(buf), 0);
        EXPECT_EQ(le_tail(buf, sizeof(buf)), cmd);
        for (uint32_t w = 1; w < 10; w++) {
            // Words 1, 2, 3 carry values[2], values[1], values[0], and the pattern repeats for the
            // other two groups. Word 0 is the Preactive word.
            EXPECT_EQ(sdi_value(buf + 4 * w), values[2 - (w - 1) % 3]);
        }
    }
}
