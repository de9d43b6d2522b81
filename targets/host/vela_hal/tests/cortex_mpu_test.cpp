// Processor control and memory protection: region programming and its checks, the null and
// backup SRAM regions, the stack guard on every task switch, reset and jumps ending the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <vector>

#include <FreeRTOS.h>
#include <sim_cpu.h>
#include <task.h>

#include <core/kernel.h>
#include <core/log.h>
#include <core/thread.h>
#include <model_mpu.h>
#include <vela_hal_cortex.h>
#include <vela_hal_mpu.h>

#include "kernel_test.h"
#include "support/hal_test.h"

namespace {

// Programs the MPU and core control through the HAL and reads the result back from the models, so
// expectations are stated in register terms. The region helper turns one region's two address
// registers into a RegionView, and model_mpu_allows then asks what an access would meet. Because
// the model's state is shared by the whole process, the region tests reset it before they program
// anything. Calls that end the run, such as failed checks, resets and jumps, are made inside
// EXPECT_EXIT: exit code 0 stands for a reset or jump, 2 for a failed check.
struct RegionView {
    uint64_t base;
    uint64_t last; // last byte
    uint32_t ap;
    bool xn;
    uint32_t attr;
    bool enabled;
};

// Selects region n through RNR and decodes the RBAR and RLAR seen through it; RNR stays on n
// afterwards. The limit is stored without its low five bits, so 31 is added to reach the last
// byte: a limit field of 0x20010020 means the region ends at 0x2001003F.
RegionView region(uint8_t n) {
    model_mpu_write(ModelMpuRegRnr, n);
    uint64_t rbar = model_mpu_read(ModelMpuRegRbar);
    uint64_t rlar = model_mpu_read(ModelMpuRegRlar);
    return RegionView{rbar & ~31ULL,  (rlar & ~31ULL) + 31,      uint32_t((rbar >> 1) & 3),
                      bool(rbar & 1), uint32_t((rlar >> 1) & 7), bool(rlar & 1)};
}

} // namespace

TEST(Mpu, EarlySetUpGuardsNullAndBackupSram) {
    model_mpu_reset();
    vela_test::run([] {}, VelaThreadPriorityNormal, [] { vela_hal_mpu_init_early(); });
    EXPECT_EQ(model_mpu_read(ModelMpuRegCtrl), MODEL_MPU_CTRL_ENABLE | MODEL_MPU_CTRL_PRIVDEFENA);
    // Attribute index n picks byte n of MAIR0. Byte 2 is 0x44, used by the backup SRAM region,
    // while bytes 0 and 1 are zero; the null region uses index 0.
    EXPECT_EQ(model_mpu_read(ModelMpuRegMair0), 0x440000U);

    RegionView null = region(VelaHalMpuRegionNull);
    EXPECT_EQ(null.base, 0u);
    // The region covers the first 1 MiB, so a null pointer plus a large member offset is still
    // caught.
    EXPECT_EQ(null.last, 0xFFFFFu);
    EXPECT_EQ(null.ap, MODEL_MPU_AP_RO_PRIV);
    EXPECT_TRUE(null.xn);
    EXPECT_EQ(null.attr, 0u);
    RegionView bkp = region(VelaHalMpuRegionBkpSram);
    EXPECT_EQ(bkp.base, 0x40036400u);
    // 0x40036400 plus 2048 bytes, less one for the inclusive end.
    EXPECT_EQ(bkp.last, 0x40036BFFu);
    EXPECT_EQ(bkp.ap, MODEL_MPU_AP_RW_ANY);
    EXPECT_TRUE(bkp.xn);
    EXPECT_EQ(bkp.attr, 2u);

    // What the device would let through, privileged as every thread here.
    EXPECT_TRUE(model_mpu_allows(0x10, 4, ModelMpuAccessRead, true));
    // Read-only holds for privileged code too, so a write through a null pointer faults although
    // the read above passes.
    EXPECT_FALSE(model_mpu_allows(0x10, 4, ModelMpuAccessWrite, true));
    EXPECT_FALSE(model_mpu_allows(0x0, 2, ModelMpuAccessExecute, true));
    // The last word inside the null region; the next check starts one byte past its end, where no
    // region matches and PRIVDEFENA gives privileged code the default map.
    EXPECT_FALSE(model_mpu_allows(0xFFFFC, 4, ModelMpuAccessWrite, true));
    EXPECT_TRUE(model_mpu_allows(0x100000, 4, ModelMpuAccessWrite, true));
    // The region's access is for privileged code only, so the same read is refused without
    // privilege.
    EXPECT_FALSE(model_mpu_allows(0x10, 4, ModelMpuAccessRead, false));
    EXPECT_TRUE(model_mpu_allows(0x40036400, 4, ModelMpuAccessWrite, true));
    EXPECT_FALSE(model_mpu_allows(0x40036400, 4, ModelMpuAccessExecute, true));
}

