// The back display service and the SSD1320 driver on the simulated board: what the controller
// model receives at start-up, frames drawn through the service as the glass shows them, the
// frame-signal rules, the property events and misuse.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <core/kernel.h>
#include <core/record.h>
#include <core/thread.h>
#include <gpdma_model.h>
#include <model_gpio.h>
#include <sim_cpu.h>
#include <spi_model.h>
#include <ssd1320_model.h>
#include <vela_hal_dma.h>
#include <vela_hal_resources.h>
#include <vela_hal_spi.h>

#include "back_display_i.h"
#include "kernel_test.h"
#include "test_bytes.h"

namespace {

// The models are reset before the HAL set-up configures them, and the panel is powered on last.
void board() {
    model_gpio_reset();
    model_gpdma_reset();
    model_spi_reset(&model_spi_1);
    vela_hal_resources_init_early();
    vela_hal_dma_init_early();
    vela_hal_spi_config_init_early();
    model_ssd1320_power_on();
}

// The service as the service table starts it, and its record.
BackDisplaySrv* start_service() {
    VelaThread* thread = vela_thread_alloc_ex("BackDisplaySrv", 4096, back_display_srv, nullptr);
    vela_thread_set_appid(thread, "back_display");
    vela_thread_start(thread);
    // back_display_alloc creates this record as its last step, so the pointer belongs to a service
    // whose panel is already initialised.
    return static_cast<BackDisplaySrv*>(vela_record_open(RECORD_BACK_DISPLAY));
}

// Bodies run at normal priority while the service raises itself to high, so the service can get
// ahead of the test once an event is set.
void on_board(vela_test::Body body) {
    vela_test::run(std::move(body), VelaThreadPriorityNormal, board);
}

// Waits until the model begins its next frame; returns right after the frame signal rose.
void wait_frame_edge() {
    // Polls every 50 us, so it returns at most about that long after the edge, early enough to
    // place draws inside the new frame.
    uint64_t frames = model_ssd1320_frames();
    while (model_ssd1320_frames() == frames) {
        vela_delay_us(50);
    }
}

// Two whole frames: whatever was sent at the last edge is on the glass.
void settle() {
    // The first wait just finishes the frame in progress, at whose end a pending draw is sent; the
    // other two span the whole frames.
    wait_frame_edge();
    wait_frame_edge();
    wait_frame_edge();
}

// One random byte per pixel. The lower nibbles are random as well, so a comparison with the glass
// also shows that they are dropped.
std::vector<uint8_t> frame(uint32_t seed) {
    return vela_test_data::pseudo_random(BACK_DISPLAY_L8_BYTES, seed);
}

// Pixels where the glass differs from the frame's upper nibbles.
size_t glass_mismatches(const std::vector<uint8_t>& l8) {
    size_t bad = 0;
    for (uint32_t y = 0; y < 80; y++) {
        for (uint32_t x = 0; x < 160; x++) {
            // The panel has 16 levels, so a pixel of 0xAB is expected to show as 0x0A.
            if (model_ssd1320_level(x, y) != (l8[y * 160 + x] >> 4)) {
                bad++;
            }
        }
    }
    return bad;
}

// Copies the model's log into a vector, so the result can be compared after the simulated board is
// gone. Display data is not part of it; the model counts that separately.
std::vector<uint8_t> commands() {
    const uint8_t* bytes = nullptr;
    size_t n = model_ssd1320_command_log(&bytes);
    return std::vector<uint8_t>(bytes, bytes + n);
}

} // namespace

TEST(BackDisplay, PacksTwoPixelsPerByteLowNibbleFirst) {
    const uint8_t l8[] = {0x12, 0xAB, 0xFF, 0x00, 0x0F, 0xF0};
    uint8_t l4[3] = {};
    buffer_l8_to_l4(l8, l4, sizeof(l8));
    // Traced: 0x12 and 0xAB give 0xA1, 0xFF and 0x00 give 0x0F, 0x0F and 0xF0 give 0xF0. The last
    // two pairs would come out exchanged if the nibble order were reversed.
    EXPECT_EQ(l4[0], 0xA1);
    EXPECT_EQ(l4[1], 0x0F);
    EXPECT_EQ(l4[2], 0xF0);
}

