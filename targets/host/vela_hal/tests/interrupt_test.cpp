// The interrupt table: ids, lines, priorities, registration rules, the KamiSama rule and the
// exception names.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <FreeRTOS.h>
#include <sim_cpu.h>
#include <task.h>

#include <core/critical.h>
#include <core/log.h>
#include <core/kernel.h>
#include <model_rcc.h>
#include <vela_hal_interrupt.h>

#include "kernel_test.h"
#include "support/hal_test.h"

// Registers handlers in the interrupt table and reads the effect back from the simulated interrupt
// controller: enabled, pending, priority, and whether the handler ran. Handlers that should run
// append their context number to one shared list, which a test clears before relying on it. Misuse
// ends the process, so those cases run in a death-test child and are judged by exit status and
// output. The last group fails oscillators in the clock model and follows the report through the
// handlers. The vector entry declared here lets tests enter the table without registering
// anything.
extern "C" void SDMMC1_IRQHandler(void);

namespace {

// Shared by the tests in this file and never cleared automatically, so a test that compares it has
// to empty it first.
std::vector<int> calls;
// The context pointer is only a number in disguise and is never dereferenced; a null context would
// be recorded as 0.
void record(void* context) {
    calls.push_back(static_cast<int>(reinterpret_cast<intptr_t>(context)));
}

} // namespace

TEST(Interrupt, EveryIdMapsToItsLineAndSymbolicPriorities) {
    struct Case {
        VelaHalInterruptId id;
        VelaHalInterruptPriority priority;
        uint32_t line;
        // The expected controller value is 10 for Normal and moves by one per step, from 13 for
        // Lowest to 7 for Highest. KamiSama does not follow that scale: it is 4, not 6.
        uint8_t controller;
    };
    // The sixteen GPDMA1 channels are split over two ranges, 29 to 36 and 80 to 87, so both sides
    // of the gap between channels 7 and 8 are listed. A single base plus channel number would fail
    // here.
    const Case cases[] = {
        {VelaHalInterruptIdSdMmc1, VelaHalInterruptPriorityLowest, 78, 13},
        {VelaHalInterruptIdGPDMA1Channel0, VelaHalInterruptPriorityLower, 29, 12},
        {VelaHalInterruptIdGPDMA1Channel7, VelaHalInterruptPriorityLow, 36, 11},
        {VelaHalInterruptIdGPDMA1Channel8, VelaHalInterruptPriorityNormal, 80, 10},
        {VelaHalInterruptIdGPDMA1Channel15, VelaHalInterruptPriorityHigh, 87, 9},
        {VelaHalInterruptIdLPDMA1Channel0, VelaHalInterruptPriorityHigher, 114, 8},
        {VelaHalInterruptIdLPDMA1Channel3, VelaHalInterruptPriorityHighest, 117, 7},
        {VelaHalInterruptIdDMA2D, VelaHalInterruptPriorityKamiSama, 118, 4},
        {VelaHalInterruptIdUsart1, VelaHalInterruptPriorityNormal, 61, 10},
        {VelaHalInterruptIdUsart6, VelaHalInterruptPriorityNormal, 126, 10},
        {VelaHalInterruptIdUart5, VelaHalInterruptPriorityNormal, 65, 10},
        {VelaHalInterruptIdRcc, VelaHalInterruptPriorityNormal, 9, 10},
        {VelaHalInterruptIdLPTIM3, VelaHalInterruptPriorityNormal, 98, 10},
        {VelaHalInterruptIdLPTIM4, VelaHalInterruptPriorityNormal, 110, 10},
        {VelaHalInterruptIdUCPD1, VelaHalInterruptPriorityNormal, 106, 10},
        {VelaHalInterruptIdUSBHS, VelaHalInterruptPriorityNormal, 73, 10},
    };
    // This test calls the table directly without starting the kernel runner, so it puts the
    // simulator into a known state itself.
    sim_reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        EXPECT_EQ(vela_hal_interrupt_get_line(c.id), c.line);
        sim_nvic_set_pending(c.line); // stale request: registration drops it
        vela_hal_interrupt_set_isr_ex(c.id, c.priority, record, nullptr);
        EXPECT_TRUE(sim_nvic_is_enabled(c.line));
        EXPECT_FALSE(sim_nvic_is_pending(c.line));
        EXPECT_EQ(sim_nvic_get_priority(c.line), c.controller);
        // A null handler frees the slot and disables the line. Without it the slot would stay
        // taken, and registering over a taken slot is a check failure.
        vela_hal_interrupt_set_isr_ex(c.id, c.priority, nullptr, nullptr);
        EXPECT_FALSE(sim_nvic_is_enabled(c.line));
    }
}

