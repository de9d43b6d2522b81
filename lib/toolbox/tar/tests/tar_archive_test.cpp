// Tar extraction on simulated exFAT and FAT32 cards through the storage service: archives made by
// GNU tar (ustar and GNU formats), plain, gzip(1) and corvina-heatshrink at several sizes, against
// the source tree; detection, filter, progress, name conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <core/log.h>
#include <toolbox/tar/tar_archive.h>

#include "compress_tools.h"
#include "tar_card.h"

using namespace tar_card;

namespace {

// One way of archiving the source tree and opening the result. The label also names the archive
// and its destination on the card, so labels have to be unique and valid as file names.
struct Packing {
    const char* label;
    const char* format;
    char compress; // 'n' none, 'g' gzip, 'h' heatshrink
    unsigned window, lookahead;
    TarOpenMode mode;
    // Null when the mode names the format outright and no detection line is to be checked.
    const char* detected; // Debug line of the detection, for mode 'a'
    bool dot = false;     // archived as "tar -C src .": every name starts with "./"
};

// Window and look-ahead matter only for heatshrink; the rows for the other kinds leave them at 0.
Bytes pack(const Bytes& tar, const Packing& p) {
    if (p.compress == 'g') {
        return compress_tools::gzip(tar, 9);
    }
    if (p.compress == 'h') {
        return compress_tools::heatshrink(tar, p.window, p.lookahead);
    }
    return tar;
}

// The rows cross the two tar formats with the three byte sources, and mix detected with explicitly
// chosen modes. The heatshrink rows run from a 4-bit window with a 3-bit look-ahead up to 13 and
// 9. The rows with dot set check that a leading "./" leads to the same tree.
const Packing kPackings[] = {
    {"ustar", "ustar", 'n', 0, 0, TarOpenModeReadAuto, "D Tarball detected"},
    {"ustar_gz", "ustar", 'g', 0, 0, TarOpenModeReadAuto, "D Gzip detected"},
    {"ustar_hs8_4", "ustar", 'h', 8, 4, TarOpenModeReadAuto, "D Heatshrink detected"},
    {"ustar_hs4_3", "ustar", 'h', 4, 3, TarOpenModeReadAuto, "D Heatshrink detected"},
    {"ustar_hs13_9", "ustar", 'h', 13, 9, TarOpenModeReadAuto, "D Heatshrink detected"},
    {"gnu", "gnu", 'n', 0, 0, TarOpenModeRead, nullptr},
    {"gnu_gz", "gnu", 'g', 0, 0, TarOpenModeReadGzip, nullptr},
    {"gnu_hs10_5", "gnu", 'h', 10, 5, TarOpenModeReadHeatshrink, nullptr},
    {"gnu_hs6_5", "gnu", 'h', 6, 5, TarOpenModeReadAuto, "D Heatshrink detected"},
    {"gnu_dot_gz", "gnu", 'g', 0, 0, TarOpenModeReadAuto, "D Gzip detected", true},
    {"ustar_dot", "ustar", 'n', 0, 0, TarOpenModeReadAuto, "D Tarball detected", true},
};

class TarCardTest : public testing::TestWithParam<Fs> {};

// Every packing of one source tree has to unpack to the same listing, whatever the card's file
// system. The archives are made on the host before the card is set up, and each is unpacked into
// its own folder, so leftovers of one packing cannot hide a gap in another.
TEST_P(TarCardTest, ExtractsEveryFileAndDirectoryByteExact) {
    const std::string src = host_dir("src");
    const std::vector<std::string> links = make_source_tree(src);
    // Members are named one by one here, so stored names have no prefix; the dot rows pass "."
    // instead and get "./" in front of every name.
    const std::vector<std::string> top = {
        "data.bin", std::string(99, 'd'), "docs", "emptydir", "link", "long", "one.bin"};
    const Tree want = host_tree(src);
    std::vector<std::pair<const Packing*, Bytes>> archives;
    for (const Packing& p : kPackings) {
        archives.emplace_back(
            &p, pack(gnu_tar(src, p.format, p.dot ? std::vector<std::string>{"."} : top), p));
    }
    prepare_card(GetParam());
    run([&](Storage* storage) {
        // The detection and extraction lines checked below are logged at Debug level.
        vela_log_set_level(VelaLogLevelDebug);
        for (const auto& [p, bytes] : archives) {
            SCOPED_TRACE(p->label);
            const std::string path = std::string("/ext/") + p->label + ".pkg";
            const std::string dest = std::string("/ext/") + p->label;
            ASSERT_TRUE(put(storage, path, bytes));
            TarArchive* archive = tar_archive_alloc(storage);
            ASSERT_TRUE(tar_archive_open(archive, path.c_str(), p->mode));
            EXPECT_TRUE(tar_archive_unpack_to(archive, dest.c_str(), nullptr));
            tar_archive_free(archive);
            // The links are in the archives but not in the wanted tree, so this also fails if a
            // link is created on the card.
            EXPECT_EQ(summary(want), summary(card_tree(storage, dest)));
            if (p->detected) {
                EXPECT_TRUE(has_line("TarArch", p->detected));
            }
        }
        EXPECT_TRUE(has_line("TarArch", "I Restoring '/ext/gnu_gz'"));
        EXPECT_TRUE(has_line("TarArch", "D Extracting 40000 bytes to 'docs/deep/er/est/file.dat'"));
        for (const std::string& link : links) {
            const auto lines = log("TarArch");
            // Each archive reports each link once, under the name it was stored with. Nine
            // packings store "link" and two store "./link", so the counts wanted are 9 and 2; a
            // link reported twice or passed over in silence changes them.
            for (const std::string prefix : {"", "./"}) {
                const std::string line =
                    "W not extracting unsupported type \"" + prefix + link + "\"";
                const size_t want =
                    std::count_if(std::begin(kPackings), std::end(kPackings),
                                  [&](auto& p) { return p.dot == !prefix.empty(); });
                EXPECT_EQ(want, (size_t)std::count(lines.begin(), lines.end(), line)) << line;
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Cards, TarCardTest, testing::Values(Fs::ExFat, Fs::Fat32),
                         [](const testing::TestParamInfo<Fs>& info) {
                             // The names serve as test name suffixes, for which GoogleTest accepts
                             // only letters, digits and underscores.
                             return std::string(fs_name(info.param));
                         });

class TarArchiveTest : public testing::Test {
  protected:
    void SetUp() override {
        prepare_card(Fs::ExFat);
    }
};

// Runs a table of open calls, checking the result and the log line that explains it. A recognized
// magic is not enough to open: the header has to be complete and its sizes usable.
TEST_F(TarArchiveTest, DetectionAndOpenFailures) {
    const std::string src = host_dir("src");
    write_host_file(src + "/a.txt", compress_tools::listing(100));
    const Bytes gnu = gnu_tar(src, "gnu", {"a.txt"});
    Bytes bad_window = compress_tools::heatshrink(gnu, 8, 4);
    bad_window[5] = 20; // window_sz2 the decoder cannot take
    // Starts from the copy with window 20, so both size bytes are set again: window 8 is accepted
    // elsewhere, and a look-ahead of 8 is what gets refused.
    Bytes bad_lookahead = bad_window;
    bad_lookahead[5] = 8;
    bad_lookahead[6] = 8;
    run([&](Storage* storage) {
        vela_log_set_level(VelaLogLevelDebug);
        // The magic is there, but the file ends one byte before the look-ahead size, so detection
        // succeeds and the open still fails.
        ASSERT_TRUE(put(storage, "/ext/short.hs", {'H', 'S', 'D', 'S', 1, 8}));
        ASSERT_TRUE(put(storage, "/ext/gnu.tar", gnu));
        ASSERT_TRUE(put(storage, "/ext/window.hs", bad_window));
        ASSERT_TRUE(put(storage, "/ext/lookahead.hs", bad_lookahead));
        ASSERT_TRUE(put(storage, "/ext/plain.hs", gnu));
        struct Case {
            const char* path;
            TarOpenMode mode;
            bool opens;
            const char* line;
        };
        // An archive in GNU format is not recognized by detection, yet it opens as plain tar after
        // a warning. With an explicit heatshrink mode the same bytes are refused, since there is
        // no fallback there.
        const Case cases[] = {
            {"/ext/short.hs", TarOpenModeReadAuto, false, "D Heatshrink detected"},
            {"/ext/gnu.tar", TarOpenModeReadAuto, true,
             "W File format cannot be recognized, assuming TAR"},
            {"/ext/missing.tar", TarOpenModeReadAuto, false,
             "E Cannot open file: /ext/missing.tar"},
            {"/ext/missing.tar", TarOpenModeRead, false, nullptr},
            {"/ext/window.hs", TarOpenModeReadAuto, false, nullptr},
            {"/ext/lookahead.hs", TarOpenModeReadHeatshrink, false, nullptr},
            {"/ext/plain.hs", TarOpenModeReadHeatshrink, false, "E Bad heatshrink header"},
            {"/ext/gnu.tar", (TarOpenMode)'x', false, nullptr},
        };
        // Each case gets a new archive object, which is also freed after a failed open, so that
        // path has to release whatever the attempt took.
        for (const Case& c : cases) {
            TarArchive* archive = tar_archive_alloc(storage);
            EXPECT_EQ(c.opens, tar_archive_open(archive, c.path, c.mode)) << c.path << c.mode;
            if (c.line) {
                EXPECT_TRUE(has_line("TarArch", c.line)) << c.line;
            }
            tar_archive_free(archive);
        }
        EXPECT_TRUE(has_line("Compress", "E heatshrink: unsupported window 20, look-ahead 4, "
                                         "buffer 16384"));
        EXPECT_TRUE(has_line("Compress", "E heatshrink: unsupported window 8, look-ahead 8, "
                                         "buffer 16384"));
        // Every handle was closed: the archive can be rewritten.
        TarArchive* archive = tar_archive_alloc(storage);
        EXPECT_TRUE(tar_archive_open(archive, "/ext/gnu.tar", TarOpenModeWrite));
        // An archive opened for writing has no read progress to report, and the call says so even
        // with null result pointers.
        EXPECT_FALSE(tar_archive_get_read_progress(archive, nullptr, nullptr));
        tar_archive_free(archive);
    });
}

// Shared between the test and its callback. The test sets archive, answer and size beforehand; the
// callback appends one item to both lists per entry.
struct FilterLog {
    std::vector<std::string> seen;
    std::vector<int32_t> processed;
    TarArchive* archive;
    bool answer;
    int32_t size;
};

// Called for each entry before its data is unpacked, so the progress it reads stands just behind
// that entry's header. Both numbers start at -1, which keeps a value that was never filled in from
// passing as a real 0.
bool record_entry(const char* name, bool is_directory, void* context) {
    auto* log = static_cast<FilterLog*>(context);
    log->seen.push_back(std::string(name) + (is_directory ? " dir" : ""));
    int32_t processed = -1, total = -1;
    EXPECT_TRUE(tar_archive_get_read_progress(log->archive, &processed, &total));
    EXPECT_EQ(log->size, total) << "the stored file's size";
    log->processed.push_back(processed);
    return log->answer;
}

// Builds an archive whose size is known: dir/, dir/big (1 MiB), small, and GNU's end records.
Bytes filter_archive(const std::string& src) {
    // 1048576 bytes are exactly 2048 records, so no padding follows the data and the next header
    // starts right behind it.
    write_host_file(src + "/dir/big", compress_tools::pseudo_random(1048576, 4));
    write_host_file(src + "/small", compress_tools::listing(1000));
    return gnu_tar(src, "ustar", {"dir", "small"});
}

// Runs the same archive with a filter that refuses everything and one that accepts everything. The
// calls and the progress must be identical both times: a refused entry's data is still passed
// over, and refusing "dir/" does not hide "dir/big". The last position is 1024 + 1048576 + 512 =
// 1050112.
TEST_F(TarArchiveTest, FilterSeesEveryEntryAndTheReadProgress) {
    const std::string src = host_dir("src");
    const Bytes tar = filter_archive(src);
    run([&](Storage* storage) {
        ASSERT_TRUE(put(storage, "/ext/f.tar", tar));
        for (bool answer : {false, true}) {
            TarArchive* archive = tar_archive_alloc(storage);
            // The total is the size of the stored file, including the end records, and not the sum
            // of the entries.
            FilterLog log{{}, {}, archive, answer, (int32_t)tar.size()};
            ASSERT_TRUE(tar_archive_open(archive, "/ext/f.tar", TarOpenModeRead));
            // Only the address of log is handed over, so it has to outlive the unpack.
            tar_archive_set_file_callback(archive, record_entry, &log);
            const std::string dest = answer ? "/ext/all" : "/ext/none";
            EXPECT_TRUE(tar_archive_unpack_to(archive, dest.c_str(), nullptr));
            tar_archive_free(archive);
            EXPECT_EQ((std::vector<std::string>{"dir/ dir", "dir/big", "small"}), log.seen);
            // After each header: the first, then past 1 MiB of data, then the last header.
            EXPECT_EQ((std::vector<int32_t>{512, 1024, 1024 + 1048576 + 512}), log.processed);
            if (answer) {
                EXPECT_EQ(summary(host_tree(src)), summary(card_tree(storage, dest)));
            } else {
                EXPECT_TRUE(card_tree(storage, dest).empty());
                // The empty listing alone would also fit an empty folder; the stat shows that the
                // destination was not created at all.
                EXPECT_EQ(storage_common_stat(storage, dest.c_str(), nullptr), FSE_NOT_EXIST);
                EXPECT_TRUE(has_line("TarArch", "W filter: skipping entry \"dir/big\""));
            }
        }
    });
}

// Works on a copy of the name, since the string it came from is overwritten: "d/a" becomes
// "renamed/d/a.bin".
void to_upper_bin(VelaString* name) {
    std::string s = vela_string_get_cstr(name);
    vela_string_set_str(name, ("renamed/" + s + ".bin").c_str());
}

void escape(VelaString* name) {
    vela_string_set_str(name, "../escaped");
}

// Folder entries keep their stored names, so "d/" appears as well as "renamed/d/", which is made
// as the parent of the converted file. The second half shows that the containment check applies to
// the converter's result and not only to the stored name.
TEST_F(TarArchiveTest, NameConverterRewritesFilesOnly) {
    const std::string src = host_dir("src");
    const Bytes content = compress_tools::listing(300);
    write_host_file(src + "/d/a", content);
    const Bytes tar = gnu_tar(src, "gnu", {"d"});
    run([&](Storage* storage) {
        ASSERT_TRUE(put(storage, "/ext/c.tar", tar));
        TarArchive* archive = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(archive, "/ext/c.tar", TarOpenModeRead));
        EXPECT_TRUE(tar_archive_unpack_to(archive, "/ext/out", to_upper_bin));
        tar_archive_free(archive);
        const Tree want = {{"d/", ""},
                           {"renamed/", ""},
                           {"renamed/d/", ""},
                           {"renamed/d/a.bin", std::string(content.begin(), content.end())}};
        EXPECT_EQ(summary(want), summary(card_tree(storage, "/ext/out")));

        archive = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(archive, "/ext/c.tar", TarOpenModeRead));
        EXPECT_FALSE(tar_archive_unpack_to(archive, "/ext/out2", escape));
        tar_archive_free(archive);
        // This is where "/ext/out2/../escaped" would end up if the name were followed.
        EXPECT_FALSE(storage_file_exists(storage, "/ext/escaped"));
        EXPECT_TRUE(
            has_line("TarArch", "E Refusing entry \"../escaped\": outside the destination"));
    });
}

} // namespace
