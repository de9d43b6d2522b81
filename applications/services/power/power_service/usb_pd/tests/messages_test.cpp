// What the sink answers, how it treats bad frames, transmissions that go wrong, and the misuse
// that ends the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <core/kernel.h>
#include <ucpd_model.h>
#include <vela_hal_dma.h>

#include "pd_harness.h"

using namespace pd_test;

namespace {

// Compares whole lines, level letter and tag included, so a message logged at another level or
// with extra text does not count.
bool logged(const std::string& line) {
    auto log = pd_log();
    return std::find(log.begin(), log.end(), line) != log.end();
}

} // namespace

// Each case gets a fresh board and a finished 9 V contract before the source sends one message. A
// message the sink can't serve is refused in the terms of the revision in use: Ping draws
// Not_Supported (16) under PD 3.0 but Reject (4) under PD 2.0.
TEST(UsbPdMessages, SinkAnswersWhatTheSourceAsks) {
    struct Case {
        const char* what;
        // The value carried in the message header's revision field: 1 is PD 2.0, 2 is PD 3.0. The
        // reply must carry the same value.
        uint8_t revision;
        std::function<void()> send;
        uint8_t reply_type;
        uint8_t reply_count;
        const char* log; // or null
    } cases[] = {
        {"Get_Sink_Cap, PD 3.0", 2, [] { pd_source_send_control(kCtrlGetSinkCap); }, kDataSinkCaps,
         2, nullptr},
        {"Get_Sink_Cap, PD 2.0", 1, [] { pd_source_send_control(kCtrlGetSinkCap); }, kDataSinkCaps,
         2, nullptr},
        {"Ping, PD 3.0", 2, [] { pd_source_send_control(kCtrlPing); }, kCtrlNotSupported, 0,
         "W[UsbPD] Unsupported control msg 5"},
        {"Ping, PD 2.0", 1, [] { pd_source_send_control(kCtrlPing); }, kCtrlReject, 0,
         "W[UsbPD] Unsupported control msg 5"},
        {"vendor defined", 2,
         [] {
             uint32_t vdm = 0xFF008001U;
             pd_source_send_data(kDataVendor, &vdm, 1);
         },
         kCtrlNotSupported, 0, "W[UsbPD] Unsupported data msg 15"},
        {"extended", 2,
         [] {
             uint8_t data[4] = {1, 2, 3, 4};
             pd_source_send_extended(3, data, sizeof(data));
         },
         kCtrlNotSupported, 0, "W[UsbPD] Unsupported ext msg 3"},
    };
    for (const Case& c : cases) {
        Options o;
        o.source.revision = c.revision;
        run(o, [&](Board& b) {
            // Failures are reported from the board's threads, so the trace goes there.
            SCOPED_TRACE(c.what);
            wait_ms(3000);
            ASSERT_TRUE(source_status().contract);
            // Drops the Requests sent during negotiation, so the list read below holds just the
            // answer to this case's message.
            pd_source_clear_messages();
            c.send();
            wait_ms(50);
            auto replies = sink_messages();
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(type_of(replies[0]), c.reply_type);
            EXPECT_EQ(count_of(replies[0]), c.reply_count);
            // The sink speaks the source's revision, as a sink and UFP.
            EXPECT_EQ(revision_of(replies[0]), c.revision);
            // Bit 8 is the power role and bit 5 the data role; both are zero for a sink that is a
            // UFP.
            EXPECT_EQ(replies[0].header & (1U << 8 | 1U << 5), 0u);
            if (c.reply_type == kDataSinkCaps && c.reply_count > 0) {
                // Compared as whole words, so a change to any field of the capabilities the sink
                // advertises shows up here.
                EXPECT_EQ(replies[0].objects[0], 0x0401912CU);
                EXPECT_EQ(replies[0].objects[1], 0x0402D12CU);
                EXPECT_EQ(source_status().sink_cap_count, 2u);
            }
            if (c.log) {
                EXPECT_TRUE(logged(c.log));
            }
            PdSourceStatus st = source_status();
            EXPECT_EQ(st.header_errors, 0u);
            EXPECT_EQ(st.duplicates, 0u);
            EXPECT_EQ(st.unacknowledged, 0u);
            // Nothing else changed.
            EXPECT_TRUE(st.contract);
            // The three reports are the Type-C level at start, the 5 V contract and the 9 V
            // follow-up. A fourth would mean the message had set off a new negotiation.
            EXPECT_EQ(b.reports.size(), 3u);
        });
    }
}

