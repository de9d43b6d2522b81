// The serial control: handing out UARTs one owner at a time, and the log on USART6 at 230400
// baud moving off the UART while an owner has it.
#include <gtest/gtest.h>

#include <string>

#include <sim_cpu.h>

#include <core/kernel.h>
#include <core/log.h>
#include <model_gpio.h>
#include <model_uart.h>
#include <vela_hal_serial_control.h>

#include "../vela_hal_serial_i.h"
#include "kernel_test.h"

namespace {

// A terminal on a UART: the text that reached it.
struct Terminal {
    // Bytes are kept in arrival order across the whole test, so a check made at the end also finds
    // text that came late.
    std::string text;

    // Static, so that it can be passed as a plain function pointer; the terminal itself comes back
    // through context. Error flags are ignored, and the cast to char drops a ninth data bit.
    static void receive(ModelUart*, uint16_t data, uint8_t, void* context) {
        static_cast<Terminal*>(context)->text.push_back((char)data);
    }

    // Matches the tail of a log line: tag, colour reset, message, CR LF. Both ends of the message
    // are pinned, so "on" does not match a line "on six", and an empty message matches only when
    // the line end directly follows the reset.
    bool has_line(const std::string& message) const {
        return text.find("[Test] \x1b[0m" + message + "\r\n") != std::string::npos;
    }
};

// The models and the layers under test keep global state, so it is cleared before the kernel
// thread starts; otherwise one test would inherit the peers, owners or log UART of another.
void run(vela_test::Body body) {
    model_uart_reset();
    model_gpio_reset();
    vela_hal_serial_reset();
    vela_hal_serial_control_reset();
    // The harness already logs to stderr; the console copy would only repeat it.
    model_uart_set_console(&model_uart_usart6, false);
    vela_test::run(std::move(body));
}

// The log call can return with nine bytes still in the transmitter. At 230400 baud those need 9 x
// 6940 cycles, about 0.4 ms, and at 115200 about 0.8 ms, so 2 ms covers both rates used here.
void log_line(const char* message) {
    vela_log_print_format(VelaLogLevelInfo, "Test", "%s", message);
    vela_delay_ms(2); // the last bytes leave the FIFO
}

} // namespace

// Follows the log through one ownership: on the wire, silent while the UART is taken, on the wire
// again after release.
TEST(SerialControl, AcquiringTheLogUartSuspendsTheLogUntilRelease) {
    Terminal terminal;
    bool first_null = false;
    uint32_t brr_after = 0;
    run([&] {
        model_uart_attach_peer(&model_uart_usart6, Terminal::receive, &terminal);
        vela_hal_serial_control_init();
        log_line("before");
        VelaHalSerialHandle* handle = vela_hal_serial_control_acquire(VelaHalSerialIdUsart6);
        first_null = handle == nullptr;
        log_line("while taken");
        vela_hal_serial_control_release(handle);
        // Read before the next log line, so the rate must have been restored by the release itself
        // and not by a later print.
        brr_after = model_uart_read(&model_uart_usart6, ModelUartRegBrr);
        log_line("after");
    });
    EXPECT_FALSE(first_null);
    EXPECT_TRUE(terminal.has_line("before")) << terminal.text;
    // The text is searched after the release and one more line, so a line held back and printed
    // late would fail here as well as one sent at once.
    EXPECT_FALSE(terminal.has_line("while taken"));
    EXPECT_TRUE(terminal.has_line("after")) << terminal.text;
    EXPECT_EQ(brr_after, 694U); // 230400 baud again
}

TEST(SerialControl, AUartHasOneOwnerAtATime) {
    VelaHalSerialHandle *first = nullptr, *second = nullptr, *again = nullptr;
    // Both flags start at the opposite of what is expected, so a body that never ran cannot pass.
    bool busy_taken = false, busy_free = true;
    run([&] {
        vela_hal_serial_control_init();
        first = vela_hal_serial_control_acquire(VelaHalSerialIdUsart2);
        second = vela_hal_serial_control_acquire(VelaHalSerialIdUsart2);
        busy_taken = vela_hal_serial_control_is_busy(VelaHalSerialIdUsart2);
        vela_hal_serial_control_release(first);
        busy_free = vela_hal_serial_control_is_busy(VelaHalSerialIdUsart2);
        again = vela_hal_serial_control_acquire(VelaHalSerialIdUsart2);
    });
    // Fatal on failure, because the next check dereferences the handle.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, VelaHalSerialIdUsart2);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(busy_taken);
    EXPECT_FALSE(busy_free);
    // The same UART gives the same handle object again, so acquiring after a release does not
    // depend on a new allocation.
    EXPECT_EQ(again, first);
}

