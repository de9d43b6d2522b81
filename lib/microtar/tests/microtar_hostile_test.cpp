// The reader against damaged and hostile archives: every case ends in a clear error, or in a
// bounded, correct result, never in a read outside a field or the record.
#include "tar_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace tartest;

namespace {

// Header and data are joined unchecked, so a damaged header may claim another size than the data
// has. Padding follows the real data length.
Bytes one_file_archive(const Bytes& header, const Bytes& data) {
    Bytes archive;
    append_entry(archive, header, data);
    append_end(archive);
    return archive;
}

struct HostileCase {
    const char* label;
    // Starts from a valid header. A case aimed at a number field must call fix_checksum last, or
    // the walk would end with MTAR_EBADCHKSUM before that field matters.
    std::function<void(Bytes& header)> damage; // applied to a 10-byte file's header
    int result;
};

TEST(MicrotarHostile, DamagedHeadersAreRejected) {
    const HostileCase cases[] = {
        {"name changed, checksum not", [](Bytes& h) { h[0] ^= 1; }, MTAR_EBADCHKSUM},
        {"checksum not a number", [](Bytes& h) { set_field(h, 148, "zzzzzz"); }, MTAR_EBADCHKSUM},
        {"checksum blank", [](Bytes& h) { memset(h.data() + 148, 0, 8); }, MTAR_EBADCHKSUM},
        {"size not a number",
         [](Bytes& h) {
             set_field(h, 124, "0000000001x");
             fix_checksum(h);
         },
         MTAR_EBADHEADER},
        {"size of 12 digits beyond 32 bits",
         [](Bytes& h) {
             // Twelve octal digits fill the field with no terminator and hold 36 bits:
             // 68719476735, above the 32-bit limit of 4294967295.
             set_field(h, 124, "777777777777");
             fix_checksum(h);
         },
         MTAR_EBADHEADER},
        {"size whose data end passes 4 GiB",
         [](Bytes& h) {
             // This is 4294967295, which still fits 32 bits. Only adding it to the data's start at
             // offset 512 goes past the limit.
             set_field(h, 124, "37777777777");
             fix_checksum(h);
         },
         MTAR_EBADHEADER},
        {"negative base-256 size",
         [](Bytes& h) {
             // In base-256 form a field of all 0xFF bytes is -1 in two's complement.
             memset(h.data() + 124, 0xFF, 12);
             fix_checksum(h);
         },
         MTAR_EBADHEADER},
        {"mode with garbage after the digits",
         [](Bytes& h) {
             // The space ends the number, so what is tested is the text after it. The field's last
             // two bytes keep their old values.
             set_field(h, 100, "0644 x");
             fix_checksum(h);
         },
         MTAR_EBADHEADER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Built anew for each case, so the damage doesn't add up.
        Bytes header = make_header("f", 10, '0');
        c.damage(header);
        Walk w = walk_bytes(one_file_archive(header, Bytes(10, 'a')), 512);
        EXPECT_EQ(c.result, w.result) << mtar_strerror(w.result);
        // The callback must not have run: the error has to come from reading the header, before an
        // entry is handed out.
        EXPECT_TRUE(w.entries.empty());
    }
}

TEST(MicrotarHostile, FieldsWithoutTerminatorsStayInsideTheirBounds) {
    // Every text field filled to the last byte, and the bytes after each of them non-zero.
    Bytes header = make_header(std::string(100, 'N'), 3, '2');
    // Bytes 157 to 256; the magic starts at 257, so a copy that ran on would pick up "ustar" after
    // the 100 letters.
    memset(header.data() + 157, 'L', 100); // linkname, followed by the magic "ustar"
    memset(header.data() + 345, 'P', 155); // prefix, followed by the padding
    memset(header.data() + 500, 'Z', 12);
    // The checksum covers the whole record, so it is computed after the last edit.
    fix_checksum(header);
    Walk w = walk_bytes(one_file_archive(header, {'a', 'b', 'c'}), 512);
    ASSERT_EQ(MTAR_ESUCCESS, w.result);
    ASSERT_EQ(1u, w.entries.size());
    EXPECT_EQ(std::string(100, 'N'), w.entries[0].name);
    EXPECT_EQ(std::string(100, 'L'), w.entries[0].linkname);
    EXPECT_EQ(std::string(155, 'P'), w.entries[0].prefix);

    // GNU headers keep other data where ustar has the prefix.
    set_field(header, 257, std::string("ustar  \0", 8));
    fix_checksum(header);
    w = walk_bytes(one_file_archive(header, {'a', 'b', 'c'}), 512);
    ASSERT_EQ(MTAR_ESUCCESS, w.result);
    ASSERT_EQ(1u, w.entries.size());
    EXPECT_EQ("", w.entries[0].prefix);
    EXPECT_EQ(std::string(100, 'L'), w.entries[0].linkname);
}

TEST(MicrotarHostile, AcceptsEveryNumberFormOfTarWriters) {
    struct {
        const char* label;
        std::function<void(Bytes&)> set;
        // Used both as the size the reader should report and as the number of data bytes appended.
        uint32_t size;
    } cases[] = {
        {"octal filling the field", [](Bytes& h) { set_field(h, 124, "000000000005"); }, 5},
        {"space-padded and space-ended", [](Bytes& h) { set_field(h, 124, "         13 "); }, 11},
        {"base-256",
         [](Bytes& h) {
             // The high bit of the first byte marks base-256, and the number is big-endian in the
             // rest, so byte 135, the field's last, holds the 7.
             memset(h.data() + 124, 0, 12);
             h[124] = 0x80;
             h[135] = 0x07;
         },
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes header = make_header("f", 0, '0');
        c.set(header);
        fix_checksum(header);
        Bytes data = pseudo_random(c.size, 9);
        Walk w = walk_bytes(one_file_archive(header, data), 512);
        ASSERT_EQ(MTAR_ESUCCESS, w.result) << mtar_strerror(w.result);
        ASSERT_EQ(1u, w.entries.size());
        EXPECT_EQ(c.size, w.entries[0].size);
        EXPECT_EQ(data, w.entries[0].data);
    }
}

TEST(MicrotarHostile, TruncatedArchivesFailWhereDataIsMissing) {
    Bytes good;
    append_entry(good, make_header("a", 700, '0'), pseudo_random(700, 10));
    append_entry(good, make_header("b", 5000, '0'), pseudo_random(5000, 11));
    append_end(good);
    struct {
        const char* label;
        size_t keep;
        unsigned chunk;
        // collect lists an entry after its data has been read in full. A cut inside the data of
        // "b" therefore gives 1 when data is read, but 2 when it is skipped.
        size_t entries_before_failure;
    } cases[] = {
        // Entry "a" spans [0, 1536), the header of "b" [1536, 2048), its data [2048, 7168).
        {"cut inside the second entry's data, data read", 2048 + 100, 512, 1},
        // Without reading the data the reader seeks past the end and finds no header there.
        {"cut inside the second entry's data, data skipped", 2048 + 100, 0, 2},
        {"cut inside a header", 1536 + 300, 512, 1},
        {"end-of-archive records missing", good.size() - 1024, 512, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes cut(good.begin(), good.begin() + (long)c.keep);
        // An archive that just stops, even right after the last entry at 7168, must be a read
        // error and not a normal end.
        Walk w = walk_bytes(cut, c.chunk);
        EXPECT_EQ(MTAR_EREADFAIL, w.result) << mtar_strerror(w.result);
        EXPECT_EQ(c.entries_before_failure, w.entries.size());
    }
}

TEST(MicrotarHostile, SourceAndCallbackErrorsEndTheWalk) {
    Bytes archive;
    append_entry(archive, make_header("a", 10, '0'), Bytes(10, 'a'));
    append_entry(archive, make_header("b", 10, '0'), Bytes(10, 'b'));
    append_end(archive);
    mtar_t tar;

    MemSource failing_read;
    failing_read.data = archive;
    // The header read starts at 0 and passes; the data read starts at 512 and fails.
    failing_read.fail_read_at = 512; // the first entry's data
    mtar_init(&tar, &mem_ops, &failing_read);
    EXPECT_EQ(MTAR_EREADFAIL, walk(&tar, 512).result);

    MemSource failing_seek;
    failing_seek.data = archive;
    // The skip past "a" goes to 1024: 512 for the header and 10 data bytes padded to 512.
    failing_seek.fail_seek_from = 1; // the rewind works, the skip to "b" does not
    mtar_init(&tar, &mem_ops, &failing_seek);
    Walk w = walk(&tar, 0);
    EXPECT_EQ(MTAR_ESEEKFAIL, w.result);
    // The callback runs before the skip, so "a" is already listed when the seek fails.
    EXPECT_EQ(1u, w.entries.size());

    MemSource src;
    src.data = archive;
    mtar_init(&tar, &mem_ops, &src);
    int calls = 0;
    auto stop = [](mtar_t*, const mtar_header_t*, void* opaque) -> int {
        ++*static_cast<int*>(opaque);
        // Not one of the MTAR_ codes, which shows that the callback's own value is passed through
        // unchanged.
        return -42;
    };
    EXPECT_EQ(-42, mtar_foreach(&tar, stop, &calls));
    EXPECT_EQ(1, calls);
}

} // namespace
