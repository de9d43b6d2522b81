// The storage client against a scripted service: which messages each call sends, the 65535-byte
// chunking of reads and writes, and the helpers built on stat and mkdir.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <core/message_queue.h>
#include <core/pubsub.h>
#include <storage/storage_i.h>

#include "kernel_test.h"

namespace {

// Runs storage client calls against a service thread that records each message and replies from a
// script, so a test can check both the result and the exact messages sent. A test sets
// ScriptedService::answer, calls start, then makes client calls. For each message the thread
// stores a Sent, lets answer fill the reply and releases the message's lock, which lets the client
// go on. Recording comes before the release, so a test can look at sent once its call has
// returned. Sizes are kept for reads and writes, paths for stat and mkdir.
struct Sent {
    StorageCommand command;
    size_t bytes; // reads and writes
    std::string path;
};

// Takes every message from the queue, records it and lets `answer` fill the reply.
struct ScriptedService {
    Storage storage = {};
    std::vector<Sent> sent;
    std::function<void(StorageMessage*)> answer;

    // Set answer before the first client call: the thread invokes it unchecked, and an empty
    // std::function throws. The thread loops for good and holds this, so the object must stay in
    // place while messages can arrive.
    void start() {
        storage.message_queue = vela_message_queue_alloc(8, sizeof(StorageMessage));
        storage.pubsub = vela_pubsub_alloc();
        vela_test::spawn("StorageSrv", VelaThreadPriorityNormal, [this] {
            while (true) {
                StorageMessage message;
                vela_message_queue_get(storage.message_queue, &message, VelaWaitForever);
                // Commands other than the four below keep 0 bytes and an empty path, since only
                // the fields that belong to the command are read.
                Sent record{message.command, 0, ""};
                if (message.command == StorageCommandFileRead) {
                    record.bytes = message.data->fread.bytes_to_read;
                } else if (message.command == StorageCommandFileWrite) {
                    record.bytes = message.data->fwrite.bytes_to_write;
                } else if (message.command == StorageCommandCommonStat) {
                    record.path = message.data->cstat.path;
                } else if (message.command == StorageCommandCommonMkDir) {
                    record.path = message.data->path.path;
                }
                sent.push_back(record);
                answer(&message);
                // Must come last: the reply and the data belong to the waiting client, which may
                // drop them as soon as it is released.
                vela_api_lock_unlock(message.lock);
            }
        });
    }