TEST(BackDisplay, StartUpSendsTheTableClearsWakesAndSetsTheContrast) {
    std::vector<uint8_t> seen;
    uint64_t data = 0;
    bool lit = false, vcc = false;
    uint8_t ram_or = 0;
    VelaThreadPriority priority = VelaThreadPriorityNormal;
    // The body only collects values into locals; they are checked once the simulation has ended.
    on_board([&] {
        start_service();
        settle();
        seen = commands();
        data = model_ssd1320_data_bytes();
        lit = model_ssd1320_is_lit();
        vcc = model_gpio_get_level(&model_gpio_port_c, 0);
        // ORs all the RAM bytes together, so a single one left non-zero by the clear shows up in
        // ram_or.
        for (uint32_t r = 0; r < 160; r++) {
            for (uint32_t c = 0; c < 80; c++) {
                ram_or |= model_ssd1320_ram(r, c);
            }
        }
        (void)priority;
    });
    // Compared as a whole, so a missing, extra or misplaced byte fails the test. The contrast
    // command 0x81 occurs twice: once inside the start-up table, and at the end with 25, which is
    // BACK_DISPLAY_CONTRAST_DEFAULT.
    const std::vector<uint8_t> expected = {
        0xAE,
        0xD5,
        0x22,
        0xA8,
        0x4F,
        0xD3,
        0x78,
        0xA2,
        0x00,
        0xA1,
        0xC0,
        0xDA,
        0x32,
        0x81,
        0x27,
        0xBC,
        0x0C,
        0xD9,
        0x62,
        0xDB,
        0x30,
        0xAD,
        0x10,
        0xD8,
        0xD5,
        0xF0,
        0x21,
        0xBE,
        0x02,
        0x04,
        0x07,
        0x0A,
        0x0E,
        0x12,
        0x16,
        0x1B,
        0x1F,
        0x24,
        0x29,
        0x2F,
        0x34,
        0x3A,
        0x3F,
        0x20,
        0x00,
        0xA4,
        0xA6,
        // clear: the frame window, then 6400 zero bytes as data
        0x21,
        0x00,
        0x4F,
        0x22,
        0x00,
        0x9F,
        // out of sleep, then the service's contrast
        0xAF,
        0x81,
        25,
    };
    EXPECT_EQ(seen, expected);
    // 6400 bytes are 12800 pixels at two per byte, which is the clear alone. Several frame signals
    // have passed by now, so this also shows that nothing is sent before the first draw.
    EXPECT_EQ(data, 6400U);
    EXPECT_EQ(ram_or, 0);
    EXPECT_TRUE(lit);
    EXPECT_TRUE(vcc);
}

TEST(BackDisplay, TheFrameSignalRunsAtTheRateOfTheClockSettings) {
    uint64_t period = 0, frames_in_second = 0;
    on_board([&] {
        start_service();
        settle();
        period = model_ssd1320_frame_period_ns();
        // Counted over one simulated second, as a check on the reported period that does not
        // depend on it.
        uint64_t before = model_ssd1320_frames();
        vela_delay_ms(1000);
        frames_in_second = model_ssd1320_frames() - before;
    });
    // D5 22: 1.8 MHz / 3; D9 62 and GS15 0x3F: 71 clocks a row; 80 rows and 2 of blanking.
    EXPECT_NEAR((double)period, 3.0 * 71 * 82 * 1e9 / 1.8e6, 1000.0);
    // The formula gives 17466 clocks at 1.8 MHz, about 9.703 ms or 103.06 frames a second. The
    // tolerance of 1 allows for the second starting partway through a frame.
    EXPECT_NEAR((double)frames_in_second, 1e9 / (double)period, 1.0);
}

TEST(BackDisplay, RandomFramesComeOutAsTheirUpperNibblesWithoutTearing) {
    std::vector<size_t> bad;
    uint64_t torn = 0;
    on_board([&] {
        BackDisplaySrv* srv = start_service();
        // The delays grow from 731 to 8772 us, all shorter than one frame of about 9.7 ms, so the
        // draws fall early, midway and late in the frame.
        for (uint32_t seed = 1; seed <= 12; seed++) {
            std::vector<uint8_t> f = frame(seed);
            // Draw at a different point of the frame each time.
            vela_delay_us(seed * 731);
            back_display_draw(srv, f.data());
            settle();
            bad.push_back(glass_mismatches(f));
        }
        // Counted by the model over the whole run, start-up included, so one torn frame among the
        // twelve draws is enough to fail.
        torn = model_ssd1320_torn_frames();
    });
    // One entry per seed, so a failure shows which frame went wrong and by how many pixels.
    EXPECT_EQ(bad, std::vector<size_t>(12, 0));
    EXPECT_EQ(torn, 0U);
}

