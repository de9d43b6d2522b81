// The I2C bus over the controller model: pieces of 255 bytes with reload, the begin and end
// modes, missing acknowledges, timeouts, the bus lock between threads, the controller and pin
// set-up of a handle, and the fatal misuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sim_cpu.h>

#include <core/kernel.h>
#include <core/log.h>
#include <i2c_model.h>
#include <model_gpio.h>
#include <vela_hal_i2c.h>

#include "kernel_test.h"
#include "support/hal_test.h"

namespace {

constexpr uint8_t kMemory7 = 0x50;
// The driver takes the address shifted left by one, here 0xA0, while the model attaches targets by
// the 7-bit value and logs it as A50.
constexpr uint8_t kMemory = kMemory7 << 1;
// No target is attached at 0x21, so its address byte is never acknowledged.
constexpr uint8_t kAbsent = 0x21 << 1;

// A memory chip: the first byte written sets the pointer, later ones are stored; reads return
// bytes from the pointer. It leaves byte number `nack_at` of a write unacknowledged.
struct Memory {
    // The pointer byte reaches 0 to 255, but stepping on from there runs up to 511 and then wraps
    // to 0.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(512, 0);
    // Holds every accepted byte, pointer bytes included, and keeps growing over transactions until
    // board() replaces the memory.
    std::vector<uint8_t> written;
    size_t pointer = 0;
    bool expect_pointer = false;
    // Compared with the size of `written`, so it counts from the last board() and not from the
    // start of a transaction. -1 matches no size and turns refusal off.
    int nack_at = -1;
    int transactions = 0;
};
// Global because the target callbacks are attached with a null context and most test bodies
// capture nothing.
Memory memory;

// The table is filled by position: addressed, byte written, byte read, and a last hook with
// nothing to do here.
const ModelI2cTargetOps kMemoryOps = {
    [](void*, bool read) {
        memory.transactions++;
        // Only a write begins with a pointer byte. A read leaves the pointer alone, so it
        // continues from where the write before it pointed.
        memory.expect_pointer = !read;
        return true;
    },
    [](void*, uint8_t byte) {
        // The test comes before the byte is stored, so a refused byte changes neither the memory
        // nor the count.
        if ((int)memory.written.size() == memory.nack_at) {
            return false;
        }
        memory.written.push_back(byte);
        if (memory.expect_pointer) {
            memory.expect_pointer = false;
            memory.pointer = byte;
        } else {
            memory.bytes[memory.pointer++ % memory.bytes.size()] = byte;
        }
        return true;
    },
    [](void*) { return memory.bytes[memory.pointer++ % memory.bytes.size()]; },
    [](void*) {},
};

// Gives each run a blank memory and a reset controller. The driver's early init comes last, so it
// starts from models already in place.
void board() {
    memory = Memory{};
    model_gpio_reset();
    model_i2c_reset_all(&model_i2c_1);
    model_i2c_attach(&model_i2c_1, kMemory7, &kMemoryOps, nullptr);
    vela_hal_i2c_init_early();
}

void on_bus(vela_test::Body body) {
    vela_test::run(std::move(body), VelaThreadPriorityNormal, board);
}

// In the log, S is a start and P a stop. # gives a piece's length, with R for reload, A for
// automatic stop and S for neither. A50w+ is an acknowledged write address, W01 and R77 are data
// bytes, and a trailing - means no acknowledge.
std::string wire() {
    return model_i2c_wire_log(&model_i2c_1);
}

// Counts plain substrings. Counting "S" gives the starts only while no piece is logged with the S
// ending, as in "#1S".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

VelaHalI2cBusHandle* const bus = &vela_hal_i2c_handle_1;

} // namespace

TEST(I2c, LongWriteGoesAsFullPieceWithReloadThenRestWithStop) {
    on_bus([] {
        std::vector<uint8_t> data(300);
        for (size_t i = 0; i < data.size(); i++) {
            // The pattern repeats only after 256 bytes, so a byte lost or doubled where the pieces
            // meet changes the data. The first value is 1, which the memory takes as its pointer.
            data[i] = uint8_t(i * 7 + 1);
        }
        vela_hal_i2c_acquire(bus);
        // 300 bytes split into a full piece of 255 and a rest of 45.
        EXPECT_TRUE(vela_hal_i2c_tx(bus, kMemory, data.data(), data.size(), 100));
        vela_hal_i2c_release(bus);

        EXPECT_EQ(memory.written, data);
        std::string w = wire();
        EXPECT_EQ(count(w, "S"), 1u) << w;
        EXPECT_EQ(count(w, "P"), 1u) << w;
        EXPECT_EQ(w.find("S #255R A50w+ W01"), 0u) << w;
        // Data follows the second length directly, so the target was not addressed again between
        // the pieces.
        EXPECT_NE(w.find(" #45A W"), std::string::npos) << w;
        EXPECT_EQ(count(w, "#"), 2u) << w;
        EXPECT_EQ(w.substr(w.size() - 2), " P");
    });
}