// The guard must start on a 32-byte boundary. Rounding up keeps it inside the stack, where
// rounding down would take in memory below it. The price is a few unguarded bytes at the bottom:
// for 0x20010004 the guard starts at 0x20010020, which leaves 28 bytes below it. An aligned
// address stays as it is.
TEST(Mpu, StackGuardRoundsUpToThirtyTwoBytes) {
    struct Case {
        uintptr_t stack;
        uint64_t base;
    };
    const Case cases[] = {
        {0x20010004, 0x20010020},
        {0x20010000, 0x20010000},
        {0x2001001F, 0x20010020},
        {0x20010021, 0x20010040},
    };
    model_mpu_reset();
    for (const Case& c : cases) {
        vela_hal_mpu_set_stack_protection(reinterpret_cast<void*>(c.stack));
        RegionView guard = region(VelaHalMpuRegionStack);
        EXPECT_EQ(guard.base, c.base) << std::hex << c.stack;
        EXPECT_EQ(guard.last, c.base + 31);
        EXPECT_EQ(guard.ap, MODEL_MPU_AP_RO_ANY);
        // Only writes are blocked; the guard does not forbid execution.
        EXPECT_FALSE(guard.xn);
        EXPECT_EQ(guard.attr, 1u);
        EXPECT_TRUE(guard.enabled);
    }
}

// Each thread records the guard base it finds while running. A looks twice with a delay between,
// so its second look comes after it was switched out and in again and must show the same base.
TEST(Mpu, EveryTaskSwitchGuardsTheIncomingStack) {
    model_mpu_reset();
    std::map<std::string, uint64_t> guard_seen;
    uint32_t programmed_before = 0;
    uint32_t programmed_after = 0;
    vela_test::run(
        [&] {
            // Counted from inside the body, so regions programmed while the kernel starts are left
            // out.
            programmed_before = model_mpu_program_count(VelaHalMpuRegionStack);
            auto look = [&](const char* name) {
                guard_seen[name] = region(VelaHalMpuRegionStack).base;
                // The guard is what a stack overflow would write into.
                EXPECT_FALSE(model_mpu_allows(region(VelaHalMpuRegionStack).base, 4,
                                              ModelMpuAccessWrite, true));
            };
            // A and B outrank the test thread, so making either ready forces a switch away from it
            // and, once they block or end, a switch back.
            VelaThread* a = vela_test::spawn("A", VelaThreadPriorityHigh, [&] {
                look("A");
                vela_delay_tick(1);
                look("A2");
            });
            look("Test");
            VelaThread* b = vela_test::spawn("B", VelaThreadPriorityHigh, [&] { look("B"); });
            // The threads use look and guard_seen by reference, so both must finish before this
            // body returns.
            vela_thread_join(a);
            vela_thread_join(b);
            programmed_after = model_mpu_program_count(VelaHalMpuRegionStack);
        },
        VelaThreadPriorityNormal, [] { vela_hal_mpu_init_early(); });
    ASSERT_EQ(guard_seen.size(), 4u);
    EXPECT_EQ(guard_seen["A"], guard_seen["A2"]);
    EXPECT_NE(guard_seen["A"], guard_seen["B"]);
    EXPECT_NE(guard_seen["A"], guard_seen["Test"]);
    for (auto& [name, base] : guard_seen) {
        EXPECT_EQ(base % 32, 0u) << name;
    }
    // At least one programming per switch into A, B and back.
    EXPECT_GE(programmed_after - programmed_before, 4u);
}

