// The fatal-error report: context names, register dump, watermark and heap lines, the reboot or
// halt decision with the fault word, and the processor fault reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <FreeRTOS.h>
#include <sim_cpu.h>
#include <task.h>

#include <core/crash.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/memmgr.h>
#include <core/semaphore.h>
#include <vela_hal_cortex.h>
#include <vela_hal_interrupt.h>
#include <vela_hal_nvm.h>

#include "support/kernel_test.h"

// Supplied by the linker as the start of the loaded image; subtracting it from a function's
// address gives an offset that does not depend on where the program was loaded.
extern "C" char __executable_start[];

namespace {

// The text as an extended regular expression matching exactly that text.
std::string re(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The report is full of brackets and other pattern characters, so "[CRASH]" has to become
        // "\[CRASH\]" to match literally.
        if (std::string(".[]{}()*+?^$|\\").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// The lines between the message and the heap figures, for a thread or not.
std::string dump(bool with_watermark) {
    std::string out;
    // Registers r0 to r11 are expected as zero here, while lr changes with the crash site and is
    // matched as any hexadecimal number.
    for (int i = 0; i < 12; i++) {
        out += re("\r\n\tr" + std::to_string(i) + " : 0");
    }
    out += re("\r\n\tlr : ") + "[0-9a-f]+";
    // The stack watermark line belongs to reports from a thread; those from an interrupt or from
    // before the scheduler are expected without it.
    if (with_watermark) {
        out += re("\r\n\tstack watermark: ") + "[0-9]+";
    }
    // The heap total is fixed and matched exactly. Free space and watermark depend on what ran
    // before, so any number will do.
    out += re("\r\n\t     heap total: 2065896\r\n\t      heap free: ") + "[0-9]+" +
           re("\r\n\t heap watermark: ") + "[0-9]+" + re("\r\n\n");
    return out;
}

// The two possible endings of a report, each with the sequence that resets the colour.
const std::string kReboot = re("\r\nRebooting system.\r\n\x1b[0m\r\n");
const std::string kHalt = re("\r\nSystem halted. Connect debugger for more info\r\n\x1b[0m\r\n");

// Death tests match what the child process writes to stderr, so the log has to go there.
void log_to_stderr(const uint8_t* data, size_t size, void*) {
    fwrite(data, 1, size, stderr);
}

void set_debug_flag(bool set) {
    uint8_t* sram = vela_hal_nvm_host_backup_sram(nullptr);
    vela_hal_nvm_reset();
    // Written after the reset, so the reset cannot undo it.
    sram[8] = set ? 1 : 0; // flags word, bit 0: Debug
}

// Before the scheduler, with the log on stderr and a heap in use.
class CrashTest : public testing::Test {
  protected:
    // Each test begins with a reset simulator and a new heap. With the Debug flag cleared and no
    // debugger attached, a crash is expected to reboot.
    void SetUp() override {
        sim_reset();
        memmgr_heap_reset();
        vela_log_init();
        vela_log_add_handler(VelaLogHandler{log_to_stderr, nullptr});
        set_debug_flag(false);
    }
};

TEST_F(CrashTest, ReportInAThread) {
    // The crash runs in a child process, so its exit ends the child and leaves the test program
    // running. The thread's name has to appear as the context.
    EXPECT_EXIT(vela_test::run([] {
                    vela_test::spawn("Gui", VelaThreadPriorityHigh, [] { vela_check(false); });
                }),
                testing::ExitedWithCode(SimExitReboot),
                re("\r\n\x1b[0;31m[CRASH][Gui] vela_check failed") + dump(true) + kReboot);
}

void crash_on_line(void*) {
    vela_crash("crash in interrupt");
}

// Takes the interrupt line at once, from the test thread.
void crash_in_interrupt_line(uint32_t line) {
    vela_test::run([line] {
        // Handler and priority are in place before the line is enabled, and it is made pending
        // last, so it fires fully set up.
        sim_nvic_set_handler(line, crash_on_line, nullptr);
        sim_nvic_set_priority(line, 6);
        sim_nvic_enable(line);
        sim_nvic_set_pending(line);
    });
}

TEST_F(CrashTest, ReportInAnInterruptNamesItAndHasNoWatermark) {
    const uint32_t sdmmc1 = vela_hal_interrupt_get_line(VelaHalInterruptIdSdMmc1);
    EXPECT_EXIT(crash_in_interrupt_line(sdmmc1), testing::ExitedWithCode(SimExitReboot),
                re("\r\n\x1b[0;31m[CRASH][ISR SDMMC1] crash in interrupt") + dump(false) + kReboot);
    // Exception 156 has no name: its number stands in.
    EXPECT_EXIT(crash_in_interrupt_line(156 - 16), testing::ExitedWithCode(SimExitReboot),
                re("[CRASH][ISR 156] crash in interrupt") + dump(false));
}

TEST_F(CrashTest, ReportBeforeTheScheduler) {
    // The first three messages are constants that the report turns into text; the last is an
    // ordinary string and is printed as it stands.
    struct Case {
        const char* message;
        const char* text;
    } cases[] = {
        {VELA_CRASH_MESSAGE_NONE, "Fatal Error"},
        {VELA_CRASH_MESSAGE_ASSERT, "vela_assert failed"},
        {VELA_CRASH_MESSAGE_CHECK, "vela_check failed"},
        {"Kernel is Dead", "Kernel is Dead"},
    };
    for (const Case& c : cases) {
        // The pattern is anchored at both ends, so the report must be the whole output with
        // nothing before or after it.
        EXPECT_EXIT(vela_crash(c.message), testing::ExitedWithCode(SimExitReboot),
                    "^" + re(std::string("\r\n\x1b[0;31m[CRASH][main] ") + c.text) + dump(false) +
                        kReboot + "$")
            << c.text;
    }
}

// lr names the crashing function: it lies inside it, as an offset into the program image.
[[gnu::noinline]] void crashing_function() {
    // Kept out of line so that the recorded return address lies in this function's own code and
    // not in that of its caller.
    vela_check(false);
}

void report_lr(const uint8_t* data, size_t size, void*) {
    // The label and its value arrive in separate calls, so the flag has to survive from one call
    // to the next.
    static bool next_is_lr = false;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (next_is_lr) {
        uint32_t lr = static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 16));
        auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&crashing_function) -
                                           reinterpret_cast<uintptr_t>(__executable_start));
        // A return address lies behind the call and therefore strictly after the function's start;
        // 64 bytes is the window allowed for this small body.
        fprintf(stderr, "lr %s", lr > start && lr < start + 64 ? "in caller" : "elsewhere");
    }
    next_is_lr = text == "\r\n\tlr : ";
}