TEST(SerialControl, LoggingConfigMovesTheLogOrTurnsItOff) {
    Terminal usart1, usart6;
    bool usart6_enabled_after_move = true;
    run([&] {
        model_uart_attach_peer(&model_uart_usart1, Terminal::receive, &usart1);
        model_uart_attach_peer(&model_uart_usart6, Terminal::receive, &usart6);
        // Before the control exists nothing happens.
        vela_hal_serial_control_set_logging_config(VelaHalSerialIdUsart1, 115200);
        vela_hal_serial_control_init();
        // The log starts on USART6, which also shows that the call made before init was dropped
        // and not remembered.
        log_line("on six");
        vela_hal_serial_control_set_logging_config(VelaHalSerialIdUsart1, 115200);
        // Moving the log must switch the old UART off, not just stop writing to it, so its enable
        // bit is read straight after the move.
        usart6_enabled_after_move =
            (model_uart_read(&model_uart_usart6, ModelUartRegCr1) & MODEL_UART_CR1_UE) != 0;
        log_line("on one");
        // VelaHalSerialIdMax stands for no UART at all and is accepted here, while the misuse
        // table below shows that 7 is fatal.
        vela_hal_serial_control_set_logging_config(VelaHalSerialIdMax, 230400);
        log_line("nowhere");
        // An owner's UART is not taken for the log; it gets the log on release.
        VelaHalSerialHandle* handle = vela_hal_serial_control_acquire(VelaHalSerialIdUsart1);
        // The setting is taken while USART1 belongs to someone else. Nothing is printed until the
        // release, which then starts the log there.
        vela_hal_serial_control_set_logging_config(VelaHalSerialIdUsart1, 115200);
        log_line("owned");
        vela_hal_serial_control_release(handle);
        log_line("released");
    });
    EXPECT_TRUE(usart6.has_line("on six"));
    EXPECT_FALSE(usart6.has_line("on one"));
    EXPECT_FALSE(usart6_enabled_after_move);
    EXPECT_FALSE(usart1.has_line("on six"));
    EXPECT_TRUE(usart1.has_line("on one"));
    for (const char* quiet : {"nowhere", "owned"}) {
        EXPECT_FALSE(usart1.has_line(quiet) || usart6.has_line(quiet)) << quiet;
    }
    EXPECT_TRUE(usart1.has_line("released"));
}

TEST(SerialControl, LogLinesTakeTheirWireTime) {
    Terminal terminal;
    uint64_t took = 0;
    size_t line_size = 0;
    run([&] {
        model_uart_attach_peer(&model_uart_usart6, Terminal::receive, &terminal);
        vela_hal_serial_control_init();
        // Gives any bytes sent during init time to arrive, so they count in `before` and not in
        // the measured line.
        vela_delay_ms(1);
        size_t before = terminal.text.size();
        uint64_t start = sim_time_cycles();
        // Called directly and not through log_line, whose 2 ms delay would swamp the time being
        // measured.
        vela_log_print_format(VelaLogLevelInfo, "Test", "%s", "a line of some length");
        took = sim_time_cycles() - start;
        vela_delay_ms(2);
        line_size = terminal.text.size() - before;
    });
    // 694 x 10 cycles a byte; the call returns with nine bytes still in the transmitter.
    ASSERT_GT(line_size, 9U);
    // For a line of 50 bytes the call must take from 41 x 6940 = 284540 up to 42 x 6940 = 291480
    // cycles. The assertion above keeps the unsigned subtraction from wrapping.
    EXPECT_GE(took, (line_size - 9) * 6940);
    EXPECT_LT(took, (line_size - 8) * 6940);
}

