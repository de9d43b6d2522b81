// The resource index reader on a simulated card: every line form, lines that are skipped or end
// the index, and backward walks that return each entry once, in reverse, whatever lies between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <toolbox/update_lib/resource_index.h>

#include "tar_card.h"

using namespace tar_card;

namespace {

// Writes index texts to the simulated card and compares what the reader returns with lists of
// expected strings. describe flattens an entry into one string, and forward and backward collect
// these until the reader returns null, so a whole walk is compared at once. One test takes each
// text of a table to its end, back to the start and forwards again with the same reader; the other
// changes direction between single steps.
const std::string kHash = "00112233445566778899aabbccddeeff";

// Copies the entry into a string, since the reader overwrites it on the next step. The type's
// number, 0 to 4, picks the letter.
std::string describe(const ResourceManifestEntry* e) {
    static const char* const names[] = {"?", "V", "T", "D", "F"};
    std::string out = std::string(names[e->type]) + " " + vela_string_get_cstr(e->name);
    if (e->type == ResourceManifestEntryTypeFile) {
        char hash[40];
        for (int i = 0; i < 16; i++) {
            // Each round writes two digits and a zero, and the next round overwrites that zero; 33
            // of the 40 bytes are used in the end.
            snprintf(hash + 2 * i, 3, "%02x", e->hash[i]);
        }
        out += " " + std::to_string(e->size) + " " + hash;
    }
    return out;
}

std::vector<std::string> forward(ResourceManifestReader* r) {
    std::vector<std::string> out;
    while (ResourceManifestEntry* e = resource_manifest_reader_next(r)) {
        out.push_back(describe(e));
    }
    return out;
}

// Walks back until null; a walk longer than the file has lines never ends otherwise.
std::vector<std::string> backward(ResourceManifestReader* r, size_t limit) {
    std::vector<std::string> out;
    while (ResourceManifestEntry* e = resource_manifest_reader_previous(r)) {
        out.push_back(describe(e));
        // One entry beyond the limit is kept, so a walk that fails to stop gives a list too long
        // to match.
        if (out.size() > limit) {
            break;
        }
    }
    return out;
}

// The entries are listed in file order; the backward expectation is made by reversing them.
struct Case {
    const char* label;
    std::string text;
    std::vector<std::string> entries;
};

class ResourceIndexTest : public testing::Test {
  protected:
    void SetUp() override {
        prepare_card(Fs::ExFat);
    }
};

TEST_F(ResourceIndexTest, ReadsForwardsAndBackwards) {
    const std::string F = "F " + kHash + ":";
    // Lower case also for the case with an upper-case hash, because describe prints from the
    // parsed bytes.
    const std::string f_entry = " " + kHash;
    // The short hash has its colon after 31 digits and the long one after 33, so both lines are
    // skipped. In the white space case the name keeps its leading space, as only the one separator
    // after the letter is dropped.
    const Case cases[] = {
        {"every form",
         "V 1.2.3\nT 1700000000\nD fonts\n" + F + "1234:fonts/a.font\n",
         {"V 1.2.3", "T 1700000000", "D fonts", "F fonts/a.font 1234" + f_entry}},
        {"white space, CRLF, no final line feed",
         "  V 2\t\r\n\r\n\t D  spaced dir \r\n" + F + "7:x:y",
         {"V 2", "D  spaced dir", "F x:y 7" + f_entry}},
        {"skipped lines everywhere",
         "\n# note\nD a\n\n\nX other\nD b\nF " + kHash.substr(1) + ":1:short hash\n" + "F " +
             kHash + "0:1:long hash\n" + F + "5 no path colon\nD c\n\n",
         {"D a", "D b", "D c"}},
        {"a size without digits ends the index",
         "D a\n" + F + "12:a/f\n" + F + ":a/g\nD b\n",
         {"D a", "F a/f 12" + f_entry}},
        {"a size beyond 32 bits ends the index", "D a\n" + F + "4294967296:a/f\nD b\n", {"D a"}},
        {"largest size, type alone, mixed-case hash",
         "F 00112233445566778899AABBCCDDEEFF:4294967295:big\nV\nT\n",
         {"F big 4294967295" + f_entry, "V ", "T "}},
        {"empty line between two directories", "D first\n\nD second\n", {"D first", "D second"}},
        {"only skipped lines", "\n\n# x\n\n", {}},
        {"empty file", "", {}},
    };
    run([&](Storage* storage) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            ASSERT_TRUE(put(storage, "/ext/Manifest", Bytes(c.text.begin(), c.text.end())));
            ResourceManifestReader* r = resource_manifest_reader_alloc(storage);
            ASSERT_TRUE(resource_manifest_reader_open(r, "/ext/Manifest"));
            EXPECT_EQ(c.entries, forward(r));
            // Matters most after a bad size: a second read must not go on to the "D b" line below
            // it.
            EXPECT_EQ(nullptr, resource_manifest_reader_next(r)) << "the end stays the end";
            std::vector<std::string> reversed(c.entries.rbegin(), c.entries.rend());
            // Starts from where the forward walk stopped, be it the end of the file or the line
            // with the bad size.
            EXPECT_EQ(reversed, backward(r, c.entries.size()));
            EXPECT_EQ(nullptr, resource_manifest_reader_previous(r));
            // From the beginning again, forwards.
            resource_manifest_rewind(r);
            EXPECT_EQ(c.entries, forward(r));
            resource_manifest_reader_free(r);
        }
    });
}

TEST_F(ResourceIndexTest, StepsBothWaysFromAnyEntry) {
    // "bad" starts with no known letter and is skipped like the empty lines, so four entries
    // remain with gaps between them.
    const std::string text = "V 1\n\nD a\nbad\nD a/b\n\n\nD c\n";
    run([&](Storage* storage) {
        ASSERT_TRUE(put(storage, "/ext/Manifest", Bytes(text.begin(), text.end())));
        ResourceManifestReader* r = resource_manifest_reader_alloc(storage);
        ASSERT_TRUE(resource_manifest_reader_open(r, "/ext/Manifest"));
        // A freshly opened reader has its boundary at 0.
        EXPECT_EQ(nullptr, resource_manifest_reader_previous(r)) << "nothing before the start";
        ASSERT_NE(nullptr, resource_manifest_reader_next(r));
        ASSERT_NE(nullptr, resource_manifest_reader_next(r));
        ASSERT_NE(nullptr, resource_manifest_reader_next(r)); // D a/b
        // The current line "D a/b" starts at 13. The step back tries "bad" at 9 first, then finds
        // "D a" at 5.
        EXPECT_EQ("D a", describe(resource_manifest_reader_previous(r)));
        EXPECT_EQ("V 1", describe(resource_manifest_reader_previous(r)));
        // Stepping back has read the line "V 1" again, so the forward read goes on after it and
        // does not repeat it.
        EXPECT_EQ("D a", describe(resource_manifest_reader_next(r)));
        EXPECT_EQ("D a/b", describe(resource_manifest_reader_next(r)));
        EXPECT_EQ("D c", describe(resource_manifest_reader_next(r)));
        EXPECT_EQ(nullptr, resource_manifest_reader_next(r));
        // After the end has been reached, the step back gives the last entry, not the one before
        // it.
        EXPECT_EQ("D c", describe(resource_manifest_reader_previous(r)));
        resource_manifest_reader_free(r);

        r = resource_manifest_reader_alloc(storage);
        // Opening does not create a missing file, and the reader can still be freed after the
        // failure.
        EXPECT_FALSE(resource_manifest_reader_open(r, "/ext/NoManifest"));
        resource_manifest_reader_free(r);
    });
}

} // namespace
