// Attachment, detachment, hard resets and the fall-back to the Type-C current.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <core/kernel.h>
#include <ucpd_model.h>

#include "pd_harness.h"

using namespace pd_test;

namespace {

size_t count_lines(const std::string& line) {
    auto log = pd_log();
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

} // namespace

TEST(UsbPdLifecycle, AttachOnEitherLineReportsItsTypeCCurrent) {
    struct Case {
        const char* what;
        bool at_boot;
        uint8_t cc_line;
        uint8_t rp_level;
        uint8_t expect_line;
        uint32_t expect_ma;
    } cases[] = {
        {"CC1 USB default, after start", false, 1, 1, 1, 500},
        {"CC2 1.5 A, after start", false, 2, 2, 2, 1500},
        {"CC2 3.0 A, at start", true, 2, 3, 2, 3000},
        {"both lines, after start", false, PD_SOURCE_CC_BOTH, 3, 0, 500},
        {"both lines, at start", true, PD_SOURCE_CC_BOTH, 3, 0, 500},
    };
    for (const Case& c : cases) {
        Options o;
        o.attach_at_boot = c.at_boot;
        o.source.cc_line = c.cc_line;
        o.source.rp_level = c.rp_level;
        o.source.pdo_count = 1; // 5 V 3 A only: no follow-up
        run(o, [&](Board& b) {
            // Failures are reported from the board's threads, so the trace goes there.
            SCOPED_TRACE(c.what);
            uint32_t attached_at = 0;
            if (!c.at_boot) {
                wait_ms(1000);
                attached_at = vela_get_tick();
                pd_source_attach(&o.source);
            }
            wait_ms(3000);
            PowerUsbPdCapability caps = b.caps();
            EXPECT_EQ(caps.cc_line, c.expect_line);
            EXPECT_EQ(caps.passive_mode_current, c.expect_ma);
            PdSourceStatus st = source_status();
            if (c.expect_line == 0) {
                // Not an attachment: nothing is heard, nothing is sent, 500 mA stays.
                ASSERT_EQ(b.reports.size(), 1u);
                EXPECT_EQ(b.reports[0].ma, 500u);
                EXPECT_EQ(st.requests, 0u);
                EXPECT_EQ(st.hard_resets_received, 0u);
                EXPECT_GT(st.unacknowledged, 0u);
                return;
            }
            // The Type-C level first (seen within a poll period), then the PD contract.
            ASSERT_GE(b.reports.size(), 2u);
            const Report& passive = b.reports[c.at_boot ? 0 : 1];
            EXPECT_EQ(passive.ma, c.expect_ma);
            EXPECT_LE(passive.tick - attached_at, 502u);
            EXPECT_EQ(b.reports.back().mv, 5000u);
            EXPECT_EQ(b.reports.back().ma, 3000u);
            EXPECT_TRUE(st.contract);
            // Only a source found at start gets the Hard Reset.
            EXPECT_EQ(st.hard_resets_received, c.at_boot ? 1u : 0u);
            std::string change = "D[UsbPD] CC change line:" + std::to_string(c.expect_line) +
                                 " level:" + std::to_string(c.rp_level);
            EXPECT_EQ(count_lines(change), c.at_boot ? 0u : 1u);
        });
    }
}

TEST(UsbPdLifecycle, DetachClearsEverythingAndTheKeepAliveSendsNothing) {
    Options o;
    o.source.pdo_count = 2;
    o.source.pdos[1] = PdSourcePdo{PdSourcePdoPps, 3300, 11000, 3000, 0};
    run(o, [](Board& b) {
        wait_ms(3000);
        ASSERT_EQ(b.caps().cap_id_current, 2u);
        uint32_t detached_at = vela_get_tick();
        pd_source_detach();
        wait_ms(1000);
        ASSERT_EQ(b.reports.size(), 4u);
        EXPECT_EQ(b.reports[3].mv, 5000u);
        EXPECT_EQ(b.reports[3].ma, 500u);
        EXPECT_LE(b.reports[3].tick - detached_at, 502u);
        PowerUsbPdCapability caps = b.caps();
        EXPECT_EQ(caps.cc_line, 0u);
        EXPECT_EQ(caps.cap_number, 0u);
        EXPECT_EQ(caps.cap_id_current, 0u);
        EXPECT_EQ(caps.passive_mode_current, 500u);
        EXPECT_EQ(count_lines("D[UsbPD] CC change line:0 level:0"), 1u);
        // The PPS renewal still comes due: with no capabilities it sends nothing.
        uint32_t sent = ucpd_model_counters().sent;
        wait_ms(20000);
        EXPECT_EQ(ucpd_model_counters().sent, sent);
        EXPECT_EQ(b.reports.size(), 4u);
    });
}

TEST(UsbPdLifecycle, ThirdHardResetFallsBackUntilTheNextAttach) {
    Options o;
    o.source.behaviour = PdSourceBehaviourHardResetRequests;
    run(o, [](Board& b) {
        wait_ms(6000);
        EXPECT_EQ(count_lines("W[UsbPD] HRST"), 3u);
        EXPECT_EQ(count_lines("W[UsbPD] Fallback to passive mode"), 1u);
        auto log = pd_log();
        EXPECT_EQ(log.back(), "W[UsbPD] Fallback to passive mode");
        // Start, then the fall-back: 5 V at the line's 3 A, no capability left.
        ASSERT_EQ(b.reports.size(), 2u);
        EXPECT_EQ(b.reports[1].mv, 5000u);
        EXPECT_EQ(b.reports[1].ma, 3000u);
        PowerUsbPdCapability caps = b.caps();
        EXPECT_EQ(caps.cc_line, 1u);
        EXPECT_EQ(caps.cap_number, 0u);
        EXPECT_EQ(caps.cap_id_current, 0u);
        EXPECT_EQ(caps.passive_mode_current, 3000u);
        // The source goes on offering; the sink no longer listens.
        EXPECT_EQ(source_status().requests, 3u);
        EXPECT_GT(source_status().unacknowledged, 0u);

        // A new attachment starts Power Delivery again, with the count from zero.
        pd_source_set_behaviour(PdSourceBehaviourNormal);
        PdSourceConfig config;
        pd_source_config_default(&config);
        pd_source_detach();
        wait_ms(1000);
        pd_source_attach(&config);
        wait_ms(2000);
        EXPECT_TRUE(source_status().contract);
        EXPECT_EQ(b.reports.back().mv, 9000u);
        for (int i = 0; i < 2; i++) {
            pd_source_hard_reset();
            wait_ms(2000);
        }
        EXPECT_EQ(count_lines("W[UsbPD] HRST"), 5u);
        EXPECT_EQ(count_lines("W[UsbPD] Fallback to passive mode"), 1u);
        EXPECT_TRUE(source_status().contract);
    });
}

TEST(UsbPdLifecycle, HardResetDropsTheAgreedCapabilityAndPdStartsOver) {
    run(Options(), [](Board& b) {
        wait_ms(3000);
        ASSERT_EQ(b.caps().cap_id_current, 2u);
        pd_source_hard_reset();
        wait_ms(100);
        EXPECT_EQ(b.caps().cap_id_current, 0u);
        EXPECT_EQ(count_lines("W[UsbPD] HRST"), 1u);
        wait_ms(2000);
        // Capabilities again, 5 V, then the 9 V follow-up.
        EXPECT_EQ(b.caps().cap_id_current, 2u);
        ASSERT_EQ(b.reports.size(), 5u);
        EXPECT_EQ(b.reports[3].mv, 5000u);
        EXPECT_EQ(b.reports[4].mv, 9000u);
    });
}