    std::vector<size_t> transfer_sizes() const {
        std::vector<size_t> sizes;
        for (const Sent& s : sent) {
            if (s.command == StorageCommandFileRead || s.command == StorageCommandFileWrite) {
                sizes.push_back(s.bytes);
            }
        }
        return sizes;
    }
};

// A transfer answer: up to `available` bytes in total, then short answers.
std::function<void(StorageMessage*)> transfer_answer(size_t* available, FS_Error error_on = FSE_OK,
                                                     size_t error_at = SIZE_MAX) {
    // std::function may copy the lambda, so the message counter is shared between copies. It
    // counts from 0: an error_at of 1 hits the second message, and SIZE_MAX is never reached.
    auto count = std::make_shared<size_t>(0);
    return [available, error_on, error_at, count](StorageMessage* message) {
        File* file = message->data->file.file;
        const size_t wanted = message->command == StorageCommandFileRead
                                  ? message->data->fread.bytes_to_read
                                  : message->data->fwrite.bytes_to_write;
        // With 70000 bytes available, a first request for 65535 is met in full and a second one
        // gets the remaining 4465.
        const size_t given = wanted < *available ? wanted : *available;
        *available -= given;
        // The error does not shorten the transfer: the failing message still reports its bytes,
        // which is why ErrorStops expects 131070, two full chunks.
        file->error_id = (*count)++ == error_at ? error_on : FSE_OK;
        message->return_data->uint16_value = (uint16_t)given;
    };
}

// expected_messages lists the sizes asked for, not those delivered. ShortReadStops therefore has
// 65535 twice, though its second answer brings only 4465 bytes.
struct TransferCase {
    const char* name;
    bool write;
    size_t request;
    size_t available;
    size_t error_at; // message index that reports an error
    size_t expected_done;
    std::vector<size_t> expected_messages;
};

class ChunkingTest : public testing::TestWithParam<TransferCase> {};

TEST_P(ChunkingTest, SplitsAndStops) {
    const TransferCase c = GetParam();
    vela_test::run([&c] {
        ScriptedService service;
        // The script keeps a pointer to this local and lowers it with each answer, so it has to
        // outlive the transfer.
        size_t available = c.available;
        service.answer = transfer_answer(&available, FSE_INTERNAL, c.error_at);
        service.start();
        File* file = storage_file_alloc(&service.storage);
        file->error_id = FSE_DENIED; // left alone by a transfer that sends nothing
        // The extra byte keeps the vector from being empty when the request is 0, so data() still
        // points at real storage.
        std::vector<uint8_t> buffer(c.request + 1);
        const size_t done = c.write ? storage_file_write(file, buffer.data(), c.request)
                                    : storage_file_read(file, buffer.data(), c.request);
        EXPECT_EQ(done, c.expected_done);
        EXPECT_EQ(service.transfer_sizes(), c.expected_messages);
        if (c.request == 0) {
            EXPECT_EQ(file->error_id, FSE_DENIED);
        }
        storage_file_free(file); // never opened: nothing to send
    });
}

// 200000 bytes split into three chunks of 65535 and a rest of 3395. In ExactEndTakesOneMore the
// 131070 available bytes fill two chunks exactly, so neither answer is short; the client asks for
// the last 8930 and learns from an answer of 0 that the data has ended.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChunkingTest,
    testing::Values(
        TransferCase{"ZeroBytesSendNothing", false, 0, 100, SIZE_MAX, 0, {}},
        TransferCase{"OneChunk", false, 65535, 1 << 20, SIZE_MAX, 65535, {65535}},
        TransferCase{"TwoChunks", false, 65536, 1 << 20, SIZE_MAX, 65536, {65535, 1}},
        TransferCase{
            "FourChunks", true, 200000, 1 << 20, SIZE_MAX, 200000, {65535, 65535, 65535, 3395}},
        TransferCase{"ShortReadStops", false, 200000, 70000, SIZE_MAX, 70000, {65535, 65535}},
        TransferCase{
            "ExactEndTakesOneMore", false, 140000, 131070, SIZE_MAX, 131070, {65535, 65535, 8930}},
        TransferCase{"ErrorStops", true, 200000, 1 << 20, 1, 131070, {65535, 65535}}),
    [](const testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

TEST(StorageClient, NextFilenameSkipsTakenNames) {
    vela_test::run([] {
        ScriptedService service;
        service.answer = [](StorageMessage* message) {
            // Reads the stat field whatever the command is, so this script suits only calls that
            // send nothing but stat.
            const std::string path = message->data->cstat.path;
            const bool taken = path == "/ext/logs/file.txt" || path == "/ext/logs/file1.txt";
            message->return_data->error_value = taken ? FSE_OK : FSE_NOT_EXIST;
        };
        service.start();
        VelaString* name = vela_string_alloc();
        storage_get_next_filename(&service.storage, "/ext/logs", "file", ".txt", name, 255);
        EXPECT_STREQ(vela_string_get_cstr(name), "file2");
        // One stat for each candidate: file.txt and file1.txt are taken, file2.txt is free. The
        // assertion stops the test before index 2 is read from a shorter list.
        ASSERT_EQ(service.sent.size(), 3u);
        EXPECT_EQ(service.sent[2].path, "/ext/logs/file2.txt");

        // The length test counts the bare name only: too long, no number.
        storage_get_next_filename(&service.storage, "/ext/logs", "file", ".txt", name, 4);
        // The bare name comes back although file.txt is taken, so a returned name is no proof that
        // the file does not exist yet.
        EXPECT_STREQ(vela_string_get_cstr(name), "file");
        storage_get_next_filename(&service.storage, "/ext/logs", "free", ".txt", name, 255);
        // free.txt is not taken, so the name stays without a number.
        EXPECT_STREQ(vela_string_get_cstr(name), "free");
        vela_string_free(name);
    });
}

TEST(StorageClient, MkpathWalksEveryPrefixAfterTheWholePathFails) {
    for (const char* path : {"/ext/a/b/c", "/ext/a/b/c/"}) {
        vela_test::run([path] {
            ScriptedService service;
            // Only /ext exists: the first attempt at the whole path finds no parent.
            auto first = std::make_shared<bool>(true);
            // The flag fails only the first mkdir. After that /ext answers FSE_EXIST, which the
            // walk must accept as success to get to the deeper folders.
            service.answer = [first](StorageMessage* message) {
                const std::string p = message->data->path.path;
                message->return_data->error_value =
                    *first ? FSE_NOT_EXIST : (p == "/ext" ? FSE_EXIST : FSE_OK);
                *first = false;
            };
            service.start();
            EXPECT_TRUE(storage_simply_mkpath(&service.storage, path));
            std::vector<std::string> made;
            for (const Sent& s : service.sent) {
                made.push_back(s.path);
            }
            // Both spellings give the same five messages apart from the first, which repeats the
            // path as passed: a trailing slash adds no extra mkdir at the end.
            EXPECT_EQ(made,
                      (std::vector<std::string>{path, "/ext", "/ext/a", "/ext/a/b", "/ext/a/b/c"}))
                << path;
        });
    }
}

TEST(StorageClient, MkpathStopsAtTheFirstFailure) {
    vela_test::run([] {
        ScriptedService service;
        service.answer = [](StorageMessage* message) {
            const std::string p = message->data->path.path;
            // The whole path fails with FSE_NOT_EXIST, which starts the walk; /ext is then set to
            // FSE_EXIST below, and /ext/a is refused.
            message->return_data->error_value = p == "/ext/a" ? FSE_DENIED : FSE_NOT_EXIST;
            if (p == "/ext") {
                message->return_data->error_value = FSE_EXIST;
            }
        };
        service.start();
        EXPECT_FALSE(storage_simply_mkpath(&service.storage, "/ext/a/b"));
        // The last message is for the refused folder, so /ext/a/b was not tried again after the
        // failure.
        EXPECT_EQ(service.sent.back().path, "/ext/a");
    });
}

TEST(StorageClient, ErrorTexts) {
    EXPECT_STREQ(storage_error_get_desc(FSE_OK), "OK");
    EXPECT_STREQ(storage_error_get_desc(FSE_ALREADY_OPEN), "file is already open");
    EXPECT_STREQ(storage_error_get_desc(FSE_INVALID_NAME), "invalid name/path");
    // The cast makes a value without a text of its own, which must give the fallback text.
    EXPECT_STREQ(storage_error_get_desc(static_cast<FS_Error>(10)), "unknown error");
    EXPECT_STREQ(filesystem_api_error_get_desc(FSE_DENIED), "access denied");
}

} // namespace
