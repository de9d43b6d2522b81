// The standard library's abort and failed assertions end in the fatal-error report. Firmware
// libraries have their abort and __assert_fail references routed here at build time.
#include <core/check.h>

#include <stdio.h>

extern "C" [[noreturn]] void vela_abort(void) {
    vela_crash("AbortHandler");
}

// The message must outlive the call: the crash path keeps a pointer to it.
static char vela_assert_text[128];

extern "C" [[noreturn]] void vela_assert_fail(const char* expression, const char* file,
                                              unsigned int line, const char* function) {
    (void)file;
    (void)line;
    (void)function;
    snprintf(vela_assert_text, sizeof(vela_assert_text), "%s", expression);
    vela_crash(vela_assert_text);
}
