// libFuzzer entry: USB Power Delivery frames from the source, on the sink's test board (UCPD and
// DMA models, the source model on the cable). The input is a list of frames sent on the source's
// line after the board came up, each as
//   flags (bit 0 bad CRC, bits 1-3 ordered set, bits 4-7 milliseconds to wait after it),
//   length (at most 34), then that many bytes (header and data objects);
// a flags byte of 0xFF sends a Hard Reset instead. The sink must neither crash nor end in a
// fatal check, and every level it reports must be one it can ask for.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <core/log.h>
#include <ucpd_model.h>

#include "pd_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pd_test::Options options;
    pd_test::run(options, [&](pd_test::Board& board) {
        if (getenv("PD_FUZZ_LOG") == nullptr) {
            vela_log_set_level(VelaLogLevelNone);
        }
        pd_test::wait_ms(5);
        size_t at = 0;
        while (at + 2 <= size) {
            const uint8_t flags = data[at];
            if (flags == 0xFF) {
                at++;
                while (!ucpd_model_far_hard_reset(1)) {
                    pd_test::wait_ms(1);
                }
                pd_test::wait_ms(5);
                continue;
            }
            size_t length = data[at + 1] % 35;
            at += 2;
            if (length > size - at) {
                length = size - at;
            }
            const UcpdModelOrdSet ord_set = static_cast<UcpdModelOrdSet>((flags >> 1) & 7);
            for (int tries = 0; tries < 20; tries++) {
                if (ucpd_model_far_transmit(1, ord_set, data + at, length, flags & 1, nullptr)) {
                    break;
                }
                pd_test::wait_ms(1);
            }
            at += length;
            pd_test::wait_ms(flags >> 4);
        }
        pd_test::wait_ms(100);
        for (const pd_test::Report& r : board.reports) {
            if (r.mv > 20000 || r.ma > 5000) {
                abort();
            }
        }
    });
    return 0;
}
