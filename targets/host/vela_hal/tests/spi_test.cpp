// The SPI bus layer: what acquire and release do to the controller and chip select, bytes on the
// wire in order with the back display's preset, the bus lock between threads, and misuse.
#include <gtest/gtest.h>

#include <vector>

#include <core/kernel.h>
#include <gpdma_model.h>
#include <model_gpio.h>
#include <sim_cpu.h>
#include <spi_model.h>
#include <vela_hal_dma.h>
#include <vela_hal_resources.h>
#include <vela_hal_spi.h>

#include "kernel_test.h"
#include "support/hal_test.h"

namespace {

// What the controller model put on the bus. The three vectors grow together, one entry per byte,
// so the same index in each describes the same byte, while format holds only the latest one.
struct Wire {
    std::vector<uint8_t> bytes;
    std::vector<bool> selected; // chip select low when the byte arrived
    std::vector<uint64_t> at_ns;
    ModelSpiFormat format = {};
};
// Filled by on_byte and emptied by on_board before a run, so a test can still read it after
// on_board returns.
Wire wire;

void on_byte(void*, uint8_t byte, const ModelSpiFormat* format) {
    wire.bytes.push_back(byte);
    // Chip select is active low, hence the inversion: level 0 on pin 6 is stored as true.
    wire.selected.push_back(!model_gpio_get_level(&model_gpio_port_a, 6));
    wire.at_ns.push_back(sim_time_ns());
    wire.format = *format;
}

// Runs the body on a board whose models were just reset. The resets come before the early init,
// which then starts without the state of a previous test, and on_byte is attached last.
void on_board(vela_test::Body body) {
    wire = Wire{};
    vela_test::run(std::move(body), VelaThreadPriorityNormal, [] {
        model_gpio_reset();
        model_gpdma_reset();
        model_spi_reset(&model_spi_1);
        vela_hal_resources_init_early();
        vela_hal_dma_init_early();
        vela_hal_spi_config_init_early();
        model_spi_attach(&model_spi_1, on_byte, nullptr);
    });
}

VelaHalSpiBusHandle* const display = &vela_hal_spi_bus_handle_back_display;

} // namespace

TEST(Spi, AcquireSelectsTransmitsInOrderAndReleaseDeselects) {
    // Each flag starts at the opposite of its expected value, so the checks below fail if the body
    // never gets to assign it.
    bool cs_before = false, cs_during = true, cs_after = false, clock_after = true;
    on_board([&] {
        cs_before = model_gpio_get_level(&model_gpio_port_a, 6);
        vela_hal_spi_acquire(display);
        cs_during = model_gpio_get_level(&model_gpio_port_a, 6);
        std::vector<uint8_t> data(100);
        for (size_t i = 0; i < data.size(); i++) {
            // The pattern starts 3, 10, 17 and wraps at 256: index 36 gives 255 and index 37 gives
            // 6. No value repeats within the 100 bytes, so a lost or swapped byte shows in the
            // comparison.
            data[i] = (uint8_t)(i * 7 + 3);
        }
        uint64_t start = sim_time_ns();
        EXPECT_TRUE(vela_hal_spi_bus_tx(display, data.data(), data.size(), 100));
        // Every byte has left when the call returns.
        EXPECT_EQ(wire.bytes, data);
        // A lower bound only: 100 bytes of 100 ns each make 10000 ns, and the call may add time of
        // its own.
        EXPECT_GE(sim_time_ns() - start, 100U * 100U); // 8 bits at 80 MHz each
        vela_hal_spi_release(display);
        cs_after = model_gpio_get_level(&model_gpio_port_a, 6);
        clock_after = model_spi_clock_enabled(&model_spi_1);
    });
    EXPECT_TRUE(cs_before);
    EXPECT_FALSE(cs_during);
    EXPECT_TRUE(cs_after);
    EXPECT_FALSE(clock_after);
    // The byte comparison inside the body ensures that this loop has entries to look at.
    for (bool s : wire.selected) {
        EXPECT_TRUE(s);
    }
    EXPECT_EQ(model_spi_lost(&model_spi_1), 0U);
    // Mode 3, master, transmit only, software select, 8 bits, kernel clock / 2, MSB first.
    EXPECT_EQ(wire.format.cfg1, 7U);
    EXPECT_EQ(wire.format.cfg2, MODEL_SPI_CFG2_CPOL | MODEL_SPI_CFG2_CPHA | MODEL_SPI_CFG2_MASTER |
                                    MODEL_SPI_CFG2_SSM | (1U << MODEL_SPI_CFG2_COMM_SHIFT));
}

