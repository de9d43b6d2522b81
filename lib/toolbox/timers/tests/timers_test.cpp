// The precise timer on the simulated cycle counter (virtual time: polls let time pass).
#include <gtest/gtest.h>

#include <sim_cpu.h>

#include <toolbox/timers/precise_timer.h>
#include <vela_hal_cortex.h>

namespace {

class PreciseTimerTest : public testing::Test {
  protected:
    void SetUp() override {
        sim_reset();
    }
};

TEST_F(PreciseTimerTest, ZeroTimeoutIsExpiredAtOnce) {
    PreciseTimer timer;
    // With a duration of 0 the elapsed >= duration test holds for whatever count is read, so no
    // time has to pass.
    precise_timer_create(&timer, 0);
    EXPECT_TRUE(precise_timer_is_expired(timer));
}

TEST_F(PreciseTimerTest, ExpiresAfterItsDurationAlsoAcrossACounterWrap) {
    // The second start lies 256 cycles before the wrap, so at six or more cycles per microsecond
    // the 50 us span crosses it.
    for (uint32_t start : {0u, 0xFFFFFF00u}) {
        sim_cpu_dwt_write(start);
        PreciseTimer timer;
        precise_timer_create(&timer, 50);
        EXPECT_EQ(timer.duration, 50u * VELA_HAL_CORTEX_CYCLES_PER_US);
        const uint64_t begin = sim_time_cycles();
        while (!precise_timer_is_expired(timer)) {
        }
        const uint64_t spent = sim_time_cycles() - begin;
        // Elapsed time comes from the 64-bit simulated clock, apart from the 32-bit counter under
        // test; the upper bound leaves the polling loop less than 1 us of overshoot.
        EXPECT_GE(spent, 50u * VELA_HAL_CORTEX_CYCLES_PER_US) << start;
        EXPECT_LT(spent, 51u * VELA_HAL_CORTEX_CYCLES_PER_US) << start;
    }
}

struct Countdown {
    int polls_left;
    uint64_t spend_cycles; // time the condition itself takes
};

bool countdown_done(void* context) {
    auto* c = static_cast<Countdown*>(context);
    sim_cpu_spend(c->spend_cycles);
    // Decrements before comparing: polls_left = 5 gives false four times, then true on the fifth
    // call, leaving 0.
    return --c->polls_left <= 0;
}

TEST_F(PreciseTimerTest, WaitForReportsWhetherTheConditionBeatTheTimer) {
    PreciseTimer timer;
    Countdown soon{5, 0};
    precise_timer_create(&timer, 1000);
    EXPECT_TRUE(precise_timer_wait_for(timer, countdown_done, &soon));
    // Zero shows that waiting stopped at the first success; one more poll would leave -1.
    EXPECT_EQ(soon.polls_left, 0);

    // Far more polls than fit into 10 us, so the timer has to end the loop.
    Countdown never{1 << 30, 0};
    precise_timer_create(&timer, 10);
    EXPECT_FALSE(precise_timer_wait_for(timer, countdown_done, &never));
    EXPECT_TRUE(precise_timer_is_expired(timer));

    // The condition holds, but only after the timer ran out in the same round.
    Countdown late{1, 20 * VELA_HAL_CORTEX_CYCLES_PER_US};
    precise_timer_create(&timer, 10);
    EXPECT_FALSE(precise_timer_wait_for(timer, countdown_done, &late));
}

TEST_F(PreciseTimerTest, OverlongTimeoutIsFatal) {
    PreciseTimer timer;
    // One below the limit is the largest timeout accepted and must return normally; the limit
    // itself fails the strict comparison.
    precise_timer_create(&timer, 0xFFFFFFFFu / VELA_HAL_CORTEX_CYCLES_PER_US - 1);
    EXPECT_DEATH(precise_timer_create(&timer, 0xFFFFFFFFu / VELA_HAL_CORTEX_CYCLES_PER_US), "");
}

} // namespace
