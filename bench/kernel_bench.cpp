// Speed of the simulated kernel: task switches and queue round trips per second of wall time,
// and how much faster than real time a system runs whose tasks only wait on timeouts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <host_cli.h>

#include "FreeRTOS.h"
#include "queue.h"
#include "sim_cpu.h"
#include "task.h"

// Prints the message and ends the process at once. _exit() skips exit handlers and static
// destructors, and status 70 keeps a crash apart from the 0 and 2 of the usage text.
extern "C" [[noreturn]] void __vela_crash_implementation(const char* message) {
    fprintf(stderr, "crash: %s\n", message);
    _exit(70);
}

namespace {

using Clock = std::chrono::steady_clock;

// Memory for one statically created task. The kernel works directly in it, so it must stay valid
// as long as the task exists, and the stack length must match the 256 that create() passes.
struct TaskSlot {
    StaticTask_t tcb;
    StackType_t stack[256];
};

// create() takes slots in order without a bounds check. The largest run here uses nine: eight
// sleepers and the ender.
TaskSlot slots[16];
unsigned slot_count;
// Loop count for the yield and queue tasks; main() sets it before the run that reads it.
long iterations;
QueueHandle_t ping, pong;

// Claims the next slot for the task. Slots are not given back one by one; run() starts again from
// the first.
void create(TaskFunction_t code, const char* name, UBaseType_t priority, void* parameter) {
    TaskSlot& slot = slots[slot_count++];
    xTaskCreateStatic(code, name, 256, parameter, priority, slot.stack, &slot.tcb);
}

// Resets the simulation, lets `setup` create tasks, runs until one ends the scheduler and
// returns the wall time in seconds.
template <typename Setup> double run(Setup setup) {
    // The reset must come before the slots are reused, because the previous run's tasks still live
    // in them. The clock starts after setup, so creating tasks is not timed.
    sim_reset();
    slot_count = 0;
    setup();
    Clock::time_point start = Clock::now();
    vTaskStartScheduler();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Two of these at equal priority hand the processor to each other at each yield. The one with a
// non-null parameter ends the run; the other suspends itself, since a FreeRTOS task function must
// not return.
void yielder(void* parameter) {
    bool leader = parameter != nullptr;
    for (long i = 0; i < iterations; i++) {
        taskYIELD();
    }
    if (leader) {
        vTaskEndScheduler();
    }
    vTaskSuspend(nullptr);
}

// Waits for the reply before sending again, so one value at most is in flight, although the queues
// hold four. Finishing the last round trip ends the run.
void pinger(void*) {
    for (long i = 0; i < iterations; i++) {
        long value = i;
        xQueueSend(ping, &value, portMAX_DELAY);
        xQueueReceive(pong, &value, portMAX_DELAY);
    }
    vTaskEndScheduler();
}

void ponger(void*) {
    for (;;) {
        long value;
        xQueueReceive(ping, &value, portMAX_DELAY);
        xQueueSend(pong, &value, portMAX_DELAY);
    }
}

// vTaskDelayUntil() counts from the previous wake time kept in `last`, not from now, so the period
// does not drift with the time the task takes to run.
void sleeper(void* parameter) {
    TickType_t period = (TickType_t)(uintptr_t)parameter;
    TickType_t last = xTaskGetTickCount();
    for (;;) {
        vTaskDelayUntil(&last, period);
    }
}

// Sets the length of a timeout run. The parameter carries the tick count itself, not a pointer to
// it.
void ender(void* parameter) {
    vTaskDelay((TickType_t)(uintptr_t)parameter);
    vTaskEndScheduler();
}

} // namespace

const char kUsage[] =
    "usage: kernel-bench [SCALE]\n"
    "Speed of the simulated kernel: task switches and queue round trips per second of wall\n"
    "time, and device time against wall time for tasks that only wait on timeouts.\n"
    "  SCALE       multiplies every run's length (default 1, from 0.001 to 1000)\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 2 a bad command line.\n";

int main(int argc, char** argv) {
    double scale = 1.0;
    HostCli cli;
    host_cli_init(&cli, "kernel-bench", kUsage, argc, argv);
    bool have_scale = false;
    while (host_cli_next(&cli)) {
        // The first bare argument is the scale; a second one falls through to the unknown-argument
        // branch.
        if (host_cli_positional(&cli) && !have_scale) {
            scale = host_cli_real(&cli, cli.arg, 0.001, 1000.0);
            have_scale = true;
        } else {
            host_cli_unknown(&cli);
        }
    }

    // The cast drops the fraction; the smallest scale, 0.001, still gives 200 iterations.
    iterations = (long)(200000 * scale);
    uint64_t switches = 0;
    double wall = run([] {
        create(yielder, "yield-a", 5, (void*)1);
        create(yielder, "yield-b", 5, nullptr);
    });
    // Nothing is subtracted from the counter, so the figure covers the whole run. It is read
    // before the next run() resets the simulation.
    switches = sim_cpu_context_switch_count();
    printf("context switches: %llu in %.3f s wall = %.0f per second\n",
           (unsigned long long)switches, wall, switches / wall);

    iterations = (long)(100000 * scale);
    // The queues keep their state and items in this memory, so it must outlast the run; each item
    // array has room for four longs.
    static StaticQueue_t ping_storage, pong_storage;
    static uint8_t ping_items[4 * sizeof(long)], pong_items[4 * sizeof(long)];
    wall = run([&] {
        ping = xQueueCreateStatic(4, sizeof(long), ping_items, &ping_storage);
        pong = xQueueCreateStatic(4, sizeof(long), pong_items, &pong_storage);
        create(pinger, "ping", 4, nullptr);
        // Ponger has the higher priority, so a value sent by pinger wakes it straight away.
        create(ponger, "pong", 5, nullptr);
    });
    printf("queue round trips: %ld in %.3f s wall = %.0f per second\n", iterations, wall,
           iterations / wall);

    // At scale 1 this is 600000 ticks of 1 ms, ten minutes of device time.
    const TickType_t device_ms = (TickType_t)(600000 * scale);
    const TickType_t periods[] = {1, 2, 8, 10, 16, 33, 100, 1000};
    // The first pass leaves out the 1 ms sleeper, so there are stretches with no task due. The
    // second adds it, which makes some task due on each tick.
    for (bool with_1ms : {false, true}) {
        wall = run([&] {
            for (TickType_t period : periods) {
                if (period != 1 || with_1ms) {
                    create(sleeper, "sleeper", 10, (void*)(uintptr_t)period);
                }
            }
            // Priority 20 puts the ender ahead of the sleepers at 10 when they fall due on the
            // same tick.
            create(ender, "ender", 20, (void*)(uintptr_t)device_ms);
        });
        double device = sim_time_ns() / 1e9;
        printf("timeouts only%s: %.0f s device in %.3f s wall = %.0f times real time "
               "(%llu task switches)\n",
               with_1ms ? " (one task every 1 ms)" : " (shortest period 2 ms)", device, wall,
               device / wall, (unsigned long long)sim_cpu_context_switch_count());
    }

    // A lone 5-second timeout: the idle task jumps the whole way.
    wall = run([] { create(ender, "ender", 20, (void*)(uintptr_t)5000); });
    printf("one 5 s timeout: %.6f s wall\n", wall);

    // Pacing to the wall clock.
    wall = run([] {
        // Set inside the setup, so it comes after run() has reset the simulation and before the
        // scheduler starts. With pacing, 300 ticks should take about 0.3 s of wall time.
        sim_set_pacing(1.0);
        create(sleeper, "sleeper", 10, (void*)(uintptr_t)10);
        create(ender, "ender", 20, (void*)(uintptr_t)300);
    });
    printf("paced at real time: 0.3 s device in %.3f s wall\n", wall);
    return 0;
}
