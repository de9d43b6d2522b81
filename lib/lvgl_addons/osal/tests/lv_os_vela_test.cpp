// The graphics library's OS layer on the core runtime: threads by the library's priorities,
// plain mutexes, the one-shot sync (a signal with nobody waiting is kept), and the fatal delete.
#include <gtest/gtest.h>

#include <sim_cpu.h>

#include <osal/lv_os.h>

#include <core/kernel.h>
#include <core/thread.h>

#include "kernel_test.h"

namespace {

struct Shared {
    lv_thread_sync_t sync;
    vela_test::Trace trace;
    std::string name;
};

TEST(LvOsVela, ThreadsRunAtTheirMappedPriorityAndSyncWakesTheWaiter) {
    Shared shared;
    vela_test::run([&] {
        lv_thread_sync_init(&shared.sync);
        lv_thread_t thread;
        lv_thread_init(
            &thread, "swdraw", LV_THREAD_PRIO_HIGH,
            [](void* context) {
                Shared* s = (Shared*)context;
                s->name = vela_test::current_name();
                s->trace.add("waiting");
                lv_thread_sync_wait(&s->sync);
                s->trace.add("woken");
            },
            4096, &shared);
        // The high-priority thread ran until it waited.
        shared.trace.add("signal");
        lv_thread_sync_signal(&shared.sync);
        shared.trace.add("after signal");
        vela_delay_ms(1);
    });
    EXPECT_EQ(shared.name, "swdraw");
    EXPECT_EQ(shared.trace.names(),
              (std::vector<std::string>{"waiting", "signal", "woken", "after signal"}));
}

TEST(LvOsVela, ASignalWithNobodyWaitingIsKeptForTheNextWait) {
    uint32_t waited_ticks = 99;
    vela_test::run([&] {
        lv_thread_sync_t sync;
        lv_thread_sync_init(&sync);
        lv_thread_sync_signal(&sync);
        uint32_t start = vela_get_tick();
        lv_thread_sync_wait(&sync); // returns at once
        waited_ticks = vela_get_tick() - start;
        lv_thread_sync_delete(&sync);
    });
    EXPECT_EQ(waited_ticks, 0u);
}

TEST(LvOsVela, MutexesAreNotRecursive) {
    lv_result_t second = LV_RESULT_OK;
    vela_test::run([&] {
        lv_mutex_t mutex;
        lv_mutex_init(&mutex);
        lv_mutex_lock(&mutex);
        second = lv_mutex_lock_isr(&mutex); // a second take by the owner fails
        lv_mutex_unlock(&mutex);
        lv_mutex_delete(&mutex);
    });
    EXPECT_EQ(second, LV_RESULT_INVALID);
}

TEST(LvOsVelaDeath, ThreadsCannotBeDeleted) {
    EXPECT_EXIT(vela_test::run([] {
                    lv_thread_t thread{};
                    lv_thread_delete(&thread);
                }),
                testing::ExitedWithCode(SimExitReboot), "VelaOsal: Cannot delete threads");
}

} // namespace
