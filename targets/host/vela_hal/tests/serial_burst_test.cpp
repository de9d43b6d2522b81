// The transmit loop run by the UART model with its events held must be the plain loop to the
// cycle: each case runs twice, with and without it, and everything either run can observe has to
// agree (the peer's bytes and their sample cycles, the device's received bytes, when each send
// returns, interrupts, other threads, the end).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sim_cpu.h>

#include <core/kernel.h>
#include <core/thread.h>
#include <model_gpio.h>
#include <model_uart.h>
#include <vela_hal_serial.h>

#include "../vela_hal_serial_i.h"
#include "kernel_test.h"

namespace {

// Everything a run shows, as text lines with their cycles.
std::vector<std::string>* g_trace = nullptr;

void note(const char* what, uint64_t value) {
    char line[96];
    snprintf(line, sizeof(line), "%llu %s %llu", (unsigned long long)sim_time_cycles(), what,
             (unsigned long long)value);
    g_trace->push_back(line);
}

struct Case {
    const char* name;
    uint32_t peer_baud;  // 0: the peer follows the device's rate
    size_t bytes;        // per send
    int sends;           // sends in a row
    uint32_t reply_to;   // the peer answers each byte of this value (256: none)
    uint32_t rebaud_at;  // the peer changes its rate after this many bytes (0: never)
    uint64_t irq_period; // a model event pends an interrupt this often (0: none), in cycles
    uint32_t spinner_ms; // a higher-priority thread wakes this often and computes (0: none)
    uint32_t zero_delay; // the peer schedules an event for the same cycle on this byte value
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

constexpr uint32_t kIrqLine = 100;

struct Run {
    Case c;
    uint32_t received = 0;
};

Run* g_run = nullptr;

void same_cycle_event(void*) {
    note("same-cycle event", 0);
}

void peer_receive(ModelUart* uart, uint16_t data, uint8_t errors, void*) {
    note("peer", (uint64_t)data << 8 | errors);
    Run* r = g_run;
    r->received++;
    if (data == r->c.reply_to) {
        const uint8_t reply[2] = {(uint8_t)(data ^ 0xFF), '!'};
        model_uart_peer_send(uart, reply, sizeof(reply));
    }
    if (data == r->c.zero_delay) {
        sim_event_after_cycles(0, same_cycle_event, nullptr);
    }
    if (r->c.rebaud_at != 0 && r->received == r->c.rebaud_at) {
        ModelUartLineFormat format = {r->c.peer_baud + 1200, 8, 0, 1};
        model_uart_peer_set_format(uart, &format);
    }
}

void irq_handler(void*) {
    note("irq", 0);
    sim_cpu_spend(700); // the handler's own time
}

void irq_tick(void* context) {
    sim_nvic_set_pending(kIrqLine);
    sim_event_after_cycles(g_run->c.irq_period, irq_tick, context);
}

void device_rx(VelaHalSerialHandle* handle, VelaHalSerialRxEvent, void*) {
    while (vela_hal_serial_rx_available(handle)) {
        note("device", vela_hal_serial_rx(handle));
    }
}

VelaHalSerialHandle usart1 = {VelaHalSerialIdUsart1, true};

std::vector<std::string> run_case(const Case& c, bool burst) {
    std::vector<std::string> trace;
    Run run{c};
    g_trace = &trace;
    g_run = &run;
    model_uart_reset();
    model_gpio_reset();
    vela_hal_serial_reset();
    model_uart_set_tx_burst(burst);
    vela_test::run([&] {
        model_uart_attach_peer(&model_uart_usart1, peer_receive, nullptr);
        if (c.peer_baud != 0) {
            ModelUartLineFormat format = {c.peer_baud, 8, 0, 1};
            model_uart_peer_set_format(&model_uart_usart1, &format);
        }
        vela_hal_serial_init(&usart1, 921600);
        vela_hal_serial_set_rx_callback(&usart1, device_rx, nullptr);
        vela_hal_serial_async_rx_start(&usart1, true);
        if (c.irq_period != 0) {
            sim_nvic_set_handler(kIrqLine, irq_handler, nullptr);
            sim_nvic_set_priority(kIrqLine, 6);
            sim_nvic_enable(kIrqLine);
            sim_event_after_cycles(c.irq_period, irq_tick, nullptr);
        }
        bool stop = false;
        if (c.spinner_ms != 0) {
            vela_test::spawn("spinner", VelaThreadPriorityHigh, [&] {
                while (!stop) {
                    vela_delay_ms(c.spinner_ms);
                    note("spinner", 0);
                    sim_cpu_spend(3000);
                }
            });
        }
        std::vector<uint8_t> data(c.bytes);
        for (int s = 0; s < c.sends; s++) {
            for (size_t i = 0; i < data.size(); i++) {
                data[i] = (uint8_t)(i * 37 + s * 11);
            }
            vela_hal_serial_tx(&usart1, data.data(), data.size(), VelaWaitForever);
            note("sent", s);
        }
        vela_delay_ms(2);
        stop = true;
        vela_delay_ms(c.spinner_ms + 1);
        vela_hal_serial_async_rx_stop(&usart1);
        note("switches", sim_cpu_context_switch_count());
        if (c.irq_period != 0) {
            sim_nvic_disable(kIrqLine);
        }
    });
    model_uart_set_tx_burst(true);
    g_trace = nullptr;
    g_run = nullptr;
    return trace;
}

class SerialBurst : public testing::TestWithParam<Case> {};

TEST_P(SerialBurst, SameAsThePlainLoop) {
    const Case c = GetParam();
    const std::vector<std::string> plain = run_case(c, false);
    const uint64_t before = model_uart_tx_burst_bytes();
    const std::vector<std::string> held = run_case(c, true);
    ASSERT_GT(plain.size(), c.bytes / 4); // the peer saw the bytes (at half rate, fewer words)
    EXPECT_GT(model_uart_tx_burst_bytes(), before); // and the model ran the loop
    EXPECT_EQ(held, plain);
}

// 256 / 0: no reply, no rate change, no interrupt, no thread, no same-cycle event.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialBurst,
    testing::Values(Case{"OneByte", 921600, 1, 3, 256, 0, 0, 0, 256},
                    Case{"FifoEdge", 921600, 9, 4, 256, 0, 0, 0, 256},
                    Case{"LongSend", 921600, 3000, 2, 256, 0, 0, 0, 256},
                    Case{"PeerFollowsDevice", 0, 2000, 1, 256, 0, 0, 0, 256},
                    Case{"PeerSlower", 903000, 2000, 1, 256, 0, 0, 0, 256},
                    Case{"PeerFaster", 940000, 2000, 1, 256, 0, 0, 0, 256},
                    Case{"PeerAtHalfRate", 460800, 500, 1, 256, 0, 0, 0, 256},
                    Case{"PeerAnswers", 921600, 2000, 2, 0x25, 0, 0, 0, 256},
                    Case{"PeerChangesRate", 921600, 2000, 1, 256, 700, 0, 0, 256},
                    Case{"Interrupts", 921600, 3000, 1, 256, 0, 4321, 0, 256},
                    Case{"InterruptEveryFrame", 921600, 500, 1, 256, 0, 1736, 0, 256},
                    Case{"Preempted", 921600, 3000, 2, 256, 0, 0, 1, 256},
                    Case{"SameCycleEvent", 921600, 2000, 1, 256, 0, 0, 0, 0x4A},
                    Case{"Everything", 903000, 4000, 2, 0x25, 1500, 7777, 2, 0x4A}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
