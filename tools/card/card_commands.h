// The commands of corvina-card, each run on the device's own storage stack.
#pragma once

#include <cstdint>
#include <string>

namespace card_tool {

enum class CardKind : uint8_t { Emmc, Sd };

// Smallest card that takes the two partitions: the 256 MiB backup partition after the first MiB,
// then the smallest exFAT main volume FatFs makes (258 MiB still fails in f_mkfs).
constexpr uint64_t kMinCardBytes = 259ULL << 20;

// Each returns the process exit status, with a message on stderr when it fails.
int command_format(const std::string& image, uint64_t size_bytes, CardKind kind, bool fat);
int command_ls(const std::string& image, const std::string& path);
// Copies a file, or with `recursive` a folder and all it holds (PATH names the copy); a put that
// cannot complete removes what it wrote, folders it made included.
int command_put(const std::string& image, const std::string& local, const std::string& path,
                bool recursive);
int command_get(const std::string& image, const std::string& path, const std::string& local);
int command_rm(const std::string& image, const std::string& path);
int command_mkdir(const std::string& image, const std::string& path);
int command_info(const std::string& image);
// Runs the device's own checks of an update package on the card: the manifest, the stage file's
// CRC, the DfuSe image, the co-processor images, the resource archive's headers.
int command_check_package(const std::string& image, const std::string& manifest);

// "1G", "300M", "4096", "512K": bytes; false for anything else.
bool parse_size(const std::string& text, uint64_t* bytes);

} // namespace card_tool