// One region argument is wrong in each case: 0x20010010 lies 16 bytes off a boundary, 48 is not a
// multiple of 32, a size of 0 has no last byte, and 0x40036401 is one byte off.
TEST(MpuDeath, MisalignedOrEmptyRegionsAreCheckFailures) {
    struct Case {
        const char* what;
        void (*call)();
    };
    const Case cases[] = {
        {"address", [] { vela_hal_mpu_protect_read_only(VelaHalMpuRegionStack, 0x20010010, 32); }},
        {"size 0", [] { vela_hal_mpu_protect_read_only(VelaHalMpuRegionStack, 0x20010000, 0); }},
        {"size 48", [] { vela_hal_mpu_protect_no_access(VelaHalMpuRegionNull, 0, 48); }},
        {"bkpsram",
         [] { vela_hal_mpu_configure_bkpsram(VelaHalMpuRegionBkpSram, 0x40036401, 2048); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT({ hal_test::before_scheduler(c.call); }, testing::ExitedWithCode(2),
                    "vela_check failed");
    }
}

TEST(Cortex, JumpAddressesAndCycleRate) {
    EXPECT_EQ(vela_hal_cortex_resolve_jump_address(VelaHalCortexJumpDFU), 0x0BF90000u);
    EXPECT_EQ(vela_hal_cortex_resolve_jump_address(VelaHalCortexJumpSRAM), 0x20000000u);
    EXPECT_EQ(vela_hal_cortex_resolve_jump_address(VelaHalCortexJumpFlash), 0x08000000u);
    EXPECT_EQ(vela_hal_cpu_get_cycles_per_us(), 160u);
    // SystemCoreClock is a global that other tests read, so it is put back after the 4 MHz case.
    // The rate is the clock in MHz: 4000000 gives 4.
    uint32_t saved = SystemCoreClock;
    SystemCoreClock = 4000000;
    EXPECT_EQ(vela_hal_cpu_get_cycles_per_us(), 4u);
    SystemCoreClock = saved;
}

TEST(Cortex, CycleCounterStartsAtZeroAndMovesWhenPolled) {
    sim_reset();
    // Time spent before the counter is set up must not show in its first reading.
    sim_cpu_spend(1000);
    vela_hal_cortex_init_early();
    uint32_t first = vela_hal_cpu_get_cycle_count();
    uint32_t second = vela_hal_cpu_get_cycle_count();
    EXPECT_LT(first, 1000u);
    EXPECT_GT(second, first);
}

TEST(CortexDeath, ResetAndJumpsEndTheRun) {
    EXPECT_EXIT(hal_test::before_scheduler([] { vela_hal_cortex_system_reset(); }),
                testing::ExitedWithCode(0), "");
    EXPECT_EXIT(vela_test::run([] { vela_hal_cortex_jump(VelaHalCortexJumpDFU); }),
                testing::ExitedWithCode(0), "jump to the image at 0x0bf90000");
    EXPECT_EXIT(vela_test::run([] { vela_hal_cortex_jump(VelaHalCortexJumpFlash); }),
                testing::ExitedWithCode(0), "jump to the image at 0x08000000");
    // A value beyond the three jump types has no address and must fail the check instead of
    // returning one.
    EXPECT_EXIT(hal_test::before_scheduler(
                    [] { vela_hal_cortex_resolve_jump_address((VelaHalCortexJumpType)3); }),
                testing::ExitedWithCode(2), "vela_check failed");
}

TEST(CortexDeath, AJumpLeavesNoInterruptOfThisImageBehind) {
    // An exit hook sees the controller as the next image would find it.
    EXPECT_EXIT(vela_test::run([] {
                    sim_nvic_enable(61);
                    sim_cpu_disable_irq();
                    sim_nvic_set_pending(61);
                    // The hook runs in the child as it exits and prints to stderr, which is the
                    // stream EXPECT_EXIT matches.
                    sim_exit_hook_add(
                        [](SimExitStatus, void*) {
                            fprintf(stderr, "line61 enabled=%d pending=%d\n",
                                    sim_nvic_is_enabled(61), sim_nvic_is_pending(61));
                        },
                        nullptr);
                    vela_hal_cortex_jump(VelaHalCortexJumpSRAM);
                }),
                testing::ExitedWithCode(0), "line61 enabled=0 pending=0");
}