TEST(Interrupt, AHandlerRunsWithItsContextUntilCleared) {
    calls.clear();
    vela_test::run([] {
        // The first request is taken with context 7. The second arrives while no handler is
        // registered, and the new registration discards it, so only the third request reaches
        // context 8. A stale request that survived would give 7, 8, 8.
        vela_hal_interrupt_set_isr(VelaHalInterruptIdUsart2, record, reinterpret_cast<void*>(7));
        sim_nvic_set_pending(62);
        // Cleared then registered again with another context.
        vela_hal_interrupt_set_isr(VelaHalInterruptIdUsart2, nullptr, nullptr);
        sim_nvic_set_pending(62);
        vela_hal_interrupt_set_isr(VelaHalInterruptIdUsart2, record, reinterpret_cast<void*>(8));
        sim_nvic_set_pending(62);
    });
    EXPECT_EQ(calls, (std::vector<int>{7, 8}));
}

TEST(Interrupt, KamiSamaBeforeTheSchedulerNormalAfter) {
    uint8_t before = 0;
    uint8_t after = 0;
    vela_test::run(
        [&] {
            // The call without an explicit priority picks one from the scheduler state: 10 once
            // threads run, 4 before that. A different interrupt is used here because USART1 was
            // already registered in the early callback.
            vela_hal_interrupt_set_isr(VelaHalInterruptIdUCPD1, record, nullptr);
            after = sim_nvic_get_priority(106);
        },
        VelaThreadPriorityNormal,
        [&] {
            vela_hal_interrupt_set_isr(VelaHalInterruptIdUsart1, record, nullptr);
            before = sim_nvic_get_priority(61);
        });
    EXPECT_EQ(before, 4);
    EXPECT_EQ(after, 10);
}

TEST(Interrupt, KamiSamaRunsInsideKernelCriticalSectionsOthersWait) {
    calls.clear();
    std::vector<int> inside;
    vela_test::run([&] {
        vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdLPTIM1, VelaHalInterruptPriorityKamiSama,
                                      record, reinterpret_cast<void*>(1));
        vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdLPTIM2, VelaHalInterruptPriorityHighest,
                                      record, reinterpret_cast<void*>(2));
        taskENTER_CRITICAL();
        // The less urgent interrupt is pended first, so the recorded order can only come from
        // masking and not from the order of the requests.
        sim_nvic_set_pending(68); // Highest: still masked by the kernel
        sim_nvic_set_pending(67); // KamiSama: above the mask
        sim_cpu_poll();
        // The list is copied while the critical section is still open. At this point only priority
        // 4 has got through; priority 7 stays pending and runs once the section is left, which
        // gives 1 and then 2.
        inside = calls;
        taskEXIT_CRITICAL();
    });
    EXPECT_EQ(inside, std::vector<int>{1});
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

// FreeRTOS asserts when a FromISR call is made from an interrupt more urgent than the level it can
// mask. Priority 4 is above that level, so the notify call ends the process, and the message
// carries the name of the active interrupt.
TEST(InterruptDeath, KamiSamaHandlersMustNotCallTheKernel) {
    EXPECT_EXIT(hal_test::in_thread([] {
                    vela_hal_interrupt_set_isr_ex(
                        VelaHalInterruptIdLPTIM1, VelaHalInterruptPriorityKamiSama,
                        [](void*) {
                            BaseType_t woken = pdFALSE;
                            vTaskNotifyGiveFromISR(xTaskGetCurrentTaskHandle(), &woken);
                        },
                        nullptr);
                    sim_nvic_set_pending(67);
                }),
                testing::ExitedWithCode(2), "\\[ISR LPTIM1\\] FreeRTOS Assert");
}