TEST(SerialControl, AnEmptyMessageStillMakesALine) {
    Terminal terminal;
    run([&] {
        model_uart_attach_peer(&model_uart_usart6, Terminal::receive, &terminal);
        vela_hal_serial_control_init();
        vela_log_print_format(VelaLogLevelInfo, "Test", "%s", "");
        vela_delay_ms(2);
    });
    EXPECT_TRUE(terminal.has_line("")) << terminal.text;
}

TEST(SerialControl, TheLogUartPrintsToStandardOutput) {
    testing::internal::CaptureStdout();
    run([&] {
        // Has to be set inside the body, because run() turns the console copy off before the
        // thread starts.
        model_uart_set_console(&model_uart_usart6, true);
        vela_hal_serial_control_init();
        vela_log_print_format(VelaLogLevelInfo, "Test", "%s", "on the console");
    });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Test] \x1b[0mon the console\r\n"), std::string::npos) << out;
}

TEST(SerialControl, DeinitStopsTheThreadAndTakesTheLogOff) {
    Terminal terminal;
    bool enabled = true;
    run([&] {
        model_uart_attach_peer(&model_uart_usart6, Terminal::receive, &terminal);
        vela_hal_serial_control_init();
        vela_hal_serial_control_deinit();
        enabled = (model_uart_read(&model_uart_usart6, ModelUartRegCr1) & MODEL_UART_CR1_UE) != 0;
        // With no UART to go to, the call must still return, and the text must not turn up once
        // the log is back.
        log_line("gone");
        // A new control starts from scratch.
        vela_hal_serial_control_init();
        log_line("back");
    });
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(terminal.has_line("gone"));
    EXPECT_TRUE(terminal.has_line("back"));
}

// The name becomes part of the test name, so it holds letters and digits only. The call is a plain
// function pointer, so its lambda cannot capture. The report is a regular expression, hence the
// escaped brackets.
struct ControlMisuse {
    const char* name;
    void (*call)();
    const char* report;
};

class SerialControlDeath : public testing::TestWithParam<ControlMisuse> {};

// EXPECT_EXIT runs the statement in a child process, so the fatal exit with code 2 neither ends
// the test program nor leaves state behind. Init comes first, so that the report is about the
// misuse and not about a control that does not exist.
TEST_P(SerialControlDeath, IsFatal) {
    const ControlMisuse c = GetParam();
    EXPECT_EXIT(run([&] {
                    vela_hal_serial_control_init();
                    c.call();
                }),
                testing::ExitedWithCode(2), c.report);
}

// The two baud rows sit one step outside 9600 and 4000000. ReleaseTwice is the one row reported
// under [SerialControlDriver] instead of the caller's [Test] tag.
INSTANTIATE_TEST_SUITE_P(
    Table, SerialControlDeath,
    testing::Values(
        ControlMisuse{
            "LogBaudTooLow",
            [] { vela_hal_serial_control_set_logging_config(VelaHalSerialIdUsart6, 9599); },
            "\\[Test\\] vela_check failed"},
        ControlMisuse{
            "LogBaudTooHigh",
            [] { vela_hal_serial_control_set_logging_config(VelaHalSerialIdUsart6, 4000001); },
            "\\[Test\\] vela_check failed"},
        ControlMisuse{
            "LogIdBeyondMax",
            [] { vela_hal_serial_control_set_logging_config((VelaHalSerialId)7, 230400); },
            "\\[Test\\] vela_check failed"},
        ControlMisuse{"ReleaseNull", [] { vela_hal_serial_control_release(nullptr); },
                      "\\[Test\\] vela_check failed"},
        ControlMisuse{"ReleaseTwice",
                      [] {
                          VelaHalSerialHandle* h =
                              vela_hal_serial_control_acquire(VelaHalSerialIdUsart2);
                          // The first release is legal and frees the UART; the second one passes a
                          // handle that no longer has an owner.
                          vela_hal_serial_control_release(h);
                          vela_hal_serial_control_release(h);
                      },
                      "\\[SerialControlDriver\\] vela_check failed"},
        ControlMisuse{"AcquireBeyondMax",
                      [] { vela_hal_serial_control_acquire(VelaHalSerialIdMax); },
                      "\\[Test\\] vela_check failed"}),
    [](const testing::TestParamInfo<ControlMisuse>& info) { return std::string(info.param.name); });
