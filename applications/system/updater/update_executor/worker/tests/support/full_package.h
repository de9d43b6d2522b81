// The full-size package of the acceptance, power-cut and benchmark runs: 2 MiB of firmware, a
// 1.5 MiB network-processor image, a 600 KiB application image and 300 resource files of 4 MiB.
#pragma once

#include <string>
#include <vector>

#include "package_builder.h"

namespace update_board {

// Seeded bytes (a linear congruential generator), so every file differs.
std::string seeded(size_t size, uint32_t seed);

// 300 files in 10 folders, 4 MiB in all, then the index "Manifest".
std::vector<package::ResourceEntry> full_new_resources();

// The set on the card before the update: its own folder, and one path the new set also has.
std::vector<package::ResourceEntry> full_old_resources();

struct FullPackage {
    std::vector<package::Element> firmware;
    std::string nwp, m4;
    std::vector<package::ResourceEntry> fresh, old;
};

// Built once per process.
const FullPackage& full_package();

} // namespace update_board
