// Contracts: the request choice and the 9 V follow-up, PPS keep-alive, requests nothing can
// satisfy, and sources that ignore or reject requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "pd_harness.h"

using namespace pd_test;

namespace {

// A fixed supply has equal voltage limits. The last field holds a ready-made object and matters
// only for the raw kind.
PdSourcePdo fixed(uint32_t mv, uint32_t ma) {
    return PdSourcePdo{PdSourcePdoFixed, mv, mv, ma, 0};
}

PdSourcePdo pps(uint32_t min_mv, uint32_t max_mv, uint32_t ma) {
    return PdSourcePdo{PdSourcePdoPps, min_mv, max_mv, ma, 0};
}

// The top four bits of a request hold the position of the chosen supply, counted from 1.
uint32_t rdo_position(const PdSourceMessage& m) {
    return m.objects[0] >> 28;
}

// Setting the count to 0 drops the default supplies. The order of the list sets the positions, so
// its first supply is number 1.
Options with_supplies(std::initializer_list<PdSourcePdo> pdos) {
    Options o;
    o.source.pdo_count = 0;
    for (const PdSourcePdo& p : pdos) {
        o.source.pdos[o.source.pdo_count++] = p;
    }
    return o;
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
        // The second argument selects data messages; control messages are looked up with false.
        ASSERT_EQ(requests.size(), 2u);
        // Position 1 at 3 A, then position 2 at 2 A; USB communications capable, no suspend.
        EXPECT_EQ(requests[0].objects[0], 1u << 28 | 3u << 24 | 300u << 10 | 300u);
        EXPECT_EQ(requests[1].objects[0], 2u << 28 | 3u << 24 | 200u << 10 | 200u);
        // The sink copies the revision of the source's messages into its own headers; 2 is
        // PdRevision30.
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
        // Set only when the source accepts, so 2 shows that the 9 V request went through and
        // replaced position 1.
        EXPECT_EQ(caps.cap_id_current, 2u);
        ASSERT_EQ(caps.cap_number, 2u);
        EXPECT_TRUE(caps.cap[1].is_fixed);
        EXPECT_EQ(caps.cap[1].voltage_max, 9000u);
        EXPECT_EQ(caps.cap[1].current_max, 2000u);
        EXPECT_EQ(caps.cap[1].pdo_id, 2u);
    });
}

// The top bits of the raw objects select the branch that skips them: 01 in 0x4000000A, 10 in
// 0x8000000A, and 11 with subtype 01 in 0xD0000000.
TEST(UsbPdContract, CapabilitiesKeepFixedAndPpsAtTheirPositionsAndCapCurrents) {
    // Battery, variable and EPR AVS objects take no entry; above 3 A counts as 3 A.
    Options o =
        with_supplies({fixed(5000, 5000), PdSourcePdo{PdSourcePdoRaw, 0, 0, 0, 0x4000000AU},
                       PdSourcePdo{PdSourcePdoRaw, 0, 0, 0, 0x8000000AU}, pps(3300, 21000, 5000),
                       PdSourcePdo{PdSourcePdoRaw, 0, 0, 0, 0xD0000000U}, fixed(20000, 3000)});
    run(o, [](Board& b) {
        wait_ms(3000);
        PowerUsbPdCapability caps = b.caps();
        ASSERT_EQ(caps.cap_number, 3u);
        // Of six objects, those at 1, 4 and 6 stay. The gaps in pdo_id show that positions are the
        // source's, not indexes into the list, and both 5 A supplies are stored as 3000 mA.
        struct {
            uint8_t pdo_id;
            bool fixed;
            uint32_t min_mv, max_mv, ma;
        } expected[] = {{1, true, 5000, 5000, 3000},
                        {4, false, 3300, 21000, 3000},
                        {6, true, 20000, 20000, 3000}};
        for (uint32_t i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(caps.cap[i].pdo_id, expected[i].pdo_id);
            EXPECT_EQ(caps.cap[i].is_fixed, expected[i].fixed);
            EXPECT_EQ(caps.cap[i].voltage_min, expected[i].min_mv);
            EXPECT_EQ(caps.cap[i].voltage_max, expected[i].max_mv);
            EXPECT_EQ(caps.cap[i].current_max, expected[i].ma);
        }
        // The 9 V follow-up finds no fixed 9 V and takes the PPS entry at position 4.
        auto requests = sink_messages_of(kDataRequest, true);
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].objects[0], 1u << 28 | 3u << 24 | 300u << 10 | 300u);
        // Voltage and current are left to the PPS tests; here the position matters, which would be
        // 2 if skipped objects were not counted.
        EXPECT_EQ(rdo_position(requests[1]), 4u);
        EXPECT_EQ(source_status().contract_mv, 9000u);
    });
}

