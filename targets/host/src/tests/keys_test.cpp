// The board's buttons: the --keys script and the events a held or tapped key produces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_keys.h"

namespace {

// Fields are in the order used by the brace lists below: time, key, type, sequence number.
struct Expected {
    uint64_t time;
    InputKey key;
    InputType type;
    uint32_t sequence;
};

// Feeds edges to the decoder as the keys thread does, but without a clock or a kernel. The edges
// must already be in time order.
std::vector<SimKeyEvent> decode(const std::vector<SimKeyEdge>& edges, uint64_t until) {
    SimKeysDecoder decoder;
    std::vector<SimKeyEvent> out;
    for (const SimKeyEdge& edge : edges) {
        // What falls due before or at the edge has to come out first; otherwise a release at 700
        // would find no long press sent and add a Short.
        sim_keys_decoder_advance(&decoder, edge.time_ms, &out);
        sim_keys_decoder_edge(&decoder, edge, &out);
    }
    // Running on past the last edge shows that nothing more comes once the keys are up.
    sim_keys_decoder_advance(&decoder, until, &out);
    return out;
}

void expect_events(const std::vector<SimKeyEvent>& got, const std::vector<Expected>& want) {
    // Stops here on a different count, so the loop below never indexes past the end of got.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].time_ms, want[i].time) << i;
        EXPECT_EQ(got[i].event.key, want[i].key) << i;
        EXPECT_EQ(got[i].event.type, want[i].type) << i;
        EXPECT_EQ(got[i].event.sequence_number, want[i].sequence) << i;
    }
}

// The short and long items make two edges each, press and release one each: six in all. "Up" also
// shows that key names ignore case.
TEST(SimKeysTest, ScriptGesturesBecomeEdges) {
    std::vector<SimKeyEdge> edges;
    std::string error;
    ASSERT_TRUE(sim_keys_parse("1000:Up:short,200:ok:long,3000:back:press,3100:back:release",
                               &edges, &error))
        << error;
    ASSERT_EQ(edges.size(), 6u);
    // In time order: the long press of Ok comes first.
    EXPECT_EQ(edges[0].time_ms, 200u);
    EXPECT_EQ(edges[0].key, InputKeyOk);
    EXPECT_TRUE(edges[0].down);
    // Pressed at 200 and held for 500 ms.
    EXPECT_EQ(edges[1].time_ms, 700u);
    EXPECT_FALSE(edges[1].down);
    EXPECT_EQ(edges[2].time_ms, 1000u);
    EXPECT_EQ(edges[2].key, InputKeyUp);
    EXPECT_EQ(edges[3].time_ms, 1000u + kSimKeysShortHoldMs);
    EXPECT_EQ(edges[4].key, InputKeyBack);
    EXPECT_EQ(edges[5].time_ms, 3100u);
}

// Covers a missing or extra field, times that are no number, negative or above 32 bits, unknown
// key and type names, and the empty item left by an empty text or a trailing comma.
TEST(SimKeysTest, BadScriptsAreRefusedWithAReason) {
    for (const char* text :
         {"", "1000:up", "1000:up:short:x", "x:up:short", "-5:up:short", "1000:sideways:short",
          "1000:up:double", "1000:up:short,", "99999999999:up:short"}) {
        std::vector<SimKeyEdge> edges;
        std::string error;
        EXPECT_FALSE(sim_keys_parse(text, &edges, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// The 50 ms hold is below the 300 ms limit, so the release brings a Short, and all three events
// share sequence 1.
TEST(SimKeysTest, TapGivesPressReleaseShort) {
    expect_events(decode({{100, InputKeyDown, true}, {150, InputKeyDown, false}}, 1000),
                  {{100, InputKeyDown, InputTypePress, 1},
                   {150, InputKeyDown, InputTypeRelease, 1},
                   {150, InputKeyDown, InputTypeShort, 1}});
}

// Long comes at 300 and repeats every 150 ms after it; the one due at 750 is cut off by the
// release at 700.
TEST(SimKeysTest, HoldGivesLongThenRepeatsAndNoShort) {
    expect_events(decode({{0, InputKeyOk, true}, {700, InputKeyOk, false}}, 2000),
                  {{0, InputKeyOk, InputTypePress, 1},
                   {300, InputKeyOk, InputTypeLong, 1},
                   {450, InputKeyOk, InputTypeRepeat, 1},
                   {600, InputKeyOk, InputTypeRepeat, 1},
                   {700, InputKeyOk, InputTypeRelease, 1}});
    // Released just before the hold time: still a short press.
    expect_events(decode({{0, InputKeyOk, true}, {299, InputKeyOk, false}}, 2000),
                  {{0, InputKeyOk, InputTypePress, 1},
                   {299, InputKeyOk, InputTypeRelease, 1},
                   {299, InputKeyOk, InputTypeShort, 1}});
}

// Back gets sequence 2 while Up is still held with 1. Up's long press at 300 comes after Back has
// been released, and its release at 350 comes before the repeat due at 450, so neither a Repeat
// nor a Short follows.
TEST(SimKeysTest, KeysHeldTogetherKeepTheirOwnSequences) {
    expect_events(decode({{0, InputKeyUp, true},
                          {100, InputKeyBack, true},
                          {100, InputKeyBack, true}, // already down: nothing
                          {150, InputKeyBack, false},
                          {350, InputKeyUp, false},
                          {400, InputKeyUp, false}}, // already up: nothing
                         2000),
                  {{0, InputKeyUp, InputTypePress, 1},
                   {100, InputKeyBack, InputTypePress, 2},
                   {150, InputKeyBack, InputTypeRelease, 2},
                   {150, InputKeyBack, InputTypeShort, 2},
                   {300, InputKeyUp, InputTypeLong, 1},
                   {350, InputKeyUp, InputTypeRelease, 1}});
}

TEST(SimKeysTest, NextDueFollowsHeldKeys) {
    SimKeysDecoder decoder;
    std::vector<SimKeyEvent> out;
    EXPECT_EQ(sim_keys_decoder_next_due(&decoder), UINT64_MAX);
    sim_keys_decoder_edge(&decoder, {1000, InputKeyLeft, true}, &out);
    // 1000 plus the 300 ms hold time.
    EXPECT_EQ(sim_keys_decoder_next_due(&decoder), 1300u);
    sim_keys_decoder_advance(&decoder, 1300, &out);
    // Sending the long press moves the due time on by 150 ms.
    EXPECT_EQ(sim_keys_decoder_next_due(&decoder), 1450u);
    sim_keys_decoder_edge(&decoder, {1400, InputKeyLeft, false}, &out);
    // The repeat due at 1450 is dropped with the release at 1400, because keys that are up are not
    // counted.
    EXPECT_EQ(sim_keys_decoder_next_due(&decoder), UINT64_MAX);
}

} // namespace
