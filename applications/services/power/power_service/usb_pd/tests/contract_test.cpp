// Contracts: the request choice and the 9 V follow-up, PPS keep-alive, requests nothing can
// satisfy, and sources that ignore or reject requests.
#include <gtest/gtest.h>

#include "pd_harness.h"

using namespace pd_test;

namespace {

PdSourcePdo fixed(uint32_t mv, uint32_t ma) {
    return PdSourcePdo{PdSourcePdoFixed, mv, mv, ma, 0};
}

PdSourcePdo pps(uint32_t min_mv, uint32_t max_mv, uint32_t ma) {
    return PdSourcePdo{PdSourcePdoPps, min_mv, max_mv, ma, 0};
}

uint32_t rdo_position(const PdSourceMessage& m) {
    return m.objects[0] >> 28;
}

} // namespace

TEST(UsbPdContract, DefaultSourceAgrees5VThenFollowsUpWith9V) {
    Options o;
    run(o, [](Board& b) {
        wait_ms(3000);
        // Passive level at start, 5 V 3 A agreed, then 9 V 2 A after the follow-up.
        ASSERT_EQ(b.reports.size(), 3u);
        EXPECT_EQ(b.reports[0].mv, 5000u);
        EXPECT_EQ(b.reports[0].ma, 3000u);
        EXPECT_EQ(b.reports[1].mv, 5000u);
        EXPECT_EQ(b.reports[1].ma, 3000u);
        EXPECT_EQ(b.reports[2].mv, 9000u);
        EXPECT_EQ(b.reports[2].ma, 2000u);

        auto requests = sink_messages_of(kDataRequest, true);
        ASSERT_EQ(requests.size(), 2u);
        // Position 1 at 3 A, then position 2 at 2 A; USB communications capable, no suspend.
        EXPECT_EQ(requests[0].objects[0], 1u << 28 | 3u << 24 | 300u << 10 | 300u);
        EXPECT_EQ(requests[1].objects[0], 2u << 28 | 3u << 24 | 200u << 10 | 200u);
        EXPECT_EQ(revision_of(requests[0]), 2u);

        PdSourceStatus st = source_status();
        EXPECT_EQ(st.hard_resets_received, 1u); // the sink's at start
        EXPECT_TRUE(st.contract);
        EXPECT_EQ(st.contract_mv, 9000u);
        EXPECT_EQ(st.contract_ma, 2000u);
        EXPECT_EQ(st.header_errors, 0u);
        EXPECT_EQ(st.unacknowledged, 0u);

        PowerUsbPdCapability caps = b.caps();
        EXPECT_EQ(caps.cc_line, 1u);
        EXPECT_EQ(caps.cap_id_current, 2u);
        ASSERT_EQ(caps.cap_number, 2u);
        EXPECT_TRUE(caps.cap[1].is_fixed);
        EXPECT_EQ(caps.cap[1].voltage_max, 9000u);
        EXPECT_EQ(caps.cap[1].current_max, 2000u);
        EXPECT_EQ(caps.cap[1].pdo_id, 2u);
    });
}
