/*
 * Generates the package contents from fixed seeds, so separate processes get identical bytes and
 * one can check what another installed. full_package() gathers the images and both resource sets
 * in one static object, built on the first call.
 */
#include "full_package.h"

#include <cstdio>

namespace update_board {

// Takes the top byte of each state, as the low bits of such a generator repeat after short
// periods.
std::string seeded(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x = x * 1664525u + 1013904223u;
        s[i] = char(x >> 24);
    }
    return s;
}

std::vector<package::ResourceEntry> full_new_resources() {
    std::vector<package::ResourceEntry> res;
    // Sizes vary in pairs around the mean, so that the whole is exactly 4 MiB.
    const size_t mean = (4u << 20) / 300;
    uint32_t x = 7, k = 0;
    for (int d = 0; d < 10; d++) {
        char dir[16];
        snprintf(dir, sizeof dir, "d%02d", d);
        res.push_back({dir, true, ""});
        for (int f = 0; f < 30; f++) {
            const int n = d * 30 + f;
            // An even file draws k and the next odd one reuses it, so a pair adds up to 2 * 13981
            // = 27962 bytes. k is at most 5999, which keeps mean - k at 7982 or more.
            if (n % 2 == 0) {
                x = x * 1103515245u + 12345u;
                k = (x >> 8) % 6000;
            }
            size_t size = n % 2 ? mean + k : mean - k;
            // 4194304 / 300 rounds down to 13981, and 300 * 13981 = 4194300, so the last file
            // takes the remaining 4 bytes.
            if (n == 299) {
                size += (4u << 20) - 300 * mean;
            }
            char name[32];
            snprintf(name, sizeof name, "%s/f%03d.bin", dir, n);
            res.push_back({name, false, seeded(size, 1000 + n)});
        }
    }
    res.push_back({"Manifest", false, package::resource_index(res, "2", "2026-12-22")});
    return res;
}

std::vector<package::ResourceEntry> full_old_resources() {
    std::vector<package::ResourceEntry> res = {{"legacy", true, ""}, {"legacy/sub", true, ""}};
    for (int i = 0; i < 12; i++) {
        res.push_back({"legacy/" + std::string(i % 2 ? "sub/" : "") + "old" + std::to_string(i),
                       false, seeded(500 + i * 100, 50 + i)});
    }
    res.push_back({"d00", true, ""});
    res.push_back({"d00/f000.bin", false, "old content"});
    return res;
}

const FullPackage& full_package() {
    static const FullPackage p = {{{0x08000000, seeded(2u << 20, 1)}},
                                  seeded(1536u << 10, 2),
                                  seeded(600u << 10, 3),
                                  full_new_resources(),
                                  full_old_resources()};
    return p;
}

} // namespace update_board