TEST(UsbPdMessages, BadFrameIsLoggedNotAcknowledgedAndTheRetryIsTaken) {
    run(Options(), [](Board& b) {
        // The first capabilities after the start's Hard Reset arrive damaged.
        pd_source_corrupt_next(1);
        wait_ms(3000);
        EXPECT_TRUE(logged("W[UsbPD] Rx error"));
        PdSourceStatus st = source_status();
        // The damaged frame got no GoodCRC, so the source had to send it again, and one repeat was
        // enough.
        EXPECT_EQ(st.retries, 1u);
        EXPECT_EQ(st.caps_sent, 2u);
        EXPECT_TRUE(st.contract);
        // Reaching 9 V shows that both the first contract and the follow-up request went through
        // after the bad frame.
        EXPECT_EQ(b.reports.back().mv, 9000u);
    });
}

TEST(UsbPdMessages, DiscardedOrLostTransmissionsDoNotStallTheSink) {
    struct Case {
        UcpdModelFault fault;
        bool timeout_logged;
        uint32_t discarded;
    } cases[] = {{UcpdModelFaultTxDiscard, false, 1}, {UcpdModelFaultTxStuck, true, 0}};
    for (const Case& c : cases) {
        run(Options(), [&](Board& b) {
            // Failures are reported from the board's threads, so the trace goes there.
            SCOPED_TRACE(c.fault);
            // Keeps the contract at 5 V. With the follow-up on, the board would ask for 9 V by
            // itself and the two requests below would change nothing that could be measured.
            b.follow_up_9v = false;
            wait_ms(3000);
            ASSERT_EQ(b.reports.back().mv, 5000u);
            // Requests from the negotiation are already in the list, so the check below counts
            // from this number.
            size_t requests = sink_messages_of(kDataRequest, true).size();
            // The first request never reaches the source; the second must still go out.
            ucpd_model_inject_fault(c.fault, 0);
            // The same request is made twice on purpose: the fault swallows the first
            // transmission, and the second must not be dropped as a repeat or held up behind it.
            power_usb_pd_request_power(b.pd, 9000, 0);
            power_usb_pd_request_power(b.pd, 9000, 0);
            uint32_t asked_at = vela_get_tick();
            wait_ms(500);
            EXPECT_EQ(sink_messages_of(kDataRequest, true).size(), requests + 1);
            // A discarded transmission ends without a timeout; a stuck one gives no end at all, so
            // the sink must give up on it by its own timeout.
            EXPECT_EQ(logged("W[UsbPD] Tx timeout"), c.timeout_logged);
            EXPECT_EQ(ucpd_model_counters().discarded, c.discarded);
            ASSERT_EQ(b.reports.back().mv, 9000u);
            // The limit covers recovery from the lost transmission, timeout included, as well as
            // the second request and the source's answer to it.
            EXPECT_LE(b.reports.back().tick - asked_at, 100u);
        });
    }
}

// EXPECT_EXIT runs each script in a child process, which must end with exit code 2 and print the
// failed check to stderr. The test process itself carries on to the next case.
TEST(UsbPdMessagesDeath, MisuseEndsTheSystem) {
    struct Case {
        const char* what;
        std::function<void(Board&)> script;
    } cases[] = {
        {"second start",
         [](Board& b) {
             // The board has already started the sink once. Returning from the script stops the
             // event loop, so the wait leaves the sink's thread time to act on this call first.
             power_usb_pd_start(b.pd);
             wait_ms(10);
         }},
        {"no DMA channel left",
         [](Board& b) {
             uint32_t ch;
             // Takes channels until none is left, so the start that follows cannot get one.
             while (vela_hal_dma_allocate_gpdma_channel(&ch)) {
             }
             power_usb_pd_start(b.pd);
             wait_ms(10);
         }},
        {"foreign object", [](Board& b) { power_usb_pd_msg_handler(&b, b.pd); }},
        {"null context", [](Board& b) { power_usb_pd_msg_handler(nullptr, nullptr); }},
        {"null capability copy", [](Board& b) { power_usb_pd_get_capabilities(b.pd, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        // This case must use up the DMA channels before the sink's first start, so the board
        // leaves the start to the script. The std::string makes the comparison go by text and not
        // by pointer.
        o.start = std::string(c.what) != "no DMA channel left";
        EXPECT_EXIT(run(o, c.script), testing::ExitedWithCode(2), "vela_check failed");
    }
}