TEST_F(CrashTest, LinkRegisterIsTheCrashSite) {
    vela_log_add_handler(VelaLogHandler{report_lr, nullptr});
    EXPECT_EXIT(crashing_function(), testing::ExitedWithCode(SimExitReboot), "lr in caller");
}

void report_fault_word(const uint8_t* data, size_t size, void*) {
    // The word is read at the moment the reboot line is logged, so the test also shows that it was
    // stored before that line.
    if (std::string(reinterpret_cast<const char*>(data), size) == "\r\nRebooting system.\r\n") {
        fprintf(stderr, "fault word %08x", vela_hal_nvm_get_fault_data());
    }
}

TEST_F(CrashTest, RebootStoresTheFaultWord) {
    // Cleared first, so that a word left from earlier cannot satisfy the test.
    vela_hal_nvm_set_fault_data(0);
    vela_log_add_handler(VelaLogHandler{report_fault_word, nullptr});
    // The message lives in the host's memory, never in internal flash.
    EXPECT_EXIT(vela_crash("message in RAM"), testing::ExitedWithCode(SimExitReboot),
                "fault word 20000100");
}

TEST_F(CrashTest, FaultWordIsTheMessageOnlyWithinInternalFlash) {
    // Checks both sides of each border: 0x08000000 and 0x083FFFFF are inside and come back
    // unchanged, while 0x07FFFFFF and 0x08400000 are one step outside and give the fixed word.
    struct Case {
        uintptr_t address;
        uint32_t word;
    } cases[] = {
        {0x08000000, 0x08000000},
        {0x08123456, 0x08123456},
        {0x083FFFFF, 0x083FFFFF},
        {0x08400000, VELA_CRASH_FAULT_DATA_CHECK_SERIAL_LOGS},
        {0x07FFFFFF, VELA_CRASH_FAULT_DATA_CHECK_SERIAL_LOGS},
        {0x20001000, VELA_CRASH_FAULT_DATA_CHECK_SERIAL_LOGS},
        {reinterpret_cast<uintptr_t>("text"), VELA_CRASH_FAULT_DATA_CHECK_SERIAL_LOGS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vela_crash_fault_data(c.address), c.word) << std::hex << c.address;
    }
}

