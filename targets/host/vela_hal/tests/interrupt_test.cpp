// The interrupt table: ids, lines, priorities, registration rules, the KamiSama rule and the
// exception names.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <FreeRTOS.h>
#include <sim_cpu.h>
#include <task.h>

#include <core/critical.h>
#include <core/log.h>
#include <vela_hal_interrupt.h>

#include "kernel_test.h"
#include "support/hal_test.h"

extern "C" void SDMMC1_IRQHandler(void);

namespace {

std::vector<int> calls;
void record(void* context) {
    calls.push_back(static_cast<int>(reinterpret_cast<intptr_t>(context)));
}

} // namespace

TEST(Interrupt, EveryIdMapsToItsLineAndSymbolicPriorities) {
    struct Case {
        VelaHalInterruptId id;
        VelaHalInterruptPriority priority;
        uint32_t line;
        uint8_t controller;
    };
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
    sim_reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id));
        EXPECT_EQ(vela_hal_interrupt_get_line(c.id), c.line);
        sim_nvic_set_pending(c.line); // stale request: registration drops it
        vela_hal_interrupt_set_isr_ex(c.id, c.priority, record, nullptr);
        EXPECT_TRUE(sim_nvic_is_enabled(c.line));
        EXPECT_FALSE(sim_nvic_is_pending(c.line));
        EXPECT_EQ(sim_nvic_get_priority(c.line), c.controller);
        vela_hal_interrupt_set_isr_ex(c.id, c.priority, nullptr, nullptr);
        EXPECT_FALSE(sim_nvic_is_enabled(c.line));
    }
}

TEST(Interrupt, AHandlerRunsWithItsContextUntilCleared) {
    calls.clear();
    vela_test::run([] {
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
        sim_nvic_set_pending(68); // Highest: still masked by the kernel
        sim_nvic_set_pending(67); // KamiSama: above the mask
        sim_cpu_poll();
        inside = calls;
        taskEXIT_CRITICAL();
    });
    EXPECT_EQ(inside, std::vector<int>{1});
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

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
             vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdUsart1, VelaHalInterruptPriorityNormal,
                                           record, nullptr);
         }},
        {"no handler", [] { SDMMC1_IRQHandler(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT({ hal_test::before_scheduler(c.call); }, testing::ExitedWithCode(2),
                    "vela_check failed");
    }
}

TEST(InterruptDeath, AnInterruptWithoutHandlerNamesItsLine) {
    // The line is enabled behind the table's back, so its slot is empty when it fires.
    EXPECT_EXIT(hal_test::in_thread([] {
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
