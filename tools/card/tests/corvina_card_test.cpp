// corvina-card end to end: cards it makes are read and written by the standard tools (fsck,
// mtools, The Sleuth Kit), and cards made by the standard tools are read and written by it.
// Tests needing a missing tool skip with a message naming it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// The outcome of one shell command. `status` is its exit code, or -1 when it could not be started
// or did not exit normally.
struct Result {
    int status;
    std::string out; // stdout and stderr
};

// Runs a command line through the shell. The appended 2>&1 binds to the last command of a
// pipeline, so only that one's stderr is captured.
Result sh(const std::string& command) {
    Result result{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        return result;
    }
    std::array<char, 4096> buffer;
    size_t n;
    // Reading to the end before pclose lets the command write any amount without blocking on a
    // full pipe.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.out.append(buffer.data(), n);
    }
    const int raw = pclose(pipe);
    // pclose returns a wait status, not the exit code: with the usual encoding, exit code 1
    // arrives as 256. It has to be unpacked before tests can compare it with 1 or 2.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// Makes the text one shell word, so spaces in paths survive. The text itself must not contain a
// single quote, which would end the word early.
std::string q(const std::string& text) {
    return "'" + text + "'";
}

// Searches fixed folders instead of PATH, because the fsck and mkfs programs usually live in sbin,
// which a user's PATH may lack. An empty result means the tool was not found.
std::string tool(const std::string& name) {
    for (const char* dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        const fs::path path = fs::path(dir) / name;
        if (fs::exists(path)) {
            return path.string();
        }
    }
    return "";
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would end the helper and let the test run on.
#define REQUIRE_TOOLS(...)                                                                         \
    for (const char* name : {__VA_ARGS__}) {                                                       \
        if (tool(name).empty()) {                                                                  \
            GTEST_SKIP() << name << " not found (install it to run this test)";                    \
        }                                                                                          \
    }

// `args` goes to the shell as it is, so callers quote every path or name that may hold spaces.
Result card(const std::string& args) {
    return sh(std::string(CORVINA_CARD) + " " + args);
}

// A file that cannot be opened reads as an empty string, which then fails the comparison with the
// expected content.
std::string read_local(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the data has left the process
// before the next command reads the file.
void write_local(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Repeatable pseudo-random bytes: the same size and seed give the same content, and the tests use
// different seeds to tell their files apart.
std::string pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        // Takes bits 16 to 23 of the state, because the low bits of such a generator repeat
        // quickly; the lowest one merely alternates.
        c = char(x >> 16);
    }
    return s;
}

// One entry of the partition table, both values in 512-byte blocks.
struct Partition {
    uint32_t start;
    uint32_t sectors;
};

// Decodes the four 16-byte entries that start at byte 446 of the master boot record. Unused
// entries are left out, so an index into the result counts used partitions only. The image must
// hold at least 512 bytes.
std::vector<Partition> partitions(const fs::path& image) {
    const std::string mbr = read_local(image).substr(0, 512);
    std::vector<Partition> result;
    for (int i = 0; i < 4; i++) {
        const unsigned char* e = reinterpret_cast<const unsigned char*>(mbr.data()) + 446 + 16 * i;
        // Little-endian: the bytes 00 08 00 00 give 8 << 8 = 2048. The top byte is widened to
        // unsigned first, since shifting a value of 128 or more by 24 does not fit an int.
        const uint32_t start = e[8] | e[9] << 8 | e[10] << 16 | uint32_t(e[11]) << 24;
        const uint32_t size = e[12] | e[13] << 8 | e[14] << 16 | uint32_t(e[15]) << 24;
        // Byte 4 is the partition type, and 0 marks an unused entry.
        if (e[4] != 0) {
            result.push_back({start, size});
        }
    }
    return result;
}

// Copies a partition out of (or into) the card image.
void extract(const fs::path& image, const Partition& p, const fs::path& out) {
    // dd truncates the output first, so the zero blocks that conv=sparse skips become holes that
    // read as zeros. ASSERT_EQ leaves only this helper on failure; the calling test carries on.
    ASSERT_EQ(sh("dd if=" + q(image) + " of=" + q(out) + " bs=512 skip=" + std::to_string(p.start) +
                 " count=" + std::to_string(p.sectors) + " status=none conv=sparse")
                  .status,
              0);
}

// notrunc keeps the rest of the card. sparse skips zero blocks of the input and leaves whatever
// the image has there, so the target range must read as zeros beforehand, as it does in an image
// fresh from truncate.
void insert(const fs::path& image, const Partition& p, const fs::path& in) {
    ASSERT_EQ(sh("dd if=" + q(in) + " of=" + q(image) + " bs=512 seek=" + std::to_string(p.start) +
                 " status=none conv=notrunc,sparse")
                  .status,
              0);
}

// mtools takes "file@@offset" with the offset in bytes. The widening matters from block 8388608
// on, where start * 512 reaches 4 GiB and no longer fits 32 bits.
std::string mtools_image(const fs::path& image, const Partition& p) {
    return q(image.string() + "@@" + std::to_string(uint64_t(p.start) * 512));
}

// The inode of `name` in a folder listing of fls ("r/r 5:\tname").
std::string fls_inode(const std::string& listing, const std::string& name) {
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t tab = line.find('\t');
        // The whole rest of the line after the tab must equal the name, so a name that merely
        // contains it does not match.
        if (tab != std::string::npos && line.substr(tab + 1) == name) {
            const size_t space = line.find(' ');
            // In "r/r 5:" the space is at 3 and the colon at 5, so this takes one character from
            // position 4: "5".
            return line.substr(space + 1, line.find(':') - space - 1);
        }
    }
    return "";
}

