// Speed of the core runtime on the simulated kernel, in wall time: thread switches through
// VelaThread yields, VelaMessageQueue round trips, and device time against wall time for a system
// whose threads only wait on timeouts.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <host_cli.h>

#include <FreeRTOS.h>
#include <task.h>

#include <core/memmgr.h>
#include <sim_cpu.h>
#include <vela.h>

namespace {

using Clock = std::chrono::steady_clock;

// The thread bodies take one context pointer, which carries a role or a period, so the settings
// they share are kept in globals.
long iterations;
VelaMessageQueue* ping;
VelaMessageQueue* pong;
// Compared directly with vela_get_tick(), so it is a point on the device clock, not a length
// measured from when a thread starts.
uint32_t idle_device_ms;
// Sleepers that have passed the deadline; run() sets it back to zero.
int finished;

// Resets the board, lets `setup` start threads, runs until one ends the scheduler.
template <typename Setup> double run(Setup setup) {
    // The order matters: the kernel and heap are reset first, then the runtime's own parts are set
    // up on the clean heap, and after that the threads are created. Resetting the heap later would
    // pull memory from under them.
    sim_reset();
    memmgr_heap_reset();
    vela_thread_init();
    vela_log_init();
    vela_record_init();
    finished = 0;
    setup();
    Clock::time_point start = Clock::now();
    vTaskStartScheduler();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The thread's handle is not kept, since nothing here joins or frees it; the next run() begins
// with a fresh heap.
void start(const char* name, VelaThreadCallback body, void* context) {
    VelaThread* thread = vela_thread_alloc_ex(name, 2048, body, context);
    vela_thread_start(thread);
}

// Blocks on a flag that nothing in this program sets, so a finished thread uses no more processor
// time. Being noreturn, it also lets the int32_t bodies end without a return value.
[[noreturn]] void park() {
    for (;;) {
        vela_thread_flags_wait(1, VelaFlagWaitAny, VelaWaitForever);
    }
}

// Both yielders get the same priority from start(), so they take turns. The one with a non-null
// context ends the run.
int32_t yielder(void* context) {
    for (long i = 0; i < iterations; i++) {
        vela_thread_yield();
    }
    if (context) {
        vTaskEndScheduler();
    }
    park();
}

// The value comes back from ponger and is then incremented, so successive messages differ. One
// slot per queue is enough, because pinger waits for the reply before it sends again.
int32_t pinger(void*) {
    uint32_t value = 0;
    for (long i = 0; i < iterations; i++) {
        vela_message_queue_put(ping, &value, VelaWaitForever);
        vela_message_queue_get(pong, &value, VelaWaitForever);
        value++;
    }
    vTaskEndScheduler();
    park();
}

int32_t ponger(void*) {
    uint32_t value = 0;
    for (;;) {
        vela_message_queue_get(ping, &value, VelaWaitForever);
        vela_message_queue_put(pong, &value, VelaWaitForever);
    }
}

// Ten threads on periods of 1 to 10 ms, as services waiting on their timeouts would.
int32_t sleeper(void* context) {
    uint32_t period = (uint32_t)(uintptr_t)context;
    // The deadline is checked between delays, so a thread can overshoot it: with a period of 7 ms,
    // one that wakes at tick 59997 sleeps once more, until 60004.
    while (vela_get_tick() < idle_device_ms) {
        vela_delay_ms(period);
    }
    // The last sleeper to finish ends the run. The 10 must match the number of threads main()
    // starts, or the scheduler would stop early or not at all.
    if (++finished == 10) {
        vTaskEndScheduler();
    }
    park();
}

} // namespace

const char kUsage[] =
    "usage: runtime-bench [ITERATIONS]\n"
    "Speed of the core runtime on the simulated kernel: thread switches, message-queue round\n"
    "trips, and device time against wall time for threads that only wait on timeouts.\n"
    "  ITERATIONS  switches and round trips per run (default 200000)\n"
    "  -h, --help  this text\n"
    "Exit status: 0 done, 2 a bad command line.\n";

int main(int argc, char** argv) {
    iterations = 200000;
    HostCli cli;
    host_cli_init(&cli, "runtime-bench", kUsage, argc, argv);
    bool have_count = false;
    while (host_cli_next(&cli)) {
        if (host_cli_positional(&cli) && !have_count) {
            // The upper limit of 1000000000 fits a 32-bit long, so the cast does not overflow.
            iterations = (long)host_cli_number(&cli, cli.arg, 1, 1000000000);
            have_count = true;
        } else {
            host_cli_unknown(&cli);
        }
    }
    idle_device_ms = 60000;

    // Zero because the count is taken from the start of the run; thread start-up is therefore
    // included.
    uint64_t switches_before = 0;
    double wall = run([] {
        start("A", yielder, (void*)1);
        start("B", yielder, nullptr);
    });
    uint64_t switches = sim_cpu_context_switch_count() - switches_before;
    printf("thread switches:        %10.0f per second of wall time (%llu in %.3f s)\n",
           switches / wall, (unsigned long long)switches, wall);

    wall = run([] {
        // Allocated inside the setup because run() resets the heap first; queues made before the
        // call would be lost.
        ping = vela_message_queue_alloc(1, sizeof(uint32_t));
        pong = vela_message_queue_alloc(1, sizeof(uint32_t));
        start("Pinger", pinger, nullptr);
        start("Ponger", ponger, nullptr);
    });
    printf("message-queue round trips: %7.0f per second of wall time (%ld in %.3f s)\n",
           iterations / wall, iterations, wall);

    wall = run([] {
        // The period travels in the context pointer itself, and sleeper() casts it back.
        for (uintptr_t period = 1; period <= 10; period++) {
            start("Sleeper", sleeper, (void*)period);
        }
    });
    // Read from the clock rather than taken as 60 s, since the last sleeper may end a few
    // milliseconds after the deadline.
    double device = sim_time_ns() / 1e9;
    printf("timeout-only system:    %10.1f x real time (%.1f s of device time in %.3f s)\n",
           device / wall, device, wall);
    return 0;
}