TEST(InterruptDeath, MisuseIsACheckFailure) {
    struct Case {
        const char* what;
        void (*call)();
    };
    // The table must reject an id outside its range, the two GPU2D ids, symbolic priorities just
    // outside the steps it accepts, a second registration and an entry with an empty slot. Casts
    // are needed to build values that have no enumerator.
    const Case cases[] = {
        {"id 38",
         [] {
             vela_hal_interrupt_set_isr_ex((VelaHalInterruptId)38, VelaHalInterruptPriorityNormal,
                                           record, nullptr);
         }},
        {"GPU2D",
         [] {
             vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdGPU2D, VelaHalInterruptPriorityNormal,
                                           record, nullptr);
         }},
        {"GPU2DError",
         [] {
             vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdGPU2DError,
                                           VelaHalInterruptPriorityNormal, record, nullptr);
         }},
        {"priority 4",
         [] {
             vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdUsart1, (VelaHalInterruptPriority)4,
                                           record, nullptr);
         }},
        {"priority -4",
         [] {
             vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdUsart1, (VelaHalInterruptPriority)-4,
                                           record, nullptr);
         }},
        {"twice",
         [] {
             vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdUsart1, VelaHalInterruptPriorityNormal,
                                           record, nullptr);
             // The first registration succeeds and occupies the slot; this identical one has to
             // fail, even though handler and context are the same.
             vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdUsart1, VelaHalInterruptPriorityNormal,
                                           record, nullptr);
         }},
        {"no handler", [] { SDMMC1_IRQHandler(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs in its own child process, so a slot filled by one case is not seen by the
        // next.
        EXPECT_EXIT({ hal_test::before_scheduler(c.call); }, testing::ExitedWithCode(2),
                    "vela_check failed");
    }
}

TEST(InterruptDeath, AnInterruptWithoutHandlerNamesItsLine) {
    // The line is enabled behind the table's back, so its slot is empty when it fires.
    EXPECT_EXIT(hal_test::in_thread([] {
                    // The simulated line is wired straight to the vector entry, which a
                    // registration would otherwise do. Because the entry is then reached through a
                    // real interrupt, the failure message gets the interrupt's name in front.
                    sim_nvic_set_handler(
                        78, [](void*) { SDMMC1_IRQHandler(); }, nullptr);
                    sim_nvic_set_priority(78, 10);
                    sim_nvic_enable(78);
                    sim_nvic_set_pending(78);
                }),
                testing::ExitedWithCode(2), "\\[ISR SDMMC1\\] vela_check failed");
}

TEST(Interrupt, ExceptionNames) {
    struct Case {
        uint32_t number;
        const char* name;
    };
    const Case cases[] = {
        {0, nullptr},
        {1, nullptr},
        {2, "NMI"},
        {3, "HardFault"},
        {4, "MemMgmt"},
        {5, "BusFault"},
        {6, "UsageFault"},
        {7, "SecureFault"},
        {8, nullptr},
        {10, nullptr},
        {11, "SVC"},
        {12, "DebugMon"},
        {13, nullptr},
        {14, "PendSV"},
        {15, "SysTick"},
        {16, "WWDG"},
        {16 + 9, "RCC"},
        {16 + 11, "EXTI0"},
        {16 + 26, "EXTI15"},
        {16 + 29, "GPDMA1_Channel0"},
        {16 + 61, "USART1"},
        {16 + 73, "OTG_HS"},
        {16 + 78, "SDMMC1"},
        {16 + 87, "GPDMA1_Channel15"},
        {16 + 95, "FPU"},
        {16 + 106, "UCPD1"},
        {16 + 114, "LPDMA1_Channel0"},
        {16 + 118, "DMA2D"},
        {16 + 126, "USART6"},
        {147, "HSPI1"},
        {148, nullptr},
        {0xFFFFFFFF, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const char* name = vela_hal_interrupt_get_name(c.number);
        if (c.name) {
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
        }
    }
    // Every number from 16 to 147 has a name.
    for (uint32_t n = 16; n <= 147; n++) {
        EXPECT_NE(vela_hal_interrupt_get_name(n), nullptr) << n;
    }
}

namespace {

// A board with the interrupt table up and both oscillators watched, as the clock set-up leaves
// them; `body` runs in the "Test" thread with the log captured.
void with_clock_security(const std::function<void()>& body) {
    // The order matters: the clock model is reset so that an earlier failure cannot leak in,
    // capture starts before the table logs its own line, and the handlers are in place before the
    // detectors are switched on.
    vela_test::run(body, VelaThreadPriorityNormal, [] {
        model_rcc_reset();
        hal_test::log_capture_start();
        vela_hal_interrupt_init();
        model_rcc_write(ModelRccRegCr, MODEL_RCC_CR_HSEON | MODEL_RCC_CR_CSSON);
        model_rcc_write(ModelRccRegBdcr, MODEL_RCC_BDCR_LSEON | MODEL_RCC_BDCR_LSECSSON);
    });
}

// Matches the timestamp, the red colour code, the level and tag, and the colour reset that precede
// the message. The brackets are escaped because this is a regular expression.
const char* const kErrorLine = "[0-9]+ \x1b\\[0;31m\\[E\\]\\[VelaHalInterrupt\\] \x1b\\[0m";

} // namespace

// An oscillator that is gone resets the device: the report line, then the reset's exit status.
TEST(ClockSecurity, FailedOscillatorResetsWithItsLine) {
    struct Case {
        const char* what;
        void (*fail)();
        const char* line;
    };
    // The high-speed oscillator reports through the NMI and the low-speed one through the tamper
    // interrupt, so the two cases take separate paths to the same reset.
    const Case cases[] = {
        {"HSE (NMI)", [] { model_rcc_hse_fail(); }, "HSE CSS fired: resetting system"},
        {"LSE stopped (tamper)", [] { model_rcc_lse_fail(true); },
         "LSE CSS fired: resetting system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(with_clock_security([&] {
                        c.fail();
                        vela_delay_ms(10); // not reached
                        // If the reset did not happen, this text would follow the report line and
                        // break the match, which is anchored at the end of the output.
                        fprintf(stderr, "still running\n");
                    }),
                    testing::ExitedWithCode(SimExitReset),
                    std::string(kErrorLine) + c.line + "\r\n$");
    }
}