TEST(I2c, RegisterReadIsAWriteThenARead) {
    on_bus([] {
        memory.bytes[0x10] = 0xAB;
        memory.bytes[0x11] = 0xCD;
        uint8_t one = 0;
        uint8_t two[2] = {};
        vela_hal_i2c_acquire(bus);
        EXPECT_TRUE(vela_hal_i2c_read_reg_8(bus, kMemory, 0x11, &one, 10));
        EXPECT_TRUE(vela_hal_i2c_read_mem(bus, kMemory, 0x10, two, 2, 10));
        // The high byte goes first: 0x12 lands at 0x20 and 0x34 at 0x21.
        EXPECT_TRUE(vela_hal_i2c_write_reg_16(bus, kMemory, 0x20, 0x1234, 10));
        EXPECT_TRUE(vela_hal_i2c_write_reg_8(bus, kMemory, 0x22, 0x56, 10));
        vela_hal_i2c_release(bus);
        EXPECT_EQ(one, 0xCD);
        EXPECT_EQ(two[0], 0xAB);
        EXPECT_EQ(two[1], 0xCD);
        EXPECT_EQ(memory.bytes[0x20], 0x12);
        EXPECT_EQ(memory.bytes[0x21], 0x34);
        EXPECT_EQ(memory.bytes[0x22], 0x56);
        // The 48 characters cover the whole first register read and the start of the next. There
        // is a stop between pointer write and read, and the last byte read is answered with no
        // acknowledge.
        EXPECT_EQ(wire().substr(0, 48), "S #1A A50w+ W11 P S #1A A50r+ RCD- P S #1A A50w+");
    });
}

TEST(I2c, BeginAndEndModesChainOneTransaction) {
    on_bus([] {
        memory.bytes[5] = 0x77;
        memory.bytes[6] = 0x88;
        const uint8_t reg = 5;
        const uint8_t head[2] = {0x30, 0x01};
        const uint8_t tail[1] = {0x02};
        uint8_t got[2] = {};
        vela_hal_i2c_acquire(bus);
        // Register pointer, then a repeated start into the read: one STOP at the very end.
        EXPECT_TRUE(vela_hal_i2c_tx_ext(bus, kMemory, false, &reg, 1, VelaHalI2cBeginStart,
                                        VelaHalI2cEndAwaitRestart, 10));
        EXPECT_TRUE(vela_hal_i2c_rx_ext(bus, kMemory, false, got, 2, VelaHalI2cBeginRestart,
                                        VelaHalI2cEndStop, 10));
        EXPECT_EQ(wire(), "S #1S A50w+ W05 S #2A A50r+ R77 R88- P");
        model_i2c_wire_log_clear(&model_i2c_1);
        // A write paused and resumed stays one transaction without a second address.
        EXPECT_TRUE(vela_hal_i2c_tx_ext(bus, kMemory, false, head, 2, VelaHalI2cBeginStart,
                                        VelaHalI2cEndPause, 10));
        // The pause left the first piece in reload, logged as #2R, so this byte continues it. The
        // memory sees one write: pointer 0x30, then 0x01 and 0x02.
        EXPECT_TRUE(vela_hal_i2c_tx_ext(bus, kMemory, false, tail, 1, VelaHalI2cBeginResume,
                                        VelaHalI2cEndStop, 10));
        vela_hal_i2c_release(bus);
        EXPECT_EQ(got[0], 0x77);
        EXPECT_EQ(got[1], 0x88);
        EXPECT_EQ(wire(), "S #2R A50w+ W30 W01 #1A W02 P");
        EXPECT_EQ(memory.bytes[0x30], 0x01);
        EXPECT_EQ(memory.bytes[0x31], 0x02);
    });
}