// Gives each test a folder of its own, named after the test, and the path of a card image in it
// that does not exist yet.
class CorvinaCardTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* base = getenv("VELA_TEST_TMP");
        dir = fs::path(base ? base : "/tmp") / "corvina_card" /
              testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clearing happens before the test and not after it, so leftovers of an earlier run cannot
        // influence the result, and the files of a failed test stay for inspection.
        fs::remove_all(dir);
        fs::create_directories(dir);
        image = dir / "card.img";
    }
    fs::path dir;
    fs::path image;
};

// Follows one file through put, ls, get and rm on a fresh card, with each step relying on the
// state left by the one before.
TEST_F(CorvinaCardTest, FilesGoInAndOutThroughTheDevicesStack) {
    Result r = card(q(image) + " format --size 300M");
    ASSERT_EQ(r.status, 0) << r.out;
    // The suffix M counts in MiB: 300 << 20 is 314572800 bytes, which is the 614400 blocks of 512
    // bytes that info has to report at the end.
    EXPECT_EQ(fs::file_size(image), 300u << 20);

    const std::string big = pattern(300000, 1);
    write_local(dir / "big.bin", big);
    // Neither update nor pkg exists on the new card, so this also checks that put makes the
    // missing parent folders.
    r = card(q(image) + " put " + q((dir / "big.bin").string()) + " /ext/update/pkg/big.bin");
    ASSERT_EQ(r.status, 0) << r.out;
    r = card(q(image) + " mkdir /ext/update/empty");
    ASSERT_EQ(r.status, 0) << r.out;

    r = card(q(image) + " ls /ext/update");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("pkg/"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("empty/"), std::string::npos) << r.out;
    r = card(q(image) + " ls /ext/update/pkg");
    // ls prints the size, two spaces and the name; matching them together ties the size to this
    // file.
    EXPECT_NE(r.out.find("300000  big.bin"), std::string::npos) << r.out;

    r = card(q(image) + " get /ext/update/pkg/big.bin " + q((dir / "back.bin").string()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_local(dir / "back.bin"), big);

    // The backup volume takes files too (the tool releases it as the normal firmware would).
    write_local(dir / "cal", "calibration");
    r = card(q(image) + " put " + q((dir / "cal").string()) +
             " /bkp/recovery/resources/power/factory.bat_cal");
    ASSERT_EQ(r.status, 0) << r.out;

    r = card(q(image) + " rm /ext/update/pkg/big.bin");
    ASSERT_EQ(r.status, 0) << r.out;
    r = card(q(image) + " get /ext/update/pkg/big.bin " + q((dir / "gone").string()));
    // Exit code 1 stands for a command that was understood but failed; a wrong command line gives
    // 2, as RefusesWhatCannotWork checks.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("file/dir not exist"), std::string::npos) << r.out;
    // The folder still holds pkg and empty, and rm must not delete a folder with content.
    r = card(q(image) + " rm /ext/update");
    EXPECT_EQ(r.status, 1) << "not empty: " << r.out;

    r = card(q(image) + " info");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("/bkp: exFAT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/ext: exFAT"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("card: 614400 blocks"), std::string::npos) << r.out;
}

// Runs the refusals in an order that matters: the first ones need the image to be absent, the
// later ones put a file in its place.
TEST_F(CorvinaCardTest, RefusesWhatCannotWork) {
    // The first partition alone takes 256 MiB (0x80000 blocks), so 258M leaves too little for the
    // second one, while the 259M used further down is enough.
    Result r = card(q(image) + " format --size 258M");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("too small for the two partitions"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(image));
    // A size without a suffix is in bytes. 300000001 is 585937 blocks and 257 bytes, so it is no
    // whole number of blocks.
    r = card(q(image) + " format --size 300000001");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("512-byte blocks"), std::string::npos) << r.out;
    // A malformed size and an unknown command are errors of usage, hence 2 and not 1.
    EXPECT_EQ(card(q(image) + " format --size 3X").status, 2);
    EXPECT_EQ(card(q(image) + " frobnicate").status, 2);
    // Works only while every format so far has been refused, because the image file must still be
    // missing here.
    r = card(q(image) + " ls /ext");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no such card image"), std::string::npos) << r.out;
    // An empty or odd-sized file is not taken for a card, and is left as it was.
    for (const uint64_t size : {0, 1000}) {
        // Size 0 is a whole number of blocks but empty; 1000 is not a multiple of 512. The two
        // cases reach the refusal for different reasons.
        write_local(image, std::string(size, 'x'));
        r = card(q(image) + " ls /ext");
        EXPECT_EQ(r.status, 1) << size;
        EXPECT_NE(r.out.find("is no card image"), std::string::npos) << r.out;
        EXPECT_EQ(fs::file_size(image), size);
    }
    fs::remove(image);

    ASSERT_EQ(card(q(image) + " format --size 259M").status, 0);
    // The first part of a path names the volume, and only /bkp and /ext appear on these cards.
    r = card(q(image) + " ls /elsewhere");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("invalid name/path"), std::string::npos) << r.out;
}

