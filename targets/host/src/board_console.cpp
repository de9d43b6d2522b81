#include "board_console.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include <model_uart.h>
#include <sim_cpu.h>

namespace {

// The update worker logs every stage it enters ("[I][UpdExecWorker] Stage 13, progress 0"); the
// error stage is its report of a failure, and the failure screen follows it at once.
constexpr const char* kFailureTag = "][UpdExec";
constexpr const char* kFailureReport = "] Stage 13, progress ";

struct Console {
    bool colour = false;
    bool end_on_failure = false;
    bool failed = false;
    int escape = 0;    // 0 text, 1 after ESC, 2 inside a control sequence
    std::string line;  // the current line without colour codes
    std::string codes; // a colour code being read, printed whole when colours are kept
} console;

void end_run(void* context) {
    (void)context;
    sim_exit(SimExitUpdateFailed);
}

void line_done() {
    const size_t tag = console.line.find(kFailureTag);
    if (!console.failed && tag != std::string::npos &&
        console.line.find(kFailureReport, tag) != std::string::npos) {
        console.failed = true;
        if (console.end_on_failure) {
            sim_event_after_ns((uint64_t)SIM_BOARD_FAILURE_SCREEN_MS * 1000000ULL, end_run,
                               nullptr);
        }
    }
    console.line.clear();
}

void put(uint8_t byte, void* context) {
    (void)context;
    if (console.escape == 0 && byte == 0x1B) {
        console.escape = 1;
        console.codes.assign(1, (char)byte);
        return;
    }
    if (console.escape != 0) {
        console.codes.push_back((char)byte);
        if (console.escape == 1) {
            console.escape = byte == '[' ? 2 : 0;
        } else if (byte >= 0x40 && byte <= 0x7E) {
            console.escape = 0;
        }
        if (console.escape == 0 && console.colour) {
            fwrite(console.codes.data(), 1, console.codes.size(), stdout);
        }
        return;
    }
    fputc(byte, stdout);
    if (byte == '\n') {
        fflush(stdout);
        line_done();
    } else if (byte != '\r') {
        console.line.push_back((char)byte);
    }
}

} // namespace

void sim_board_console_start(SimBoardColor color, bool end_on_failure) {
    console = Console{};
    console.colour = color == SimBoardColorAlways || (color == SimBoardColorAuto && isatty(1));
    console.end_on_failure = end_on_failure;
    model_uart_set_console_sink(put, nullptr);
}

bool sim_board_console_saw_failure(void) {
    return console.failed;
}