TEST(BackDisplay, AFrameIsSentOnlyAtTheNextFrameSignalAndTheNewestOfSeveralWins) {
    uint64_t data_before_edge = 0, data_after_edge = 0, data_start = 0, data_later = 0;
    size_t bad = 1;
    on_board([&] {
        BackDisplaySrv* srv = start_service();
        settle();
        // Starts just after an edge. The delays of 1 ms and 5 ms that follow stay well inside a
        // frame of about 9.7 ms, so all three draws wait for the same signal.
        wait_frame_edge();
        data_start = model_ssd1320_data_bytes();
        std::vector<uint8_t> a = frame(21), b = frame(22), c = frame(23);
        // The first two draws come back to back, while the third follows a pause in which the
        // service can already swap buffers. The newest frame has to win in both situations.
        back_display_draw(srv, a.data());
        back_display_draw(srv, b.data());
        vela_delay_ms(1);
        back_display_draw(srv, c.data());
        vela_delay_ms(5);
        data_before_edge = model_ssd1320_data_bytes();
        wait_frame_edge();
        // Leaves time for the transfer that the edge started, yet ends before the next edge.
        vela_delay_ms(3);
        data_after_edge = model_ssd1320_data_bytes();
        settle();
        bad = glass_mismatches(c);
        // Edges without a draw send nothing.
        vela_delay_ms(200);
        // The 200 ms before this hold about 20 frame signals, none of which may add data.
        data_later = model_ssd1320_data_bytes();
    });
    EXPECT_EQ(data_before_edge, data_start);
    // Exactly one frame of 6400 bytes for three draws: the replaced frames never reach the panel.
    EXPECT_EQ(data_after_edge, data_start + 6400);
    EXPECT_EQ(data_later, data_after_edge);
    EXPECT_EQ(bad, 0U);
}

TEST(BackDisplay, ADrawAndAnEdgeTogetherSwapFirstAndSendTheNewFrame) {
    uint64_t data_start = 0, data_after = 0;
    std::vector<uint8_t> ram_row0;
    std::vector<uint8_t> f = frame(31);
    on_board([&] {
        BackDisplaySrv* srv = start_service();
        settle();
        // Right after a real edge the next one is about 9.7 ms away, so the transfer seen within
        // the 2 ms below can only come from the event set by hand.
        wait_frame_edge();
        data_start = model_ssd1320_data_bytes();
        // Packed as back_display_draw does, then both bits at once.
        ASSERT_EQ(vela_mutex_acquire(srv->buffers_mutex, VelaWaitForever), VelaStatusOk);
        buffer_l8_to_l4(f.data(), srv->draw_buffer, BACK_DISPLAY_L8_BYTES);
        vela_mutex_release(srv->buffers_mutex);
        // Both bits go in with one call, so the callback can see them in the same pass. Were the
        // frame signal handled before the swap, there would be nothing new to send and the byte
        // count would not move.
        back_display_set_events(srv, BackDisplayEventDraw | BackDisplayEventTearing);
        vela_delay_ms(2);
        data_after = model_ssd1320_data_bytes();
        // Row 0 of the RAM is 80 bytes, the 160 pixels of the frame's top line. Checking its
        // content shows that the new buffer was sent and not the one it replaced.
        for (uint32_t c = 0; c < 80; c++) {
            ram_row0.push_back(model_ssd1320_ram(0, c));
        }
    });
    EXPECT_EQ(data_after, data_start + 6400);
    std::vector<uint8_t> expected(80);
    // Packs only the first 160 pixels, which fill the 80 expected bytes.
    buffer_l8_to_l4(f.data(), expected.data(), 160);
    EXPECT_EQ(ram_row0, expected);
}

