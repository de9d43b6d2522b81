// Fiber stacks and the switch between them. Each stack is a private mapping with an
// inaccessible guard page below it; a fault on a guard page is reported as the task's stack
// overflow instead of a bare segmentation fault.
#include "fiber.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "sim_internal.h"

#if defined(__SANITIZE_ADDRESS__)
#define SIM_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_FIBER_ASAN 1
#endif
#endif
#if defined(SIM_FIBER_ASAN)
#include <cstdlib>
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

SimFiber* guarded;       // every fiber with a mapped stack
SimFiber* switched_from; // the context that made the latest switch
bool overflow_handler_installed;
struct sigaction previous_segv;
alignas(16) uint8_t signal_stack[64 * 1024];

size_t page_bytes() {
    static size_t bytes = (size_t)sysconf(_SC_PAGESIZE);
    return bytes;
}

void write_text(const char* text) {
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    (void)ignored;
}

void on_segv(int signal_number, siginfo_t* info, void* context) {
    const uint8_t* address = (const uint8_t*)info->si_addr;
    for (SimFiber* fiber = guarded; fiber != nullptr; fiber = fiber->guarded_next) {
        if (address >= fiber->map && address < fiber->map + page_bytes()) {
            write_text("sim: stack overflow in task \"");
            write_text(fiber->name != nullptr ? fiber->name : "?");
            write_text("\": it used up its host stack of 8 MiB\n");
            signal(SIGABRT, SIG_DFL);
            abort();
        }
    }
    // Not ours: hand the fault back to whoever handled it before (the sanitizer or the default).
    sigaction(SIGSEGV, &previous_segv, nullptr);
    (void)signal_number;
    (void)context;
}

void install_overflow_handler() {
    if (overflow_handler_installed) {
        return;
    }
    overflow_handler_installed = true;
    stack_t alternate = {};
    alternate.ss_sp = signal_stack;
    alternate.ss_size = sizeof(signal_stack);
    sigaltstack(&alternate, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = on_segv;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_segv);
}

void start_switch(SimFiber* from, SimFiber* to, bool leaving) {
    switched_from = from;
#if defined(SIM_FIBER_ASAN)
    __sanitizer_start_switch_fiber(leaving ? nullptr : &from->fake_stack, to->stack_bottom,
                                   to->stack_bytes);
#else
    (void)to;
    (void)leaving;
#endif
}

// On arrival in a fiber. The host thread's own stack bounds are learnt from the first switch
// away from it, for the switches back.
void finish_switch(SimFiber* self) {
#if defined(SIM_FIBER_ASAN)
    const void* bottom = nullptr;
    size_t bytes = 0;
    __sanitizer_finish_switch_fiber(self != nullptr ? self->fake_stack : nullptr, &bottom, &bytes);
    if (switched_from != nullptr && switched_from->map == nullptr) {
        switched_from->stack_bottom = bottom;
        switched_from->stack_bytes = bytes;
    }
#else
    (void)self;
#endif
}

[[noreturn]] void fiber_main(SimFiber* fiber) {
    finish_switch(nullptr);
    fiber->entry(fiber->argument);
    sim_fail("fiber %s returned", fiber->name);
}

} // namespace

#if defined(SIM_FIBER_UCONTEXT)

namespace {

void fiber_main_ucontext(unsigned high, unsigned low) {
    fiber_main((SimFiber*)(((uintptr_t)high << 32) | low));
}

void prepare(SimFiber* fiber) {
    getcontext(&fiber->context);
    fiber->context.uc_stack.ss_sp = (void*)fiber->stack_bottom;
    fiber->context.uc_stack.ss_size = fiber->stack_bytes;
    fiber->context.uc_link = nullptr;
    uintptr_t self = (uintptr_t)fiber;
    makecontext(&fiber->context, (void (*)())fiber_main_ucontext, 2, (unsigned)(self >> 32),
                (unsigned)self);
}

void swap(SimFiber* from, SimFiber* to) {
    swapcontext(&from->context, &to->context);
}

} // namespace

#else

// x86-64 System V: the callee-saved registers, the SSE and x87 control words and the stack
// pointer are all a switch has to keep.
extern "C" void sim_fiber_swap(void** save_sp, void* next_sp);
extern "C" void sim_fiber_start(void);

__asm__(".text\n"
        ".p2align 4\n"
        ".globl sim_fiber_swap\n"
        ".hidden sim_fiber_swap\n"
        ".type sim_fiber_swap,@function\n"
        "sim_fiber_swap:\n"
        "    pushq %rbp\n"
        "    pushq %rbx\n"
        "    pushq %r12\n"
        "    pushq %r13\n"
        "    pushq %r14\n"
        "    pushq %r15\n"
        "    subq $8, %rsp\n"
        "    stmxcsr (%rsp)\n"
        "    fnstcw 4(%rsp)\n"
        "    movq %rsp, (%rdi)\n"
        "    movq %rsi, %rsp\n"
        "    ldmxcsr (%rsp)\n"
        "    fldcw 4(%rsp)\n"
        "    addq $8, %rsp\n"
        "    popq %r15\n"
        "    popq %r14\n"
        "    popq %r13\n"
        "    popq %r12\n"
        "    popq %rbx\n"
        "    popq %rbp\n"
        "    ret\n"
        ".size sim_fiber_swap, .-sim_fiber_swap\n"
        ".globl sim_fiber_start\n"
        ".hidden sim_fiber_start\n"
        ".type sim_fiber_start,@function\n"
        "sim_fiber_start:\n"
        "    movq %r12, %rdi\n"
        "    callq *%r13\n"
        "    ud2\n"
        ".size sim_fiber_start, .-sim_fiber_start\n");