TEST(UsbPdContract, RequestChoosesTheLastFittingFixedThenPpsOrSendsNothing) {
    Options o = with_supplies(
        {fixed(5000, 3000), fixed(9000, 3000), fixed(9000, 2000), pps(5000, 11000, 2000)});
    run(o, [](Board& b) {
        // Without the follow-up, the requests after the first 5 V contract are those from the
        // table.
        b.follow_up_9v = false;
        wait_ms(3000);
        // At 9 V, a current of 0 fits positions 2 and 3 and the later one wins with 2 A; 2500 mA
        // fits only position 2, and 3500 mA neither. 10 V lies only in the PPS range, giving 10000
        // / 20 = 500 and 2000 / 50 = 40, but 2500 mA exceeds its 2 A. 12 V is above every supply.
        struct {
            uint32_t mv, ma;
            uint32_t rdo; // 0: no message
            uint32_t report_ma;
        } cases[] = {
            {9000, 0, 3u << 28 | 3u << 24 | 200u << 10 | 200u, 2000},
            {9000, 2500, 2u << 28 | 3u << 24 | 250u << 10 | 250u, 2500},
            {9000, 3500, 0, 0},
            {10000, 0, 4u << 28 | 3u << 24 | 500u << 9 | 40u, 2000},
            {10000, 2500, 0, 0},
            {12000, 0, 0, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.mv) + " mV " + std::to_string(c.ma) + " mA");
            // Counted before each request, because messages and reports pile up over the whole
            // table.
            size_t before = sink_messages_of(kDataRequest, true).size();
            size_t reports = b.reports.size();
            power_usb_pd_request_power(b.pd, c.mv, c.ma);
            // Long enough for the exchange, yet far below the 10 s keep-alive, so no renewal is
            // counted as an answer to a row.
            wait_ms(500);
            auto requests = sink_messages_of(kDataRequest, true);
            if (c.rdo == 0) {
                // An unsatisfiable request leaves no trace: no message goes out and the agreed
                // level is not reported again.
                EXPECT_EQ(requests.size(), before);
                EXPECT_EQ(b.reports.size(), reports);
                continue;
            }
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back().objects[0], c.rdo);
            ASSERT_EQ(b.reports.size(), reports + 1);
            EXPECT_EQ(b.reports.back().mv, c.mv);
            // Where the row asks for 0 mA, the report holds the maximum of the chosen entry
            // instead.
            EXPECT_EQ(b.reports.back().ma, c.report_ma);
        }
    });
}

