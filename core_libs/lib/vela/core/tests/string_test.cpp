// VelaString: short and long forms, growth, formatting, search and editing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include <FreeRTOS.h>
#include <sim_cpu.h>

#include <core/log.h>
#include <core/memmgr.h>
#include <core/string.h>

namespace {

// Tests the string type directly, without starting a kernel thread. A fixture gives each test a
// reset simulator, an empty heap and one fresh string. Capacity and free heap size are observed
// together to tell when text sits inside the string object and when it has its own heap block. Log
// output goes to stderr because the fatal-error tests match their expected message against what
// the child process writes there.
void log_to_stderr(const uint8_t* data, size_t size, void*) {
    fwrite(data, 1, size, stderr);
}

class StringTest : public testing::Test {
  protected:
    // The string is allocated last: resetting the heap after that would take away the memory it
    // lives in.
    void SetUp() override {
        sim_reset();
        memmgr_heap_reset();
        vela_log_init();
        vela_log_add_handler(VelaLogHandler{log_to_stderr, nullptr});
        string = vela_string_alloc();
    }

    void TearDown() override {
        vela_string_free(string);
    }

    // Built from pointer and size, not up to the first zero byte, so a wrong size or an embedded
    // zero shows up in comparisons.
    std::string text() const {
        return std::string(vela_string_get_cstr(string), vela_string_size(string));
    }