// Runs as the simulated system exits, so its line follows the report and shows the debug setting
// left by the reboot or halt path.
void report_debug_access(SimExitStatus status, void*) {
    fprintf(stderr, "exit %d, debug kept in low power: %d", int(status),
            vela_hal_debug_is_enabled());
}

TEST_F(CrashTest, RebootOrHalt) {
    sim_exit_hook_add(report_debug_access, nullptr);
    // All four combinations: a reboot is expected just when there is neither a debugger nor the
    // Debug flag.
    struct Case {
        bool debugger;
        bool debug_flag;
        bool reboot;
    } cases[] = {
        {false, false, true},
        {false, true, false},
        {true, false, false},
        {true, true, false},
    };
    for (const Case& c : cases) {
        set_debug_flag(c.debug_flag);
        // The decision is checked twice, first by asking the handler directly with the debugger
        // state as an argument, then through a whole crash with the simulated debugger attached or
        // not.
        EXPECT_EQ(vela_crash_handler(c.debugger), c.reboot);
        sim_cpu_set_debugger_attached(c.debugger);
        EXPECT_EXIT(vela_crash("stop"),
                    testing::ExitedWithCode(c.reboot ? SimExitReboot : SimExitHalt),
                    (c.reboot ? kReboot : kHalt) +
                        (c.reboot ? "exit 2, debug kept in low power: 0"
                                  : "exit 3, debug kept in low power: 1") +
                        "$")
            << c.debugger << c.debug_flag;
    }
}

TEST_F(CrashTest, ProcessorFaultReports) {
    const std::string crash = "\r\n\x1b[0;31m[CRASH][main] ";
    // Lambdas without captures give the handlers one common signature; those that need no status
    // or address ignore it. In the status word each set bit adds a line, and 0x82 is a data access
    // violation (0x02) with a valid address (0x80). Status 0x01 lacks the valid bit, so the
    // address 0x10 passed with it must not be printed. The bus fault at 0x40000000 prints its
    // address without a hint about the cause.
    struct Case {
        void (*fault)(uint32_t, uint32_t);
        uint32_t cfsr;
        uint32_t address;
        std::string report;
    } cases[] = {
        {[](uint32_t s, uint32_t a) { vela_crash_mem_manage_fault(s, a); }, 0x82, 0x10,
         "\r\n\x1b[0;31mMem fault:\r\n - data access violation\r\n -- at 0x10\r\n"
         " -- NULL pointer dereference\x1b[0m\r\n" +
             crash + "MemManage"},
        {[](uint32_t s, uint32_t a) { vela_crash_mem_manage_fault(s, a); }, 0xBB, 0x20010000,
         "\r\n\x1b[0;31mMem fault:\r\n - lazy stacking for exception entry\r\n"
         " - stacking for exception entry\r\n - unstacking for exception return\r\n"
         " - data access violation\r\n - instruction access violation\r\n"
         " -- at 0x20010000\r\n -- MPU fault, possibly stack overflow\x1b[0m\r\n" +
             crash + "MemManage"},
        {[](uint32_t s, uint32_t a) { vela_crash_mem_manage_fault(s, a); }, 0x01, 0x10,
         "\r\n\x1b[0;31mMem fault:\r\n - instruction access violation\r\n\x1b[0m\r\n" + crash +
             "MemManage"},
        {[](uint32_t s, uint32_t a) { vela_crash_bus_fault(s, a); }, 0xBF00, 0,
         "\r\n\x1b[0;31mBus fault:\r\n - lazy stacking for exception entry\r\n"
         " - stacking for exception entry\r\n - unstacking for exception return\r\n"
         " - imprecise data access\r\n - precise data access\r\n - instruction\r\n"
         " -- at 0x0\r\n -- NULL pointer dereference\x1b[0m\r\n" +
             crash + "BusFault"},
        {[](uint32_t s, uint32_t a) { vela_crash_bus_fault(s, a); }, 0x8200, 0x40000000,
         "\r\n\x1b[0;31mBus fault:\r\n - precise data access\r\n -- at 0x40000000\r\n\x1b[0m\r\n" +
             crash + "BusFault"},
        {[](uint32_t s, uint32_t) { vela_crash_usage_fault(s); }, 0x031F0000, 0,
         "\r\n\x1b[0;31mUsage fault\r\n - division by zero\r\n - unaligned access\r\n"
         " - stack overflow\r\n - no coprocessor\r\n - invalid PC\r\n - invalid state\r\n"
         " - undefined instruction\r\n\x1b[0m" +
             crash + "UsageFault"},
        {[](uint32_t, uint32_t) { vela_crash_hard_fault(); }, 0, 0, crash + "HardFault"},
        {[](uint32_t, uint32_t) { vela_crash_fpu_fault(); }, 0, 0, crash + "FpuFault"},
    };
    for (const Case& c : cases) {
        // Anchored at the start, so the fault's own description has to come first, ahead of the
        // crash header.
        EXPECT_EXIT(c.fault(c.cfsr, c.address), testing::ExitedWithCode(SimExitReboot),
                    "^" + re(c.report) + dump(false))
            << c.report;
    }
}