TEST(UsbPdContract, PpsContractIsRenewedEvery10SecondsWithoutNewReports) {
    Options o = with_supplies({fixed(5000, 3000), pps(3300, 11000, 3000)});
    run(o, [](Board& b) {
        // Covers the 5 V request, the 9 V one and at least four renewals 10 s apart, hence six or
        // more messages.
        wait_ms(46000);
        auto requests = sink_messages_of(kDataRequest, true);
        ASSERT_GE(requests.size(), 6u);
        // 5 V fixed, then 9 V on the PPS entry: 9000 / 20 and 3000 / 50.
        EXPECT_EQ(rdo_position(requests[1]), 2u);
        EXPECT_EQ((requests[1].objects[0] >> 9) & 0xFFFu, 450u);
        EXPECT_EQ(requests[1].objects[0] & 0x7Fu, 60u);
        for (size_t i = 2; i < requests.size(); i++) {
            SCOPED_TRACE(i);
            // A renewal repeats the 9 V request bit for bit, with the same position, voltage and
            // current.
            EXPECT_EQ(requests[i].objects[0], requests[1].objects[0]);
            // 10 s of kernel ticks, so within a tick of 10 s of device time.
            double gap_ms = (requests[i].time_ns - requests[i - 1].time_ns) / 1e6;
            EXPECT_NEAR(gap_ms, 10000.0, 1.5);
        }
        // The passive level, 5 V and 9 V make three reports. The PS_RDY of a renewal only clears
        // the keep-alive flag, so the number does not grow with the requests.
        ASSERT_EQ(b.reports.size(), 3u);
        EXPECT_EQ(b.reports[2].mv, 9000u);
        EXPECT_EQ(b.reports[2].ma, 3000u);
        PdSourceStatus st = source_status();
        EXPECT_EQ(st.pps_timeouts, 0u);
        EXPECT_EQ(st.hard_resets_sent, 0u);
        EXPECT_TRUE(st.contract && st.contract_pps);
        // The source completed every request, renewals included, so the missing reports are the
        // sink's doing and not a lack of PS_RDY messages.
        EXPECT_EQ(st.ps_rdy, requests.size());
    });
}

TEST(UsbPdContract, WithoutRenewalThePpsSourceEndsTheContract) {
    // The source's side of the keep-alive: a sink that stops renewing loses the contract.
    Options o = with_supplies({fixed(5000, 3000), pps(3300, 11000, 3000)});
    run(o, [](Board& b) {
        wait_ms(3000);
        // Changed only after the 9 V PPS contract stands, so what goes unanswered is the renewal
        // and not the first request.
        pd_source_set_behaviour(PdSourceBehaviourIgnoreRequests);
        // Leaves room for one renewal to be ignored and for the source to time out, but not for a
        // second timeout, as the counts of 1 below require.
        wait_ms(16000);
        EXPECT_EQ(source_status().pps_timeouts, 1u);
        EXPECT_EQ(source_status().hard_resets_sent, 1u);
        auto log = pd_log();
        // The sink must notice the source's hard reset as well: the line is logged on its side.
        EXPECT_NE(std::find(log.begin(), log.end(), "W[UsbPD] HRST"), log.end());
    });
}

TEST(UsbPdContract, SourcesThatIgnoreOrRejectRequestsLeaveOnlyThePassiveLevel) {
    struct {
        PdSourceBehaviour behaviour;
        uint32_t rejects;
        size_t not_supported;
    } cases[] = {{PdSourceBehaviourIgnoreRequests, 0, 0}, {PdSourceBehaviourRejectRequests, 1, 1}};
    // Each behaviour gets a new board and source, so the counts start from zero.
    for (const auto& c : cases) {
        Options o;
        o.source.behaviour = c.behaviour;
        run(o, [&](Board& b) {
            // Failures are reported from the board's threads, so the trace goes there.
            SCOPED_TRACE(c.behaviour);
            wait_ms(1500);
            // Neither silence nor a Reject makes the sink repeat its request within this time, and
            // the 9 V follow-up does not come without a 5 V contract.
            EXPECT_EQ(sink_messages_of(kDataRequest, true).size(), 1u);
            ASSERT_EQ(b.reports.size(), 1u);
            EXPECT_EQ(b.reports[0].ma, 3000u); // the Type-C level only
            // No Accept arrived, so no position was published, though both offered supplies are
            // still listed.
            EXPECT_EQ(b.caps().cap_id_current, 0u);
            EXPECT_EQ(b.caps().cap_number, 2u);
            EXPECT_EQ(source_status().rejects, c.rejects);
            // A Reject is not a message this sink takes: it answers Not_Supported.
            EXPECT_EQ(sink_messages_of(kCtrlNotSupported, false).size(), c.not_supported);
            auto log = pd_log();
            bool logged = std::find(log.begin(), log.end(), "W[UsbPD] Unsupported control msg 4") !=
                          log.end();
            // The warning and the Not_Supported answer come from the same default branch of the
            // control parser, so they must appear together or not at all. Type 4 is Reject.
            EXPECT_EQ(logged, c.not_supported == 1);
        });
    }
}
