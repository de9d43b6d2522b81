// Behaviour of the file, directory and volume calls on each of the four volume kinds.
#include "support/volume.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

using Api = VolumeTest;

// The letters are plain ASCII, so n bytes are also n characters, and the result can be set exactly
// at a name length limit.
std::string long_name(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += (char)('a' + i % 26);
    }
    return s;
}

} // namespace

TEST_P(Api, OpenModesOnExistingAndMissingFiles) {
    ASSERT_EQ(put_file("0:/exists.bin", pattern_bytes(1000, 1)), FR_OK);
    ASSERT_EQ(f_mkdir("0:/folder"), FR_OK);
    // The rows run in order on one volume and build on each other: the row with the control
    // character creates "ctl", which the next row opens. That literal is split in two because
    // "\x01b" would be read as one hex escape.
    struct Case {
        const char* path;
        BYTE mode;
        FRESULT want;
        FSIZE_t size; // after open
        // Only append mode starts at the end, 1000 for exists.bin; the other successful opens
        // start at 0.
        FSIZE_t pos;
    } cases[] = {
        {"0:/missing", FA_READ, FR_NO_FILE, 0, 0},
        {"0:/missing", FA_READ | FA_WRITE, FR_NO_FILE, 0, 0},
        {"0:/nodir/x", FA_READ, FR_NO_PATH, 0, 0},
        {"0:/nodir/x", FA_WRITE | FA_CREATE_ALWAYS, FR_NO_PATH, 0, 0},
        {"0:/exists.bin/x", FA_READ, FR_NO_PATH, 0, 0},
        {"0:/exists.bin", FA_READ, FR_OK, 1000, 0},
        {"0:/EXISTS.BIN", FA_READ, FR_OK, 1000, 0},
        {"0:/exists.bin", FA_WRITE | FA_CREATE_NEW, FR_EXIST, 0, 0},
        {"0:/exists.bin", FA_WRITE | FA_OPEN_ALWAYS, FR_OK, 1000, 0},
        {"0:/exists.bin", FA_WRITE | FA_OPEN_APPEND, FR_OK, 1000, 1000},
        {"0:/new1", FA_WRITE | FA_CREATE_NEW, FR_OK, 0, 0},
        {"0:/new2", FA_WRITE | FA_OPEN_ALWAYS, FR_OK, 0, 0},
        {"0:/new3", FA_WRITE | FA_OPEN_APPEND, FR_OK, 0, 0},
        {"0:/folder", FA_READ, FR_NO_FILE, 0, 0},
        {"0:/folder", FA_WRITE | FA_CREATE_ALWAYS, FR_DENIED, 0, 0},
        {"0:/", FA_READ, FR_INVALID_NAME, 0, 0},
        {"0:/a*b", FA_WRITE | FA_CREATE_NEW, FR_INVALID_NAME, 0, 0},
        {"0:/a?b", FA_READ, FR_INVALID_NAME, 0, 0},
        // A control character ends the path, like the terminator.
        {"0:/exists.bin\n", FA_READ, FR_OK, 1000, 0},
        {"0:/exists.bin\r\nignored/tail", FA_READ, FR_OK, 1000, 0},
        {"0:/folder/\n", FA_READ, FR_NO_FILE, 0, 0},
        {"0:/\t", FA_READ, FR_INVALID_NAME, 0, 0},
        {"0:/ctl\x01"
         "b",
         FA_WRITE | FA_CREATE_NEW, FR_OK, 0, 0},
        {"0:/ctl", FA_READ, FR_OK, 0, 0},
        {"0:/bad\xC3(utf8", FA_WRITE | FA_CREATE_NEW, FR_INVALID_NAME, 0, 0},
        {"2:/x", FA_READ, FR_INVALID_DRIVE, 0, 0},
        {"x:/x", FA_READ, FR_INVALID_DRIVE, 0, 0},
        {"1:/x", FA_READ, FR_NOT_ENABLED, 0, 0},
    };
    for (const Case& c : cases) {
        FIL f;
        FRESULT res = f_open(&f, c.path, c.mode);
        EXPECT_EQ(res, c.want) << c.path << " mode " << (int)c.mode;
        // Size and position are compared only after a successful open; in the failing rows the two
        // zeros are mere fillers.
        if (res == FR_OK) {
            EXPECT_EQ(f_size(&f), c.size) << c.path;
            EXPECT_EQ(f_tell(&f), c.pos) << c.path;
            EXPECT_EQ(f_close(&f), FR_OK);
        }
    }
    FILINFO info;
    EXPECT_EQ(f_stat("0:/folder\n", &info), FR_OK);
    EXPECT_EQ(f_mkdir("0:/made\nignored"), FR_OK);
    EXPECT_EQ(f_stat("0:/made", &info), FR_OK);
    EXPECT_TRUE(info.fattrib & AM_DIR);
    // Create-always empties an existing file and gives its clusters back.
    DWORD before = free_clusters();
    FIL f;
    ASSERT_EQ(f_open(&f, "0:/exists.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
    EXPECT_EQ(f_size(&f), 0u);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_GT(free_clusters(), before);
    // An empty Bytes is not the same as no result: the file must still exist with no content.
    EXPECT_EQ(get_file("0:/exists.bin"), Bytes{});
    // Access checks on the handle.
    UINT n;
    BYTE b[4] = {1, 2, 3, 4};
    // new1 was created empty by the table above, so the denied calls depend on the open mode alone
    // and not on the content.
    ASSERT_EQ(f_open(&f, "0:/new1", FA_READ), FR_OK);
    EXPECT_EQ(f_write(&f, b, 4, &n), FR_DENIED);
    EXPECT_EQ(f_truncate(&f), FR_DENIED);
    f_close(&f);
    ASSERT_EQ(f_open(&f, "0:/new1", FA_WRITE), FR_OK);
    EXPECT_EQ(f_read(&f, b, 4, &n), FR_DENIED);
    f_close(&f);
    EXPECT_EQ(f_read(&f, b, 4, &n), FR_INVALID_OBJECT); // closed
    EXPECT_EQ(fsck_report(image_, GetParam().type), "");
}

TEST_P(Api, ReadWriteAcrossSectorsAndClustersAndOverwrite) {
    // This is 13522 bytes: three full blocks of 4096 and a tail that ends inside a sector.
    Bytes data = pattern_bytes(3 * 4096 + 1234, 5);
    FIL f;
    ASSERT_EQ(f_open(&f, "0:/data.bin", FA_READ | FA_WRITE | FA_CREATE_NEW), FR_OK);
    UINT n;
    // Pieces of awkward sizes, some whole sectors, some straddling clusters.
    size_t sizes[] = {1, 511, 1024, 3000, 4096, 700, 100000};
    size_t pos = 0;
    for (size_t s : sizes) {
        // The first six pieces add up to 9332 bytes, so the last one, 100000, is cut to the 4190
        // that remain.
        s = std::min(s, data.size() - pos);
        ASSERT_EQ(f_write(&f, data.data() + pos, (UINT)s, &n), FR_OK);
        ASSERT_EQ(n, s);
        pos += s;
    }
    ASSERT_EQ(f_size(&f), data.size());
    // Overwrite in the middle, then read everything through the same handle.
    Bytes patch = pattern_bytes(2000, 6);
    // The patch covers bytes 4000 to 5999 and so crosses the 4096 boundary. It lies wholly inside
    // the file, which means the size must not change, and the copy in data gets the same patch for
    // the comparisons below.
    ASSERT_EQ(f_lseek(&f, 4000), FR_OK);
    ASSERT_EQ(f_write(&f, patch.data(), (UINT)patch.size(), &n), FR_OK);
    std::copy(patch.begin(), patch.end(), data.begin() + 4000);
    ASSERT_EQ(f_lseek(&f, 0), FR_OK);
    // The buffer is ten bytes too long on purpose: the read must succeed and report 13522 bytes,
    // not fail for want of the rest.
    Bytes back(data.size() + 10);
    ASSERT_EQ(f_read(&f, back.data(), (UINT)back.size(), &n), FR_OK);
    EXPECT_EQ(n, data.size());
    back.resize(n);
    EXPECT_EQ(back, data);
    EXPECT_TRUE(f_eof(&f));
    ASSERT_EQ(f_close(&f), FR_OK);
    // After a remount the bytes have to come from the volume, not from anything the earlier handle
    // still held.
    remount();
    EXPECT_EQ(get_file("0:/data.bin"), data);
    // Unaligned reads at every offset class give the same bytes.
    ASSERT_EQ(f_open(&f, "0:/data.bin", FA_READ), FR_OK);
    for (FSIZE_t at : {0ull, 1ull, 511ull, 512ull, 4095ull, 4096ull, 12000ull}) {
        BYTE buf[1500];
        ASSERT_EQ(f_lseek(&f, at), FR_OK);
        ASSERT_EQ(f_read(&f, buf, sizeof buf, &n), FR_OK);
        // Even from 12000 there are 1522 bytes left, so every offset in the list has to deliver
        // the full 1500.
        ASSERT_EQ(n, std::min<size_t>(sizeof buf, data.size() - at));
        EXPECT_EQ(0, memcmp(buf, data.data() + at, n)) << at;
    }
    f_close(&f);
}

TEST_P(Api, SeekPastTheEndGrowsWithZerosAndTruncateGivesClustersBack) {
    // Taken before any file exists. At the end hole.bin is gone and grow.bin has no content, so
    // the free count must be back at this number; a lost cluster in any step between would show.
    DWORD empty = free_clusters();
    FIL f;
    UINT n;
    ASSERT_EQ(f_open(&f, "0:/grow.bin", FA_READ | FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_write(&f, "head", 4, &n), FR_OK);
    // On a writable handle the seek itself extends the file: size and position are 20000 before
    // "tail" is written, and 20004 after it.
    ASSERT_EQ(f_lseek(&f, 20000), FR_OK);
    EXPECT_EQ(f_tell(&f), 20000u);
    EXPECT_EQ(f_size(&f), 20000u);
    ASSERT_EQ(f_write(&f, "tail", 4, &n), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    remount();
    auto got = get_file("0:/grow.bin");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 20004u);
    // Bytes 4 to 19999 were never written and must read as zeros, not as what the clusters held
    // before.
    Bytes want(20004, 0);
    memcpy(want.data(), "head", 4);
    memcpy(want.data() + 20000, "tail", 4);
    EXPECT_EQ(*got, want);

    // A seek past the end without a write, then close: the file keeps its size, all zeros.
    ASSERT_EQ(f_open(&f, "0:/hole.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    ASSERT_EQ(f_lseek(&f, 9000), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(get_file("0:/hole.bin"), Bytes(9000, 0));

    // Read-only handles cannot grow a file: the position stops at the end.
    ASSERT_EQ(f_open(&f, "0:/grow.bin", FA_READ), FR_OK);
    ASSERT_EQ(f_lseek(&f, 50000), FR_OK);
    EXPECT_EQ(f_tell(&f), 20004u);
    f_close(&f);

    // Truncating in the middle keeps the head and frees the rest.
    DWORD before = free_clusters();
    ASSERT_EQ(f_open(&f, "0:/grow.bin", FA_WRITE), FR_OK);
    // f_truncate cuts at the current position, so seeking to 3 keeps "hea" out of "head".
    ASSERT_EQ(f_lseek(&f, 3), FR_OK);
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_GT(free_clusters(), before);
    EXPECT_EQ(get_file("0:/grow.bin"), (Bytes{'h', 'e', 'a'}));
    ASSERT_EQ(f_open(&f, "0:/grow.bin", FA_WRITE), FR_OK);
    // A fresh handle stands at 0, so this truncate drops the whole content while the directory
    // entry stays.
    ASSERT_EQ(f_truncate(&f), FR_OK);
    ASSERT_EQ(f_close(&f), FR_OK);
    ASSERT_EQ(f_unlink("0:/hole.bin"), FR_OK);
    EXPECT_EQ(get_file("0:/grow.bin"), Bytes{});
    EXPECT_EQ(free_clusters(), empty);
    EXPECT_EQ(fsck_report(image_, GetParam().type), "");
}

TEST_P(Api, DirectoriesListRemoveAndReportErrors) {
    ASSERT_EQ(f_mkdir("0:/top"), FR_OK);
    EXPECT_EQ(f_mkdir("0:/top"), FR_EXIST);
    EXPECT_EQ(f_mkdir("0:/TOP"), FR_EXIST);
    EXPECT_EQ(f_mkdir("0:/missing/sub"), FR_NO_PATH);
    ASSERT_EQ(f_mkdir("0:/top/sub"), FR_OK);
    ASSERT_EQ(put_file("0:/top/file.txt", pattern_bytes(10, 1)), FR_OK);
    ASSERT_EQ(put_file("0:/top/Another Long Name.TXT", pattern_bytes(20, 2)), FR_OK);

    DIR d;
    ASSERT_EQ(f_opendir(&d, "0:/top"), FR_OK);
    std::map<std::string, FILINFO> seen;
    FILINFO fi;
    // The bound keeps a listing that never ends from hanging the test; with three entries the
    // fourth read should return the empty name.
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
        if (!fi.fname[0]) {
            break;
        }
        seen[fi.fname] = fi;
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen["sub"].fattrib & AM_DIR);
    EXPECT_EQ(seen["file.txt"].fsize, 10u);
    EXPECT_EQ(seen["Another Long Name.TXT"].fsize, 20u);
    // The packed time holds the date in its upper 16 bits and the time of day in the lower 16.
    EXPECT_EQ(seen["file.txt"].fdate, (WORD)(test_fattime() >> 16));
    EXPECT_EQ(seen["file.txt"].ftime, (WORD)test_fattime());
    // FAT volumes store an 8.3 name beside a long one: spaces are dropped, six characters are kept
    // and a number is added. exFAT has no such second name, so nothing is compared there.
    if (!exfat()) {
        EXPECT_STREQ(seen["Another Long Name.TXT"].altname, "ANOTHE~1.TXT");
    }
    // The end stays the end; a rewind starts again.
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
    EXPECT_EQ(fi.fname[0], 0);
    // A null info pointer is the rewind; this call reads no entry, and the next one returns the
    // first again.
    ASSERT_EQ(f_readdir(&d, nullptr), FR_OK);
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
    EXPECT_NE(fi.fname[0], 0);
    ASSERT_EQ(f_closedir(&d), FR_OK);
    EXPECT_EQ(f_readdir(&d, &fi), FR_INVALID_OBJECT);

    EXPECT_EQ(f_opendir(&d, "0:/top/file.txt"), FR_NO_PATH);
    EXPECT_EQ(f_opendir(&d, "0:/nothing"), FR_NO_PATH);
    ASSERT_EQ(f_opendir(&d, "0:/"), FR_OK);
    f_closedir(&d);

    // The root has no entry of its own to describe, hence an invalid name here although f_opendir
    // accepts the same path.
    EXPECT_EQ(f_stat("0:/", &fi), FR_INVALID_NAME);
    EXPECT_EQ(f_stat("0:/top/nothing", &fi), FR_NO_FILE);
    EXPECT_EQ(f_stat("0:/nothing/x", &fi), FR_NO_PATH);
    // Repeated slashes count as one separator, and the backslash below works as one too. The name
    // returned is the stored spelling, not the one asked for.
    ASSERT_EQ(f_stat("0://top//sub", &fi), FR_OK);
    EXPECT_TRUE(fi.fattrib & AM_DIR);
    ASSERT_EQ(f_stat("0:\\top\\FILE.TXT", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "file.txt");

    // A directory can be removed only once it is empty, so its three entries go first and the same
    // call then succeeds.
    EXPECT_EQ(f_unlink("0:/top"), FR_DENIED); // not empty
    EXPECT_EQ(f_unlink("0:/top/nothing"), FR_NO_FILE);
    ASSERT_EQ(f_unlink("0:/top/sub"), FR_OK);
    ASSERT_EQ(f_unlink("0:/top/file.txt"), FR_OK);
    ASSERT_EQ(f_unlink("0:/top/another long name.txt"), FR_OK);
    ASSERT_EQ(f_unlink("0:/top"), FR_OK);
    EXPECT_EQ(f_stat("0:/top", &fi), FR_NO_FILE);
    EXPECT_EQ(fsck_report(image_, GetParam().type), "");
}

TEST_P(Api, NamesKeepCaseAndCompareWithout) {
    std::string n255 = long_name(255);
    struct Case {
        // The file is made under create, must be found under open_as, and must be reported as
        // listed. The rows cover letter case, dropped trailing dots and spaces, accented letters
        // that also match without case, characters beyond 16 bits, and a name of the full 255
        // characters.
        std::string create, open_as, listed;
    } cases[] = {
        {"lower.txt", "LOWER.TXT", "lower.txt"},
        {"UPPER.TXT", "upper.txt", "UPPER.TXT"},
        {"MixedCase.Txt", "mixedcase.TXT", "MixedCase.Txt"},
        {"trailing dots...", "trailing dots", "trailing dots"},
        {"with space ", "with space", "with space"},
        {"\xc3\xa9t\xc3\xa9.txt", "\xc3\x89T\xc3\x89.TXT", "\xc3\xa9t\xc3\xa9.txt"},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"emoji \xf0\x9f\x98\x80.bin", "EMOJI \xf0\x9f\x98\x80.BIN", "emoji \xf0\x9f\x98\x80.bin"},
        {"a.b.c.d", "A.B.C.D", "a.b.c.d"},
        {n255, n255, n255},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(put_file("0:/" + c.create, pattern_bytes(3, 1), FA_WRITE | FA_CREATE_NEW), FR_OK)
            << c.create;
        FILINFO fi;
        ASSERT_EQ(f_stat(("0:/" + c.open_as).c_str(), &fi), FR_OK) << c.open_as;
        EXPECT_EQ(std::string(fi.fname), c.listed);
        // Creating under the second spelling must collide with the first, otherwise one directory
        // could hold two names that compare equal.
        EXPECT_EQ(put_file("0:/" + c.open_as, {}, FA_WRITE | FA_CREATE_NEW), FR_EXIST) << c.open_as;
    }
    // One character above the limit is refused outright; cutting it to 255 would instead hit the
    // file made from n255.
    EXPECT_EQ(put_file("0:/" + long_name(256), {}), FR_INVALID_NAME);
    // Long names sharing a stem get distinct short names.
    if (!exfat()) {
        std::set<std::string> alt;
        for (int i = 0; i < 8; i++) {
            std::string name = "0:/Program Files " + std::to_string(i) + ".txt";
            ASSERT_EQ(put_file(name, {}), FR_OK);
            FILINFO fi;
            ASSERT_EQ(f_stat(name.c_str(), &fi), FR_OK);
            // The insert reports false for a value already in the set, so any short name given
            // twice fails here.
            EXPECT_TRUE(alt.insert(fi.altname).second) << fi.altname;
            // The short name finds the same file.
            FILINFO by_alt;
            ASSERT_EQ(f_stat(("0:/" + std::string(fi.altname)).c_str(), &by_alt), FR_OK);
            EXPECT_STREQ(by_alt.fname, fi.fname);
        }
    }
    EXPECT_EQ(fsck_report(image_, GetParam().type), "");
}

TEST_P(Api, RenameMovesAndRefusesBadTargets) {
    ASSERT_EQ(f_mkdir("0:/a"), FR_OK);
    ASSERT_EQ(f_mkdir("0:/a/b"), FR_OK);
    ASSERT_EQ(f_mkdir("0:/c"), FR_OK);
    Bytes data = pattern_bytes(5000, 3);
    ASSERT_EQ(put_file("0:/a/file.bin", data), FR_OK);
    ASSERT_EQ(put_file("0:/other", {}), FR_OK);

    // Directory and name change in one call, and the content is then read under another letter
    // case to show that lookup still ignores case.
    ASSERT_EQ(f_rename("0:/a/file.bin", "0:/c/A Renamed File.bin"), FR_OK);
    EXPECT_EQ(get_file("0:/c/a renamed file.bin"), data);
    FILINFO fi;
    EXPECT_EQ(f_stat("0:/a/file.bin", &fi), FR_NO_FILE);
    EXPECT_EQ(f_rename("0:/c/A Renamed File.bin", "0:/other"), FR_EXIST);
    EXPECT_EQ(f_rename("0:/nothing", "0:/x"), FR_NO_FILE);
    EXPECT_EQ(f_rename("0:/other", "0:/nodir/x"), FR_NO_PATH);
    // Only the case changes.
    ASSERT_EQ(f_rename("0:/other", "0:/OTHER"), FR_OK);
    ASSERT_EQ(f_stat("0:/other", &fi), FR_OK);
    EXPECT_STREQ(fi.fname, "OTHER");
    // A directory moves with its contents; it cannot move below itself.
    ASSERT_EQ(put_file("0:/a/b/inner.txt", data), FR_OK);
    // Moving a directory below itself would cut the whole branch off from the root, so both a
    // deeper target and a direct child are refused.
    EXPECT_EQ(f_rename("0:/a", "0:/a/b/a2"), FR_INVALID_NAME);
    EXPECT_EQ(f_rename("0:/a", "0:/a/x"), FR_INVALID_NAME);
    ASSERT_EQ(f_rename("0:/a", "0:/c/moved"), FR_OK);
    EXPECT_EQ(get_file("0:/c/moved/b/inner.txt"), data);
    // New entries in the moved directory and its parent link stay consistent.
    ASSERT_EQ(put_file("0:/c/moved/b/later.txt", data), FR_OK);
    EXPECT_EQ(fsck_report(image_, GetParam().type), "");
}

TEST_P(Api, LabelsAndSerialNumber) {
    char label[34];
    DWORD vsn = 0;
    ASSERT_EQ(f_getlabel("0:", label, &vsn), FR_OK);
    EXPECT_STREQ(label, "");
    EXPECT_NE(vsn, 0u);
    ASSERT_EQ(f_setlabel("0:Corvina SD"), FR_OK);
    ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
    // FAT volumes store labels in upper case, while exFAT keeps the case as given.
    EXPECT_STREQ(label, exfat() ? "Corvina SD" : "CORVINA SD");
    remount();
    ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
    EXPECT_STREQ(label, exfat() ? "Corvina SD" : "CORVINA SD");
    // The text is 12 characters with its space, one more than the 11 a label may have on either
    // kind.
    EXPECT_EQ(f_setlabel("0:twelve chars"), FR_INVALID_NAME);
    EXPECT_EQ(f_setlabel("0:bad*label"), FR_INVALID_NAME);
    if (!exfat()) {
        EXPECT_EQ(f_setlabel("0:a.b"), FR_INVALID_NAME);
    }
    ASSERT_EQ(f_setlabel("0:"), FR_OK); // removes it
    ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
    EXPECT_STREQ(label, "");
    // The label is set again so that the root does hold a label entry when it is listed; the first
    // read must still report the end.
    ASSERT_EQ(f_setlabel("0:Again"), FR_OK);
    // The label is no file.
    DIR d;
    FILINFO fi;
    ASSERT_EQ(f_opendir(&d, "0:"), FR_OK);
    ASSERT_EQ(f_readdir(&d, &fi), FR_OK);
    EXPECT_EQ(fi.fname[0], 0);
    f_closedir(&d);
    EXPECT_EQ(fsck_report(image_, GetParam().type), "");
}

TEST_P(Api, FullVolumeGivesShortWritesAndErrorsButStaysConsistent) {
    // The table size includes the two reserved entries at its start, so the usable clusters are
    // two fewer.
    DWORD total = fs_.n_fatent - 2;
    DWORD nfree = free_clusters();
    EXPECT_LE(nfree, total);
    EXPECT_GT(nfree, total * 9 / 10);
    uint64_t bcs = (uint64_t)fs_.csize * 512;
    Bytes chunk = pattern_bytes(64 * 1024, 9);
    FIL f;
    ASSERT_EQ(f_open(&f, "0:/fill.bin", FA_WRITE | FA_CREATE_NEW), FR_OK);
    uint64_t written = 0;
    for (;;) {
        UINT n = 0;
        // A full volume is not an error for f_write: it returns FR_OK with a short count, and that
        // is the way out of this loop. If the space is an exact multiple of the chunk, the next
        // write returns 0 and ends it as well.
        ASSERT_EQ(f_write(&f, chunk.data(), (UINT)chunk.size(), &n), FR_OK);
        written += n;
        if (n < chunk.size()) {
            break;
        }
    }
    ASSERT_EQ(f_close(&f), FR_OK);
    EXPECT_EQ(free_clusters(), 0u);
    // The file must have taken every free cluster, down to the last byte.
    EXPECT_EQ(written, nfree * bcs);
    // The entry is created before the data finds no room, so an empty file stays behind; the
    // unlink further down relies on it.
    EXPECT_EQ(put_file("0:/one more", pattern_bytes(10, 1)), FR_DENIED);
    EXPECT_EQ(f_mkdir("0:/dir"), FR_DENIED);
    ASSERT_EQ(f_open(&f, "0:/fill.bin", FA_WRITE), FR_OK);
    // Unlike a short write, a seek that cannot get all its clusters reports an error. Any it had
    // taken must be free again after the unlink, or the count would not return to nfree.
    EXPECT_EQ(f_lseek(&f, written + 10 * bcs), FR_DENIED);
    ASSERT_EQ(f_close(&f), FR_OK);
    remount();
    EXPECT_EQ(free_clusters(), 0u);
    ASSERT_EQ(f_unlink("0:/fill.bin"), FR_OK);
    ASSERT_EQ(f_unlink("0:/one more"), FR_OK);
    EXPECT_EQ(free_clusters(), nfree);
    EXPECT_EQ(fsck_report(image_, GetParam().type), "");
}

TEST_P(Api, HandlesOfAnEarlierMountAreRefused) {
    ASSERT_EQ(put_file("0:/f", pattern_bytes(10, 1)), FR_OK);
    FIL f;
    DIR d;
    ASSERT_EQ(f_open(&f, "0:/f", FA_READ), FR_OK);
    ASSERT_EQ(f_opendir(&d, "0:/"), FR_OK);
    // The same volume object is mounted again, and the handles from before must not pass as
    // current ones, not even for f_close.
    remount();
    BYTE b[4];
    UINT n;
    FILINFO fi;
    EXPECT_EQ(f_read(&f, b, 4, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(f_readdir(&d, &fi), FR_INVALID_OBJECT);
    EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
    f_mount(nullptr, "0:", 0);
    EXPECT_EQ(f_open(&f, "0:/f", FA_READ), FR_NOT_ENABLED);
    // A protected disk mounts for reading only.
    file_disk_set_protect(0, true);
    // A forced mount has to succeed on a protected disk, and reading works; only the calls that
    // would change the volume are refused.
    ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
    EXPECT_EQ(get_file("0:/f"), pattern_bytes(10, 1));
    EXPECT_EQ(put_file("0:/g", {}), FR_WRITE_PROTECTED);
    EXPECT_EQ(f_mkdir("0:/g"), FR_WRITE_PROTECTED);
    file_disk_set_protect(0, false);
    // A disk that went away: the volume is not ready.
    file_disk_detach(0);
    EXPECT_EQ(f_stat("0:/f", &fi), FR_NOT_READY);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Api, testing::ValuesIn(kVolumeKinds), volume_kind_name);

// A failed forced mount leaves its object registered. Once its owner lets it go, the next mount
// must not write into it: the new object's mount touches only itself.
TEST(ApiMount, MountingANewObjectNeverTouchesThePreviousOne) {
    std::string img = test_image_path("blank2.img");
    file_disk_attach(0, img, 4096);
    // Partition 0 means that the volume is searched for on the whole disk instead of in one given
    // partition. The table is global, so the value is put back at the end.
    VolToPart[0] = {0, 0};
    // Heap memory lets the test end this object's use by itself while its address is still
    // registered.
    auto* gone = static_cast<FATFS*>(malloc(sizeof(FATFS)));
    EXPECT_EQ(f_mount(gone, "0:", 1), FR_NO_FILESYSTEM);
    memset(gone, 0xA5, sizeof(FATFS)); // its owner reused the memory
    FATFS fs;
    EXPECT_EQ(f_mount(&fs, "0:", 1), FR_NO_FILESYSTEM);
    EXPECT_EQ(f_mount(nullptr, "0:", 0), FR_OK);
    const auto* bytes = reinterpret_cast<const uint8_t*>(gone);
    size_t changed = 0;
    // Neither the second mount nor the unmount may have written a byte, so the whole object is
    // compared with the filler.
    for (size_t i = 0; i < sizeof(FATFS); i++) {
        changed += bytes[i] != 0xA5;
    }
    EXPECT_EQ(changed, 0u);
    free(gone);

    // Handles of an object that is no longer registered are refused.
    BYTE work[2048];
    // This mount only registers the object; the volume is actually mounted at the first access
    // after the format, in put_file.
    ASSERT_EQ(f_mount(&fs, "0:", 0), FR_OK);
    // FM_SFD formats without a partition table, so the volume starts at the first sector.
    ASSERT_EQ(f_mkfs("0:", FM_FAT | FM_SFD, 0, work, sizeof work), FR_OK);
    ASSERT_EQ(put_file("0:/f", pattern_bytes(10, 1)), FR_OK);
    FIL f;
    ASSERT_EQ(f_open(&f, "0:/f", FA_READ), FR_OK);
    FATFS other;
    // The old object is still alive and unchanged, so the read below can be refused only because
    // another object is now registered for the drive.
    ASSERT_EQ(f_mount(&other, "0:", 1), FR_OK);
    BYTE b[4];
    UINT n;
    EXPECT_EQ(f_read(&f, b, 4, &n), FR_INVALID_OBJECT);
    EXPECT_EQ(get_file("0:/f"), pattern_bytes(10, 1));
    // Both objects live on the stack, so the drive has to let go of them before the test returns.
    f_mount(nullptr, "0:", 0);
    file_disk_detach(0);
    VolToPart[0] = {0, 1};
    unlink(img.c_str());
}

TEST(ApiMount, BlankDiskHasNoFilesystemAndMkfsChecksItsArguments) {
    std::string img = test_image_path("blank.img");
    file_disk_attach(0, img, 4096);
    VolToPart[0] = {0, 0};
    FATFS fs;
    EXPECT_EQ(f_mount(&fs, "0:", 1), FR_NO_FILESYSTEM);
    EXPECT_EQ(f_mount(&fs, "0:", 0), FR_OK); // registration alone does not look at the disk
    FILINFO fi;
    EXPECT_EQ(f_stat("0:/x", &fi), FR_NO_FILESYSTEM);
    BYTE work[512];
    // A work area of 100 bytes cannot hold even one 512-byte sector.
    EXPECT_EQ(f_mkfs("0:", FM_FAT, 0, work, 100), FR_MKFS_ABORTED);
    // A cluster size has to be a power of two, which 3000 is not.
    EXPECT_EQ(f_mkfs("0:", FM_FAT, 3000, work, sizeof work), FR_INVALID_PARAMETER);
    EXPECT_EQ(f_mkfs("0:", FM_FAT32, 0, work, sizeof work), FR_MKFS_ABORTED); // too small
    EXPECT_EQ(f_mkfs("0:", FM_FAT, 0, work, sizeof work), FR_OK);
    EXPECT_EQ(f_mount(&fs, "0:", 1), FR_OK);
    EXPECT_EQ(fs.fs_type, FS_FAT12);
    // f_mkfs wrote an MBR with one partition: the volume is found there too.
    VolToPart[0] = {0, 1};
    EXPECT_EQ(f_mount(&fs, "0:", 1), FR_OK);
    // The table written by f_mkfs has no second partition, so a fixed request for it fails and
    // does not fall back to the first.
    VolToPart[0] = {0, 2};
    EXPECT_EQ(f_mount(&fs, "0:", 1), FR_NO_FILESYSTEM);
    f_mount(nullptr, "0:", 0);
    file_disk_detach(0);
    VolToPart[0] = {0, 1};
    unlink(img.c_str());
}

namespace {

using DirGrowth = VolumeTest;

std::string numbered(int i) {
    char name[64];
    // Each name is 37 characters, since the number is padded to three digits up to 999. At 13
    // characters per long name slot that is 3 slots, plus one for the short entry: 4 in all on
    // FAT.
    snprintf(name, sizeof name, "entry number %03d with a long name.txt", i);
    return name;
}

} // namespace

// A directory takes a cleared cluster when its last one is full, on every kind; only the fixed
// root of FAT12 and FAT16 stays as it is and reports itself full. The volume stays clean.
TEST_P(DirGrowth, DirectoriesGrowPastTheirFirstCluster) {
    const int kEntries = 120; // a few dozen 512-byte clusters of entries
    ASSERT_EQ(f_mkdir("0:/sub"), FR_OK);
    Tree want{{"sub", std::nullopt}};
    for (int i = 0; i < kEntries; i++) {
        const std::string name = numbered(i);
        ASSERT_EQ(put_file("0:/sub/" + name, Bytes{(uint8_t)i}), FR_OK) << name;
        want["sub/" + name] = Bytes{(uint8_t)i};
    }
    // The type constants are ordered, with FAT12 and FAT16 first, so this picks the two kinds
    // whose root cannot grow.
    const bool fixed_root = GetParam().type <= FS_FAT16;
    int in_root = 0;
    // Until the fixed root is full (512 slots), or well past one cluster of a growing one.
    for (; in_root < (fixed_root ? 1000 : 3 * kEntries); in_root++) {
        const std::string name = numbered(in_root);
        FRESULT res = put_file("0:/" + name, Bytes{(uint8_t)(in_root + 1)});
        // A refusal ends the loop only where the root is fixed; on the other kinds it fails the
        // test at the assertion below.
        if (fixed_root && res == FR_DENIED) {
            break;
        }
        ASSERT_EQ(res, FR_OK) << name;
        want[name] = Bytes{(uint8_t)(in_root + 1)};
    }
    if (fixed_root) {
        // 4 slots per name after the one of "sub": the root's slots run out first.
        EXPECT_EQ(in_root, ((int)fs_.n_rootdir - 1) / 4);
        // Full, not broken: a short name fits in the slots left, and a subfolder still grows.
        EXPECT_EQ(put_file("0:/X", Bytes{2}), FR_OK);
        want["X"] = Bytes{2};
        EXPECT_EQ(put_file("0:/sub/after full root.txt", Bytes{1}), FR_OK);
        want["sub/after full root.txt"] = Bytes{1};
    }
    remount();
    EXPECT_EQ(tree_diff(want, ff_read_tree("0:")), "");
    f_mount(nullptr, "0:", 0);
    EXPECT_EQ(fsck_report(image_, GetParam().type), "");
}

// Small clusters make a directory grow many times within 120 entries; the second run repeats the
// test on the ordinary kinds.
INSTANTIATE_TEST_SUITE_P(SmallClusters, DirGrowth, testing::ValuesIn(kSmallClusterKinds),
                         volume_kind_name);
INSTANTIATE_TEST_SUITE_P(Kinds, DirGrowth, testing::ValuesIn(kVolumeKinds), volume_kind_name);
