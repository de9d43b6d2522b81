// The reader against archives written by GNU tar.
#include "tar_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace tartest;

namespace {

// Exactly as long as the header's name field, so the stored name has no terminating zero and has
// to come back with all 100 characters.
const std::string NAME100(100, 'n');

// One row per archive entry, in archive order. The file named by content_file is read back from
// the scratch folder at compare time, so the tree has to stay unchanged until then.
struct Expected {
    std::string name;
    char type;
    std::string content_file; // compare data with this file ("" for no data)
    std::string linkname;
};

// A tree with every kind of entry the updater meets, and its expected listing.
std::vector<Expected> make_tree(const std::string& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir + "/d/sub");
    write_file(dir + "/d/a.txt", {'h', 'i', '\n'});
    write_file(dir + "/empty", {});
    write_file(dir + "/r512", pseudo_random(512, 1));
    write_file(dir + "/r1024", pseudo_random(1024, 2));
    write_file(dir + "/odd", pseudo_random(1000, 3));
    write_file(dir + "/" + NAME100, pseudo_random(700, 4));
    // Set explicitly, since the modes the files were created with depend on the umask. The listing
    // test checks both values.
    chmod((dir + "/d/a.txt").c_str(), 0640);
    chmod((dir + "/d").c_str(), 0755);
    EXPECT_EQ(0, symlink("d/a.txt", (dir + "/link").c_str()));
    // tar stores the first name it meets for an inode as the file and later ones as links. "r512"
    // comes before "hard" in the list below, so "hard" becomes a type '1' entry without data;
    // swapping the rows would swap the roles.
    EXPECT_EQ(0, link((dir + "/r512").c_str(), (dir + "/hard").c_str()));
    // Row order matters: it becomes the order of tar's arguments and so of the entries, and the
    // listing test picks rows 0 ("d/") and 2 ("d/a.txt") by index for its mode checks. Directories
    // carry the trailing slash that tar stores.
    return {
        {"d/", '5', "", ""},         {"d/sub/", '5', "", ""},     {"d/a.txt", '0', "d/a.txt", ""},
        {"empty", '0', "empty", ""}, {"r512", '0', "r512", ""},   {"r1024", '0', "r1024", ""},
        {"odd", '0', "odd", ""},     {NAME100, '0', NAME100, ""}, {"link", '2', "", "d/a.txt"},
        {"hard", '1', "", "r512"},
    };
}

// Serves both as the member list handed to tar and as the names a walk should return, so the two
// can't drift apart.
std::vector<std::string> members(const std::vector<Expected>& expected) {
    std::vector<std::string> out;
    for (const auto& e : expected) {
        out.push_back(e.name);
    }
    return out;
}

// The parameter is the value of tar's --format option, so each test below runs once per header
// format.
class GnuTarFormat : public testing::TestWithParam<const char*> {};

TEST_P(GnuTarFormat, ListsEveryEntryWithItsData) {
    std::string dir = scratch_dir();
    auto expected = make_tree(dir);
    Bytes archive = gnu_tar(dir, GetParam(), members(expected));
    ASSERT_EQ(0u, archive.size() % MTAR_RECORD_SIZE);

    // Reads in pieces smaller than, equal to and larger than a record; a source that
    // delivers 7 bytes at a time must not change the result.
    for (unsigned chunk : {1u, 100u, 512u, 16384u}) {
        // A max_chunk of 0 leaves the source unlimited; with 7, a 512-byte header takes 74 reads
        // to arrive, so the reader has to put short reads together.
        for (unsigned max_chunk : {0u, 7u}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + " source " + std::to_string(max_chunk));
            MemSource src;
            src.data = archive;
            src.max_chunk = max_chunk;
            mtar_t tar;
            mtar_init(&tar, &mem_ops, &src);
            Walk w = walk(&tar, chunk);
            ASSERT_EQ(MTAR_ESUCCESS, w.result) << mtar_strerror(w.result);
            EXPECT_FALSE(src.backward_seek);
            // Has to stop the test on a mismatch, because the loop below indexes w.entries by the
            // expected count.
            ASSERT_EQ(expected.size(), w.entries.size());
            for (size_t i = 0; i < expected.size(); i++) {
                const Entry& got = w.entries[i];
                const Expected& want = expected[i];
                EXPECT_EQ(want.name, got.name);
                EXPECT_EQ((uint32_t)want.type, got.type) << want.name;
                EXPECT_EQ(want.linkname, got.linkname) << want.name;
                // Every name here fits the 100-byte field, NAME100 just so, which leaves tar no
                // reason to split a path into prefix and name.
                EXPECT_EQ("", got.prefix) << want.name;
                EXPECT_EQ(1700000000u, got.mtime) << want.name;
                // Directories and links have no content file and compare as zero bytes, so their
                // header size must be 0 as well.
                Bytes content =
                    want.content_file.empty() ? Bytes{} : read_file(dir + "/" + want.content_file);
                EXPECT_EQ(content.size(), got.size) << want.name;
                EXPECT_EQ(content, got.data) << want.name;
            }
            EXPECT_EQ(0755u, w.entries[0].mode & 07777);
            EXPECT_EQ(0640u, w.entries[2].mode & 07777);
        }
    }
}