TEST(I2c, MissingAcknowledgeFailsAndTheBusStaysUsable) {
    on_bus([] {
        uint8_t byte = 0;
        const uint8_t data[4] = {0x40, 1, 2, 3};
        vela_hal_i2c_acquire(bus);
        uint32_t before = vela_get_tick();
        EXPECT_FALSE(vela_hal_i2c_read_reg_8(bus, kAbsent, 0x00, &byte, 50));
        EXPECT_LT(vela_get_tick() - before, 50u); // a NACK ends at once, not at the timeout
        // The stop after the refused address frees the bus even though the call failed.
        EXPECT_EQ(wire(), "S #1A A21w- P");

        // The absent target added nothing to `written`, so 0x40 and 1 are accepted as bytes 0 and
        // 1, and the 2 is refused.
        memory.nack_at = 2;
        EXPECT_FALSE(vela_hal_i2c_tx(bus, kMemory, data, sizeof(data), 50));
        EXPECT_NE(wire().find("W01 W02- P"), std::string::npos) << wire();

        memory.nack_at = -1;
        EXPECT_TRUE(vela_hal_i2c_tx(bus, kMemory, data, sizeof(data), 50));
        // Sends 0x40 as the pointer and reads back the 1 that the write just before stored there.
        EXPECT_TRUE(vela_hal_i2c_trx(bus, kMemory, data, 1, &byte, 1, 50));
        EXPECT_FALSE(vela_hal_i2c_trx(bus, kAbsent, data, 1, &byte, 1, 50));
        vela_hal_i2c_release(bus);
        // Still the value from the good transfer; the failed one after it did not change the byte.
        EXPECT_EQ(byte, 1);
        EXPECT_EQ(count(wire(), "A21r"), 0u) << "no read after a failed write";
    });
}

TEST(I2c, StuckClockOrBusyBusEndsAtTheTimeout) {
    struct Case {
        const char* what;
        bool hold_clock;
    };
    for (const Case c : {Case{"clock held by a target", true}, Case{"bus held at start", false}}) {
        SCOPED_TRACE(c.what);
        // Static so that the body below can read it without a capture.
        static bool hold_clock;
        hold_clock = c.hold_clock;
        on_bus([] {
            const uint8_t data[3] = {1, 2, 3};
            vela_hal_i2c_acquire(bus);
            if (hold_clock) {
                model_i2c_set_clock_held(&model_i2c_1, true);
            } else {
                model_i2c_set_bus_held(&model_i2c_1, true);
            }
            // Measured on the simulated clock, so the window can be tight: at least the 20 ms
            // asked for and less than 1 ms more.
            uint64_t start = sim_time_ns();
            EXPECT_FALSE(vela_hal_i2c_tx(bus, kMemory, data, sizeof(data), 20));
            uint64_t took = sim_time_ns() - start;
            EXPECT_GE(took, 20'000'000u);
            EXPECT_LT(took, 21'000'000u);
            // Released while the fault is still present, so giving up the bus must not depend on
            // the line recovering.
            vela_hal_i2c_release(bus);

            // Let go: the next holder of the bus works again (the controller was reset).
            model_i2c_set_clock_held(&model_i2c_1, false);
            model_i2c_set_bus_held(&model_i2c_1, false);
            vela_hal_i2c_acquire(bus);
            EXPECT_TRUE(vela_hal_i2c_tx(bus, kMemory, data, sizeof(data), 20));
            vela_hal_i2c_release(bus);
        });
    }
}

TEST(I2c, SecondThreadWaitsForTheRelease) {
    on_bus([] {
        vela_test::Trace trace;
        vela_hal_i2c_acquire(bus);
        trace.add("Test acquired");
        // The higher priority lets the new thread reach its acquire while this one still holds the
        // bus.
        VelaThread* other = vela_test::spawn("Other", VelaThreadPriorityHigh, [&] {
            trace.add("Other wants");
            vela_hal_i2c_acquire(bus);
            trace.add("Other acquired");
            const uint8_t b[2] = {0x00, 0x42};
            EXPECT_TRUE(vela_hal_i2c_tx(bus, kMemory, b, 2, 10));
            vela_hal_i2c_release(bus);
        });
        // Leaves the other thread time to run. If the lock let it through, "Other acquired" would
        // be recorded before "Test releases".
        vela_delay_ms(5);
        trace.add("Test releases");
        vela_hal_i2c_release(bus);
        // The thread uses `trace` by reference from this stack frame, so it has to finish before
        // the check and before the frame goes away.
        vela_thread_join(other);
        EXPECT_EQ(trace.names(), (std::vector<std::string>{"Test acquired", "Other wants",
                                                           "Test releases", "Other acquired"}));
        EXPECT_EQ(memory.bytes[0], 0x42);
    });
}

