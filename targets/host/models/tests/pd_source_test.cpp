// The USB-PD source's option text and the power data objects it sends.
#include <gtest/gtest.h>

#include <string>

#include <pd_source.h>

TEST(PdSourceConfig, ItemsChangeTheDefaultAndSuppliesReplaceItsList) {
    PdSourceConfig c;
    char error[64] = "";
    ASSERT_TRUE(pd_source_config_parse("", &c, error, sizeof(error)));
    EXPECT_EQ(c.pdo_count, 2u);
    EXPECT_EQ(c.pdos[1].max_mv, 9000u);
    EXPECT_EQ(c.pdos[1].current_ma, 2000u);
    EXPECT_EQ(c.cc_line, 1u);
    EXPECT_EQ(c.rp_level, 3u);
    EXPECT_EQ(c.revision, 2u);

    // The three supplies replace the two default ones, so the count becomes 3 and not 5.
    ASSERT_TRUE(pd_source_config_parse("cc2,fixed:5000:1500,pps:3300-11000:3000,raw:0x4000000A,"
                                       "rp-1.5,pd2,reject",
                                       &c, error, sizeof(error)));
    EXPECT_EQ(c.cc_line, 2u);
    EXPECT_EQ(c.rp_level, 2u);
    // The number is the USB-PD header's revision code, where 1 stands for 2.0 and 2 for 3.0.
    EXPECT_EQ(c.revision, 1u);
    EXPECT_EQ(c.behaviour, PdSourceBehaviourRejectRequests);
    ASSERT_EQ(c.pdo_count, 3u);
    EXPECT_EQ(c.pdos[0].kind, PdSourcePdoFixed);
    EXPECT_EQ(c.pdos[0].current_ma, 1500u);
    EXPECT_EQ(c.pdos[1].kind, PdSourcePdoPps);
    EXPECT_EQ(c.pdos[1].min_mv, 3300u);
    EXPECT_EQ(c.pdos[1].max_mv, 11000u);
    EXPECT_EQ(c.pdos[2].raw, 0x4000000Au);

    // In order: no current, range reversed, no range, not a number, unknown line, and eight
    // supplies where a USB-PD capabilities message holds at most seven.
    const char* bad[] = {"fixed:5000",
                         "pps:11000-3300:3000",
                         "pps:3300:3000",
                         "raw:xyz",
                         "cc3",
                         "fixed:5000:1,fixed:5000:1,fixed:5000:1,fixed:5000:1,fixed:5000:1,"
                         "fixed:5000:1,fixed:5000:1,fixed:5000:1"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        // A refused text must leave the earlier result alone, so the count is still 3 after each
        // round.
        PdSourceConfig untouched = c;
        EXPECT_FALSE(pd_source_config_parse(text, &c, error, sizeof(error)));
        EXPECT_NE(std::string(error), "");
        EXPECT_EQ(c.pdo_count, untouched.pdo_count);
    }
}

// Fixed supplies count 50 mV and 10 mA steps: 5000 mV is 100 and 3000 mA is 300. Programmable ones
// count 100 mV and 50 mA steps: 11000 mV is 110, 3300 mV is 33 and 3000 mA is 60. Raw objects pass
// unchanged.
TEST(PdSourceConfig, ObjectsFollowTheFixedAndProgrammableLayouts) {
    const struct {
        PdSourcePdo pdo;
        uint32_t encoded;
    } cases[] = {
        {{PdSourcePdoFixed, 5000, 5000, 3000, 0}, 100u << 10 | 300u},
        {{PdSourcePdoFixed, 20000, 20000, 5000, 0}, 400u << 10 | 500u},
        {{PdSourcePdoPps, 3300, 11000, 3000, 0}, 3u << 30 | 110u << 17 | 33u << 8 | 60u},
        {{PdSourcePdoRaw, 0, 0, 0, 0x8000000Au}, 0x8000000Au},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pd_source_pdo_encode(&c.pdo), c.encoded);
    }
}