TEST(Spi, ASecondThreadWaitsForTheReleaseBeforeItsBytesGoOut) {
    std::vector<std::string> order;
    on_board([&] {
        vela_hal_spi_acquire(display);
        // The new thread ranks above the body's normal priority, so only the bus lock keeps it
        // from sending first.
        vela_test::spawn("Other", VelaThreadPriorityHigh, [&] {
            vela_hal_spi_acquire(display);
            order.push_back("other acquired");
            uint8_t b = 0xBB;
            vela_hal_spi_bus_tx(display, &b, 1, 100);
            vela_hal_spi_release(display);
        });
        order.push_back("first sends");
        uint8_t a = 0xAA;
        vela_hal_spi_bus_tx(display, &a, 1, 100);
        // Keeps the bus held after the byte has gone out. A lock that ended with the transfer
        // instead of the release would let 0xBB be sent in this time, though only the order list
        // could show it.
        vela_delay_ms(5);
        vela_hal_spi_release(display);
        // Gives the other thread time to acquire, send and release before the body ends and the
        // results are compared.
        vela_delay_ms(1);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"first sends", "other acquired"}));
    EXPECT_EQ(wire.bytes, (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST(Spi, InitLogsOk) {
    std::vector<std::string> lines;
    // Capture starts inside the body, after the early init, so the one expected line comes from
    // the config init alone.
    on_board([&] {
        hal_test::log_capture_start();
        vela_hal_spi_config_init();
        lines = hal_test::log_lines();
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"I[VelaHalSpiConfig] Init OK"}));
}

// Each statement runs in a child process, so a run that dies leaves nothing behind for the next
// one. Every case must end with exit code 2 and the check message on stderr.
TEST(SpiDeath, MisuseIsFatal) {
    EXPECT_EXIT(on_board([] {
                    // Buffer and size are valid here, which leaves the missing acquire as the only
                    // misuse.
                    uint8_t b = 1;
                    vela_hal_spi_bus_tx(display, &b, 1, 100);
                }),
                testing::ExitedWithCode(2), "vela_check failed");
    EXPECT_EXIT(on_board([] { vela_hal_spi_release(display); }), testing::ExitedWithCode(2),
                "vela_check failed");
    EXPECT_EXIT(on_board([] {
                    vela_hal_spi_acquire(display);
                    vela_hal_spi_bus_tx(display, nullptr, 1, 100);
                }),
                testing::ExitedWithCode(2), "vela_check failed");
    EXPECT_EXIT(on_board([] {
                    uint8_t b = 1;
                    vela_hal_spi_acquire(display);
                    vela_hal_spi_bus_tx(display, &b, 0, 100);
                }),
                testing::ExitedWithCode(2), "vela_check failed");
    // Another handle that got past the lock while the bus is owned.
    EXPECT_EXIT(on_board([] {
                    // The copy has the same settings but a different address, so the release can
                    // fail only on which handle owns the bus.
                    static VelaHalSpiBusHandle other = *display;
                    vela_hal_spi_acquire(display);
                    vela_hal_spi_bus_1.current_handle = &other;
                    vela_hal_spi_release(display);
                }),
                testing::ExitedWithCode(2), "vela_check failed");
}