TEST(ClockSecurity, LiveLowSpeedOscillatorIsWatchedAgain) {
    std::vector<std::string> lines;
    uint32_t bdcr = 0, exception = 0;
    with_clock_security([&] {
        // False means the detector fires although the oscillator keeps running, so the handler
        // logs and carries on instead of resetting.
        model_rcc_lse_fail(false);
        // Read before the second failure, so the value shows what the first handler run left
        // behind: detection enabled again, the failure flag cleared and the oscillator still
        // ready.
        bdcr = model_rcc_read(ModelRccRegBdcr);
        // Detection is on again: a second failure reaches the handler as well.
        model_rcc_lse_fail(false);
        // Zero in this register means thread mode, so both handler runs have returned.
        exception = sim_cpu_get_ipsr();
        lines = hal_test::log_lines({"VelaHalInterrupt"});
    });
    EXPECT_EQ(lines,
              (std::vector<std::string>{"I[VelaHalInterrupt] Init OK",
                                        "E[VelaHalInterrupt] LSE CSS fired: but LSE is alive",
                                        "E[VelaHalInterrupt] LSE CSS fired: but LSE is alive"}));
    EXPECT_TRUE(bdcr & MODEL_RCC_BDCR_LSECSSON);
    EXPECT_FALSE(bdcr & MODEL_RCC_BDCR_LSECSSD);
    EXPECT_TRUE(bdcr & MODEL_RCC_BDCR_LSERDY);
    EXPECT_EQ(exception, 0u);
}

// An NMI without the security flag returns; a failure while unwatched raises nothing.
TEST(ClockSecurity, OtherNmiReturnsAndUnwatchedFailuresAreSilent) {
    std::vector<std::string> lines;
    with_clock_security([&] {
        sim_cpu_pend_nmi();
        // The write replaces the whole register value, so leaving out the detection bit turns the
        // detector off while the oscillator stays on.
        model_rcc_write(ModelRccRegBdcr, MODEL_RCC_BDCR_LSEON); // detector off
        model_rcc_lse_fail(true);
        lines = hal_test::log_lines({"VelaHalInterrupt"});
    });
    EXPECT_EQ(lines, std::vector<std::string>{"I[VelaHalInterrupt] Init OK"});
    // This part runs outside the kernel runner. The reset clears the enable bit of the security
    // system, so the failure must not even set its flag.
    model_rcc_reset();
    model_rcc_hse_fail(); // security system off after reset: no NMI, nothing to take
    EXPECT_FALSE(model_rcc_read(ModelRccRegCifr) & MODEL_RCC_CIFR_HSECSSF);
}
