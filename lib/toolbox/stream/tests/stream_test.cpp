// Streams over storage files: seeks, lines, character search, copy, delete-and-insert through a
// scratch file, the buffered stream's storage requests, and a random operation sequence on the
// buffered stream checked against a plain model.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include <core/record.h>
#include <toolbox/stream/buffered_file_stream.h>
#include <toolbox/stream/file_stream.h>
#include <toolbox/stream/stream.h>

#include "fake_storage.h"
#include "kernel_test.h"
#include "test_log.h"

namespace {

// The fake storage opens paths under /ext/ or /bkp/ and answers other prefixes with
// FSE_INVALID_NAME, so test paths have to keep one of these.
const char* const kFile = "/ext/data.txt";

enum class Kind { File, Buffered };

// The open is checked with EXPECT, not ASSERT, because ASSERT can only be used in functions that
// return void. A failed open is therefore recorded while the stream is still handed back. The
// caller owns the stream and releases it with stream_free.
Stream* open_stream(Kind kind, FS_AccessMode access = FSAM_READ_WRITE,
                    FS_OpenMode mode = FSOM_OPEN_ALWAYS, const char* path = kFile) {
    Storage* storage = fake_storage::get();
    Stream* s;
    bool ok;
    if (kind == Kind::File) {
        s = file_stream_alloc(storage);
        ok = file_stream_open(s, path, access, mode);
    } else {
        s = buffered_file_stream_alloc(storage);
        ok = buffered_file_stream_open(s, path, access, mode);
    }
    EXPECT_TRUE(ok);
    return s;
}

// `body` on a fresh board whose /ext/data.txt holds `contents`.
void with_file(const std::string& contents, const std::function<void()>& body) {
    // The reset must come before the put, since it forgets every file, and faults must be set
    // inside `body` for the same reason. Nothing is reset afterwards, so tests can inspect the
    // files once this returns. An ASSERT that fails in `body` leaves only that lambda, and the
    // checks after with_file still run.
    fake_storage::reset();
    fake_storage::put(kFile, contents);
    vela_test::run([&] {
        vela_record_create("storage", fake_storage::get());
        test_log::start();
        body();
    });
}

// The buffer starts at n bytes and is cut to the count stream_read returns, so a read that meets
// the end of the file gives a shorter string instead of trailing zero bytes.
std::string read_all(Stream* s, size_t n) {
    std::string out(n, '\0');
    out.resize(stream_read(s, reinterpret_cast<uint8_t*>(out.data()), n));
    return out;
}

// A short write counts as failure; an empty text succeeds when stream_write returns 0.
bool write_str(Stream* s, const std::string& text) {
    return stream_write(s, reinterpret_cast<const uint8_t*>(text.data()), text.size()) ==
           text.size();
}

const char* kind_name(Kind k) {
    return k == Kind::File ? "file stream" : "buffered stream";
}

} // namespace

TEST(FileStream, SeeksStayInsideTheFile) {
    struct Case {
        size_t from;
        int32_t offset;
        StreamOffset type;
        bool ok;
        size_t position;
    };
    // A seek out of range fails but still moves to the nearer end: from 3, an offset of -4 from
    // the current position aims at -1 and lands on 0, while +4 aims at 7 and lands on 6. From the
    // end, -2 gives 6 - 2 = 4. The last row uses an unknown offset type, which fails and leaves
    // the position at 0.
    const Case cases[] = {
        {3, -1, StreamOffsetFromStart, false, 0},   {3, 7, StreamOffsetFromStart, false, 6},
        {3, 6, StreamOffsetFromStart, true, 6},     {3, -2, StreamOffsetFromEnd, true, 4},
        {3, 1, StreamOffsetFromEnd, false, 6},      {3, 2, StreamOffsetFromCurrent, true, 5},
        {3, -4, StreamOffsetFromCurrent, false, 0}, {3, 4, StreamOffsetFromCurrent, false, 6},
        {3, 0, (StreamOffset)3, false, 0},
    };
    for (Kind kind : {Kind::File, Kind::Buffered}) {
        with_file("abcdef", [&] {
            Stream* s = open_stream(kind);
            for (const Case& c : cases) {
                // The position is set again for each case because even a failed seek moves it.
                ASSERT_TRUE(stream_seek(s, (int32_t)c.from, StreamOffsetFromStart));
                EXPECT_EQ(stream_seek(s, c.offset, c.type), c.ok)
                    << kind_name(kind) << " offset " << c.offset << " type " << int(c.type);
                EXPECT_EQ(stream_tell(s), c.position) << kind_name(kind) << " offset " << c.offset;
                // The fake extends a writable file when a storage seek goes past its end, so a
                // stream that passed the offset on without limiting it would show up here as a
                // larger size.
                EXPECT_EQ(stream_size(s), 6u) << "a seek never grows the file";
            }
            stream_free(s);
        });
    }
}

