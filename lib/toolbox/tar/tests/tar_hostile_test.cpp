// Broken and hostile archives on a simulated card: damaged headers, data past the end, truncated
// plain and compressed archives, names that try to leave the destination, unterminated fields;
// and the open retries when the target is held open elsewhere or its folder cannot be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <core/kernel.h>
#include <core/log.h>
#include <core/thread.h>
#include <storage/storage_message.h>
#include <toolbox/tar/tar_archive.h>

#include "compress_tools.h"
#include "kernel_test.h"
#include "tar_card.h"
#include "tar_fixture.h"

using namespace tar_card;
using tartest::append_end;
using tartest::append_entry;
using tartest::fix_checksum;
using tartest::make_header;
using tartest::set_field;

namespace {

// Each test starts on a new exFAT card; tests that unpack several archives into the same
// destination prepare it again in their loops.
class TarHostileTest : public testing::Test {
  protected:
    void SetUp() override {
        prepare_card(Fs::ExFat);
    }
};

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Unpacks `archive` from `path` into /ext/dest; everything else on /ext must stay as it was.
bool unpack_contained(Storage* storage, const Bytes& archive, const char* path = "/ext/h.tar",
                      TarOpenMode mode = TarOpenModeReadAuto) {
    EXPECT_TRUE(put(storage, path, archive));
    // Taken after the archive is stored, so the archive is in both listings. Entries below dest/
    // are removed from the later listing only, which means /ext/dest must not exist before the
    // call, or the comparison fails.
    const Tree before = card_tree(storage, "/ext");
    TarArchive* tar = tar_archive_alloc(storage);
    bool ok = tar_archive_open(tar, path, mode) && tar_archive_unpack_to(tar, "/ext/dest", nullptr);
    tar_archive_free(tar);
    Tree after = card_tree(storage, "/ext");
    for (auto it = after.begin(); it != after.end();) {
        // Only a match at position 0 counts, so a path such as "other/dest/x" stays in the
        // comparison. Erasing returns the next element, which keeps the loop valid.
        it = it->first.rfind("dest/", 0) == 0 ? after.erase(it) : std::next(it);
    }
    EXPECT_EQ(summary(before), summary(after)) << "written outside the destination";
    return ok;
}

struct Case {
    const char* label;
    Bytes archive;
    const char* line; // TarArch line expected
    // True only when b's data is complete and the archive goes wrong behind it.
    bool b_whole;     // the damage lies after b
};

// Two files a and b, then the same archive damaged in several ways.
std::vector<Case> damaged_cases(const Bytes& a, const Bytes& b) {
    // The offsets below rely on this layout: a's header at 0 and its data padded to 3072 bytes,
    // b's header at 3584 and its data from 4096. So a has to be 2561 to 3072 bytes long, and b
    // longer than 9000.
    Bytes good;
    append_entry(good, make_header("a", a.size(), '0'), a);
    append_entry(good, make_header("b", b.size(), '0'), b);
    append_end(good);

    Bytes checksum = good;
    checksum[512 + 3072 + 10] ^= 1; // in b's header: the name changes, the checksum does not
    Bytes past_end;
    append_entry(past_end, make_header("a", a.size(), '0'), a);
    // The header promises 100000 bytes but only b's own bytes follow, so the data runs out in the
    // middle of the entry.
    Bytes big = make_header("b", 100000, '0');
    past_end.insert(past_end.end(), big.begin(), big.end());
    past_end.insert(past_end.end(), b.begin(), b.end());
    // Drops the two zero records of 512 bytes that end a tar archive. Both files are whole by
    // then, and the failure comes from reading the next header.
    Bytes no_end(good.begin(), good.end() - 1024);
    // Ends at byte 13096, which is 9000 bytes into b's data.
    const Bytes cut(good.begin(), good.begin() + 512 + 3072 + 512 + 9000);
    // Most of the compressed size belongs to b, whose pseudo-random bytes hardly shrink, so
    // cutting at three quarters lands inside b and leaves a intact. The heatshrink case below
    // works the same way.
    Bytes gz = compress_tools::gzip(good);
    gz.resize(gz.size() * 3 / 4);
    Bytes hs = compress_tools::heatshrink(good, 9, 5);
    hs.resize(hs.size() * 3 / 4);
    Bytes bad_number = good;
    Bytes b_header(good.begin() + 512 + 3072, good.begin() + 512 + 3072 + 512);
    set_field(b_header, 124, "0000x001750"); // not a number, with a valid checksum
    // The checksum has to match again, or the header would be refused for that reason and the
    // number would not be looked at.
    fix_checksum(b_header);
    std::copy(b_header.begin(), b_header.end(), bad_number.begin() + 512 + 3072);

    return {
        {"bad checksum", checksum, "E Restoring '/ext/dest' failed: bad checksum", false},
        {"bad number", bad_number, "E Restoring '/ext/dest' failed: malformed header", false},
        {"size past the end", past_end, "E Failed to extract '/ext/dest/b'", false},
        {"no end records", no_end, "E Restoring '/ext/dest' failed: could not read", true},
        {"cut in the data", cut, "E Failed to extract '/ext/dest/b'", false},
        {"truncated gzip", gz, "E Failed to extract '/ext/dest/b'", false},
        {"truncated heatshrink", hs, "E Failed to extract '/ext/dest/b'", false},
    };
}

// Each damage must fail the unpack with its own log line while a, which lies before it, stays
// complete on the card.
TEST_F(TarHostileTest, DamagedArchivesFailAtTheEntry) {
    const Bytes a = compress_tools::listing(3000), b = compress_tools::pseudo_random(20000, 7);
    for (const Case& c : damaged_cases(a, b)) {
        SCOPED_TRACE(c.label);
        // The previous case leaves its files in /ext/dest, which would upset the before and after
        // comparison.
        prepare_card(Fs::ExFat);
        run([&](Storage* storage) {
            EXPECT_FALSE(unpack_contained(storage, c.archive));
            EXPECT_TRUE(has_line("TarArch", c.line)) << c.line;
            // Entries before the damage stay; b is absent or partial.
            Tree dest = card_tree(storage, "/ext/dest");
            // Looking up an absent name yields an empty string, so a missing b counts as not
            // whole, the same as a partial one. Comparing inside EXPECT_TRUE keeps the raw
            // contents out of the failure message.
            EXPECT_TRUE(std::string(a.begin(), a.end()) == dest["a"]);
            EXPECT_EQ(c.b_whole, std::string(b.begin(), b.end()) == dest["b"]);
        });
    }
}

// Each name is tried as a file (type '0') and as a directory (type '5'). The list includes "x/..",
// which would resolve to the destination itself but is refused for its "..", and a name in which a
// backslash serves as the separator. Nothing may appear in the destination either.
TEST_F(TarHostileTest, NamesNeverLeaveTheDestination) {
    const Bytes data = text("payload");
    const char* outside[] = {"../evil", "a/../../evil", "..", "x/..", "..\\evil", "/../evil"};
    for (const char* name : outside) {
        for (char type : {'0', '5'}) {
            SCOPED_TRACE(std::string(name) + " type " + type);
            Bytes archive;
            // A directory entry has size 0 and no data records, so the end records follow its
            // header directly.
            append_entry(archive, make_header(name, type == '0' ? data.size() : 0, type),
                         type == '0' ? data : Bytes());
            append_end(archive);
            run([&](Storage* storage) {
                EXPECT_FALSE(unpack_contained(storage, archive));
                EXPECT_TRUE(has_line("TarArch", std::string("E Refusing entry \"") + name +
                                                    "\": outside the destination"));
                EXPECT_TRUE(card_tree(storage, "/ext/dest").empty());
            });
        }
    }
}

// Names that can be read as lying inside the destination are accepted: leading slashes and "."
// parts drop out, so "//absdir/" becomes "absdir/" and "./dot/./x" becomes "dot/x". The
// directories "/" and "./" stand for the destination itself and add nothing to the listing.
TEST_F(TarHostileTest, AbsoluteNamesAndLinksLandInside) {
    const Bytes data = text("payload");
    Bytes archive;
    append_entry(archive, make_header("/", 0, '5'), {});
    append_entry(archive, make_header("/abs/file", data.size(), '0'), data);
    append_entry(archive, make_header("//absdir/", 0, '5'), {});
    append_entry(archive, make_header("./", 0, '5'), {});
    append_entry(archive, make_header("./dot/./x", data.size(), '0'), data);
    // The link target is set after the header was made, so its checksum has to be computed again
    // before the entry is added.
    Bytes link = make_header("evil", 0, '2');
    set_field(link, 157, "/bkp");
    fix_checksum(link);
    append_entry(archive, link, {});
    // Had the link been created, this file would have gone to its target. Since links are skipped,
    // "evil" is made here as an ordinary folder.
    append_entry(archive, make_header("evil/x", data.size(), '0'), data);
    Bytes hard = make_header("hard", 0, '1');
    set_field(hard, 157, "../../outside");
    fix_checksum(hard);
    append_entry(archive, hard, {});
    append_end(archive);
    run([&](Storage* storage) {
        // Skipped links only give a warning; the unpack as a whole still succeeds.
        EXPECT_TRUE(unpack_contained(storage, archive));
        const Tree want = {{"abs/", ""},         {"abs/file", "payload"}, {"absdir/", ""},
                           {"dot/", ""},         {"dot/x", "payload"},    {"evil/", ""},
                           {"evil/x", "payload"}};
        EXPECT_EQ(summary(want), summary(card_tree(storage, "/ext/dest")));
        EXPECT_TRUE(has_line("TarArch", "W not extracting unsupported type \"evil\""));
        EXPECT_TRUE(has_line("TarArch", "W not extracting unsupported type \"hard\""));
    });
}

// As a directory "./" means the destination, but for a file nothing is left to name it once the
// "." is dropped, so the unpack has to fail.
TEST_F(TarHostileTest, FileWithoutANameFails) {
    Bytes archive;
    append_entry(archive, make_header("./", 1, '0'), text("x"));
    append_end(archive);
    run([&](Storage* storage) {
        EXPECT_FALSE(unpack_contained(storage, archive));
        EXPECT_TRUE(has_line("TarArch", "E Refusing entry \"./\": no file name"));
    });
}

// The check before a destructive unpack: whatever the unpack refuses, the check refuses first,
// without writing anything and without a line per entry.
TEST_F(TarHostileTest, CheckRefusesWhatTheUnpackRefuses) {
    // The same sizes as in the damage test, because the offsets in damaged_cases depend on them.
    const Bytes a = compress_tools::listing(3000), b = compress_tools::pseudo_random(20000, 7);
    struct CheckCase {
        std::string label;
        Bytes archive;
    };
    std::vector<CheckCase> refused;
    for (const Case& c : damaged_cases(a, b)) {
        refused.push_back({c.label, c.archive});
    }
    for (const char* name : {"../b.txt", "x/../../b.txt", "..\\b.txt"}) {
        for (char type : {'0', '5'}) {
            Bytes archive;
            // A valid entry goes first, so the check has to walk on to the second one to find the
            // reason for refusing.
            append_entry(archive, make_header("a", a.size(), '0'), a);
            append_entry(archive, make_header(name, type == '0' ? 1 : 0, type),
                         type == '0' ? text("x") : Bytes());
            append_end(archive);
            refused.push_back({std::string(name) + " type " + type, archive});
        }
    }
    for (const char* name : {"./", "/", "././"}) {
        Bytes archive;
        append_entry(archive, make_header("a", a.size(), '0'), a);
        append_entry(archive, make_header(name, 1, '0'), text("x"));
        append_end(archive);
        refused.push_back({std::string("file named ") + name, archive});
    }
    // Type 'L' is GNU tar's long name entry: its data is the name of the entry that follows. Here
    // that name would be 5000 characters long.
    Bytes long_name = make_header("././@LongLink", 5000, 'L');
    Bytes huge_long_name;
    append_entry(huge_long_name, long_name, Bytes(5000, 'n'));
    append_entry(huge_long_name, make_header("x", 1, '0'), text("x"));
    append_end(huge_long_name);
    refused.push_back({"long name too long", huge_long_name});

    // The counterpart to the refused list: a folder, a "./" name, a leading slash and a link, all
    // of which the unpack takes. It keeps a check that refuses everything from passing.
    Bytes accepted;
    append_entry(accepted, make_header("dir/", 0, '5'), {});
    append_entry(accepted, make_header("./dir/a", a.size(), '0'), a);
    append_entry(accepted, make_header("/b", b.size(), '0'), b);
    append_entry(accepted, make_header("link", 0, '2'), {});
    append_end(accepted);

    auto check = [](Storage* storage, const Bytes& archive, size_t* lines) {
        EXPECT_TRUE(put(storage, "/ext/h.tar", archive));
        const Tree before = card_tree(storage, "/ext");
        // The log grows throughout a run, so the lines of one check are the difference between two
        // counts.
        const size_t lines_before = storage_test::log_lines("TarArch").size();
        TarArchive* tar = tar_archive_alloc(storage);
        // Opening has to succeed even for the damaged archives, so that a refusal comes from the
        // check and not from the open.
        EXPECT_TRUE(tar_archive_open(tar, "/ext/h.tar", TarOpenModeReadAuto));
        const bool ok = tar_archive_check(tar, nullptr);
        tar_archive_free(tar);
        EXPECT_EQ(summary(before), summary(card_tree(storage, "/ext"))) << "the check wrote";
        *lines = storage_test::log_lines("TarArch").size() - lines_before;
        return ok;
    };
    for (const CheckCase& c : refused) {
        SCOPED_TRACE(c.label);
        prepare_card(Fs::ExFat);
        run([&](Storage* storage) {
            size_t lines = 0;
            EXPECT_FALSE(check(storage, c.archive, &lines));
            // Runs after the check on the same card, with the archive stored and opened anew, so
            // that both judge the same bytes.
            EXPECT_FALSE(unpack_contained(storage, c.archive)) << "the unpack accepts it";
        });
    }
    prepare_card(Fs::ExFat);
    run([&](Storage* storage) {
        size_t lines = 0;
        EXPECT_TRUE(check(storage, accepted, &lines));
        // Opening logs its detection at Debug; the entries add nothing.
        EXPECT_LE(lines, 1u);
        EXPECT_TRUE(unpack_contained(storage, accepted));
    });
}

TEST_F(TarHostileTest, UnterminatedFieldsAreReadWithinTheirWidth) {
    const Bytes data = compress_tools::listing(1000);
    // The name fills its 100 bytes, and the mode field follows at once. A reader that looked for a
    // terminator beyond the field would take the mode's digits into the name.
    Bytes header = make_header(std::string(100, 'n'), data.size(), '0');
    set_field(header, 157, std::string(100, 'l')); // link name, no terminator
    // Octal 1750 is 512 + 448 + 40 = 1000, the length of the data. The time field comes next, so
    // reading on would give a different size.
    set_field(header, 124, "000000001750");        // size filling its 12 bytes
    set_field(header, 100, "00000644");            // mode filling its 8 bytes
    set_field(header, 345, std::string(155, 'p')); // ustar prefix, no terminator
    fix_checksum(header);
    Bytes archive;
    append_entry(archive, header, data);
    append_end(archive);
    run([&](Storage* storage) {
        EXPECT_TRUE(unpack_contained(storage, archive));
        // The prefix and the name are joined with a slash, so the prefix shows up as a folder.
        const Tree want = {{std::string(155, 'p') + "/", ""},
                           {std::string(155, 'p') + "/" + std::string(100, 'n'),
                            std::string(data.begin(), data.end())}};
        EXPECT_EQ(summary(want), summary(card_tree(storage, "/ext/dest")));
    });
}

// Virtual time of the body, for retries that wait.
TEST_F(TarHostileTest, OpenRetriesWhileTheTargetIsHeldOpen) {
    // A value of 0 means that the file stays held for the whole unpack, which has to give up; with
    // 60 it is released while the unpack is still retrying.
    const Bytes data = compress_tools::listing(5000);
    Bytes archive;
    append_entry(archive, make_header("a", data.size(), '0'), data);
    append_end(archive);
    for (uint32_t release_after : {0u, 60u}) {
        SCOPED_TRACE(release_after);
        run([&](Storage* storage) {
            ASSERT_TRUE(put(storage, "/ext/h.tar", archive));
            // The folder has to exist before the holder can create its file in it. It is still
            // there in the second pass, where this call must succeed again.
            ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/dest"));
            File* holder = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(holder, "/ext/dest/a", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            if (release_after) {
                // The release has to come from another thread, because this one is busy inside the
                // unpack. The File pointer is captured by value; the handle is freed only after
                // the unpack has returned.
                vela_test::spawn("Holder", VelaThreadPriorityNormal, [=] {
                    vela_delay_ms(release_after);
                    storage_file_close(holder);
                });
            }
            const uint32_t start = vela_get_tick();
            TarArchive* tar = tar_archive_alloc(storage);
            ASSERT_TRUE(tar_archive_open(tar, "/ext/h.tar", TarOpenModeRead));
            const bool ok = tar_archive_unpack_to(tar, "/ext/dest", nullptr);
            tar_archive_free(tar);
            const uint32_t spent = vela_get_tick() - start;
            const auto lines = log("TarArch");
            const size_t retries = std::count_if(lines.begin(), lines.end(), [](auto& l) {
                // Matches the text up to the counter, so the warnings are counted whatever number
                // they end in.
                return l.rfind("W Failed to open '/ext/dest/a', retries: ", 0) == 0;
            });
            if (release_after == 0) {
                EXPECT_FALSE(ok);
                // The counter runs from 9 down to 0, which makes ten warnings; at 25 ms each the
                // wait adds up to at least 250.
                EXPECT_EQ(10u, retries);
                EXPECT_TRUE(has_line("TarArch", "W Failed to open '/ext/dest/a', retries: 9"));
                EXPECT_TRUE(has_line("TarArch", "W Failed to open '/ext/dest/a', retries: 0"));
                EXPECT_GE(spent, 250u);
                storage_file_close(holder);
            } else {
                EXPECT_TRUE(ok);
                EXPECT_EQ(3u, retries); // tries at 0, 25 and 50 ms; 75 ms is past the release
                std::string content;
                EXPECT_TRUE(storage_test::read_file(storage, "/ext/dest/a", &content));
                EXPECT_EQ(std::string(data.begin(), data.end()), content);
            }
            storage_file_free(holder);
        });
    }
}

// A colon is not allowed in FAT or exFAT names, so the parent folder can never be made. The
// retries run down to 0, and the unpack then fails instead of skipping the entry.
TEST_F(TarHostileTest, ParentThatCannotBeMadeIsRetriedThenFails) {
    const Bytes data = text("x");
    Bytes archive;
    append_entry(archive, make_header("bad:dir/file", data.size(), '0'), data);
    append_end(archive);
    run([&](Storage* storage) {
        EXPECT_FALSE(unpack_contained(storage, archive));
        EXPECT_TRUE(
            has_line("TarArch", "W Failed to create parent path '/ext/dest/bad:dir', retries: 9"));
        EXPECT_TRUE(
            has_line("TarArch", "W Failed to create parent path '/ext/dest/bad:dir', retries: 0"));
    });
}

} // namespace

namespace {

// The service writes its results through the pointers in the request, so the variables have to
// live until the answer is in.
uint64_t free_bytes(Storage* storage) {
    bool read_only = false;
    uint64_t total = 0, free = 0;
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    data.cfsinfo = {"/ext", &total, &free, &read_only, vela_thread_get_current_id()};
    storage_message_send(storage, StorageCommandCommonFSInfo, &data, &answer);
    EXPECT_EQ(FSE_OK, answer.error_value);
    return free;
}

// Zeros compress to a tiny fraction of their size, so the archive fits easily on a card that its
// contents overfill. The file "later" is named second, so it is stored behind the entry that
// fails.
Bytes zeros_archive(size_t size) {
    const std::string src = host_dir("src");
    write_host_file(src + "/zeros", Bytes(size, 0));
    write_host_file(src + "/later", text("never reached"));
    return compress_tools::gzip(gnu_tar(src, "gnu", {"zeros", "later"}), 9);
}

// The volume fills up inside the entry's last 16 KiB chunk, so that write comes back short but
// not empty: the entry must fail, not leave a cut file behind a reported success.
TEST(TarFullVolumeTest, ShortWriteFailsTheEntry) {
    // With 256 MiB taken by the backup partition, 8 MiB are left for /ext, which is quick to fill.
    storage_test::attach_card(storage_test::test_dir() + "/card.img", (256ULL + 8) << 20);
    storage_test::partition_card();
    uint64_t free_before = 0;
    run([&](Storage* storage) { free_before = free_bytes(storage); });
    // A trial archive of nearly the final size. Storing it shows how much room is left beside an
    // archive, which has to be known before the real entry's size can be chosen.
    const Bytes first = zeros_archive(free_before - (64u << 10));
    run([&](Storage* storage) {
        ASSERT_TRUE(put(storage, "/ext/z.tgz", first));
        // Room left once the archive is stored, moved off a chunk boundary by a filler.
        uint64_t room = free_bytes(storage);
        // With room at an exact multiple of 16384, the last chunk would find either full space or
        // none, and no write would come back short.
        if (room % 16384 == 0) {
            ASSERT_TRUE(put(storage, "/ext/filler", Bytes(100, 1)));
            room = free_bytes(storage);
        }
        ASSERT_NE(0u, room % 16384);
        // For example, room of 100000 gives 100000 - 1696 + 16384 = 114688: six chunks fit, and
        // the seventh starts at 98304 with at most 1696 bytes left for it.
        const size_t size = room - room % 16384 + 16384; // ends in the chunk where room runs out
        const Bytes archive = zeros_archive(size);
        ASSERT_TRUE(put(storage, "/ext/z.tgz", archive));
        // The size was worked out from the room beside the trial archive, so the real one, stored
        // over it, must leave exactly the same room.
        ASSERT_EQ(room, free_bytes(storage)) << "the archive still takes as many clusters";

        TarArchive* tar = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(tar, "/ext/z.tgz", TarOpenModeReadAuto));
        EXPECT_FALSE(tar_archive_unpack_to(tar, "/ext/dest", nullptr));
        tar_archive_free(tar);
        EXPECT_TRUE(has_line("TarArch", "E Failed to extract '/ext/dest/zeros'"));
        // The unpack has to stop at the failed entry and not go on to the next.
        EXPECT_FALSE(storage_file_exists(storage, "/ext/dest/later"));
        FileInfo info;
        ASSERT_EQ(FSE_OK, storage_common_stat(storage, "/ext/dest/zeros", &info));
        EXPECT_GT(info.size, size - 16384) << "the last chunk was written in part";
        EXPECT_LT(info.size, size);
    });
}

} // namespace