TEST(BackDisplay, ContrastGreyScaleTableAndSleepFollowTheirEvents) {
    uint8_t contrast = 0;
    uint8_t table[15] = {};
    bool on_asleep = true, lit_asleep = true, vcc_asleep = true, on_awake = false,
         lit_awake = false;
    // Fifteen rising steps unlike the start-up table, so reading them back proves that the new
    // table arrived.
    const SSD1320GrayscaleTable wanted = {{1, 2, 3, 5, 8, 13, 21, 34, 40, 45, 50, 55, 60, 62, 63}};
    on_board([&] {
        BackDisplaySrv* srv = start_service();
        settle();
        // Follows the service's own protocol: change the fields under the property mutex, release
        // it, then set the event bits.
        vela_mutex_acquire(srv->property_mutex, VelaWaitForever);
        srv->sensor_contrast = 0x44;
        srv->gamma_table = wanted;
        srv->sleep_holders = 1;
        vela_mutex_release(srv->property_mutex);
        back_display_set_events(srv, BackDisplayEventUpdateContrast | BackDisplayEventUpdateGamma |
                                         BackDisplayEventUpdateSleep);
        settle();
        contrast = model_ssd1320_contrast();
        model_ssd1320_grayscale_table(table);
        on_asleep = model_ssd1320_display_on();
        lit_asleep = model_ssd1320_is_lit();
        // Sleep has to switch off the panel's supply pin as well as the display, so the pin's
        // level is read too.
        vcc_asleep = model_gpio_get_level(&model_gpio_port_c, 0);
        vela_mutex_acquire(srv->property_mutex, VelaWaitForever);
        srv->sleep_holders = 0;
        vela_mutex_release(srv->property_mutex);
        // Only the sleep bit this time; the contrast and the table are not sent again.
        back_display_set_events(srv, BackDisplayEventUpdateSleep);
        settle();
        on_awake = model_ssd1320_display_on();
        lit_awake = model_ssd1320_is_lit();
    });
    EXPECT_EQ(contrast, 0x44);
    EXPECT_EQ(std::vector<uint8_t>(table, table + 15),
              std::vector<uint8_t>(wanted.table, wanted.table + 15));
    EXPECT_FALSE(on_asleep);
    EXPECT_FALSE(lit_asleep);
    EXPECT_FALSE(vcc_asleep);
    EXPECT_TRUE(on_awake);
    EXPECT_TRUE(lit_awake);
}

TEST(BackDisplay, InitTableDelaysAndEndsAreHonoured) {
    uint64_t took_ms = 0;
    std::vector<uint8_t> seen;
    on_board([] {}); // model state of a fresh board
    on_board([&] {
        // Each entry is an argument count, a command and its arguments, so 1, 0x81, 0x10 sends two
        // bytes. The delay marker is followed by its milliseconds, here 20. The entry behind the
        // end marker is a trap: 0xAF must not show up in the log.
        const uint8_t table[] = {1, 0x81, 0x10, SSD1320_INIT_DELAY, 20, 0, 0xA5, SSD1320_INIT_END,
                                 0, 0xAF};
        // Drops whatever was logged before, so that the comparison sees the bytes of this table
        // alone.
        model_ssd1320_command_log_clear();
        uint32_t start = vela_get_tick();
        ssd1320_send_init_table(&vela_hal_spi_bus_handle_back_display, table);
        took_ms = vela_get_tick() - start;
        seen = commands();
    });
    EXPECT_EQ(seen, (std::vector<uint8_t>{0x81, 0x10, 0xA5}));
    EXPECT_GE(took_ms, 20U);
    // The upper bound leaves room for tick rounding and the short transfers, but would catch a
    // delay that is run twice.
    EXPECT_LT(took_ms, 22U);
}

// Each misuse ends the process through vela_check, so the cases run as exit tests that expect code
// 2 and its message.
TEST(BackDisplayDeath, MisuseIsFatal) {
    EXPECT_EXIT(on_board([] {
                    // An entry that claims 16 arguments is refused.
                    const uint8_t table[] = {16, 0xAE, SSD1320_INIT_END};
                    ssd1320_send_init_table(&vela_hal_spi_bus_handle_back_display, table);
                }),
                testing::ExitedWithCode(2), "vela_check failed");
    EXPECT_EXIT(on_board([] { back_display_draw(start_service(), nullptr); }),
                testing::ExitedWithCode(2), "vela_check failed");
    EXPECT_EXIT(on_board([] {
                    // The frame itself is valid, so the null service is what must trigger the
                    // check.
                    uint8_t f[BACK_DISPLAY_L8_BYTES] = {};
                    back_display_draw(nullptr, f);
                }),
                testing::ExitedWithCode(2), "vela_check failed");
}

