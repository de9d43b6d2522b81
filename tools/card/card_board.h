// The storage stack of the device on the simulated board, for the card tool: one boot per call.
#pragma once

#include <functional>
#include <string>

#include <storage/storage.h>

namespace card_tool {

// Log lines of this level and more urgent go to stderr (Warn unless changed).
void set_log_verbose(bool verbose);
// No log at all for the following boots (unless verbose); messages of the tool still appear.
void set_log_quiet(bool quiet);

// Boots the board with the attached card: the card driver, a power record, the storage service.
// `body` runs on a thread of its own with the record "storage"; its result is returned.
int boot(const std::function<int(Storage*)>& body);

// Attaches an existing image, kept at its size; false (with a message) when there is none.
bool attach_existing(const std::string& image);

} // namespace card_tool