TEST(Stream, ReadLineKeepsLineFeedsAndDropsCarriageReturns) {
    std::string long_line(70, 'q');
    for (Kind kind : {Kind::File, Kind::Buffered}) {
        // The text covers a line ended by a carriage return and line feed, an empty line, a line
        // of 70 characters and a last line without a line feed. The empty line comes back as "\n",
        // so it is not mistaken for the end, and "last" is still returned as a line.
        with_file("a\r\nb\r\n\n" + long_line + "\nlast", [&] {
            Stream* s = open_stream(kind, FSAM_READ, FSOM_OPEN_EXISTING);
            VelaString* line = vela_string_alloc();
            std::vector<std::string> got;
            while (stream_read_line(s, line)) {
                got.push_back(vela_string_get_cstr(line));
            }
            EXPECT_EQ(got, (std::vector<std::string>{"a\n", "b\n", "\n", long_line + "\n", "last"}))
                << kind_name(kind);
            // The call that ended the loop also cleared the string, so "last" does not linger in
            // it.
            EXPECT_TRUE(vela_string_empty(line));
            EXPECT_TRUE(stream_eof(s));
            vela_string_free(line);
            stream_free(s);
        });
    }
}

TEST(Stream, SeekToCharBothWays) {
    // Line feeds at 1, 3 and 60, with 56 bytes between the last two (more than one chunk).
    std::string text = "x\ny\n" + std::string(56, 'm') + "\nz";
    struct Case {
        size_t from;
        StreamDirection direction;
        bool found;
        size_t position;
    };
    // The byte at the starting position is not examined: from the line feed at 1 a forward search
    // finds 3, and from 3 a backward one finds 1. The text is 62 bytes long, so starting at 62
    // means starting at the end, and the search reaches 60. A search that finds nothing leaves the
    // position where it was, as does the unknown direction in the last row.
    const Case cases[] = {
        {1, StreamDirectionForward, true, 3},   {3, StreamDirectionForward, true, 60},
        {0, StreamDirectionForward, true, 1},   {60, StreamDirectionForward, false, 60},
        {0, StreamDirectionBackward, false, 0}, {1, StreamDirectionBackward, false, 1},
        {3, StreamDirectionBackward, true, 1},  {61, StreamDirectionBackward, true, 60},
        {60, StreamDirectionBackward, true, 3}, {62, StreamDirectionBackward, true, 60},
        {5, (StreamDirection)2, false, 5},
    };
    for (Kind kind : {Kind::File, Kind::Buffered}) {
        with_file(text, [&] {
            Stream* s = open_stream(kind, FSAM_READ, FSOM_OPEN_EXISTING);
            for (const Case& c : cases) {
                // A successful search moves the position, so each case sets its own start.
                ASSERT_TRUE(stream_seek(s, (int32_t)c.from, StreamOffsetFromStart));
                EXPECT_EQ(stream_seek_to_char(s, '\n', c.direction), c.found)
                    << kind_name(kind) << " from " << c.from << " direction " << int(c.direction);
                EXPECT_EQ(stream_tell(s), c.position)
                    << kind_name(kind) << " from " << c.from << " direction " << int(c.direction);
            }
            stream_free(s);
        });
    }
}

TEST(Stream, CopyMovesCompleteChunks) {
    std::string text(1300, 'c');
    for (size_t i = 0; i < text.size(); i++) {
        // The running alphabet makes a chunk that is lost or written twice visible in the final
        // comparison, which a text of equal letters would show only by its length.
        text[i] = char('a' + i % 26);
    }
    with_file(text, [&] {
        Stream* from = open_stream(Kind::File, FSAM_READ, FSOM_OPEN_EXISTING);
        // FSOM_CREATE_NEW fails if the file exists; the reset in with_file ensures that it does
        // not.
        Stream* to = open_stream(Kind::File, FSAM_WRITE, FSOM_CREATE_NEW, "/ext/copy.txt");
        EXPECT_EQ(stream_copy(from, to, 1200), 1200u);
        // 100 bytes remain: the chunk of 100 asked for the rest is moved, more is not there.
        EXPECT_EQ(stream_copy(from, to, 600), 0u);
        stream_free(from);
        stream_free(to);
    });
    // The target ends at byte 1200, so the second copy, which returned 0, added nothing to it
    // either.
    EXPECT_EQ(fake_storage::contents("/ext/copy.txt"), text.substr(0, 1200));
}