// A command that fails leaves nothing behind: no half-written file, no folder it made, no image
// of a size no card has (and an old image stays as it was).
TEST_F(CorvinaCardTest, FailedCommandsLeaveNothingBehind) {
    // 3000G is 3000 * 2^30 = 3221225472000 bytes, or 6291456000 blocks, more than the 32-bit block
    // counts of a partition table can express. The --sd form must be refused with the same
    // message.
    for (const char* args : {" format --size 3000G", " format --size 3000G --sd"}) {
        const Result r = card(q(image) + args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.out.find("no card has 3221225472000 bytes"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(image)) << args;
    }
    ASSERT_EQ(card(q(image) + " format --size 259M").status, 0);
    EXPECT_EQ(card(q(image) + " format --size 3000G").status, 1);
    // An ASSERT, since the cases below all need this card intact.
    ASSERT_EQ(fs::file_size(image), 259u << 20) << "the refused format replaced the old image";

    // The main volume of this card holds about 1.5 MiB.
    write_local(dir / "big.bin", pattern(10 << 20, 7));
    fs::create_directories(dir / "tree/sub");
    // a.txt would fit on the volume but sub/z.bin cannot, so a recursive put has to take back
    // whatever it copied before it ran out of space.
    write_local(dir / "tree/a.txt", "a");
    write_local(dir / "tree/sub/z.bin", pattern(10 << 20, 8));
    fs::create_directories(dir / "linked");
    write_local(dir / "linked/file", "f");
    // A link beside a plain file: put -r must neither follow it nor skip it silently, and must not
    // keep the copy of the plain file either.
    fs::create_symlink("/etc/passwd", dir / "linked/passwd");
    // The words in capitals stand for host paths and are filled in by the loop below; `message` is
    // a part of the expected output.
    const struct {
        std::string args, message;
    } cases[] = {
        {"put BIG /ext/a/b/big.bin", "the volume is full"},
        {"put -r TREE /ext/x/tree", "the volume is full"},
        {"put TREE /ext/tree", "put -r copies a folder"},
        {"put -r LINKED /ext/linked", "linked/passwd: not a plain file or a folder"},
        {"put DIR/missing /ext/m", "No such file"},
    };
    // The listing of the untouched volume. Comparing it after each case shows whether a failed
    // command left a file or folder behind.
    const std::string empty = card(q(image) + " ls /ext").out;
    for (const auto& c : cases) {
        std::string args = c.args;
        // Each word is replaced once, by a quoted path. For DIR/missing the shell joins the quoted
        // folder and the bare "/missing" into one word. The search also runs over text already
        // replaced, so the test folder's path must not contain these words in capitals.
        for (const auto& [from, to] : {std::pair{"BIG", dir / "big.bin"},
                                       {"TREE", dir / "tree"},
                                       {"LINKED", dir / "linked"},
                                       {"DIR", dir}}) {
            const size_t at = args.find(from);
            if (at != std::string::npos) {
                args.replace(at, strlen(from), q(to.string()));
            }
        }
        const Result r = card(q(image) + " " + args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(card(q(image) + " ls /ext").out, empty) << c.args;
    }
    // Only this last check needs the tool, so its absence does not skip the whole test. The
    // listing shows just the names at the root of /ext; fsck also examines the structures of the
    // volume after all the failed writes.
    if (!tool("fsck.exfat").empty()) {
        extract(image, partitions(image)[1], dir / "ext.img");
        const Result r = sh(tool("fsck.exfat") + " -n " + q(dir / "ext.img"));
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

// put -r copies a folder with all it holds, PATH naming the copy, as mcopy -s does.
TEST_F(CorvinaCardTest, PutRecursiveCopiesAFolder) {
    ASSERT_EQ(card(q(image) + " format --size 300M").status, 0);
    // Covers a file at the top, one large enough to need many blocks, and one nested two folders
    // deep.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "a"}, {"fonts/big.font", pattern(200000, 9)}, {"fonts/deep/x", "x"}};
    for (const auto& [name, data] : files) {
        fs::create_directories((dir / "res" / name).parent_path());
        write_local(dir / "res" / name, data);
    }
    // No file leads to this folder, so it reaches the card only if put -r copies folders for their
    // own sake.
    fs::create_directories(dir / "res/empty");
    // The content of res lands directly in /ext/pkg/res, not in /ext/pkg/res/res, and the missing
    // /ext/pkg is made on the way.
    Result r = card(q(image) + " put -r " + q((dir / "res").string()) + " /ext/pkg/res");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const auto& [name, data] : files) {
        r = card(q(image) + " get /ext/pkg/res/" + name + " " + q((dir / "back").string()));
        ASSERT_EQ(r.status, 0) << name << "\n" << r.out;
        EXPECT_EQ(read_local(dir / "back"), data) << name;
    }
    r = card(q(image) + " ls /ext/pkg/res");
    // The exact text fixes the format: the size right-aligned in 12 columns, "-" in its place for
    // a folder, and a slash after a folder's name.
    EXPECT_EQ(r.out, "           1  a.txt\n           -  empty/\n           -  fonts/\n") << r.out;
    // Into an existing folder: merged.
    write_local(dir / "res/b.txt", "b");
    // The files copied before are still there, so this put also has to accept existing targets;
    // b.txt is the new one that must appear.
    ASSERT_EQ(card(q(image) + " put -r " + q((dir / "res").string()) + " /ext/pkg/res").status, 0);
    EXPECT_NE(card(q(image) + " ls /ext/pkg/res").out.find("b.txt"), std::string::npos);
}

// Names of up to 255 UTF-16 units print whole, whatever their UTF-8 length.
TEST_F(CorvinaCardTest, LongNamesPrintWhole) {
    ASSERT_EQ(card(q(image) + " format --size 259M").status, 0);
    // The host file has a short name because Linux file systems commonly limit a name to 255
    // bytes, fewer than either name below takes in UTF-8.
    write_local(dir / "f", "x");
    std::string umlauts, euros;
    for (int i = 0; i < 200; i++) {
        // 200 characters of two bytes each: 200 UTF-16 units but 400 bytes.
        umlauts += "\xC3\xBC"; // ü
    }
    for (int i = 0; i < 255; i++) {
        // 255 characters of three bytes each: exactly at the limit of 255 units, and 765 bytes
        // long.
        euros += "\xE2\x82\xAC"; // €
    }
    for (const std::string& name : {umlauts, euros}) {
        ASSERT_EQ(
            card(q(image) + " put " + q((dir / "f").string()) + " " + q("/ext/" + name)).status, 0);
        const Result r = card(q(image) + " ls /ext");
        // The two spaces before and the newline after make a name cut at either end fail.
        EXPECT_NE(r.out.find("  " + name + "\n"), std::string::npos) << r.out;
        // Removing the file leaves the volume empty for the next name and shows that rm accepts
        // the full length too.
        ASSERT_EQ(card(q(image) + " rm " + q("/ext/" + name)).status, 0);
    }
}

TEST_F(CorvinaCardTest, ExfatCardPassesFsckAndReadsBackWithSleuthKit) {
    REQUIRE_TOOLS("fsck.exfat", "fls", "icat");
    ASSERT_EQ(card(q(image) + " format --size 400M").status, 0);
    const std::string data = pattern(70000, 2);
    write_local(dir / "a.bin", data);
    // The space in the name checks that it passes through the card tool, the directory entry and
    // the parsing of the fls output unharmed.
    ASSERT_EQ(
        card(q(image) + " put " + q((dir / "a.bin").string()) + " '/ext/Long Name.bin'").status, 0);
    ASSERT_EQ(card(q(image) + " put " + q((dir / "a.bin").string()) + " /bkp/b.bin").status, 0);

    const std::vector<Partition> parts = partitions(image);
    ASSERT_EQ(parts.size(), 2u);
    // 0x80000 blocks of 512 bytes are 256 MiB, the size of the first partition whatever the size
    // of the card.
    EXPECT_EQ(parts[0].sectors, 0x80000u);
    // Pairs a partition index with the file put there: /bkp is the first partition, /ext the
    // second.
    const std::pair<int, std::string> files[] = {{1, "Long Name.bin"}, {0, "b.bin"}};
    for (const auto& [index, name] : files) {
        const fs::path part = dir / ("p" + std::to_string(index) + ".img");
        extract(image, parts[index], part);
        // -n makes fsck report problems without repairing them, so a damaged volume cannot pass by
        // being mended.
        Result r = sh(tool("fsck.exfat") + " -n " + q(part));
        EXPECT_EQ(r.status, 0) << r.out;
        // Without an inode argument fls lists the root folder, which is why both files were put at
        // the root of their volumes.
        r = sh(tool("fls") + " -f exfat " + q(part));
        const std::string inode = fls_inode(r.out, name);
        // Stops here, because icat without an inode would fail with a less telling error.
        ASSERT_FALSE(inode.empty()) << r.out;
        r = sh(tool("icat") + " -f exfat " + q(part) + " " + inode + " > " + q(dir / "out.bin"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_local(dir / "out.bin"), data) << name;
    }
}

TEST_F(CorvinaCardTest, FatCardWorksWithMtoolsBothWays) {
    REQUIRE_TOOLS("fsck.fat", "mcopy", "mdir");
    Result r = card(q(image) + " format --size 700M --fat");
    ASSERT_EQ(r.status, 0) << r.out;
    r = card(q(image) + " info");
    // With --fat both volumes come out as FAT16 at this card size, and the backup volume carries
    // the label.
    EXPECT_NE(r.out.find("/bkp: FAT16, label \"CORVINA SD\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/ext: FAT16"), std::string::npos) << r.out;

    const std::string ours = pattern(100000, 3);
    write_local(dir / "ours.bin", ours);
    ASSERT_EQ(
        card(q(image) + " put " + q((dir / "ours.bin").string()) + " /ext/dev/ours.bin").status, 0);

    const std::vector<Partition> parts = partitions(image);
    ASSERT_EQ(parts.size(), 2u);
    // mtools works inside the card image at the offset of /ext, so what mcopy writes below is on
    // the card at once and needs no copying back.
    const std::string ext = mtools_image(image, parts[1]);
    // MTOOLS_SKIP_CHECK relaxes the checks mtools makes on a volume's geometry, and -n lets it
    // overwrite without asking.
    r = sh("MTOOLS_SKIP_CHECK=1 " + tool("mcopy") + " -n -i " + ext + " ::/dev/ours.bin " +
           q(dir / "mt.bin"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_local(dir / "mt.bin"), ours);

    const std::string theirs = pattern(50000, 4);
    write_local(dir / "theirs.bin", theirs);
    r = sh("MTOOLS_SKIP_CHECK=1 " + tool("mcopy") + " -i " + ext + " " + q(dir / "theirs.bin") +
           " ::/dev/theirs.bin");
    ASSERT_EQ(r.status, 0) << r.out;
    r = card(q(image) + " get /ext/dev/theirs.bin " + q((dir / "back.bin").string()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_local(dir / "back.bin"), theirs);

    // Runs after both writers are done, so fsck judges a volume that the card tool and mtools have
    // changed in turn.
    for (const Partition& p : parts) {
        extract(image, p, dir / "part.img");
        r = sh(tool("fsck.fat") + " -n " + q(dir / "part.img"));
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

TEST_F(CorvinaCardTest, CardOfTheStandardToolsWorksBothWays) {
    REQUIRE_TOOLS("sfdisk", "mkfs.exfat", "mkfs.fat", "mcopy", "mmd", "fsck.fat", "fsck.exfat",
                  "fls", "icat");
    // Makes a file of zeros without storing them. insert() depends on these zeros.
    ASSERT_EQ(sh("truncate -s 600M " + q(image)).status, 0);
    // The first partition ends at 2048 + 524288 = 526336, where the second begins. The second has
    // no size and so takes the rest: 1228800 - 526336 = 702464 blocks. The doubled backslashes
    // leave \n for the shell's printf to turn into line breaks.
    Result r = sh("printf 'label: dos\\nstart=2048, size=524288, type=7\\nstart=526336, "
                  "type=c\\n' | " +
                  tool("sfdisk") + " --no-reread --no-tell-kernel " + q(image));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<Partition> parts = partitions(image);
    ASSERT_EQ(parts.size(), 2u);

    // /bkp exFAT, /ext FAT32, each made in a file of its own and copied in.
    const fs::path bkp = dir / "bkp.img";
    const fs::path ext = dir / "ext.img";
    // The file must be exactly as long as the partition, because mkfs takes the size of the volume
    // from it.
    ASSERT_EQ(
        sh("truncate -s " + std::to_string(uint64_t(parts[0].sectors) * 512) + " " + q(bkp)).status,
        0);
    ASSERT_EQ(
        sh("truncate -s " + std::to_string(uint64_t(parts[1].sectors) * 512) + " " + q(ext)).status,
        0);
    r = sh(tool("mkfs.exfat") + " " + q(bkp));
    ASSERT_EQ(r.status, 0) << r.out;
    r = sh(tool("mkfs.fat") + " -F 32 -n TOOLS " + q(ext));
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string theirs = pattern(123456, 5);
    write_local(dir / "theirs.bin", theirs);
    // mcopy does not create the folder, so mmd has to come first; if it fails, the copy into /pkg
    // fails too and the next assertion reports it.
    r = sh("MTOOLS_SKIP_CHECK=1 " + tool("mmd") + " -i " + q(ext) + " ::/pkg");
    r = sh("MTOOLS_SKIP_CHECK=1 " + tool("mcopy") + " -i " + q(ext) + " " + q(dir / "theirs.bin") +
           " ::/pkg/theirs.bin");
    ASSERT_EQ(r.status, 0) << r.out;
    // From here on the card image holds the volumes, and bkp.img and ext.img are only copies of
    // their state before the card tool writes.
    insert(image, parts[0], bkp);
    insert(image, parts[1], ext);

    // Read theirs, write ours on both volumes.
    r = card(q(image) + " get /ext/pkg/theirs.bin " + q((dir / "got.bin").string()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_local(dir / "got.bin"), theirs);
    r = card(q(image) + " info");
    EXPECT_NE(r.out.find("/bkp: exFAT"), std::string::npos) << r.out;
    // The searched text stops before the closing quote, so a label padded with spaces matches as
    // well.
    EXPECT_NE(r.out.find("/ext: FAT32, label \"TOOLS"), std::string::npos) << r.out;
    const std::string ours = pattern(77777, 6);
    write_local(dir / "ours.bin", ours);
    ASSERT_EQ(
        card(q(image) + " put " + q((dir / "ours.bin").string()) + " /ext/pkg/ours.bin").status, 0);
    ASSERT_EQ(card(q(image) + " put " + q((dir / "ours.bin").string()) + " /bkp/ours.bin").status,
              0);

    // Fetches the volume again as the card tool left it; without this, fsck and mcopy would look
    // at the old copy, which lacks ours.bin.
    extract(image, parts[1], ext);
    r = sh(tool("fsck.fat") + " -n " + q(ext));
    EXPECT_EQ(r.status, 0) << r.out;
    r = sh("MTOOLS_SKIP_CHECK=1 " + tool("mcopy") + " -n -i " + q(ext) + " ::/pkg/ours.bin " +
           q(dir / "mt.bin"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_local(dir / "mt.bin"), ours);

    // Refreshes the /bkp copy for the same reason before the exFAT tools read it.
    extract(image, parts[0], bkp);
    r = sh(tool("fsck.exfat") + " -n " + q(bkp));
    EXPECT_EQ(r.status, 0) << r.out;
    r = sh(tool("fls") + " -f exfat " + q(bkp));
    const std::string inode = fls_inode(r.out, "ours.bin");
    ASSERT_FALSE(inode.empty()) << r.out;
    r = sh(tool("icat") + " -f exfat " + q(bkp) + " " + inode + " > " + q(dir / "icat.bin"));
    EXPECT_EQ(read_local(dir / "icat.bin"), ours);
}

} // namespace