TEST(I2c, AcquireConfiguresControllerAndPinsReleaseParksThem) {
    on_bus([] {
        ModelGpioPort* b = &model_gpio_port_b;
        auto mode = [b](int pin) {
            return (model_gpio_read(b, ModelGpioRegMode) >> (2 * pin)) & 3;
        };
        // The high register starts at pin 8, so pin 9 is read from bits 4 to 7.
        auto af = [b](int pin) {
            return (model_gpio_read(b, ModelGpioRegAltFnHigh) >> (4 * (pin - 8))) & 0xF;
        };
        // Checked before the acquire, so the enabled clock seen afterwards must come from it.
        EXPECT_FALSE(model_i2c_clock_enabled(&model_i2c_1));
        vela_hal_i2c_acquire(bus);
        EXPECT_EQ(vela_hal_i2c_bus_1.current_handle, bus);
        EXPECT_TRUE(model_i2c_clock_enabled(&model_i2c_1));
        EXPECT_EQ(model_i2c_kernel_clock(&model_i2c_1), 0); // PCLK1
        EXPECT_EQ(model_i2c_read(&model_i2c_1, ModelI2cRegTimingr), 0x10F02A89u);
        uint32_t cr1 = model_i2c_read(&model_i2c_1, ModelI2cRegCr1);
        // One comparison covers three settings: the peripheral is on, the analog filter is not
        // switched off, and the digital filter length is zero.
        EXPECT_EQ(cr1 & (MODEL_I2C_CR1_PE | MODEL_I2C_CR1_ANFOFF | MODEL_I2C_CR1_DNF_MASK),
                  MODEL_I2C_CR1_PE);
        // With its own address off, the controller does not answer as a target.
        EXPECT_EQ(model_i2c_read(&model_i2c_1, ModelI2cRegOar1) & MODEL_I2C_OAR1_OA1EN, 0u);
        for (int pin : {8, 9}) {
            EXPECT_EQ(mode(pin), 2u) << pin;
            EXPECT_EQ(af(pin), 4u) << pin;
            // Both lines are open drain with no internal pull, so the high level has to come from
            // outside the chip.
            EXPECT_EQ((model_gpio_read(b, ModelGpioRegOutputType) >> pin) & 1, 1u) << pin;
            EXPECT_EQ((model_gpio_read(b, ModelGpioRegPull) >> (2 * pin)) & 3, 0u) << pin;
        }
        vela_hal_i2c_release(bus);
        EXPECT_EQ(vela_hal_i2c_bus_1.current_handle, nullptr);
        EXPECT_FALSE(model_i2c_clock_enabled(&model_i2c_1));
        for (int pin : {8, 9}) {
            EXPECT_EQ(mode(pin), 3u) << pin;
            // The output bit stays high while the pin is parked in analog mode, so it would not
            // pull the line low if the pin became an open-drain output.
            EXPECT_EQ((model_gpio_read(b, ModelGpioRegOutputData) >> pin) & 1, 1u) << pin;
        }
    });
}

TEST(I2c, LateInitLogsInitOk) {
    on_bus([] {
        // Capture begins after board() has run the early init, so the list holds what the late
        // init logs.
        hal_test::log_capture_start();
        vela_hal_i2c_init();
        EXPECT_EQ(hal_test::log_lines({"VelaHalI2c"}),
                  (std::vector<std::string>{"I[VelaHalI2c] Init OK"}));
    });
}

TEST(I2cDeath, MisuseIsACheckFailure) {
    struct Case {
        const char* what;
        void (*call)();
    };
    static const uint8_t byte = 0;
    const Case cases[] = {
        {"transfer without the bus", [] { vela_hal_i2c_tx(bus, kMemory, &byte, 1, 10); }},
        {"release without the bus", [] { vela_hal_i2c_release(bus); }},
        {"second acquire",
         [] {
             vela_hal_i2c_acquire(bus);
             // Taking the bus twice in one thread has to fail the check instead of waiting forever
             // for itself.
             vela_hal_i2c_acquire(bus);
         }},
        {"zero timeout",
         [] {
             // The bus is taken first so that the zero timeout is the only thing wrong with the
             // transfer.
             vela_hal_i2c_acquire(bus);
             vela_hal_i2c_tx(bus, kMemory, &byte, 1, 0);
         }},
        {"release from another thread",
         [] {
             vela_hal_i2c_acquire(bus);
             // The bus is held, but by the thread that acquired it; releasing from any other
             // thread is fatal.
             VelaThread* t = vela_test::spawn("Other", VelaThreadPriorityHigh,
                                              [] { vela_hal_i2c_release(bus); });
             vela_thread_join(t);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Static so the inner lambda needs no capture; it is set again for each case before the
        // child process starts.
        static void (*call)();
        call = c.call;
        // All cases end with the same message, so the trace text above is what tells them apart
        // when one fails.
        EXPECT_EXIT(on_bus([] { call(); }), testing::ExitedWithCode(2), "vela_check failed");
    }
}