namespace {

void prepare(SimFiber* fiber) {
    uintptr_t top = ((uintptr_t)fiber->stack_bottom + fiber->stack_bytes) & ~(uintptr_t)15;
    // The first switch "returns" into sim_fiber_start with a 16-byte aligned stack.
    uint64_t* ret = (uint64_t*)(top - 24);
    ret[0] = (uint64_t)(uintptr_t)sim_fiber_start;
    ret[1] = 0;
    ret[2] = 0;
    ret[-1] = 0;                                   // rbp
    ret[-2] = 0;                                   // rbx
    ret[-3] = (uint64_t)(uintptr_t)fiber;          // r12
    ret[-4] = (uint64_t)(uintptr_t)&fiber_main;    // r13
    ret[-5] = 0;                                   // r14
    ret[-6] = 0;                                   // r15
    ret[-7] = 0x1f80u | ((uint64_t)0x037fu << 32); // MXCSR and x87 control word at power-on
    fiber->sp = &ret[-7];
}

void swap(SimFiber* from, SimFiber* to) {
    sim_fiber_swap(&from->sp, to->sp);
}

} // namespace

#endif

void sim_fiber_create(SimFiber* fiber, SimFiberEntry entry, void* argument, const char* name) {
    install_overflow_handler();
    memset((void*)fiber, 0, sizeof(*fiber));
    const size_t guard = page_bytes();
    const size_t bytes = SIM_FIBER_STACK_BYTES + guard;
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) {
        sim_fail("cannot map a stack for task %s", name);
    }
    if (mprotect(map, guard, PROT_NONE) != 0) {
        sim_fail("cannot protect the stack guard of task %s", name);
    }
    fiber->map = (uint8_t*)map;
    fiber->map_bytes = bytes;
    fiber->stack_bottom = fiber->map + guard;
    fiber->stack_bytes = SIM_FIBER_STACK_BYTES;
    fiber->entry = entry;
    fiber->argument = argument;
    fiber->name = name;
    fiber->guarded_next = guarded;
    guarded = fiber;
#if defined(SIM_FIBER_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(fiber->stack_bottom, fiber->stack_bytes);
#endif
    prepare(fiber);
}

#if defined(SIM_FIBER_ASAN) && !defined(SIM_FIBER_UCONTEXT)
namespace {

// A dropped stack is not unwound, so what its frames still pointed to (a container of a task
// that was ended) is lost. For the leak checker that is the simulation's doing, not the
// program's: the live part of the stack is kept as a copy reachable from here.
struct DroppedFrames {
    DroppedFrames* next;
    size_t bytes;
};
DroppedFrames* dropped;

void keep_dropped_frames(const SimFiber* fiber) {
    const uint8_t* top = (const uint8_t*)fiber->stack_bottom + fiber->stack_bytes;
    const uint8_t* sp = (const uint8_t*)fiber->sp;
    if (sp < (const uint8_t*)fiber->stack_bottom || sp >= top) {
        return; // never ran
    }
    const size_t bytes = (size_t)(top - sp);
    DroppedFrames* copy = (DroppedFrames*)malloc(sizeof(DroppedFrames) + bytes);
    if (copy == nullptr) {
        return;
    }
    copy->next = dropped;
    copy->bytes = bytes;
    memcpy(copy + 1, sp, bytes); // unpoisoned by the caller

    dropped = copy;
}

} // namespace
#endif

void sim_fiber_destroy(SimFiber* fiber) {
    if (fiber->map == nullptr) {
        return;
    }
    for (SimFiber** link = &guarded; *link != nullptr; link = &(*link)->guarded_next) {
        if (*link == fiber) {
            *link = fiber->guarded_next;
            break;
        }
    }
#if defined(SIM_FIBER_ASAN)
    // Frames that never returned leave poisoned shadow; a later mapping may reuse the range.
    ASAN_UNPOISON_MEMORY_REGION(fiber->stack_bottom, fiber->stack_bytes);
#if !defined(SIM_FIBER_UCONTEXT)
    keep_dropped_frames(fiber);
#endif
#endif
    munmap(fiber->map, fiber->map_bytes);
    fiber->map = nullptr;
}

void sim_fiber_switch(SimFiber* from, SimFiber* to) {
    start_switch(from, to, false);
    swap(from, to);
    finish_switch(from);
}

void sim_fiber_leave(SimFiber* from, SimFiber* to) {
    start_switch(from, to, true);
    swap(from, to);
    sim_fail("a fiber that was left was resumed");
}
