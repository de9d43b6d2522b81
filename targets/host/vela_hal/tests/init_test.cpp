// The hardware layer's start-up: what the early and late sequences bring up, in which order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sim_cpu.h>

#include <core/log.h>
#include <model_bkpsram.h>
#include <model_mpu.h>
#include <vela_hal_cortex.h>
#include <vela_hal_init.h>
#include <vela_hal_mpu.h>

#include "kernel_test.h"
#include "support/hal_test.h"

// Runs the two start-up halves under the simulated kernel and compares the captured log with
// simulated interrupt controller and memory protection state. The callback passed last to the
// runner executes before the scheduler and does the early part; the first one runs in a thread and
// does the late part. Values are copied into locals inside the callbacks and checked after the run
// has ended. The second test repeats the same order, then raises the FPU interrupt.
TEST(Init, EarlyThenLateInOrder) {
    std::vector<std::string> early;
    std::vector<std::string> late;
    uint8_t exti_priority = 0;
    bool exti_enabled = false;
    bool fpu_enabled = false;
    uint8_t fpu_priority = 0;
    uint64_t mpu_ctrl = 0;
    memset(model_bkpsram_memory(), 0, 28); // first start after backup power loss
    model_mpu_reset();
    vela_test::run(
        [&] {
            vela_hal_init();
            // Capture began before the early part, so this list holds both halves; the early lines
            // are cut off the front before the late ones are compared.
            late = hal_test::log_lines();
            fpu_enabled = sim_nvic_is_enabled(95);
            fpu_priority = sim_nvic_get_priority(95);
        },
        VelaThreadPriorityNormal,
        [&] {
            hal_test::log_capture_start();
            vela_hal_init_early();
            early = hal_test::log_lines();
            exti_priority = sim_nvic_get_priority(11 + 6);
            exti_enabled = sim_nvic_is_enabled(11) && sim_nvic_is_enabled(11 + 15);
            mpu_ctrl = model_mpu_read(ModelMpuRegCtrl);
        });
    EXPECT_EQ(early, (std::vector<std::string>{
                         "I[MPU] Initialization successful",
                         "I[VelaHalOs] Init OK",
                         "I[VelaHalVersion] OTP1: empty, OTP2: empty, OTP3: empty, OTP4: empty",
                     }));
    // The late part comes after the early lines.
    std::vector<std::string> after(late.begin() + early.size(), late.end());
    EXPECT_EQ(after, (std::vector<std::string>{
                         "W[VelaHalNvm] Data was reset",
                         "I[VelaHalNvm] Init OK",
                         "I[VelaHalSDMMC] Init OK",
                         "I[VelaHalRtc] Init OK",
                         "I[VelaHalInterrupt] Init OK",
                         "I[VelaHalSpiConfig] Init OK",
                         "I[VelaHalI2c] Init OK",
                     }));
    EXPECT_TRUE(exti_enabled);
    EXPECT_EQ(exti_priority, 10);
    EXPECT_TRUE(fpu_enabled);
    // A larger number is less urgent: 15 lies behind even the table's Lowest level, which is 13.
    EXPECT_EQ(fpu_priority, 15);
    EXPECT_EQ(mpu_ctrl, MODEL_MPU_CTRL_ENABLE | MODEL_MPU_CTRL_PRIVDEFENA);
    EXPECT_EQ(vela_log_get_level(), VelaLogLevelInfo);
}

TEST(InitDeath, AnFpuExceptionIsAFatalError) {
    EXPECT_EXIT(
        {
            vela_test::run(
                [] {
                    vela_hal_init();
                    sim_nvic_set_pending(95);
                },
                VelaThreadPriorityNormal, [] { vela_hal_init_early(); });
        },
        testing::ExitedWithCode(2), "\\[ISR FPU\\] FpuFault");
}
