// The storage service on a card partitioned by itself: paths and aliases, the open-file
// registry, the read-only backup volume, files and directories through FatFs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <core/event_flag.h>
#include <core/kernel.h>
#include <core/string.h>
#include <core/thread.h>
#include <storage/storage_i.h>

#include "kernel_test.h"
#include "storage_test.h"

namespace {

using namespace storage_test;

// 320 MiB is 655360 sectors of 512 bytes. Partitioning puts up to 256 MiB of it into /bkp, as the
// free-space test below checks, so /ext is small enough to become FAT16 when it is formatted.
constexpr uint64_t kCardBytes = 320ULL << 20;

// Gives each TEST_F an attached and partitioned card before its body starts the service through
// run, so the tests can use /ext and /bkp without any setup of their own.
class StorageServiceTest : public testing::Test {
  protected:
    // The order matters: partition_card works on the card that attach_card has just put in place,
    // and both must be done before run starts the service, which mounts what it finds.
    void SetUp() override {
        attach_card(test_dir() + "/card.img", kCardBytes);
        partition_card();
    }
};

// A thread with its own application id, running `body` to completion before returning.
void run_as_app(const char* appid, std::function<void()> body) {
    VelaEventFlag* done = vela_event_flag_alloc();
    // Capturing `body` by reference is fine because the function does not return before the thread
    // has finished with it. A failed ASSERT inside `body` only leaves `body`, so the flag below is
    // still set and the caller is not left waiting.
    VelaThread* thread = vela_test::make_thread("App", [&body, done] {
        body();
        vela_event_flag_set(done, 1);
    });
    // The id has to be in place before the thread starts, since the first path that `body` uses
    // may already be an alias resolved through it.
    vela_thread_set_appid(thread, appid);
    vela_thread_set_priority(thread, VelaThreadPriorityNormal);
    vela_thread_start(thread);
    vela_event_flag_wait(done, 1, VelaFlagWaitAny, VelaWaitForever);
    vela_event_flag_free(done);
}

// Checks how the start of a path selects a volume, first through the errors of stat and then
// through the type lookup, and ends with the two ways of making a folder.
TEST_F(StorageServiceTest, PathsNameTheirStorage) {
    run([](Storage* storage) {
        struct Case {
            const char* path;
            FS_Error error;
        };
        // Stat of a volume root is refused by FatFs; a missing name in a mounted volume is
        // FSE_NOT_EXIST; anything that names no storage is FSE_INVALID_NAME.
        const Case cases[] = {
            {"/ext", FSE_INVALID_NAME},      {"/ext/", FSE_INVALID_NAME},
            {"/ext/nothing", FSE_NOT_EXIST}, {"/bkp/nothing", FSE_NOT_EXIST},
            {"/extra/x", FSE_INVALID_NAME},  {"ext/x", FSE_INVALID_NAME},
            {"/", FSE_INVALID_NAME},         {"/EXT/x", FSE_INVALID_NAME},
            {"/ex", FSE_INVALID_NAME},
        };
        // With no FileInfo to fill, only the error counts. "/extra/x" shows that the prefix must
        // end at a slash or at the end of the path, and "/EXT/x" that the storage name is case
        // sensitive, unlike the names inside a volume.
        for (const Case& c : cases) {
            EXPECT_EQ(storage_common_stat(storage, c.path, nullptr), c.error) << c.path;
        }
        VelaString* path = vela_string_alloc();
        for (const char* p : {"/ext", "/ext/", "/ext/a/b"}) {
            vela_string_set_str(path, p);
            EXPECT_EQ(storage_get_type_by_path(path), ST_EXT) << p;
        }
        for (const char* p : {"/bkp", "/bkp/x"}) {
            vela_string_set_str(path, p);
            EXPECT_EQ(storage_get_type_by_path(path), ST_BKP) << p;
        }
        // ST_MAX is the answer for a path that belongs to no storage, so a caller has to test for
        // it before using the type.
        for (const char* p : {"/extra", "/", "", "ext/x", "/Ext"}) {
            vela_string_set_str(path, p);
            EXPECT_EQ(storage_get_type_by_path(path), ST_MAX) << p;
        }
        vela_string_free(path);

        // The root itself is there: mkdir says it exists.
        EXPECT_EQ(storage_common_mkdir(storage, "/ext"), FSE_EXIST);
        // The simple variant treats a folder that already exists as success, so the second call
        // passes too, while storage_common_mkdir reports FSE_EXIST for the same folder.
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/d"));
        EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/d"));
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/d"), FSE_EXIST);
        // Only the last component is created; a missing parent is an error. storage_simply_mkpath
        // is the call that fills in parents.
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/no/such"), FSE_NOT_EXIST);
    });
}

// Aliases depend on the application id of the calling thread, so the body runs in a thread named
// by run_as_app. For the id "app", /data stands for /ext/apps_data/app and /assets for
// /ext/apps_assets/app.
TEST_F(StorageServiceTest, DataAliasCreatesTheAppFolderAssetsAliasDoesNot) {
    run([](Storage* storage) {
        run_as_app("app", [storage] {
            EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data", nullptr), FSE_NOT_EXIST);
            // A stat does not create folders; an open does.
            EXPECT_EQ(storage_common_stat(storage, "/data/x", nullptr), FSE_NOT_EXIST);
            // Repeated after the stat of /data/x: if resolving the alias had made the folder, this
            // would now find it.
            EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data", nullptr), FSE_NOT_EXIST);
            EXPECT_TRUE(write_file(storage, "/data/x", "hello"));
            FileInfo info;
            EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data/app", &info), FSE_OK);
            EXPECT_TRUE(file_info_is_dir(&info));
            std::string content;
            // Reading through the full path shows that the alias and the real path lead to the
            // same file, not merely that some file was written.
            EXPECT_TRUE(read_file(storage, "/ext/apps_data/app/x", &content));
            EXPECT_EQ(content, "hello");

            File* file = storage_file_alloc(storage);
            // The open fails because neither the file nor its folder is there. The check of
            // /ext/apps_assets below then shows that even an open leaves the assets folder
            // uncreated.
            EXPECT_FALSE(storage_file_open(file, "/assets/y", FSAM_READ, FSOM_OPEN_EXISTING));
            EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
            storage_file_free(file);
            EXPECT_EQ(storage_common_stat(storage, "/ext/apps_assets", nullptr), FSE_NOT_EXIST);

            // A plain prefix test: /database/x is /ext/apps_data/app + "base/x".
            VelaString* path = vela_string_alloc_set_str("/database/x");
            SAData data;
            SAReturn answer;
            memset(&data, 0, sizeof(data));
            // The service rewrites this string in place, so the result is read from `path` itself
            // and not from `answer`.
            data.cresolvepath.path = path;
            // The message is handled outside this thread, so the id has to travel with it to tell
            // the service whose application folder is meant.
            data.cresolvepath.thread_id = vela_thread_get_current_id();
            storage_message_send(storage, StorageCommandCommonResolvePath, &data, &answer);
            EXPECT_STREQ(vela_string_get_cstr(path), "/ext/apps_data/appbase/x");
            vela_string_set_str(path, "/assets/pic.image");
            // `data` still points to the same string, so setting new text is enough to send the
            // request again. Here "/assets" is replaced and "/pic.image" is kept.
            storage_message_send(storage, StorageCommandCommonResolvePath, &data, &answer);
            EXPECT_STREQ(vela_string_get_cstr(path), "/ext/apps_assets/app/pic.image");
            vela_string_free(path);
        });
    });
}

// Asks the service whether two paths mean the same place. With `subdir` set, the answer is also
// true when `b` lies below `a`, so the order of the arguments matters. Aliases are resolved for
// the calling thread, which is why its id is sent along.
bool equivalent(Storage* storage, const char* a, const char* b, bool subdir) {
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    memset(&answer, 0, sizeof(answer));
    data.cequivpath = {a, b, subdir, vela_thread_get_current_id()};
    storage_message_send(storage, StorageCommandCommonEquivalentPath, &data, &answer);
    return answer.bool_value;
}

TEST_F(StorageServiceTest, EquivalentPathsIgnoreCaseAndTrailingSlashes) {
    run([](Storage* storage) {
        EXPECT_TRUE(equivalent(storage, "/ext/Foo/", "/ext/foo", false));
        EXPECT_FALSE(equivalent(storage, "/ext/foo", "/ext/foo2", false));
        // The next three cases fix the meaning of `subdir`: a child matches, "/ext/ab" does not
        // although it starts with the same characters, and a parent is not below its own child.
        EXPECT_TRUE(equivalent(storage, "/ext/a", "/ext/a/b", true));
        EXPECT_FALSE(equivalent(storage, "/ext/a", "/ext/ab", true));
        EXPECT_FALSE(equivalent(storage, "/ext/a/b", "/ext/a", true));
        EXPECT_FALSE(equivalent(storage, "/ext/a", "/bkp/a", false));
        // Even identical text is not equivalent when the path belongs to no storage, so a false
        // answer does not prove that two strings differ.
        EXPECT_FALSE(equivalent(storage, "/foo", "/foo", false)) << "no storage";
        run_as_app("app", [storage] {
            // The alias is expanded first, to /ext/apps_data/app/x, and only then compared without
            // regard to case.
            EXPECT_TRUE(equivalent(storage, "/data/x", "/ext/apps_data/APP/X", false));
        });
    });
}

// Walks one file through the sharing rules: several readers may hold it, a writer needs it alone,
// and removal is refused while any handle is open. Directories follow the removal rule as well.
TEST_F(StorageServiceTest, ReadersShareWritersAndRemovalsConflict) {
    run([](Storage* storage) {
        ASSERT_TRUE(write_file(storage, "/ext/f", "data"));
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/dir"));
        File* r1 = storage_file_alloc(storage);
        File* r2 = storage_file_alloc(storage);
        File* w = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(r1, "/ext/f", FSAM_READ, FSOM_OPEN_EXISTING));
        ASSERT_TRUE(storage_file_open(r2, "/ext/f", FSAM_READ, FSOM_OPEN_EXISTING));
        // Two opens of the same file get separate ids, so each handle can be closed without ending
        // the other.
        EXPECT_NE(r1->file_id, r2->file_id);

        // Without the nonblocking bit a conflicting open waits for a close. The closes come later
        // in this same thread, so the test would hang here.
        const FS_OpenMode nonblocking = (FS_OpenMode)(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING);
        for (FS_AccessMode mode : {FSAM_READ_WRITE, FSAM_WRITE}) {
            EXPECT_FALSE(storage_file_open(w, "/ext/f", mode, nonblocking));
            EXPECT_EQ(storage_file_get_error(w), FSE_ALREADY_OPEN);
            EXPECT_TRUE(storage_file_is_open(w)) << "the client marks it open when sending";
            // The service keeps no entry for a refused open, so the close fails with
            // FSE_INVALID_PARAMETER. It is still needed: it clears the mark on the client's side
            // and lets `w` be used in the next round.
            EXPECT_FALSE(storage_file_close(w));
            EXPECT_EQ(storage_file_get_error(w), FSE_INVALID_PARAMETER);
        }
        EXPECT_EQ(storage_common_remove(storage, "/ext/f"), FSE_ALREADY_OPEN);
        // Paths are compared exactly: another spelling is not seen as open.
        EXPECT_TRUE(storage_file_open(w, "/ext/F", FSAM_WRITE, nonblocking));
        EXPECT_TRUE(storage_file_close(w));

        EXPECT_TRUE(storage_file_close(r1));
        // One of two readers is gone, yet the file still counts as open. Removal has to wait for
        // the last handle.
        EXPECT_EQ(storage_common_remove(storage, "/ext/f"), FSE_ALREADY_OPEN);
        EXPECT_TRUE(storage_file_close(r2));

        // A writer excludes plain readers too; so does an open directory.
        ASSERT_TRUE(storage_file_open(w, "/ext/f", FSAM_WRITE, FSOM_OPEN_EXISTING));
        EXPECT_FALSE(storage_file_open(r1, "/ext/f", FSAM_READ, nonblocking));
        EXPECT_EQ(storage_file_get_error(r1), FSE_ALREADY_OPEN);
        EXPECT_TRUE(storage_file_close(w));
        // The same File object serves for directories once its file is closed. The open directory
        // is registered like a file and blocks its own removal.
        ASSERT_TRUE(storage_dir_open(r2, "/ext/dir"));
        EXPECT_EQ(storage_common_remove(storage, "/ext/dir"), FSE_ALREADY_OPEN);
        EXPECT_TRUE(storage_dir_close(r2));
        EXPECT_EQ(storage_common_remove(storage, "/ext/dir"), FSE_OK);
        EXPECT_EQ(storage_common_remove(storage, "/ext/f"), FSE_OK);

        storage_file_free(r1);
        storage_file_free(r2);
        storage_file_free(w);
    });
}