// A crash inside the thread's own log line still reports: the thread holds the log itself.
void crash_inside_line(const uint8_t* data, size_t size, void*) {
    // Just the message text matches, not the tag before it, so the crash comes in the middle of a
    // line. The report's own pieces differ from it and do not crash again.
    if (std::string(reinterpret_cast<const char*>(data), size) == "trigger") {
        vela_check(false);
    }
}

TEST_F(CrashTest, CrashInsideTheOwnLogLineIsReported) {
    // The word "trigger" is missing from the expected output, because the crash comes before that
    // piece has reached stderr.
    EXPECT_EXIT(vela_test::run([] {
                    vela_log_add_handler(VelaLogHandler{crash_inside_line, nullptr});
                    vela_log_print_format(VelaLogLevelInfo, "Tag", "trigger");
                }),
                testing::ExitedWithCode(SimExitReboot),
                re("[Tag] \x1b[0m\r\n\x1b[0;31m[CRASH][Test] vela_check failed") + dump(true) +
                    kReboot);
}

// An interrupt's report is dropped while a thread is inside a line.
VelaSemaphore* never;

void stall(const uint8_t* data, size_t size, void*) {
    if (std::string(reinterpret_cast<const char*>(data), size) == "stalled") {
        // The semaphore has no token and nobody gives one, so the thread stays blocked inside its
        // log line.
        vela_semaphore_acquire(never, VelaWaitForever);
    }
}

void mark_end(SimExitStatus, void*) {
    // Marks the exit in the output, so the pattern can show that nothing was printed between the
    // unfinished line and the end.
    fputs("END", stderr);
}

TEST_F(CrashTest, InterruptReportIsDroppedWhileAThreadHoldsTheLog) {
    EXPECT_EXIT(vela_test::run([] {
                    sim_exit_hook_add(mark_end, nullptr);
                    vela_log_add_handler(VelaLogHandler{stall, nullptr});
                    // Has to exist before the stalled thread logs, since the handler waits on it.
                    never = vela_semaphore_alloc(1, 0);
                    vela_test::spawn("Stalled", VelaThreadPriorityLow, [] {
                        vela_log_print_format(VelaLogLevelInfo, "Tag", "stalled");
                    });
                    // Sleeping for a tick lets the low-priority thread run until it blocks inside
                    // its line; without it the interrupt could come while the log is still free.
                    vela_delay_tick(1);
                    vela_test::interrupt([] { vela_crash("dropped"); });
                }),
                testing::ExitedWithCode(SimExitReboot), re("[Tag] \x1b[0mEND") + "$");
}

// A fault inside the report ends the system without reporting again.
void crash_again(const uint8_t*, size_t, void*) {
    // Crashes on whatever piece of output it is handed, so the first report already fails at its
    // first piece.
    vela_crash("again");
}

TEST_F(CrashTest, NestedCrashEndsWithoutRecursion) {
    vela_log_add_handler(VelaLogHandler{crash_again, nullptr});
    // Nothing may reach stderr, and the exit is still a reboot, which shows that the second crash
    // neither reported nor looped.
    EXPECT_EXIT(vela_crash("first"), testing::ExitedWithCode(SimExitReboot), "^$");
}

} // namespace
