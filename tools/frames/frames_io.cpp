/*
 * Finds the time-stamped pictures of a panel in a folder, looks them up by time, and reads, writes
 * and edits RGB pictures. list_shots passes each file name through parse_shot_name and sorts the
 * matches by time, and shot_at needs that order for its binary search. The pixel functions share
 * one layout: three bytes per pixel, rows from top to bottom without padding. fill and blit clip
 * to the target picture, while shrink builds a new one.
 */
#include "frames_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <tool_files.h>

namespace frames_tool {

bool parse_shot_name(const std::string& name, const char* panel, uint64_t* time_ns) {
    const std::string prefix = std::string(panel) + "_";
    const std::string suffix = "ms.png";
    // The exact length is checked first, which keeps the comparisons and the 12-character substr
    // below in range.
    if (name.size() != prefix.size() + 12 + suffix.size() ||
        name.compare(0, prefix.size(), prefix) ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix)) {
        return false;
    }
    const std::string digits = name.substr(prefix.size(), 12); // 00001234.567
    uint64_t ms = 0;
    uint64_t us = 0;
    for (size_t i = 0; i < digits.size(); i++) {
        const char c = digits[i];
        if (i == 8) {
            if (c != '.') {
                return false;
            }
            continue;
        }
        if (c < '0' || c > '9') {
            return false;
        }
        // Eight digits go to milliseconds and the three after the dot to microseconds:
        // 00001234.567 gives 1234 and 567, so 1234567000 ns. time_ns is written only when the
        // whole name fits.
        uint64_t& part = i < 8 ? ms : us;
        part = part * 10 + (uint64_t)(c - '0');
    }
    *time_ns = ms * 1000000ULL + us * 1000ULL;
    return true;
}

std::vector<Shot> list_shots(const std::string& dir, const char* panel) {
    std::vector<Shot> shots;
    std::error_code error;
    // With the error code passed in, a folder that cannot be opened gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        Shot shot;
        if (parse_shot_name(entry.path().filename().string(), panel, &shot.time_ns)) {
            shot.path = entry.path().string();
            shots.push_back(shot);
        }
    }
    std::sort(shots.begin(), shots.end(),
              [](const Shot& a, const Shot& b) { return a.time_ns < b.time_ns; });
    return shots;
}

const Shot* shot_at(const std::vector<Shot>& shots, uint64_t time_ns) {
    if (shots.empty()) {
        return nullptr;
    }
    // upper_bound finds the first shot later than time_ns, and the one before it is the answer.
    // With shots at 10 and 20, time 20 gives 20, 15 gives 10, and 5 falls back to the first. The
    // pointer refers into shots and lasts only while that vector is unchanged.
    auto after = std::upper_bound(shots.begin(), shots.end(), time_ns,
                                  [](uint64_t t, const Shot& s) { return t < s.time_ns; });
    return after == shots.begin() ? &shots.front() : &*(after - 1);
}

bool read_png(const std::string& path, Picture* picture, std::string* error) {
    uint32_t width = 0, height = 0;
    // Asks for 3 channels to match Picture; width and height are set only after a successful read.
    if (!tool_files::read_png(path, 3, &width, &height, &picture->rgb, error)) {
        return false;
    }
    picture->width = (int)width;
    picture->height = (int)height;
    return true;
}

bool write_png(const std::string& path, const Picture& picture, std::string* error) {
    return tool_files::write_png(path, 3, (uint32_t)picture.width, (uint32_t)picture.height,
                                 picture.rgb.data(), error);
}

void fill(Picture* picture, int x, int y, int w, int h, uint32_t rgb) {
    // The loop limits do the clipping: x = -1 with w = 4 paints columns 0 to 2, and a rectangle
    // wholly outside paints nothing.
    for (int row = std::max(0, y); row < std::min(picture->height, y + h); row++) {
        for (int col = std::max(0, x); col < std::min(picture->width, x + w); col++) {
            uint8_t* p = &picture->rgb[((size_t)row * picture->width + col) * 3];
            p[0] = (uint8_t)(rgb >> 16);
            p[1] = (uint8_t)(rgb >> 8);
            p[2] = (uint8_t)rgb;
        }
    }
}

void blit(Picture* dst, const Picture& src, int x, int y) {
    for (int row = 0; row < src.height; row++) {
        const int dy = y + row;
        if (dy < 0 || dy >= dst->height) {
            continue;
        }
        for (int col = 0; col < src.width; col++) {
            const int dx = x + col;
            if (dx < 0 || dx >= dst->width) {
                continue;
            }
            std::memcpy(&dst->rgb[((size_t)dy * dst->width + dx) * 3],
                        &src.rgb[((size_t)row * src.width + col) * 3], 3);
        }
    }
}

Picture shrink(const Picture& src, int factor) {
    Picture out;
    // Division drops the remainder, so 101 columns at factor 2 become 50 and the last one is
    // ignored. factor must be at least 1.
    out.width = src.width / factor;
    out.height = src.height / factor;
    out.rgb.assign((size_t)out.width * out.height * 3, 0);
    for (int y = 0; y < out.height; y++) {
        for (int x = 0; x < out.width; x++) {
            for (int c = 0; c < 3; c++) {
                unsigned sum = 0;
                for (int dy = 0; dy < factor; dy++) {
                    for (int dx = 0; dx < factor; dx++) {
                        sum +=
                            src.rgb[(((size_t)y * factor + dy) * src.width + x * factor + dx) * 3 +
                                    c];
                    }
                }
                // Adding half the box area rounds to the nearest value: at factor 2 a sum of 10
                // gives (10 + 2) / 4 = 3.
                out.rgb[((size_t)y * out.width + x) * 3 + c] =
                    (uint8_t)((sum + factor * factor / 2) / (factor * factor));
            }
        }
    }
    return out;
}

} // namespace frames_tool
