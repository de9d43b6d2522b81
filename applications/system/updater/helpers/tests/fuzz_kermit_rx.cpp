// libFuzzer entry: arbitrary receiver bytes into a sender that is mid-transfer. Any crash, fatal
// check, leak or sanitizer report is a finding. After a refused byte the sender is reset and
// restarted, as the boot-loader dialog does on its next attempt, so one input can go deep.
#include "kermit.h"

#include <core/log.h>
#include <core/memmgr.h>
#include <sim_cpu.h>

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct FuzzLink {
    size_t file_pos;
};

// 600 bytes of every value: several data packets when the receiver asks for short ones.
int32_t fuzz_read(void* context, uint8_t* buffer, size_t size) {
    auto* link = static_cast<FuzzLink*>(context);
    size_t n = 0;
    while (n < size && link->file_pos < 600) {
        buffer[n++] = static_cast<uint8_t>(link->file_pos++ * 7);
    }
    return static_cast<int32_t>(n);
}

int32_t fuzz_send(void*, const uint8_t*, size_t size) {
    return static_cast<int32_t>(size);
}

const KermitIo fuzz_io = {fuzz_read, fuzz_send};

// A fatal error ends the simulated device with an exit status; make it a crash that the fuzzer
// reports and keeps the input of.
void fuzz_fatal(SimExitStatus, void*) {
    abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool runtime_ready = false;
    if (!runtime_ready) {
        sim_reset();
        sim_exit_hook_add(fuzz_fatal, nullptr);
        memmgr_heap_reset();
        vela_log_init();
        runtime_ready = true;
    }
    FuzzLink link = {0};
    Kermit* kermit = kermit_alloc(&fuzz_io, &link);
    kermit_start(kermit, 2);
    for (size_t i = 0; i < size; i++) {
        if (!kermit_feed_byte(kermit, data[i])) {
            kermit_reset_state(kermit);
            link.file_pos = 0;
            kermit_start(kermit, 2);
        }
    }
    kermit_free(kermit);
    return 0;
}
