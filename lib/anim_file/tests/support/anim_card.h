// The reader on the simulated board: a card with the file on it, the storage service, and the
// frames the reader draws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <anim_file/anim_file.h>
#include <storage/storage.h>

namespace anim_card {

constexpr const char* kPath = "/ext/test.anim";

// A fresh partitioned card for the running test.
void prepare_card();

// One boot with `contents` stored at kPath; `body` runs on the test thread.
void run_with_file(const std::string& contents, const std::function<void(Storage*)>& body);

using Picture = std::vector<uint8_t>; // BGRA
struct Drawn {
    AnimFileFrameInfo info;
    Picture picture;
};

// Opens kPath and draws `count` frames into a full-size output (zeroed at first).
std::vector<Drawn> play(Storage* storage, uint32_t count,
                        AnimFileOption options = AnimFileOptionNone);

// Lines of the running boot with the reader's tag, as "L message".
std::vector<std::string> log_lines();

} // namespace anim_card