TEST(Stream, DeleteAndInsertThroughAScratchFile) {
    struct Case {
        size_t position;
        size_t delete_size;
        const char* insert; // null: no callback
        const char* result;
        size_t position_after;
    };
    // In the first row "ab" is kept, "cd" is deleted and "XYZ" is put in its place before "ef",
    // which leaves the position behind the insertion at 2 + 3 = 5. Deleting 99 bytes from position
    // 4 stops at the end and removes only "ef". At position 6 there is nothing to delete, so the
    // insertion is an append.
    const Case cases[] = {
        {2, 2, "XYZ", "abXYZef", 5}, {0, 0, "XY", "XYabcdef", 2}, {6, 3, "!", "abcdef!", 7},
        {4, 99, nullptr, "abcd", 4}, {1, 4, "", "af", 1},
    };
    for (Kind kind : {Kind::File, Kind::Buffered}) {
        for (const Case& c : cases) {
            bool ok = false;
            size_t after = 0;
            with_file("abcdef", [&] {
                // This file occupies the first scratch name, which forces the search for a free
                // name to go on to the next one.
                fake_storage::put("/ext/.scratch.pad", "someone else's");
                Stream* s = open_stream(kind);
                ASSERT_TRUE(stream_seek(s, (int32_t)c.position, StreamOffsetFromStart));
                // The lambda captures nothing, so that it can become a plain function pointer; the
                // text to insert reaches it through the context argument.
                auto insert = [](Stream* scratch, const void* context) {
                    return write_str(scratch, static_cast<const char*>(context));
                };
                // The unary plus converts the lambda to a function pointer, which gives both
                // branches of the conditional a pointer type.
                ok = stream_delete_and_insert(s, c.delete_size, c.insert ? +insert : nullptr,
                                              c.insert);
                after = stream_tell(s);
                stream_free(s);
            });
            EXPECT_TRUE(ok) << kind_name(kind) << " " << c.result;
            EXPECT_EQ(fake_storage::contents(kFile), c.result) << kind_name(kind);
            EXPECT_EQ(after, c.position_after) << kind_name(kind) << " " << c.result;
            // The scratch file was .scratch1.pad and is gone; the existing file is untouched.
            EXPECT_EQ(fake_storage::paths(),
                      (std::vector<std::string>{"/ext/.scratch.pad", "/ext/data.txt"}));
            EXPECT_EQ(fake_storage::contents("/ext/.scratch.pad"), "someone else's");
        }
    }
}