namespace {

struct ModeCase {
    const char* name;
    std::vector<uint8_t> command; // sent after the frame is on the glass
    // Undoes the command, so that the next case starts from the normal picture again.
    std::vector<uint8_t> restore;
    // The level of glass pixel (x, y) given the frame's level at a pixel.
    int (*expected)(const std::vector<uint8_t>& f, int x, int y);
};

// Pixels outside the frame count as dark. The shifting cases depend on this: a picture moved down
// by one asks for row -1 at the top, one moved up asks for row 80 at the bottom.
int level_at(const std::vector<uint8_t>& f, int x, int y) {
    return x >= 0 && x < 160 && y >= 0 && y < 80 ? f[y * 160 + x] >> 4 : 0;
}

} // namespace

TEST(BackDisplay, TheControllerModelExecutesItsDisplayCommands) {
    // Each case predicts the glass from the same stored frame, and the lambdas describe only how a
    // mode moves or changes the levels.
    const ModeCase cases[] = {
        {"segment remap off mirrors columns",
         {0xA0},
         {0xA1},
         [](const std::vector<uint8_t>& f, int x, int y) { return level_at(f, 159 - x, y); }},
        {"inverted",
         {0xA7},
         {0xA6},
         [](const std::vector<uint8_t>& f, int x, int y) { return 15 - level_at(f, x, y); }},
        {"all on", {0xA5}, {0xA4}, [](const std::vector<uint8_t>&, int, int) { return 15; }},
        {"display off", {0xAE}, {0xAF}, [](const std::vector<uint8_t>&, int, int) { return 0; }},
        {"COM scan remapped mirrors rows",
         {0xC8},
         {0xC0},
         [](const std::vector<uint8_t>& f, int x, int y) { return level_at(f, x, 79 - y); }},
        {"offset one less shifts down",
         {0xD3, 0x77},
         {0xD3, 0x78},
         [](const std::vector<uint8_t>& f, int x, int y) { return level_at(f, x, y - 1); }},
        {"start line 1 shifts up",
         {0xA2, 0x01},
         {0xA2, 0x00},
         [](const std::vector<uint8_t>& f, int x, int y) { return level_at(f, x, y + 1); }},
        {"64 rows leave the outer rows dark",
         {0xA8, 0x3F},
         {0xA8, 0x4F},
         [](const std::vector<uint8_t>& f, int x, int y) {
             // The 64 active rows sit in the middle of 80, so (80 - 64) / 2 = 8 rows stay dark at
             // the top and at the bottom.
             return y >= 8 && y < 72 ? level_at(f, x, y) : 0;
         }},
    };
    std::vector<std::pair<std::string, size_t>> bad;
    size_t restored_bad = 1;
    std::vector<uint8_t> f = frame(41);
    on_board([&] {
        BackDisplaySrv* srv = start_service();
        settle();
        back_display_draw(srv, f.data());
        settle();
        for (const ModeCase& c : cases) {
            // Sent through the driver and not the service, with no new draw, so the mode has to
            // act on the picture already in the controller's RAM.
            ssd1320_send_command(&vela_hal_spi_bus_handle_back_display, c.command.data(),
                                 c.command.size());
            settle();
            size_t wrong = 0;
            for (int y = 0; y < 80; y++) {
                for (int x = 0; x < 160; x++) {
                    if (model_ssd1320_level(x, y) != c.expected(f, x, y)) {
                        wrong++;
                    }
                }
            }
            // Kept with the case's name so that a failure below tells which mode is wrong.
            bad.push_back({c.name, wrong});
            ssd1320_send_command(&vela_hal_spi_bus_handle_back_display, c.restore.data(),
                                 c.restore.size());
        }
        settle();
        // After all the restores the plain frame must be back, which shows that no case left a
        // setting behind.
        restored_bad = glass_mismatches(f);
    });
    for (const auto& [name, wrong] : bad) {
        EXPECT_EQ(wrong, 0U) << name;
    }
    EXPECT_EQ(restored_bad, 0U);
}