    // Owned by the fixture. Tests that allocate further strings free those themselves.
    VelaString* string = nullptr;
};

TEST_F(StringTest, ShortTextUsesNoHeapAndGrowsByHalf) {
    // Measured after the string object was allocated, so from here on only separate text storage
    // can change the figure.
    const size_t free_before = xPortGetFreeHeapSize();
    vela_string_set_str(string, "abcdef");
    // Six characters and the terminator fill the 7 bytes of the short form exactly.
    EXPECT_EQ(vela_string_capacity(string), 7u);
    EXPECT_EQ(xPortGetFreeHeapSize(), free_before);

    // 8 bytes needed with the terminator: 8 + 8 / 2.
    vela_string_push_back(string, 'g');
    EXPECT_EQ(vela_string_capacity(string), 12u);
    EXPECT_EQ(text(), "abcdefg");
    EXPECT_LT(xPortGetFreeHeapSize(), free_before);

    // Still fits in 12; then 14 needed gives 21. Capacity never shrinks by itself.
    vela_string_cat_str(string, "hijk");
    EXPECT_EQ(vela_string_capacity(string), 12u);
    // 11 characters plus 2 and the terminator make 14, and 14 + 14 / 2 = 21.
    vela_string_cat_str(string, "lm");
    EXPECT_EQ(vela_string_capacity(string), 21u);
    vela_string_set_str(string, "x");
    EXPECT_EQ(vela_string_capacity(string), 21u);
    EXPECT_EQ(text(), "x");

    // Unlike setting a shorter text, a reset gives the heap block back and returns to the short
    // form.
    vela_string_reset(string);
    EXPECT_EQ(xPortGetFreeHeapSize(), free_before);
    EXPECT_EQ(vela_string_capacity(string), 7u);
    EXPECT_TRUE(vela_string_empty(string));
    EXPECT_STREQ(vela_string_get_cstr(string), "");
}

TEST_F(StringTest, ReserveSetsExactCapacityAndCanReturnToShortForm) {
    const size_t free_before = xPortGetFreeHeapSize();
    vela_string_set_str(string, "ab");
    // An explicit reserve is taken as it is, without the extra half that appending adds.
    vela_string_reserve(string, 100);
    EXPECT_EQ(vela_string_capacity(string), 100u);
    EXPECT_EQ(text(), "ab");

    // "ab" needs 3 bytes with its terminator, so it moves back into the object. The capacity reads
    // 7, not 3, and the heap block is released.
    vela_string_reserve(string, 3);
    EXPECT_EQ(vela_string_capacity(string), 7u);
    EXPECT_EQ(text(), "ab");
    EXPECT_EQ(xPortGetFreeHeapSize(), free_before);

    // Never below the text.
    vela_string_set_str(string, "0123456789");
    vela_string_reserve(string, 3);
    // 10 characters and the terminator: the request for 3 is raised to 11.
    EXPECT_EQ(vela_string_capacity(string), 11u);
    EXPECT_EQ(text(), "0123456789");
}

TEST_F(StringTest, FormattingYieldsTheFullText) {
    // The result is the full length, 31 + 3 = 34 characters, although the string started with room
    // for 6.
    EXPECT_EQ(vela_string_printf(string, "%s-%d", "a long text beyond the capacity", 42), 34);
    EXPECT_EQ(text(), "a long text beyond the capacity-42");

    // A result that exactly fills the capacity is not cut either.
    vela_string_reset(string);
    // Six characters plus the terminator take all 7 bytes. This is the boundary where an
    // off-by-one in the size check would lose the last character.
    EXPECT_EQ(vela_string_printf(string, "%s", "123456"), 6);
    EXPECT_EQ(text(), "123456");

    // The return value counts only the appended characters, not the whole text.
    EXPECT_EQ(vela_string_cat_printf(string, "+%u", 7u), 2);
    EXPECT_EQ(text(), "123456+7");

    VelaString* formatted = vela_string_alloc_printf("%05d|%x", 12, 255);
    EXPECT_STREQ(vela_string_get_cstr(formatted), "00012|ff");
    vela_string_free(formatted);
}

TEST_F(StringTest, FormatErrorLeavesTheStringEmpty) {
    vela_string_set_str(string, "previous text");
    // A wide character the C locale cannot encode.
    EXPECT_LT(vela_string_printf(string, "%lc", (wint_t)0x1234), 0);
    EXPECT_TRUE(vela_string_empty(string));

    vela_string_set_str(string, "kept");
    // Appending differs from setting here: on failure the text from before the call stays.
    EXPECT_LT(vela_string_cat_printf(string, "%lc", (wint_t)0x1234), 0);
    EXPECT_EQ(text(), "kept");
}

TEST_F(StringTest, AssignmentAndAppendingFromItself) {
    vela_string_set_str(string, "abcd");
    // Needs 4 + 4 + 1 = 9 bytes, more than the short form holds, so the text has to move while it
    // is also the source of the copy.
    vela_string_cat(string, string);
    EXPECT_EQ(text(), "abcdabcd");
    // The source is the tail "cd", and its terminator is the very byte the append overwrites
    // first. The length must be known before copying starts.
    vela_string_cat_str(string, vela_string_get_cstr(string) + 6);
    EXPECT_EQ(text(), "abcdabcdcd");
    // Source and destination overlap, shifted by two bytes, so the copy has to cope with
    // overlapping memory.
    vela_string_set_str(string, vela_string_get_cstr(string) + 2);
    EXPECT_EQ(text(), "cdabcdcd");

    VelaString* copy = vela_string_alloc_set_str("other");
    vela_string_set(string, copy);
    EXPECT_EQ(text(), "other");
    vela_string_set_strn(string, "truncated", 5);
    EXPECT_EQ(text(), "trunc");
    // The count is an upper limit: copying stops at the terminator when the text is shorter.
    vela_string_set_strn(string, "ab", 10);
    EXPECT_EQ(text(), "ab");
    vela_string_free(copy);
}

TEST_F(StringTest, Comparisons) {
    vela_string_set_str(string, "beta");
    EXPECT_EQ(vela_string_cmp_str(string, "beta"), 0);
    EXPECT_LT(vela_string_cmp_str(string, "gamma"), 0);
    EXPECT_GT(vela_string_cmp_str(string, "alpha"), 0);
    // A text that is a proper prefix of another sorts before it.
    EXPECT_GT(vela_string_cmp_str(string, "bet"), 0);
    VelaString* other = vela_string_alloc_set_str("betamax");
    EXPECT_LT(vela_string_cmp(string, other), 0);
    vela_string_free(other);

    EXPECT_TRUE(vela_string_start_with_str(string, "be"));
    EXPECT_TRUE(vela_string_start_with_str(string, ""));
    EXPECT_FALSE(vela_string_start_with_str(string, "beta+"));
    EXPECT_TRUE(vela_string_end_with_str(string, "eta"));
    // The suffix is longer than the string. Without a length check the start position, 4 - 5,
    // would fall below zero.
    EXPECT_FALSE(vela_string_end_with_str(string, "abeta"));
}

TEST_F(StringTest, Searches) {
    vela_string_set_str(string, "/ext/a/b.txt");
    const size_t none = VELA_STRING_NOT_FOUND;
    // The text has 12 characters, with "/" at 0, 4 and 6. A start of 12 equals the size, which is
    // allowed and finds nothing. For kind r the start is the lower bound of the search, not the
    // point to search back from: "/" from 0 gives 6, and from 7 gives nothing.
    struct Case {
        char kind; // s: string, c: char, r: last char
        const char* needle;
        size_t start;
        size_t expected;
    } cases[] = {
        {'s', "/", 0, 0},     {'s', "/", 1, 4}, {'s', "b.t", 0, 7},   {'s', "x", 12, none},
        {'s', "zz", 0, none}, {'c', "/", 5, 6}, {'c', "t", 12, none}, {'c', "q", 0, none},
        {'r', "/", 0, 6},     {'r', "/", 6, 6}, {'r', "/", 7, none},  {'r', "t", 12, none},
    };
    for (const Case& c : cases) {
        size_t found = c.kind == 's'   ? vela_string_search_str(string, c.needle, c.start)
                       : c.kind == 'c' ? vela_string_search_char(string, c.needle[0], c.start)
                                       : vela_string_search_rchar(string, c.needle[0], c.start);
        // The added text names the failing row, since all rows share this one check.
        EXPECT_EQ(found, c.expected) << c.kind << " '" << c.needle << "' from " << c.start;
    }
}

TEST_F(StringTest, Editing) {
    vela_string_set_str(string, "/ext/update/file.bin");
    vela_string_right(string, 0);
    EXPECT_EQ(text(), "/ext/update/file.bin");
    // `right` drops the given number of leading characters, here "/ext/"; it does not keep that
    // many.
    vela_string_right(string, 5);
    EXPECT_EQ(text(), "update/file.bin");
    // `left` keeps the given number of leading characters; more than there are leaves the text as
    // it is.
    vela_string_left(string, 100);
    EXPECT_EQ(text(), "update/file.bin");
    vela_string_left(string, 6);
    EXPECT_EQ(text(), "update");
    // An empty replacement deletes the range.
    vela_string_replace_at(string, 0, 2, "");
    EXPECT_EQ(text(), "date");
    // One character gives way to 16, so the tail "e" has to move up before the new text is
    // written: 2 + 16 + 1 = 19 characters.
    vela_string_replace_at(string, 2, 1, "-and-lengthened-");
    EXPECT_EQ(text(), "da-and-lengthened-e");
    // Position 19 equals the size, which is still valid with length 0 and acts as an append.
    vela_string_replace_at(string, 19, 0, "!");
    EXPECT_EQ(text(), "da-and-lengthened-e!");
    vela_string_left(string, 0);
    EXPECT_TRUE(vela_string_empty(string));
    vela_string_set_str(string, "abc");
    vela_string_right(string, 3);
    EXPECT_TRUE(vela_string_empty(string));

    vela_string_set_str(string, " \t name \r\n");
    vela_string_trim(string, " \t\r\n");
    EXPECT_EQ(text(), "name");
    vela_string_set_str(string, " \r\n ");
    // Every character is in the trim set, so trimming from both ends must stop when nothing is
    // left.
    vela_string_trim(string, " \t\r\n");
    EXPECT_TRUE(vela_string_empty(string));
}

TEST_F(StringTest, CharactersAndEmbeddedBytes) {
    vela_string_set_str(string, "ab");
    EXPECT_EQ(vela_string_get_char(string, 1), 'b');
    // A zero byte counts as a character like any other: the size grows to 3, although C functions
    // would still see "ab".
    vela_string_push_back(string, '\0');
    EXPECT_EQ(vela_string_size(string), 3u);
    EXPECT_EQ(vela_string_get_char(string, 2), '\0');
}

// Out-of-range indices and null texts end in the fatal error with the condition as message.
TEST_F(StringTest, MisuseIsFatal) {
    vela_string_set_str(string, "ab");
    // Index 2 equals the size and is the first invalid one, so the terminator cannot be read this
    // way.
    EXPECT_EXIT(vela_string_get_char(string, 2), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] index < vela_string_size\\(string\\)");
    // The line end in the pattern makes sure the message stops after "text"; otherwise any longer
    // condition starting with that word would match too.
    EXPECT_EXIT(vela_string_cat_str(string, nullptr), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] text\r\n");
    // A start equal to the size, here 2, would be accepted; 3 is the first value that is not.
    EXPECT_EXIT(vela_string_search_char(string, 'a', 3), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] start <= size");
    // From position 1 only one character is left, so a length of 2 reaches past the end. The range
    // is refused, not shortened.
    EXPECT_EXIT(vela_string_replace_at(string, 1, 2, "x"), testing::ExitedWithCode(SimExitReboot),
                "\\[CRASH\\]\\[main\\] len <= size - pos");
}

} // namespace