// A blocking open of a busy file must sleep until the file is free. The trace records the order of
// events across the two threads, and its times show that the open really waited.
TEST_F(StorageServiceTest, WaitingOpenRetriesOnCloseEvents) {
    run([](Storage* storage) {
        ASSERT_TRUE(write_file(storage, "/ext/f", "data"));
        ASSERT_TRUE(write_file(storage, "/ext/other", "x"));
        File* writer = storage_file_alloc(storage);
        File* unrelated = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(writer, "/ext/f", FSAM_WRITE, FSOM_OPEN_EXISTING));
        // This handle has nothing to do with /ext/f. It exists so that closing it can wake the
        // waiter without giving it the file.
        ASSERT_TRUE(storage_file_open(unrelated, "/ext/other", FSAM_READ, FSOM_OPEN_EXISTING));

        vela_test::Trace trace;
        VelaEventFlag* done = vela_event_flag_alloc();
        // `trace` is shared by reference with the new thread. That holds because the test waits
        // for `done`, which is set as the thread's last step, before it reads the trace or leaves
        // the scope.
        vela_test::spawn("Waiter", VelaThreadPriorityNormal, [storage, &trace, done] {
            File* reader = storage_file_alloc(storage);
            trace.add("open");
            const bool opened = storage_file_open(reader, "/ext/f", FSAM_READ, FSOM_OPEN_EXISTING);
            trace.add(opened ? "opened" : "failed");
            // Eight zeroed bytes for a four byte file leave a terminator behind the text, which
            // the string comparison below needs.
            char text[8] = {};
            EXPECT_EQ(storage_file_read(reader, text, sizeof(text)), 4u);
            EXPECT_STREQ(text, "data");
            storage_file_free(reader);
            vela_event_flag_set(done, 1);
        });
        // Gives the waiter time to reach its open and block there, so that "open" comes first in
        // the trace. The second delay gives a wrong early success time to show up before "close
        // writer".
        vela_delay_ms(100);
        // Any close wakes the waiter; it finds the path still taken and waits again.
        trace.add("close other");
        EXPECT_TRUE(storage_file_close(unrelated));
        vela_delay_ms(100);
        trace.add("close writer");
        EXPECT_TRUE(storage_file_close(writer));
        vela_event_flag_wait(done, 1, VelaFlagWaitAny, VelaWaitForever);
        EXPECT_EQ(trace.names(),
                  (std::vector<std::string>{"open", "close other", "close writer", "opened"}));
        // Two delays of 100 ms lie between the attempt and the last close, so the open cannot have
        // succeeded sooner than 200 ms after it began.
        EXPECT_GE(trace.entries.back().second, trace.entries[0].second + 200);
        vela_event_flag_free(done);
        storage_file_free(writer);
        storage_file_free(unrelated);
    });
}

