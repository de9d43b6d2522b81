// Seeded test data shared by the test programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vela_test_data {

// Bytes from a seeded xorshift generator: incompressible, the same on every run.
inline std::vector<uint8_t> pseudo_random(size_t size, uint32_t seed) {
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t)x;
    }
    return out;
}

} // namespace vela_test_data
