// The wire between a UART and its peer: each end samples at its own rate, so a mismatch shows as
// garbage, framing errors or noise, exactly as the bit patterns dictate.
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

struct Word {
    uint16_t data;
    uint8_t errors;

    bool operator==(const Word& other) const = default;
};

void PrintTo(const Word& w, std::ostream* os) {
    *os << "{0x" << std::hex << w.data << ", errors " << (int)w.errors << "}";
}

struct PeerLog {
    std::vector<Word> words;

    static void receive(ModelUart*, uint16_t data, uint8_t errors, void* context) {
        static_cast<PeerLog*>(context)->words.push_back({data, errors});
    }
};

// Reads the device's FIFO in the receive interrupt, errors with each word.
struct DeviceLog {
    std::vector<Word> words;

    static void callback(VelaHalSerialHandle* handle, VelaHalSerialRxEvent events, void* context) {
        DeviceLog* log = static_cast<DeviceLog*>(context);
        uint8_t errors = 0;
        if (events & VelaHalSerialRxEventFrameError) {
            errors |= ModelUartErrorFraming;
        }
        if (events & VelaHalSerialRxEventNoiseError) {
            errors |= ModelUartErrorNoise;
        }
        while (vela_hal_serial_rx_available(handle)) {
            log->words.push_back({vela_hal_serial_rx(handle), errors});
            errors = 0;
        }
    }
};

VelaHalSerialHandle usart1 = {VelaHalSerialIdUsart1, true};

void run(vela_test::Body body) {
    model_uart_reset();
    model_gpio_reset();
    vela_hal_serial_reset();
    vela_test::run(std::move(body));
}

} // namespace

struct WireCase {
    const char* name;
    uint32_t peer_baud;
    std::vector<uint8_t> sent;
    std::vector<Word> read;
};

class SerialWirePeerToDevice : public testing::TestWithParam<WireCase> {};

// The device listens at 115200 (1389 cycles a bit).
TEST_P(SerialWirePeerToDevice, DeviceReadsWhatItSamples) {
    const WireCase c = GetParam();
    DeviceLog log;
    run([&] {
        vela_hal_serial_init(&usart1, 115200);
        vela_hal_serial_set_rx_callback(&usart1, DeviceLog::callback, &log);
        vela_hal_serial_async_rx_start(&usart1, true);
        ModelUartLineFormat format = {c.peer_baud, 8, 0, 1};
        model_uart_peer_set_format(&model_uart_usart1, &format);
        model_uart_peer_send(&model_uart_usart1, c.sent.data(), c.sent.size());
        vela_delay_ms(5);
        vela_hal_serial_async_rx_stop(&usart1);
    });
    EXPECT_EQ(log.words, c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SerialWirePeerToDevice,
    testing::Values(
        WireCase{"SameRate", 115200, {0x0F, 0x00}, {{0x0F, 0}, {0x00, 0}}},
        WireCase{"TwoPercentOff", 117504, {'h', 'i'}, {{'h', 0}, {'i', 0}}},
        // Half the rate: every peer bit covers two device bits. 0x0F reads as its first half
        // widened; the low second half starts a frame of its own that ends in the peer's stop
        // bit.
        WireCase{"HalfRateSplits", 57600, {0x0F}, {{0xFE, 0}, {0x80, 0}}},
        // All low for nine device bits: the stop bit is sampled low.
        WireCase{"HalfRateZero", 57600, {0x00}, {{0x00, ModelUartErrorFraming}}},
        // Twice the rate: the middle of every start bit the device finds lies just past the
        // peer's next edge (694.5 against 694.4 cycles), so each is dismissed as a glitch.
        WireCase{"DoubleRate", 230400, {0x55}, {}}),
    [](const testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

class SerialWireDeviceToPeer : public testing::TestWithParam<WireCase> {};

// The device sends at 115200; the peer listens at its own rate.
TEST_P(SerialWireDeviceToPeer, PeerReadsWhatItSamples) {
    const WireCase c = GetParam();
    PeerLog log;
    run([&] {
        model_uart_attach_peer(&model_uart_usart1, PeerLog::receive, &log);
        ModelUartLineFormat format = {c.peer_baud, 8, 0, 1};
        model_uart_peer_set_format(&model_uart_usart1, &format);
        vela_hal_serial_init(&usart1, 115200);
        vela_hal_serial_tx(&usart1, c.sent.data(), c.sent.size(), VelaWaitForever);
        vela_delay_ms(5);
    });
    EXPECT_EQ(log.words, c.read);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SerialWireDeviceToPeer,
    testing::Values(WireCase{"FollowsTheDevice", 0, {0xA5, 0x5A}, {{0xA5, 0}, {0x5A, 0}}},
                    WireCase{"SameRate", 115200, {0xA5, 0x5A}, {{0xA5, 0}, {0x5A, 0}}},
                    // Peer samples fall on device bits 1, 3, 5 ...: data bit 3 at 9 bit times
                    // straddles the device's stop-bit edge (12500 against 12501 cycles).
                    WireCase{"HalfRate", 57600, {0x00}, {{0xF0, ModelUartErrorNoise}}}),
    [](const testing::TestParamInfo<WireCase>& info) { return std::string(info.param.name); });

TEST(SerialWire, ABreakIsAFramingErrorWithZeroData) {
    DeviceLog log;
    run([&] {
        vela_hal_serial_init(&usart1, 115200);
        vela_hal_serial_set_rx_callback(&usart1, DeviceLog::callback, &log);
        vela_hal_serial_async_rx_start(&usart1, true);
        model_uart_peer_send_break(&model_uart_usart1, 30);
        model_uart_peer_send(&model_uart_usart1, reinterpret_cast<const uint8_t*>("k"), 1);
        vela_delay_ms(2);
        vela_hal_serial_async_rx_stop(&usart1);
    });
    // The break's one frame, then the receiver finds the next start bit.
    EXPECT_EQ(log.words, (std::vector<Word>{{0x00, ModelUartErrorFraming}, {'k', 0}}));
}

TEST(SerialWire, FramesSentBeforeTheReceiverIsOnAreNotSeen) {
    DeviceLog log;
    run([&] {
        vela_hal_serial_init(&usart1, 115200);
        vela_hal_serial_set_transfer_direction(&usart1, VelaHalSerialDirectionTx);
        model_uart_peer_send(&model_uart_usart1, reinterpret_cast<const uint8_t*>("lost"), 4);
        vela_delay_ms(1);
        vela_hal_serial_set_transfer_direction(&usart1, VelaHalSerialDirectionTxRx);
        vela_hal_serial_set_rx_callback(&usart1, DeviceLog::callback, &log);
        vela_hal_serial_async_rx_start(&usart1, true);
        model_uart_peer_send(&model_uart_usart1, reinterpret_cast<const uint8_t*>("seen"), 4);
        vela_delay_ms(1);
        vela_hal_serial_async_rx_stop(&usart1);
    });
    std::string got;
    for (const Word& w : log.words) {
        got.push_back((char)w.data);
    }
    EXPECT_EQ(got, "seen");
}
