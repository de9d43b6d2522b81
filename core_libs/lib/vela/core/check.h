// Checks, assertions and explicit crashes. All of them end in the fatal-error report; none returns.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Message values below 3 are codes, anything else is the address of a text.
#define VELA_CRASH_MESSAGE_NONE ((const char*)0)
#define VELA_CRASH_MESSAGE_ASSERT ((const char*)1)
#define VELA_CRASH_MESSAGE_CHECK ((const char*)2)

[[noreturn]] void __vela_crash_implementation(const char* message);

#ifdef __cplusplus
}
#endif

// Ends the system with the given text (or a code above).
#define vela_crash(message) __vela_crash_implementation(message)

// Argument and state validation, kept in every build.
#define vela_check(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            __vela_crash_implementation(VELA_CRASH_MESSAGE_CHECK);                                 \
        }                                                                                          \
    } while (0)

// Internal consistency.
#define vela_assert(condition)                                                                     \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            __vela_crash_implementation(VELA_CRASH_MESSAGE_ASSERT);                                \
        }                                                                                          \
    } while (0)
