/*
 * Boots the storage service on the kernel harness and gives tests small helpers to drive it. A
 * test attaches a card image and then calls run, which starts the card driver, publishes a power
 * record and launches the service before passing the opened storage record to the body. The file
 * and command helpers take that storage pointer, so they belong inside a body, while
 * partition_card is a complete run of its own. The namespace-level power pointer links run to
 * publish_power_event.
 */
#include "storage_test.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include <core/check.h>
#include <core/log.h>
#include <core/pubsub.h>
#include <core/record.h>
#include <core/thread.h>
#include <fatfs_driver.h>
#include <storage/storage_i.h>
#include <vela_hal_sdmmc.h>

#include "kernel_test.h"

// The power service's record as far as the storage service sees it.
struct Power {
    VelaPubSub* event_pubsub;
};

VelaPubSub* power_get_pubsub(Power* power) {
    vela_check(power);
    return power->event_pubsub;
}

namespace storage_test {

namespace {

// Set by run before the service starts; publish_power_event dereferences it without a check, so it
// needs a run that has got that far.
Power* power = nullptr;

} // namespace

// Needs a running test, because the folder name comes from gtest's current test info.
// Parameterised names contain slashes, which become underscores so the name stays one path
// component: "Suite/0.Case/1" gives "Suite_0.Case_1".
std::string test_dir() {
    const char* base = getenv("VELA_TEST_TMP");
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    // Remembers the folder prepared last, so further calls within one test return it with its
    // files intact instead of wiping it.
    static std::string current;
    const std::string dir = std::string(base ? base : "/tmp") + "/storage/" + name;
    if (current != dir) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        current = dir;
    }
    return dir;
}

void attach_card(const std::string& image, uint64_t size_bytes, ModelCardKind kind) {
    ModelCardConfig config = {};
    config.kind = kind;
    config.size_bytes = size_bytes;
    config.image_path = image.c_str();
    model_card_attach(&config);
}

void run(const std::function<void(Storage*)>& body) {
    vela_test::run(
        [&body] {
            vela_test::capture_log();
            vela_hal_sdmmc_init(true);
            // Static: the channel lives on the system heap, which every run starts afresh.
            static Power record;
            power = &record;
            power->event_pubsub = vela_pubsub_alloc();
            // The record has to exist before the service thread starts, since the service
            // subscribes to its event channel.
            vela_record_create(RECORD_POWER, power);

            VelaThread* service = vela_thread_alloc_ex("StorageSrv", 8192, storage_srv, nullptr);
            vela_thread_set_appid(service, "storage");
            vela_thread_set_priority(service, VelaThreadPriorityNormal);
            vela_thread_start(service);

            Storage* storage = static_cast<Storage*>(vela_record_open(RECORD_STORAGE));
            body(storage);
            vela_record_close(RECORD_STORAGE);
        },
        VelaThreadPriorityNormal, [] { fatfs_driver_host_reset(); });
}

void publish_power_event(PowerEventType type) {
    PowerEvent event = {type};
    vela_pubsub_publish(power->event_pubsub, &event);
}

// The request and the answer live on this stack frame and the answer is read right after the send,
// so the helper relies on the send returning only once the command has been handled.
FS_Error send_path_command(Storage* storage, StorageCommand command, const char* path) {
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    memset(&answer, 0, sizeof(answer));
    data.path.path = path;
    data.path.thread_id = vela_thread_get_current_id();
    storage_message_send(storage, command, &data, &answer);
    return answer.error_value;
}

bool send_backup_read_only(Storage* storage, bool read_only) {
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    memset(&answer, 0, sizeof(answer));
    data.readonly.readonly = read_only;
    storage_message_send(storage, StorageCommandBackupReadOnly, &data, &answer);
    return answer.bool_value;
}

void partition_card() {
    run([](Storage* storage) {
        send_backup_read_only(storage, false);
        // A failed ASSERT leaves just this lambda: run still closes the record, and the caller of
        // partition_card carries on with the failure recorded.
        ASSERT_EQ(send_path_command(storage, StorageCommandSDMakePartitions, "/"), FSE_OK);
    });
}

bool write_file(Storage* storage, const char* path, const std::string& content) {
    File* file = storage_file_alloc(storage);
    bool ok = storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
              storage_file_write(file, content.data(), content.size()) == content.size();
    // The close stands first in the expression so that it runs even when the open or the write has
    // failed.
    ok = storage_file_close(file) && ok;
    storage_file_free(file);
    return ok;
}

// When the open fails, content is left as it was. After a short read it has the full file size,
// with zero bytes where nothing was read, and the result is false.
bool read_file(Storage* storage, const char* path, std::string* content) {
    File* file = storage_file_alloc(storage);
    bool ok = storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING);
    if (ok) {
        const uint64_t size = storage_file_size(file);
        content->assign(size, '\0');
        ok = storage_file_read(file, content->data(), size) == size;
    }
    ok = storage_file_close(file) && ok;
    storage_file_free(file);
    return ok;
}

std::vector<std::string> log_lines(const std::string& tag) {
    return vela_test::log_lines(tag);
}

} // namespace storage_test
