// The UART layer over the USART model: baud-rate registers, frame times on the wire, transmit
// time-outs, receive events, automatic baud-rate detection, tear-down and misuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sim_cpu.h>

#include <core/kernel.h>
#include <model_gpio.h>
#include <model_uart.h>
#include <vela_hal_serial.h>

#include "../vela_hal_serial_i.h"
#include "kernel_test.h"

namespace {

// One frame as the peer saw it, with the simulated cycle at which it was delivered, so tests can
// measure wire time from the gaps between arrivals.
struct Arrival {
    uint16_t data;
    uint8_t errors;
    uint64_t cycle;
};

// A peer that writes down what reaches it.
struct Recorder {
    std::vector<Arrival> got;

    // The time is taken inside the callback, at the moment of delivery; taken later in the test
    // thread, it would include the thread's own delays.
    static void receive(ModelUart*, uint16_t data, uint8_t errors, void* context) {
        static_cast<Recorder*>(context)->got.push_back({data, errors, sim_time_cycles()});
    }
};

// What the receive interrupt handed to the callback.
struct RxLog {
    // Events are ORed together over the whole test, so this shows which kinds occurred but not how
    // often or in what order.
    uint32_t events = 0;
    std::vector<uint8_t> bytes;

    // Reads until the FIFO is empty, since one interrupt may stand for several bytes. This also
    // makes room for what follows, so an overrun seen through this log was not caused by slow
    // reading.
    static void callback(VelaHalSerialHandle* handle, VelaHalSerialRxEvent events, void* context) {
        RxLog* log = static_cast<RxLog*>(context);
        log->events |= events;
        while (vela_hal_serial_rx_available(handle)) {
            log->bytes.push_back(vela_hal_serial_rx(handle));
        }
    }
};

// Clears the global state of both models and of the UART layer, so that a handle initialised by
// one test counts as uninitialised in the next.
void fresh_board() {
    model_uart_reset();
    model_gpio_reset();
    vela_hal_serial_reset();
}

// Runs `body` in a thread on a fresh board.
void run(vela_test::Body body) {
    fresh_board();
    vela_test::run(std::move(body));
}

// Built directly and not acquired from the serial control, so these tests exercise the UART layer
// alone. Tests share it, which works because run() resets the layer each time.
VelaHalSerialHandle usart2 = {VelaHalSerialIdUsart2, true};

// A literal passed here is converted to std::string and ends at its first zero byte, so a 0x00
// frame needs model_uart_peer_send with an explicit length.
void peer_send(ModelUart* uart, const std::string& text) {
    model_uart_peer_send(uart, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

} // namespace

// ---- Baud rate ----------------------------------------------------------------------------------

struct BaudCase {
    // The rate asked for. It also forms the test name, so no two rows may share it.
    uint32_t baud;
    uint32_t presc; // register value
    uint32_t brr;
    bool over8;
    // Worked out from the rounded divisor and not remembered from the request: 115200 gives 1389,
    // and 160000000 / 1389 is 115190 after truncation.
    uint32_t back; // what the registers give back
};

class SerialBaud : public testing::TestWithParam<BaudCase> {};

TEST_P(SerialBaud, RegistersAndReadBack) {
    const BaudCase c = GetParam();
    uint32_t presc = 0, brr = 0, cr1 = 0, back = 0;
    run([&] {
        // Init leaves the prescaler at 0 and sampling by 16, so a row that expects anything else
        // gets it from set_baud_rate alone.
        vela_hal_serial_init(&usart2, 115200);
        vela_hal_serial_set_baud_rate(&usart2, c.baud);
        presc = model_uart_read(&model_uart_usart2, ModelUartRegPresc);
        brr = model_uart_read(&model_uart_usart2, ModelUartRegBrr);
        cr1 = model_uart_read(&model_uart_usart2, ModelUartRegCr1);
        back = vela_hal_serial_get_baud_rate(&usart2);
    });
    EXPECT_EQ(presc, c.presc);
    EXPECT_EQ(brr, c.brr);
    // Sampling by 8 doubles the divisor and moves its low four bits right by one in BRR. For
    // 15000000 the divisor 21 is 0x15 and is stored as 0x12; that reads back as 20, and 320000000
    // / 20 is 16000000.
    EXPECT_EQ((cr1 & MODEL_UART_CR1_OVER8) != 0, c.over8);
    EXPECT_EQ(back, c.back);
}

// 160 MHz kernel clock: divisor = clock / (prescaler x baud), by 8: 2 x clock / (...).
INSTANTIATE_TEST_SUITE_P(
    Table, SerialBaud,
    testing::Values(BaudCase{10, 11, 62500, false, 10},           // prescaler 256
                    BaudCase{2441, 1, 32773, false, 2441},        // 65547 does not fit: by 2
                    BaudCase{2442, 0, 65520, false, 2442},        // still fits undivided
                    BaudCase{115200, 0, 1389, false, 115190},     // 1388.9 rounded up
                    BaudCase{230400, 0, 694, false, 230547},      // 694.4 rounded down
                    BaudCase{10000000, 0, 16, false, 10000000},   // the smallest divisor by 16
                    BaudCase{10000001, 0, 0x20, true, 10000000},  // by 8 from here on
                    BaudCase{15000000, 0, 0x12, true, 16000000},  // 21.3 -> 21, BRR[0] lost
                    BaudCase{20000000, 0, 0x10, true, 20000000}), // the fastest
    [](const testing::TestParamInfo<BaudCase>& info) {
        return "Baud" + std::to_string(info.param.baud);
    });

TEST(Serial, SupportedRatesAreTenToTwentyMillion) {
    std::vector<bool> supported;
    run([&] {
        vela_hal_serial_init(&usart2, 115200);
        // Each limit with its neighbour outside. At 9 baud even prescaler 256 leaves a divisor of
        // 69444, too large for 16 bits; 20000000 is the clock divided by 8.
        for (uint32_t baud : {9U, 10U, 20000000U, 20000001U}) {
            supported.push_back(vela_hal_serial_is_baud_rate_supported(&usart2, baud));
        }
    });
    EXPECT_EQ(supported, (std::vector<bool>{false, true, true, false}));
}

// ---- Frames on the wire -------------------------------------------------------------------------

struct FrameCase {
    const char* name;
    VelaHalSerialConfigDataBits data_bits;
    VelaHalSerialConfigParity parity;
    VelaHalSerialConfigStopBits stop_bits;
    // Counted in half bits because stop bits come in halves: 8 data bits with half a stop bit make
    // 1 + 8 + 0.5 = 9.5 bits, or 19.
    uint32_t half_bits; // frame length
};

class SerialFrame : public testing::TestWithParam<FrameCase> {};

// Sends four bytes in one call and compares the arrival times with the frame length the
// configuration should give.
TEST_P(SerialFrame, BytesTakeTheirBitTimes) {
    const FrameCase c = GetParam();
    Recorder peer;
    uint64_t called = 0, returned = 0;
    run([&] {
        model_uart_attach_peer(&model_uart_usart2, Recorder::receive, &peer);
        vela_hal_serial_init(&usart2, 115200); // 1389 cycles a bit
        vela_hal_serial_set_config(&usart2, c.data_bits, c.parity, c.stop_bits);
        // All four values are below 0x80, so they survive the row with seven data bits.
        const uint8_t data[4] = {0x31, 0x32, 0x33, 0x34};
        called = sim_time_cycles();
        EXPECT_EQ(vela_hal_serial_tx(&usart2, data, sizeof(data), VelaWaitForever), 4U);
        returned = sim_time_cycles();
        // Four of the longest frames take 4 x 11 x 1389 = 61116 cycles, about 0.4 ms, so the last
        // one has long arrived.
        vela_delay_ms(5);
    });
    // A frame of 21 half bits is 14584.5 cycles, which is no whole number, while two frames are
    // exactly 21 x 1389 = 29169. That is why the gaps below are taken between every second
    // arrival.
    const uint64_t frame2 = (uint64_t)c.half_bits * 1389; // two frames
    ASSERT_EQ(peer.got.size(), 4U);
    // The FIFO takes all four at once; the call does not wait for the wire.
    EXPECT_LT(returned - called, 1389U);
    // The first frame may start up to 200 cycles after the call; the later gaps must be exact,
    // since the frames follow each other without a pause.
    EXPECT_GE(peer.got[0].cycle - called, frame2 / 2);
    EXPECT_LT(peer.got[0].cycle - called, frame2 / 2 + 200);
    EXPECT_EQ(peer.got[2].cycle - peer.got[0].cycle, frame2);
    EXPECT_EQ(peer.got[3].cycle - peer.got[1].cycle, frame2);
    // The mask keeps the seven data bits that the rows have in common. With nine bits and even
    // parity, 0x34 has three ones, so the parity bit is set above the data.
    EXPECT_EQ(peer.got[3].data & 0x7F, 0x34);
}

// The parity bit counts as part of the word: nine bits with even parity are 1 start + 9 + 1 stop =
// 11 bits, or 22 half bits, and eight bits with odd parity and 1.5 stop bits are 10.5, or 21.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialFrame,
    testing::Values(FrameCase{"Word8None1", VelaHalSerialConfigDataBits8,
                              VelaHalSerialConfigParityNone, VelaHalSerialConfigStopBits_1, 20},
                    FrameCase{"Word9Even1", VelaHalSerialConfigDataBits9,
                              VelaHalSerialConfigParityEven, VelaHalSerialConfigStopBits_1, 22},
                    FrameCase{"Word7None2", VelaHalSerialConfigDataBits7,
                              VelaHalSerialConfigParityNone, VelaHalSerialConfigStopBits_2, 20},
                    FrameCase{"Word8Odd1_5", VelaHalSerialConfigDataBits8,
                              VelaHalSerialConfigParityOdd, VelaHalSerialConfigStopBits_1_5, 21},
                    FrameCase{"Word8None0_5", VelaHalSerialConfigDataBits8,
                              VelaHalSerialConfigParityNone, VelaHalSerialConfigStopBits_0_5, 19}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

struct TimeoutCase {
    uint32_t timeout_ms;
    // Nine at once plus one for each byte that left in time: 10 ms is 9.6 byte times, giving 9 + 9
    // = 18, and 20 ms is 19.2, giving 9 + 19 = 28.
    size_t written;
};

class SerialTxTimeout : public testing::TestWithParam<TimeoutCase> {};

// 9600 baud: 16667 cycles a bit, a byte every 1.0417 ms. The FIFO and the shift register take
// nine at once, then one more each time a byte has left.
TEST_P(SerialTxTimeout, CountsWhatFitted) {
    const TimeoutCase c = GetParam();
    size_t written = 0;
    uint64_t took = 0;
    run([&] {
        vela_hal_serial_init(&usart2, 9600);
        // More than fits within the longest finite time-out, so those calls end by time and not
        // because the data ran out.
        uint8_t data[100] = {};
        uint64_t start = sim_time_cycles();
        written = vela_hal_serial_tx(&usart2, data, sizeof(data), c.timeout_ms);
        took = sim_time_cycles() - start;
    });
    EXPECT_EQ(written, c.written);
    // A call that timed out must use its full time, at 160000 cycles a millisecond, and overshoot
    // by less than 1000 cycles. With a time-out of 0 this means it returns almost at once.
    if (c.timeout_ms != VelaWaitForever) {
        EXPECT_GE(took, (uint64_t)c.timeout_ms * 160000);
        EXPECT_LT(took, (uint64_t)c.timeout_ms * 160000 + 1000);
    } else {
        EXPECT_GE(took, 91U * 166670); // the last nine are still in the FIFO
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SerialTxTimeout,
                         testing::Values(TimeoutCase{0, 9}, TimeoutCase{10, 18},
                                         TimeoutCase{20, 28}, TimeoutCase{VelaWaitForever, 100}),
                         [](const testing::TestParamInfo<TimeoutCase>& info) {
                             // The row without a time-out is named after the numeric value of
                             // VelaWaitForever.
                             return "Ms" + std::to_string(info.param.timeout_ms);
                         });

// ---- Reception ----------------------------------------------------------------------------------

struct RxCase {
    const char* name;
    // Error flags the model puts on the received frame; 0 leaves it intact.
    uint8_t inject;
    uint32_t events;
    std::vector<uint8_t> bytes;
};

class SerialRx : public testing::TestWithParam<RxCase> {};

// Receives one byte with a chosen line error and checks both the events reported and whether the
// byte is still delivered.
TEST_P(SerialRx, EventsOfAFrame) {
    const RxCase c = GetParam();
    RxLog log;
    run([&] {
        // A peer without a receive function: it sends, and what the device transmits is not
        // recorded.
        model_uart_attach_peer(&model_uart_usart2, nullptr, nullptr);
        vela_hal_serial_init(&usart2, 115200);
        vela_hal_serial_set_rx_callback(&usart2, RxLog::callback, &log);
        vela_hal_serial_async_rx_start(&usart2, true);
        // Set up before the byte is sent, so that the error meets this frame.
        model_uart_inject_rx_errors(&model_uart_usart2, c.inject, 1);
        peer_send(&model_uart_usart2, "\xA5");
        vela_delay_ms(2);
        vela_hal_serial_async_rx_stop(&usart2);
    });
    // Compared as a whole, so an extra event fails the test just as a missing one does.
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(log.bytes, c.bytes);
}

// Noise, framing and parity errors come together with the data event and the byte can still be
// read. An overrun comes alone and the byte is lost.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialRx,
    testing::Values(RxCase{"Clean", 0, VelaHalSerialRxEventData, {0xA5}},
                    RxCase{"Noise",
                           ModelUartErrorNoise,
                           VelaHalSerialRxEventData | VelaHalSerialRxEventNoiseError,
                           {0xA5}},
                    RxCase{"Framing",
                           ModelUartErrorFraming,
                           VelaHalSerialRxEventData | VelaHalSerialRxEventFrameError,
                           {0xA5}},
                    RxCase{"Parity",
                           ModelUartErrorParity,
                           VelaHalSerialRxEventData | VelaHalSerialRxEventParityError,
                           {0xA5}},
                    RxCase{"Overrun", ModelUartErrorOverrun, VelaHalSerialRxEventOverrunError, {}}),
    [](const testing::TestParamInfo<RxCase>& info) { return std::string(info.param.name); });

// Twelve bytes arrive and nobody reads. The first eight fill the FIFO and stay there; the four
// that follow, "89AB", are dropped and raise the overrun event.
TEST(Serial, AFullFifoOverrunsAndKeepsWhatItHolds) {
    std::vector<uint8_t> got;
    uint32_t events = 0;
    run([&] {
        model_uart_attach_peer(&model_uart_usart2, nullptr, nullptr);
        vela_hal_serial_init(&usart2, 115200);
        // A callback that only notes events: nobody reads until the line is quiet.
        vela_hal_serial_set_rx_callback(
            &usart2,
            [](VelaHalSerialHandle*, VelaHalSerialRxEvent e, void* context) {
                *static_cast<uint32_t*>(context) |= e;
            },
            &events);
        vela_hal_serial_async_rx_start(&usart2, true);
        peer_send(&model_uart_usart2, "0123456789AB");
        // Twelve frames take 12 x 13890 = 166680 cycles, a little over 1 ms, so the line is quiet
        // well before reception stops.
        vela_delay_ms(3);
        vela_hal_serial_async_rx_stop(&usart2);
        // The FIFO is read from the thread after the interrupt was stopped, so stopping must leave
        // the received bytes in place.
        while (vela_hal_serial_rx_available(&usart2)) {
            got.push_back(vela_hal_serial_rx(&usart2));
        }
    });
    EXPECT_EQ(std::string(got.begin(), got.end()), "01234567");
    EXPECT_EQ(events, VelaHalSerialRxEventData | VelaHalSerialRxEventOverrunError);
}

// After the stop, the interrupt line must be off and a further byte must not reach the callback.
TEST(Serial, ReceptionStopsWithItsInterrupt) {
    RxLog log;
    bool routed_after_stop = true;
    run([&] {
        model_uart_attach_peer(&model_uart_usart2, nullptr, nullptr);
        vela_hal_serial_init(&usart2, 115200);
        vela_hal_serial_set_rx_callback(&usart2, RxLog::callback, &log);
        vela_hal_serial_async_rx_start(&usart2, false);
        peer_send(&model_uart_usart2, "ab");
        vela_delay_ms(1);
        vela_hal_serial_async_rx_stop(&usart2);
        routed_after_stop = sim_nvic_is_enabled(model_uart_irq_line(&model_uart_usart2));
        // Sent with the callback still set, so its absence from the log is due to the stopped
        // interrupt and not to a missing receiver.
        peer_send(&model_uart_usart2, "c");
        vela_delay_ms(1);
    });
    EXPECT_EQ(std::string(log.bytes.begin(), log.bytes.end()), "ab");
    EXPECT_FALSE(routed_after_stop);
}

// ---- Automatic baud-rate detection --------------------------------------------------------------

struct AutoBaudCase {
    const char* name;
    VelaHalSerialAutoBaudRateMode mode;
    // Bits go out lowest first. 0x55 alternates through the whole frame, while 0x7F follows the
    // start bit with seven ones, which leaves the start bit as a single low pulse to measure.
    uint8_t frame;
    uint32_t peer_baud;
    bool result;
    // On failure this is the rate set before the call, 115190 as read back, so a failed detection
    // must not leave a half-changed divisor.
    uint32_t baud_after; // read back
};

class SerialAutoBaud : public testing::TestWithParam<AutoBaudCase> {};

// The device listens at 115200; the peer sends one frame at its own rate.
TEST_P(SerialAutoBaud, MeasuresTheFirstFrame) {
    const AutoBaudCase c = GetParam();
    // Starts as the opposite of the expected result, so a detection that never ran fails the row.
    bool result = !c.result;
    uint32_t baud_after = 0;
    run([&] {
        model_uart_attach_peer(&model_uart_usart2, nullptr, nullptr);
        vela_hal_serial_init(&usart2, 115200);
        ModelUartLineFormat format = {c.peer_baud, 8, 0, 1};
        model_uart_peer_set_format(&model_uart_usart2, &format);
        // Sent before the detection call because that call blocks the thread; the frame is then
        // measured while the call waits.
        model_uart_peer_send(&model_uart_usart2, &c.frame, 1);
        result = vela_hal_serial_set_auto_baud_rate(&usart2, c.mode, 1000);
        baud_after = vela_hal_serial_get_baud_rate(&usart2);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(baud_after, c.baud_after);
}

// 460800: 347.2 cycles a bit, divisor 347 -> 461095. 19200: 8333.3 -> 8333 -> 19200.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialAutoBaud,
    testing::Values(
        AutoBaudCase{"Frame55", VelaHalSerialAutoBaudRateMode0x55Frame, 0x55, 460800, true, 461095},
        AutoBaudCase{"Frame55Slower", VelaHalSerialAutoBaudRateMode0x55Frame, 0x55, 19200, true,
                     19200},
        AutoBaudCase{"Frame55GetsOther", VelaHalSerialAutoBaudRateMode0x55Frame, 0x41, 460800,
                     false, 115190},
        AutoBaudCase{"StartBit", VelaHalSerialAutoBaudRateModeStartBit, 0x7F, 460800, true, 461095},
        AutoBaudCase{"FallingEdge", VelaHalSerialAutoBaudRateModeFallingEdge, 0x55, 460800, true,
                     461095},
        AutoBaudCase{"Frame7F", VelaHalSerialAutoBaudRateMode0x7FFrame, 0x7F, 460800, true, 461095},
        // 160 MHz / 2400 needs a divisor beyond 16 bits with the prescaler at 1.
        AutoBaudCase{"TooSlow", VelaHalSerialAutoBaudRateMode0x55Frame, 0x55, 2400, false, 115190}),
    [](const testing::TestParamInfo<AutoBaudCase>& info) { return std::string(info.param.name); });

TEST(Serial, AutoBaudFollowsAPeerThatAnswersAtItsOwnRate) {
    // A boot loader that answers each 'U' with a 'U' at a rate 0.2 % off the device's.
    struct Leader {
        // Runs for each byte the device sends and answers from within the callback, at the peer's
        // own line format.
        static void receive(ModelUart* uart, uint16_t data, uint8_t, void*) {
            if (data == 'U') {
                model_uart_peer_send(uart, reinterpret_cast<const uint8_t*>("U"), 1);
            }
        }
    };
    bool result = false;
    uint32_t baud = 0;
    RxLog log;
    run([&] {
        model_uart_attach_peer(&model_uart_usart2, Leader::receive, nullptr);
        ModelUartLineFormat format = {460000, 8, 0, 1};
        model_uart_peer_set_format(&model_uart_usart2, &format);
        vela_hal_serial_init(&usart2, 460800);
        vela_hal_serial_set_rx_callback(&usart2, RxLog::callback, &log);
        vela_hal_serial_async_rx_start(&usart2, true);
        // The call returns as soon as the byte is in the FIFO, and the answer cannot come until a
        // whole frame has gone out, so detection is already waiting when the answer begins.
        vela_hal_serial_tx(&usart2, reinterpret_cast<const uint8_t*>("U"), 1, VelaWaitForever);
        result = vela_hal_serial_set_auto_baud_rate(&usart2, VelaHalSerialAutoBaudRateMode0x55Frame,
                                                    13000);
        baud = vela_hal_serial_get_baud_rate(&usart2);
        // Sent at the peer's unchanged rate of 460000, so both bytes test the divisor that
        // detection has just set.
        model_uart_peer_send(&model_uart_usart2, reinterpret_cast<const uint8_t*>("ok"), 2);
        vela_delay_ms(1);
        vela_hal_serial_async_rx_stop(&usart2);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(baud, 459770U); // 347.8 cycles a bit -> 348
    // The measured frame itself is received, then the rest at the new rate.
    EXPECT_EQ(std::string(log.bytes.begin(), log.bytes.end()), "Uok");
    // With the new divisor the device samples without framing or noise errors; data is the one
    // event reported.
    EXPECT_EQ(log.events, VelaHalSerialRxEventData);
}

// Silence on the line counts as success with the old rate kept, unlike a wrong frame, which
// returns false. A caller therefore cannot tell from the result alone whether anything was
// measured.
TEST(Serial, AutoBaudTimeOutKeepsTheRateAndReportsSuccess) {
    bool result = false;
    uint32_t baud = 0;
    uint32_t waited = 0;
    RxLog log;
    run([&] {
        model_uart_attach_peer(&model_uart_usart2, nullptr, nullptr);
        vela_hal_serial_init(&usart2, 115200);
        uint32_t start = vela_get_tick();
        result =
            vela_hal_serial_set_auto_baud_rate(&usart2, VelaHalSerialAutoBaudRateMode0x55Frame, 50);
        waited = vela_get_tick() - start;
        baud = vela_hal_serial_get_baud_rate(&usart2);
        // Detection is off again: a later frame is read at the kept rate.
        vela_hal_serial_set_rx_callback(&usart2, RxLog::callback, &log);
        vela_hal_serial_async_rx_start(&usart2, true);
        peer_send(&model_uart_usart2, "A");
        vela_delay_ms(1);
        vela_hal_serial_async_rx_stop(&usart2);
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(baud, 115190U);
    // The wait must not end early; one extra tick is allowed because the call may begin in the
    // middle of a tick.
    EXPECT_GE(waited, 50U);
    EXPECT_LE(waited, 51U);
    EXPECT_EQ(std::string(log.bytes.begin(), log.bytes.end()), "A");
}

// ---- Bring-up and tear-down ---------------------------------------------------------------------

TEST(Serial, DeinitLetsTheLastBytesOutAndFreesThePins) {
    Recorder peer;
    uint32_t mode_initialised = 0, mode_after = 0;
    bool enabled_after = true;
    run([&] {
        model_uart_attach_peer(&model_uart_usart2, Recorder::receive, &peer);
        vela_hal_serial_init(&usart2, 115200);
        // Read while the UART is up, to show that the pins really changed between init and deinit.
        mode_initialised = model_gpio_read(&model_gpio_port_a, ModelGpioRegMode);
        vela_hal_serial_async_rx_start(&usart2, true);
        vela_hal_serial_tx(&usart2, reinterpret_cast<const uint8_t*>("bye!"), 4, VelaWaitForever);
        // Called while the four bytes are still in the transmitter, so deinit has to wait for them
        // before it switches the UART off. Reception is still running too, so deinit must also
        // release the interrupt by itself.
        vela_hal_serial_deinit(&usart2);
        mode_after = model_gpio_read(&model_gpio_port_a, ModelGpioRegMode);
        enabled_after = (model_uart_read(&model_uart_usart2, ModelUartRegCr1) & 1U) != 0;
        // The interrupt slot was freed: a second life starts cleanly.
        vela_hal_serial_init(&usart2, 115200);
        vela_hal_serial_async_rx_start(&usart2, true);
        vela_hal_serial_deinit(&usart2);
    });
    std::string got;
    for (const Arrival& a : peer.got) {
        got.push_back((char)a.data);
    }
    EXPECT_EQ(got, "bye!");
    // PA2 (TX) and PA3 (RX): alternate function while initialised, analog after.
    EXPECT_EQ((mode_initialised >> 4) & 0xF, 0xAU);
    // The mode register has two bits a pin, so pins 2 and 3 occupy bits 4 to 7. Alternate function
    // is 10 for each, together 0xA; analog is 11 for each, together 0xF.
    EXPECT_EQ((mode_after >> 4) & 0xF, 0xFU);
    EXPECT_FALSE(enabled_after);
}

// ---- Misuse -------------------------------------------------------------------------------------

struct MisuseCase {
    const char* name;
    void (*call)();
    const char* report;
};

class SerialDeath : public testing::TestWithParam<MisuseCase> {};

// Each row runs in a child process on a fresh board and must end with exit code 2. Nothing is
// initialised beforehand, so a row that needs a working UART does its own init.
TEST_P(SerialDeath, IsFatal) {
    const MisuseCase c = GetParam();
    EXPECT_EXIT(run([&] { c.call(); }), testing::ExitedWithCode(2), c.report);
}

// Used by the row that transmits without any init before it.
static VelaHalSerialHandle usart1 = {VelaHalSerialIdUsart1, true};

INSTANTIATE_TEST_SUITE_P(
    Table, SerialDeath,
    testing::Values(
        MisuseCase{"NullHandle", [] { vela_hal_serial_get_baud_rate(nullptr); },
                   "Serial: handle is NULL"},
        MisuseCase{"NotInitialised", [] { vela_hal_serial_tx(&usart1, (const uint8_t*)"x", 1, 0); },
                   "Serial: handle is not initialized"},
        MisuseCase{"InitTwice",
                   [] {
                       vela_hal_serial_init(&usart2, 9600);
                       // The same call with the same legal rate as the line above, so what is
                       // refused is the repetition and not the argument.
                       vela_hal_serial_init(&usart2, 9600);
                   },
                   "vela_check failed"},
        MisuseCase{"BaudTooHigh",
                   [] {
                       vela_hal_serial_init(&usart2, 9600);
                       // One above the highest supported rate. Init used a legal rate, so the
                       // failed check belongs to this call.
                       vela_hal_serial_set_baud_rate(&usart2, 20000001);
                   },
                   "vela_check failed"},
        MisuseCase{"BaudTooLow", [] { vela_hal_serial_init(&usart2, 9); }, "vela_check failed"},
        MisuseCase{"TxNothing",
                   [] {
                       vela_hal_serial_init(&usart2, 9600);
                       // The pointer is valid and the UART is ready; the length of 0 is what makes
                       // the call fatal.
                       vela_hal_serial_tx(&usart2, (const uint8_t*)"x", 0, 0);
                   },
                   "vela_check failed"},
        MisuseCase{"Direction",
                   [] {
                       vela_hal_serial_init(&usart2, 9600);
                       // The cast forces in a value that is none of the directions, which has a
                       // report of its own instead of the general check.
                       vela_hal_serial_set_transfer_direction(&usart2, (VelaHalSerialDirection)4);
                   },
                   "Serial: Invalid transfer direction"},
        MisuseCase{"FlowControlWithoutPins",
                   [] {
                       vela_hal_serial_init(&usart2, 9600);
                       // The mode itself is a valid one; the call fails because this UART has no
                       // pins for RTS and CTS.
                       vela_hal_serial_set_hw_flow_control(&usart2,
                                                           VelaHalSerialHwFlowControlRtsCts);
                   },
                   "vela_check failed"},
        MisuseCase{"Config",
                   [] {
                       vela_hal_serial_init(&usart2, 9600);
                       // Parity and stop bits are legal here, so the check that fails is the one
                       // on the data bits.
                       vela_hal_serial_set_config(&usart2, (VelaHalSerialConfigDataBits)3,
                                                  VelaHalSerialConfigParityNone,
                                                  VelaHalSerialConfigStopBits_1);
                   },
                   "vela_check failed"}),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.name); });
