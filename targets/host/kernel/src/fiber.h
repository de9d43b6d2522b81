// Fibers: stacks of their own, switched in user space on the one host thread that runs the
// simulation. x86-64 switches with a few lines of assembly; other hosts use ucontext.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if !defined(__x86_64__) && !defined(SIM_FIBER_UCONTEXT)
#define SIM_FIBER_UCONTEXT 1
#endif
#if defined(SIM_FIBER_UCONTEXT)
#include <ucontext.h>
#endif

typedef void (*SimFiberEntry)(void* argument);

struct SimFiber {
#if defined(SIM_FIBER_UCONTEXT)
    ucontext_t context;
#else
    void* sp; // saved stack pointer while switched out
#endif
    uint8_t* map;     // whole mapping, guard page first; null for the host thread's own stack
    size_t map_bytes; // guard page included
    const void* stack_bottom; // usable stack (AddressSanitizer wants the bounds)
    size_t stack_bytes;
    void* fake_stack; // AddressSanitizer's per-fiber fake stack, kept while switched out
    SimFiberEntry entry;
    void* argument;
    const char* name; // for the overflow message
    SimFiber* guarded_next;
};

// Usable host stack of every fiber. Reserved, not committed: pages come when touched.
#define SIM_FIBER_STACK_BYTES ((size_t)8u << 20)

// Maps the stack (guard page below it) and prepares the first switch to run `entry(argument)`.
// `entry` must never return.
void sim_fiber_create(SimFiber* fiber, SimFiberEntry entry, void* argument, const char* name);
// Unmaps the stack of a fiber that is not running; whatever was on it is dropped, not unwound.
void sim_fiber_destroy(SimFiber* fiber);
// Suspends `from` (the running context) and resumes `to`. Returns when something switches back.
void sim_fiber_switch(SimFiber* from, SimFiber* to);
// Leaves `from` for good (it will be destroyed, never resumed) and resumes `to`.
[[noreturn]] void sim_fiber_leave(SimFiber* from, SimFiber* to);