// Leaves data behind on purpose, so that moving on has to skip the unread rest and the padding up
// to the next record.
TEST_P(GnuTarFormat, SkipsUnreadAndPartlyReadData) {
    std::string dir = scratch_dir();
    auto expected = make_tree(dir);
    Bytes archive = gnu_tar(dir, GetParam(), members(expected));
    MemSource src;
    src.data = archive;
    mtar_t tar;
    mtar_init(&tar, &mem_ops, &src);

    // Nothing read: every header is still found.
    Walk w = walk(&tar, 0);
    ASSERT_EQ(MTAR_ESUCCESS, w.result);
    ASSERT_EQ(expected.size(), w.entries.size());

    // A few bytes of each entry read, then the next entry; the walk runs again after a rewind.
    std::vector<std::string> names;
    // Captures nothing, so it converts to the plain function pointer mtar_foreach takes; the name
    // list travels through opaque. It expects the smaller of the entry size and 10: 3 bytes of
    // "d/a.txt", 10 of "r512", 0 of a directory.
    auto peek = [](mtar_t* t, const mtar_header_t* h, void* opaque) -> int {
        uint8_t buf[10];
        int n = mtar_read_data(t, buf, sizeof buf);
        if (n < 0 || (uint32_t)n != std::min<uint32_t>(h->size, sizeof buf)) {
            return MTAR_EFAILURE;
        }
        static_cast<std::vector<std::string>*>(opaque)->push_back(h->name);
        return MTAR_ESUCCESS;
    };
    // Needs no new mtar_init, as mtar_foreach rewinds first. That seek to 0 does not count as a
    // backward seek in the source.
    ASSERT_EQ(MTAR_ESUCCESS, mtar_foreach(&tar, peek, &names));
    EXPECT_EQ(members(expected), names);
    EXPECT_FALSE(src.backward_seek);
}

INSTANTIATE_TEST_SUITE_P(Formats, GnuTarFormat, testing::Values("ustar", "gnu"));

TEST(MicrotarLongNames, UstarKeepsThePrefixApart) {
    std::string dir = scratch_dir();
    // 120 characters plus "/file.bin" make 129, too long for the name field, so ustar splits the
    // path at the slash. The slash itself is in neither part, and a caller has to add it when
    // joining them.
    std::string folder(120, 'x');
    std::filesystem::create_directories(dir + "/" + folder);
    write_file(dir + "/" + folder + "/file.bin", pseudo_random(30, 5));
    Walk w = walk_bytes(gnu_tar(dir, "ustar", {folder + "/file.bin"}), 64);
    ASSERT_EQ(MTAR_ESUCCESS, w.result);
    ASSERT_EQ(1u, w.entries.size());
    EXPECT_EQ(folder, w.entries[0].prefix);
    EXPECT_EQ("file.bin", w.entries[0].name);
}

// For a 130-character name GNU tar first writes an 'L' entry whose data is the full name, then the
// real header with the name cut to 100. The reader reports both and leaves joining them to its
// caller.
TEST(MicrotarLongNames, GnuLongNameIsAnEntryOfItsOwn) {
    std::string dir = scratch_dir();
    std::string name(130, 'y');
    write_file(dir + "/" + name, pseudo_random(30, 6));
    Walk w = walk_bytes(gnu_tar(dir, "gnu", {name}), 64);
    ASSERT_EQ(MTAR_ESUCCESS, w.result);
    ASSERT_EQ(2u, w.entries.size());
    EXPECT_EQ((uint32_t)'L', w.entries[0].type);
    std::string long_name(w.entries[0].data.begin(), w.entries[0].data.end());
    // The stored data includes the terminating zero, so it is 131 bytes long.
    EXPECT_EQ(name + '\0', long_name);
    EXPECT_EQ(name.substr(0, 100), w.entries[1].name);
    EXPECT_EQ(30u, w.entries[1].size);
}

TEST(MicrotarApi, HeaderRepeatsUntilNextAndDataEnds) {
    std::string dir = scratch_dir();
    write_file(dir + "/one", pseudo_random(600, 7));
    write_file(dir + "/two", {'2'});
    Bytes archive = gnu_tar(dir, "ustar", {"one", "two"});
    MemSource src;
    src.data = archive;
    mtar_t tar;
    mtar_init(&tar, &mem_ops, &src);

    mtar_header_t h1, h2;
    ASSERT_EQ(MTAR_ESUCCESS, mtar_read_header(&tar, &h1));
    size_t pos_after_header = src.pos;
    ASSERT_EQ(MTAR_ESUCCESS, mtar_read_header(&tar, &h2));
    // An unmoved source shows that the second call was answered from the stored header.
    EXPECT_EQ(pos_after_header, src.pos);
    EXPECT_STREQ("one", h2.name);

    uint8_t buf[1000];
    EXPECT_FALSE(mtar_eof_data(&tar));
    EXPECT_EQ(500, mtar_read_data(&tar, buf, 500));
    EXPECT_EQ(100, mtar_read_data(&tar, buf + 500, 1000)); // clamped to what remains
    EXPECT_TRUE(mtar_eof_data(&tar));
    EXPECT_EQ(0, mtar_read_data(&tar, buf, 1000));
    // The data of "one" follows its 512-byte header, so its 600 bytes are archive bytes 512 to
    // 1111.
    EXPECT_EQ(Bytes(archive.begin() + 512, archive.begin() + 1112), Bytes(buf, buf + 600));

    // mtar_next reads the header itself when it was not read yet.
    ASSERT_EQ(MTAR_ESUCCESS, mtar_next(&tar));
    // Leaves "two" without its header having been read; the size needed to skip its data has to
    // come from a read inside mtar_next.
    ASSERT_EQ(MTAR_ESUCCESS, mtar_next(&tar));
    EXPECT_EQ(MTAR_ENULLRECORD, mtar_read_header(&tar, &h1));

    ASSERT_EQ(MTAR_ESUCCESS, mtar_rewind(&tar));
    ASSERT_EQ(MTAR_ESUCCESS, mtar_read_header(&tar, &h1));
    EXPECT_STREQ("one", h1.name);
    EXPECT_FALSE(src.backward_seek);

    EXPECT_EQ(0, mtar_close(&tar));
    EXPECT_EQ(1, src.closes);
}

} // namespace
