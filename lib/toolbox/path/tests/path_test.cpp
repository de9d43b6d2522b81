// Path helpers: cleaning, the folder part and joining.
#include <gtest/gtest.h>

#include <string>

#include <FreeRTOS.h>
#include <sim_cpu.h>

#include <core/memmgr.h>
#include <toolbox/path/path.h>

namespace {

// Runs the helpers on one shared `out` string and checks after each test that the heap is back at
// its starting level.
class PathTest : public testing::Test {
  protected:
    void SetUp() override {
        sim_reset();
        memmgr_heap_reset();
        out = vela_string_alloc();
        // Measured after `out` is allocated, so the string's own handle belongs to the baseline.
        free_before = xPortGetFreeHeapSize();
    }
    void TearDown() override {
        // The text goes first, or its buffer would count as kept memory; `out` itself is freed
        // only after the comparison, to match the baseline.
        vela_string_reset(out);
        EXPECT_EQ(xPortGetFreeHeapSize(), free_before) << "the helpers keep no memory";
        vela_string_free(out);
    }
    size_t free_before = 0;
    std::string text() const {
        return vela_string_get_cstr(out);
    }
    VelaString* out = nullptr;
};

TEST_F(PathTest, CleanupTrimsWhitespaceThenTrailingSlashes) {
    // "a/ /" shows the order: white space is trimmed once, before the slash, so the space laid
    // bare stays.
    const std::pair<const char*, const char*> cases[] = {
        {" \t/ext/a//\r\n", "/ext/a"}, {"/", ""}, {"///", ""}, {"a/ /", "a/ "}, {"", ""}};
    for (const auto& [in, expected] : cases) {
        vela_string_set_str(out, in);
        path_cleanup(out);
        EXPECT_EQ(text(), expected) << '"' << in << '"';
    }
}

TEST_F(PathTest, DirnameCutsBeforeTheLastSlash) {
    // "/ext/a/b/" loses its trailing slash before the cut, so `b` is what gets removed.
    const std::pair<const char*, const char*> cases[] = {
        {"/ext/a/b.txt", "/ext/a"}, {"/ext/a/b/", "/ext/a"}, {"name", "name"}, {"/ext", ""}};
    for (const auto& [in, expected] : cases) {
        path_extract_dirname(in, out);
        EXPECT_EQ(text(), expected) << in;
    }
}

TEST_F(PathTest, AppendAndConcatJoinWithOneSlash) {
    vela_string_set_str(out, "/ext/a/");
    path_append(out, " /b/ ");
    EXPECT_EQ(text(), "/ext/a/b");
    path_append(out, "c.txt\n");
    EXPECT_EQ(text(), "/ext/a/b/c.txt");

    path_concat("/ext//", "//update/pkg.json", out);
    EXPECT_EQ(text(), "/ext/update/pkg.json");
    path_concat("/ext", "", out);
    EXPECT_EQ(text(), "/ext/") << "an empty suffix still adds the separator";
}

} // namespace
