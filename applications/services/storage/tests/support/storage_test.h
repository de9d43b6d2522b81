// Storage tests: a card image per test, the storage service started on the kernel harness, and
// the power record whose event channel the service subscribes to.
#pragma once

#include <functional>
#include <string>

#include <card_model.h>
#include <power/power_service/power.h>
#include <storage/storage.h>
#include <storage/storage_message.h>

namespace storage_test {

// A folder of its own for the running test (removed at the start of the test, kept after it).
std::string test_dir();

// Inserts a fresh card of `size_bytes` backed by `image` (created when missing).
void attach_card(const std::string& image, uint64_t size_bytes,
                 ModelCardKind kind = ModelCardKindEmmc);

// One boot: board, card driver, the record "power" and "StorageSrv" started; `body` runs on the
// "Test" thread with the opened record "storage".
void run(const std::function<void(Storage*)>& body);

// Publishes a power event from the calling thread, as the power service would.
void publish_power_event(PowerEventType type);

// A boot that partitions and formats the attached card through the service.
void partition_card();

// Sends a command that has no client function of its own.
FS_Error send_path_command(Storage* storage, StorageCommand command, const char* path);
bool send_backup_read_only(Storage* storage, bool read_only);

// Writes or reads a whole file through the client; false when any step fails.
bool write_file(Storage* storage, const char* path, const std::string& content);
bool read_file(Storage* storage, const char* path, std::string* content);

// Log lines of the current run with this tag, as "L message" (level letter, message).
std::vector<std::string> log_lines(const std::string& tag);

} // namespace storage_test