// Every kind of change to /bkp is refused by default. The flag can be lifted and set again while
// the service runs, and each setting applies to the requests that follow it.
TEST_F(StorageServiceTest, BackupIsReadOnlyUntilReleased) {
    run([](Storage* storage) {
        File* file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(file, "/bkp/x", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        EXPECT_EQ(storage_common_mkdir(storage, "/bkp/d"), FSE_DENIED);
        EXPECT_EQ(storage_common_remove(storage, "/bkp/x"), FSE_DENIED);
        EXPECT_EQ(send_path_command(storage, StorageCommandSDFormat, "/bkp"), FSE_DENIED);
        // Partitioning addresses the whole card as "/", which includes the backup, so it is denied
        // as long as the backup is read-only. Naming a single volume is a different error,
        // whatever the flag says about the backup.
        EXPECT_EQ(send_path_command(storage, StorageCommandSDMakePartitions, "/"), FSE_DENIED);
        EXPECT_EQ(send_path_command(storage, StorageCommandSDMakePartitions, "/ext"),
                  FSE_INVALID_NAME);

        bool read_only = false;
        uint64_t total = 0;
        uint64_t free_bytes = 0;
        SAData data;
        SAReturn answer;
        memset(&data, 0, sizeof(data));
        // The results are written through these pointers, while `answer` carries only the error.
        // The variables must therefore outlive the call.
        data.cfsinfo = {"/bkp", &total, &free_bytes, &read_only, vela_thread_get_current_id()};
        storage_message_send(storage, StorageCommandCommonFSInfo, &data, &answer);
        EXPECT_EQ(answer.error_value, FSE_OK);
        EXPECT_TRUE(read_only);
        // The size is checked as a range because the file system's own structures take a part of
        // the partition: more than 250 MiB and at most 256 MiB.
        EXPECT_GT(total, 250ULL << 20);
        EXPECT_LE(total, 256ULL << 20);
        EXPECT_LE(free_bytes, total);

        EXPECT_TRUE(send_backup_read_only(storage, false));
        EXPECT_TRUE(write_file(storage, "/bkp/x", "kept"));
        EXPECT_TRUE(send_backup_read_only(storage, true));
        // Reading stays allowed.
        std::string content;
        EXPECT_TRUE(read_file(storage, "/bkp/x", &content));
        EXPECT_EQ(content, "kept");
        storage_file_free(file);
    });
}

// A read handle with a mode that creates or truncates would still change the volume.
TEST_F(StorageServiceTest, ReadOnlyBackupRefusesOpenModesThatCreateOrTruncate) {
    run([](Storage* storage) {
        ASSERT_TRUE(send_backup_read_only(storage, false));
        // The file has to exist beforehand so that the loop covers both an existing and a missing
        // name. It can only be written while the protection is lifted.
        ASSERT_TRUE(write_file(storage, "/bkp/x", "kept"));
        ASSERT_TRUE(send_backup_read_only(storage, true));
        // The last mode carries the nonblocking bit on top of a creating mode, to show that the
        // extra bit does not hide the creating one from the check.
        const FS_OpenMode modes[] = {FSOM_OPEN_ALWAYS, FSOM_OPEN_APPEND, FSOM_CREATE_NEW,
                                     FSOM_CREATE_ALWAYS,
                                     (FS_OpenMode)(FSOM_CREATE_ALWAYS | FSOM_NONBLOCKING)};
        for (FS_OpenMode mode : modes) {
            for (const char* path : {"/bkp/x", "/bkp/new"}) {
                File* file = storage_file_alloc(storage);
                // The mode alone decides, not what it would do: FSOM_OPEN_ALWAYS on the existing
                // /bkp/x would change nothing, but it is denied just like on /bkp/new.
                EXPECT_FALSE(storage_file_open(file, path, FSAM_READ, mode)) << path << " " << mode;
                EXPECT_EQ(storage_file_get_error(file), FSE_DENIED) << path << " " << mode;
                storage_file_free(file);
            }
        }
        // A denied error could still come after the damage was done, so the volume itself is
        // examined: no new file, and the old one neither emptied nor altered.
        EXPECT_FALSE(storage_file_exists(storage, "/bkp/new"));
        std::string content;
        EXPECT_TRUE(read_file(storage, "/bkp/x", &content));
        EXPECT_EQ(content, "kept");
        File* file = storage_file_alloc(storage);
        // The counterpart to the loop: opening an existing file for reading is allowed, and the
        // nonblocking bit by itself is no reason to refuse.
        EXPECT_TRUE(storage_file_open(file, "/bkp/x", FSAM_READ,
                                      (FS_OpenMode)(FSOM_OPEN_EXISTING | FSOM_NONBLOCKING)));
        storage_file_free(file);
    });
}

// A handle is only valid between its open and its close. Afterwards the service rejects it, yet
// the same File object can be opened again.
TEST_F(StorageServiceTest, ClosedHandlesAreUnknownAndCanBeReopened) {
    run([](Storage* storage) {
        ASSERT_TRUE(write_file(storage, "/ext/a", "aaaa"));
        ASSERT_TRUE(write_file(storage, "/ext/b", "bbbb"));
        File* first = storage_file_alloc(storage);
        File* second = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(first, "/ext/a", FSAM_READ, FSOM_OPEN_EXISTING));
        ASSERT_TRUE(storage_file_close(first));
        EXPECT_FALSE(storage_file_is_open(first));
        // The next entry may well take the freed entry's place; the closed handle still must
        // not reach the other file.
        ASSERT_TRUE(storage_file_open(second, "/ext/b", FSAM_READ, FSOM_OPEN_EXISTING));
        char byte = 0;
        // A rejected read returns zero bytes, which looks just like the end of a file. The error
        // is what tells the two apart.
        EXPECT_EQ(storage_file_read(first, &byte, 1), 0u);
        EXPECT_EQ(storage_file_get_error(first), FSE_INVALID_PARAMETER);
        EXPECT_EQ(storage_file_tell(second), 0u) << "the other handle's position is untouched";
        EXPECT_FALSE(storage_file_close(first));
        EXPECT_EQ(storage_file_get_error(first), FSE_INVALID_PARAMETER);

        ASSERT_TRUE(storage_file_open(first, "/ext/a", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_read(first, &byte, 1), 1u);
        EXPECT_EQ(byte, 'a');
        storage_file_free(first); // closes it
        storage_file_free(second);
        // Removal doubles as a check that freeing closed both files, because an entry left in the
        // registry would give FSE_ALREADY_OPEN.
        EXPECT_EQ(storage_common_remove(storage, "/ext/a"), FSE_OK);
        EXPECT_EQ(storage_common_remove(storage, "/ext/b"), FSE_OK);
    });
}

TEST_F(StorageServiceTest, FilesThroughTheVolume) {
    run([](Storage* storage) {
        File* file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(file, "/ext/missing", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
        // A failed open leaves the client's handle marked as open, so it is closed before its next
        // use. The result is ignored since the service has no entry for it.
        storage_file_close(file);
        EXPECT_FALSE(storage_file_open(file, "/ext/no/dir/f", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_get_error(file), FSE_NOT_EXIST);
        storage_file_close(file);

        ASSERT_TRUE(storage_file_open(file, "/ext/f.bin", FSAM_READ_WRITE, FSOM_CREATE_NEW));
        // 200000 bytes do not fit in 16 bits, so the transfer also covers lengths that have to be
        // split or counted in wider types.
        std::string big(200000, '\0');
        for (size_t i = 0; i < big.size(); i++) {
            // The i / 251 term keeps the pattern from repeating every 256 bytes, so a block that
            // lands in the wrong place is noticed. Byte 512, for instance, is 2 (3584 + 2 = 3586,
            // modulo 256) where byte 0 is 0.
            big[i] = char(i * 7 + i / 251);
        }
        EXPECT_EQ(storage_file_write(file, big.data(), big.size()), big.size());
        EXPECT_EQ(storage_file_tell(file), big.size());
        EXPECT_TRUE(storage_file_eof(file));
        EXPECT_TRUE(storage_file_seek(file, 1000, true));
        // The last argument chooses the base: true counts from the start, false from the current
        // position, so 1000 + 500 gives 1500.
        EXPECT_TRUE(storage_file_seek(file, 500, false));
        EXPECT_EQ(storage_file_tell(file), 1500u);
        EXPECT_FALSE(storage_file_eof(file));
        char chunk[10];
        EXPECT_EQ(storage_file_read(file, chunk, sizeof(chunk)), sizeof(chunk));
        EXPECT_EQ(std::string(chunk, sizeof(chunk)), big.substr(1500, 10));
        EXPECT_TRUE(storage_file_seek(file, 150000, true));
        // Truncation cuts at the current position, so the seek before it sets the new length.
        EXPECT_TRUE(storage_file_truncate(file));
        EXPECT_EQ(storage_file_size(file), 150000u);
        EXPECT_TRUE(storage_file_close(file));

        EXPECT_FALSE(storage_file_open(file, "/ext/f.bin", FSAM_WRITE, FSOM_CREATE_NEW));
        EXPECT_EQ(storage_file_get_error(file), FSE_EXIST);
        storage_file_close(file);

        // Append starts at the end; reading past the end returns what is there.
        ASSERT_TRUE(storage_file_open(file, "/ext/f.bin", FSAM_READ_WRITE, FSOM_OPEN_APPEND));
        EXPECT_EQ(storage_file_tell(file), 150000u);
        EXPECT_EQ(storage_file_write(file, "tail", 4), 4u);
        EXPECT_TRUE(storage_file_seek(file, 149998, true));
        char end[16];
        // The file is now 150004 bytes long. From 149998 there are six left, two old ones and the
        // four of "tail", although 16 were asked for.
        EXPECT_EQ(storage_file_read(file, end, sizeof(end)), 6u);
        EXPECT_EQ(std::string(end, 6), big.substr(149998, 2) + "tail");
        EXPECT_TRUE(storage_file_close(file));

        std::string content;
        ASSERT_TRUE(read_file(storage, "/ext/f.bin", &content));
        EXPECT_EQ(content, big.substr(0, 150000) + "tail");
        EXPECT_TRUE(storage_file_exists(storage, "/ext/f.bin"));
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/d"));
        // A folder is not a file, so the answer is false even though the name exists.
        EXPECT_FALSE(storage_file_exists(storage, "/ext/d"));
        EXPECT_FALSE(storage_file_exists(storage, "/ext/nothing"));
        storage_file_free(file);
    });
}

TEST_F(StorageServiceTest, DirectoriesListToTheirEnd) {
    run([](Storage* storage) {
        ASSERT_TRUE(storage_simply_mkpath(storage, "/ext/a/b/c"));
        // Repeating the path with a trailing slash must succeed as well: existing folders and an
        // empty last component are no errors.
        ASSERT_TRUE(storage_simply_mkpath(storage, "/ext/a/b/c/"));
        ASSERT_TRUE(write_file(storage, "/ext/a/long file name.txt", "12345"));
        File* dir = storage_file_alloc(storage);
        ASSERT_TRUE(storage_dir_open(dir, "/ext/a"));
        std::vector<std::string> names;
        FileInfo info;
        char name[64];
        // The loop ends on any false result, so the error checked after it is needed to tell the
        // regular end, FSE_NOT_EXIST, from a failure. The name buffer is emptied at that point.
        while (storage_dir_read(dir, &info, name, sizeof(name))) {
            names.push_back(std::string(name) + (file_info_is_dir(&info) ? "/" : "") + ":" +
                            std::to_string(info.size));
        }
        EXPECT_EQ(storage_file_get_error(dir), FSE_NOT_EXIST);
        EXPECT_STREQ(name, "");
        // The order in which a directory returns its entries is not promised, so they are sorted
        // before the comparison. Only direct children appear: "b" is listed, "c" below it is not.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"b/:0", "long file name.txt:5"}));

        // Rewind, then a short name buffer cuts the name.
        SAData data;
        SAReturn answer;
        memset(&data, 0, sizeof(data));
        data.file.file = dir;
        storage_message_send(storage, StorageCommandDirRewind, &data, &answer);
        EXPECT_TRUE(answer.bool_value);
        // Five bytes hold at most four characters and the terminator. A name that does not fit is
        // shortened without an error, so both entries are still counted; the missing FileInfo is
        // accepted too.
        char shortname[5];
        int entries = 0;
        while (storage_dir_read(dir, nullptr, shortname, sizeof(shortname))) {
            EXPECT_LT(strlen(shortname), sizeof(shortname));
            entries++;
        }
        EXPECT_EQ(entries, 2);
        EXPECT_TRUE(storage_dir_close(dir));
        EXPECT_FALSE(storage_dir_open(dir, "/ext/none"));
        EXPECT_EQ(storage_file_get_error(dir), FSE_NOT_EXIST);
        storage_file_free(dir);
    });
}

TEST_F(StorageServiceTest, NextFilenameAndTimestamps) {
    run([](Storage* storage) {
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/logs"));
        ASSERT_TRUE(write_file(storage, "/ext/logs/file.txt", "1"));
        ASSERT_TRUE(write_file(storage, "/ext/logs/file1.txt", "2"));
        VelaString* name = vela_string_alloc();
        // "file.txt" and "file1.txt" are taken, so the next free number is 2. The result is the
        // name without folder and extension, which the caller has to add.
        storage_get_next_filename(storage, "/ext/logs", "file", ".txt", name, 255);
        EXPECT_STREQ(vela_string_get_cstr(name), "file2");
        vela_string_free(name);

        uint32_t before = 0;
        uint32_t after = 0;
        SAData data;
        SAReturn answer;
        memset(&data, 0, sizeof(data));
        data.ctimestamp = {"/ext", &before, vela_thread_get_current_id()};
        storage_message_send(storage, StorageCommandCommonTimestamp, &data, &answer);
        EXPECT_EQ(answer.error_value, FSE_OK);
        // Timestamps count in seconds, so 5000 ms must move the value by at least 5. The write
        // after the delay is what gives the storage a newer time.
        vela_delay_ms(5000);
        ASSERT_TRUE(write_file(storage, "/ext/logs/file2.txt", "3"));
        data.ctimestamp = {"/ext/logs", &after, vela_thread_get_current_id()};
        storage_message_send(storage, StorageCommandCommonTimestamp, &data, &answer);
        EXPECT_GE(after, before + 5);
        data.ctimestamp = {"/nowhere", &after, vela_thread_get_current_id()};
        storage_message_send(storage, StorageCommandCommonTimestamp, &data, &answer);
        EXPECT_EQ(answer.error_value, FSE_INVALID_NAME);
    });
}

TEST_F(StorageServiceTest, CardInformation) {
    run([](Storage* storage) {
        SDInfo info;
        SAData data;
        SAReturn answer;
        memset(&data, 0, sizeof(data));
        // `data` keeps the pointer to `info`, so sending it again after the format refills the
        // same structure.
        data.sdinfo = {"/ext", &info, vela_thread_get_current_id()};
        storage_message_send(storage, StorageCommandSDInfo, &data, &answer);
        ASSERT_EQ(answer.error_value, FSE_OK);
        EXPECT_EQ(info.fs_type, FST_EXFAT);
        EXPECT_EQ(info.sector_size, 512);
        EXPECT_GT(info.kb_total, 0u);
        EXPECT_EQ(info.kb_total % 512, 0u);
        EXPECT_LE(info.kb_free, info.kb_total);
        EXPECT_STREQ(info.label, "") << "partitioning writes no label";
        EXPECT_NE(info.product_name[0], '\0') << "from the card's identification";
        EXPECT_EQ(send_path_command(storage, StorageCommandSDStatus, "/ext"), FSE_OK);
        EXPECT_EQ(send_path_command(storage, StorageCommandSDStatus, "/x"), FSE_INVALID_NAME);

        // Formatting the main volume: FatFs picks the kind, the label is written, it is mounted.
        ASSERT_TRUE(write_file(storage, "/ext/gone", "x"));
        EXPECT_EQ(send_path_command(storage, StorageCommandSDFormat, "/ext"), FSE_OK);
        EXPECT_FALSE(storage_file_exists(storage, "/ext/gone"));
        storage_message_send(storage, StorageCommandSDInfo, &data, &answer);
        EXPECT_STREQ(info.label, "CORVINA SD") << "FAT labels are stored in capitals";
        EXPECT_EQ(info.fs_type, FST_FAT16) << "FAT16 below 512 MiB";

        // From here on the path is still valid but its storage is not, hence FSE_NOT_READY and not
        // FSE_INVALID_NAME.
        EXPECT_EQ(send_path_command(storage, StorageCommandSDUnmount, "/ext"), FSE_OK);
        EXPECT_EQ(storage_common_stat(storage, "/ext/x", nullptr), FSE_NOT_READY);
        EXPECT_EQ(send_path_command(storage, StorageCommandSDMount, "/ext"), FSE_NOT_READY)
            << "a storage that is not mounted cannot be reached";
    });
}

TEST_F(StorageServiceTest, UnknownCommandsAreAnswered) {
    run([](Storage* storage) {
        SAData data;
        SAReturn answer;
        memset(&data, 0, sizeof(data));
        // The service may leave the answer untouched for a command it does not know, so it is set
        // beforehand to make the comparison below meaningful.
        answer.uint64_value = 0;
        // The main point is that this call returns at all: a command without a reply would block
        // its sender. The stat that follows shows that the service still handles ordinary
        // requests.
        storage_message_send(storage, static_cast<StorageCommand>(200), &data, &answer);
        EXPECT_EQ(answer.uint64_value, 0u);
        EXPECT_EQ(storage_common_stat(storage, "/ext/x", nullptr), FSE_NOT_EXIST);
    });
}

} // namespace