TEST(Stream, DeleteAndInsertFailures) {
    // A callback that refuses: the file is unchanged and the scratch file removed.
    bool ok = true;
    with_file("abcdef", [&] {
        Stream* s = open_stream(Kind::File);
        ASSERT_TRUE(stream_seek(s, 2, StreamOffsetFromStart));
        // The callback refuses before the original has been rewritten, so a failure here must cost
        // no data.
        ok = stream_delete_and_insert(
            s, 1, [](Stream*, const void*) { return false; }, nullptr);
        stream_free(s);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(fake_storage::contents(kFile), "abcdef");
    EXPECT_EQ(fake_storage::paths(), std::vector<std::string>{kFile});

    // Copying back over the original falls short: the scratch file, the only complete copy of
    // the new contents, is kept.
    std::vector<std::string> log;
    with_file("abcdef", [&] {
        // The limit applies to the data file alone, so the scratch file can be written in full.
        // The new contents "abXYZef" need more than 3 bytes written back from the edit position
        // on, so the rewrite is cut short.
        fake_storage::fail_writes_after(kFile, 3);
        Stream* s = open_stream(Kind::File);
        ASSERT_TRUE(stream_seek(s, 2, StreamOffsetFromStart));
        ok = stream_delete_and_insert(
            s, 2, [](Stream* scratch, const void*) { return write_str(scratch, "XYZ"); }, nullptr);
        stream_free(s);
        log = test_log::lines("FileStream");
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(fake_storage::contents("/ext/.scratch.pad"), "abXYZef");
    EXPECT_EQ(log, std::vector<std::string>{
                       "E[FileStream] Rewrite failed, new contents kept in /ext/.scratch.pad"});
}

TEST(BufferedStream, SmallOperationsBecomeFewRequests) {
    std::string text(2000, 'r');
    for (size_t i = 0; i < text.size(); i++) {
        text[i] = char('0' + i % 10);
    }
    with_file(text, [&] {
        Stream* s = open_stream(Kind::Buffered, FSAM_READ, FSOM_OPEN_EXISTING);
        EXPECT_EQ(read_all(s, 10), text.substr(0, 10));
        // counts() returns a reference to the live counters, so a copy is needed to hold the state
        // before the next operations.
        fake_storage::Counts before = fake_storage::counts();
        EXPECT_TRUE(stream_seek(s, -10, StreamOffsetFromCurrent));
        EXPECT_EQ(read_all(s, 10), text.substr(0, 10));
        // The position goes from 10 to 510 without a request, and the 4 bytes read next bring it
        // to 514, all within the window filled by the first read.
        EXPECT_TRUE(stream_seek(s, 500, StreamOffsetFromCurrent));
        EXPECT_EQ(read_all(s, 4), text.substr(510, 4));
        EXPECT_EQ(fake_storage::counts().total(), before.total())
            << "moves and reads inside the cached window send nothing";
        // Reading on past the window refills it with one read.
        EXPECT_EQ(read_all(s, 600), text.substr(514, 600));
        EXPECT_EQ(fake_storage::counts().read, before.read + 1);
        stream_free(s);
    });

    std::vector<size_t> before_sync, after_sync;
    with_file("", [&] {
        Stream* s = open_stream(Kind::Buffered, FSAM_WRITE, FSOM_CREATE_ALWAYS);
        EXPECT_TRUE(write_str(s, text + text.substr(0, 1000)));
        // The 3000 bytes fill two blocks of 1024, which are written during the call; the other
        // 3000 - 2048 = 952 wait in the cache until the sync.
        before_sync = fake_storage::counts().write_sizes;
        // Size and position must include the 952 bytes that are still pending, although the file
        // itself is shorter at this point.
        EXPECT_EQ(stream_size(s), 3000u);
        EXPECT_EQ(stream_tell(s), 3000u);
        EXPECT_TRUE(buffered_file_stream_sync(s));
        after_sync = fake_storage::counts().write_sizes;
        EXPECT_TRUE(buffered_file_stream_close(s));
        stream_free(s);
    });
    EXPECT_EQ(before_sync, (std::vector<size_t>{1024, 1024}));
    EXPECT_EQ(after_sync, (std::vector<size_t>{1024, 1024, 952}));
    EXPECT_EQ(fake_storage::contents(kFile), text + text.substr(0, 1000));
}

TEST(BufferedStream, PendingBytesReachTheFileBeforeAnEditOrClean) {
    std::string contents;
    with_file("0123456789", [&] {
        Stream* s = open_stream(Kind::Buffered);
        EXPECT_EQ(read_all(s, 2), "01");
        EXPECT_TRUE(write_str(s, "ab")); // pending in the cache
        // The pending write has turned the contents into "01ab456789" with the position at 4.
        // Deleting "456" and inserting "XY" gives "01abXY789" and position 6. If the edit worked
        // on the file without the pending bytes, "23" would reappear in place of "ab".
        EXPECT_TRUE(stream_delete_and_insert(
            s, 3, [](Stream* scratch, const void*) { return write_str(scratch, "XY"); }, nullptr));
        EXPECT_EQ(stream_tell(s), 6u);
        EXPECT_EQ(read_all(s, 10), "789");
        stream_free(s);
        contents = fake_storage::contents(kFile);
    });
    EXPECT_EQ(contents, "01abXY789");
    for (Kind kind : {Kind::File, Kind::Buffered}) {
        // Both start at 1 so that the checks for 0 cannot pass by default if the body stops early.
        size_t size = 1, position = 1;
        with_file("0123456789", [&] {
            Stream* s = open_stream(kind);
            EXPECT_TRUE(write_str(s, "zz"));
            // For the buffered stream "zz" may still be in the cache here. It must be dropped or
            // removed as well, or freeing the stream would write it into the emptied file.
            stream_clean(s);
            size = stream_size(s);
            position = stream_tell(s);
            stream_free(s);
        });
        EXPECT_EQ(size, 0u) << kind_name(kind);
        EXPECT_EQ(position, 0u) << kind_name(kind);
        EXPECT_EQ(fake_storage::contents(kFile), "") << kind_name(kind);
    }
}

TEST(BufferedStream, FailedFlushIsReportedInTheCount) {
    size_t written = 0;
    with_file("", [&] {
        // The 1500 bytes exceed one block of 1024, so the stream has to flush during the call, and
        // the limit of 100 makes that flush fall short. Opening with FSOM_CREATE_ALWAYS empties
        // the file but does not lift the limit.
        fake_storage::fail_writes_after(kFile, 100);
        Stream* s = open_stream(Kind::Buffered, FSAM_WRITE, FSOM_CREATE_ALWAYS);
        std::string text(1500, 'w');
        written = stream_write(s, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        stream_free(s);
    });
    EXPECT_EQ(written, 0u) << "none of the bytes of that call reached the file";
}

// Random reads, writes and seeks on a buffered stream, against a string with a position.
TEST(BufferedStream, RandomOperationsMatchAPlainModel) {
    // Fixed seeds let a failing run be repeated, and the seed and step in each message point to
    // the operation that failed.
    for (uint32_t seed = 1; seed <= 6; seed++) {
        std::mt19937 rng(seed);
        std::string model(rng() % 3000, '\0');
        for (char& ch : model) {
            ch = char('A' + rng() % 26);
        }
        size_t pos = 0;
        std::string final_contents;
        with_file(model, [&] {
            Stream* s = open_stream(Kind::Buffered);
            for (int step = 0; step < 400; step++) {
                std::string where =
                    "seed " + std::to_string(seed) + " step " + std::to_string(step);
                switch (rng() % 4) {
                case 0: { // read
                    size_t n = rng() % 1500;
                    // substr stops at the end of the model, just as a read does: with 10 bytes
                    // left and n = 50, both give 10 bytes.
                    std::string want = pos < model.size() ? model.substr(pos, n) : "";
                    ASSERT_EQ(read_all(s, n), want) << where;
                    pos += want.size();
                    break;
                }
                case 1: { // write
                    std::string text(rng() % 1300, char('a' + rng() % 26));
                    ASSERT_TRUE(write_str(s, text)) << where;
                    // A write overwrites what is there and extends the file only as far as needed:
                    // with 10 bytes, position 8 and a text of 5, the model grows to 13.
                    if (model.size() < pos + text.size()) {
                        model.resize(pos + text.size());
                    }
                    model.replace(pos, text.size(), text);
                    pos += text.size();
                    break;
                }
                case 2: { // seek
                    StreamOffset type = StreamOffset(rng() % 3);
                    // Offsets run from -1300 to 1299, so many seeks leave the file on either side
                    // and exercise the limits.
                    int32_t offset = int32_t(rng() % 2600) - 1300;
                    int64_t base = type == StreamOffsetFromStart ? 0
                                   : type == StreamOffsetFromEnd ? int64_t(model.size())
                                                                 : int64_t(pos);
                    int64_t target = base + offset;
                    bool ok = target >= 0 && target <= int64_t(model.size());
                    ASSERT_EQ(stream_seek(s, offset, type), ok) << where;
                    // The model follows the same rule as the stream: a target below 0 fails and
                    // gives position 0, one beyond the end fails and gives the size.
                    pos = ok ? size_t(target) : (target < 0 ? 0 : model.size());
                    break;
                }
                default:
                    ASSERT_EQ(stream_eof(s), pos == model.size()) << where;
                    break;
                }
                // Position and size are compared after every step, so a mismatch is caught at the
                // operation that caused it and not at some later read.
                ASSERT_EQ(stream_tell(s), pos) << where;
                ASSERT_EQ(stream_size(s), model.size()) << where;
            }
            // The close is checked on its own because it may still have to write pending bytes;
            // the comparison with the model afterwards relies on them.
            ASSERT_TRUE(buffered_file_stream_close(s));
            stream_free(s);
        });
        EXPECT_EQ(fake_storage::contents(kFile), model) << "seed " << seed;
    }
}

TEST(StreamDeath, MisuseIsACheckFailure) {
    const std::vector<std::pair<const char*, void (*)()>> cases = {
        {"null stream", [] { stream_tell(nullptr); }},
        {"null line",
         [] {
             Stream* s = file_stream_alloc(fake_storage::get());
             stream_read_line(s, nullptr);
         }},
        {"file stream open on a buffered stream",
         [] {
             Stream* s = buffered_file_stream_alloc(fake_storage::get());
             file_stream_open(s, kFile, FSAM_READ, FSOM_OPEN_EXISTING);
         }},
        {"buffered sync on a file stream",
         [] {
             Stream* s = file_stream_alloc(fake_storage::get());
             buffered_file_stream_sync(s);
         }},
    };
    for (const auto& [what, call] : cases) {
        // A static variable can be used in the lambda below without being captured, whereas C++17
        // does not allow a lambda to capture the structured binding `call`.
        static void (*current)();
        current = call;
        // Each call runs in a child process that must exit with code 2 and print the check
        // message, so one failed check does not end the whole test program.
        EXPECT_EXIT(vela_test::run([] { current(); }), testing::ExitedWithCode(2),
                    "vela_check failed")
            << what;
    }
}
