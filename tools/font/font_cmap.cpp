#include "font_cmap.h"

#include <algorithm>
#include <limits>

namespace {

// Bytes a map costs in the binary file: its 16-byte header and its data padded to 4.
size_t sparse_cost(size_t entries) {
    return 16 + (2 * entries + 3) / 4 * 4;
}
constexpr size_t TINY_COST = 16;

} // namespace

// Splits the codes into runs of consecutive codes, then groups neighbouring runs: a group of
// one run is a format0-tiny map, a longer one a sparse list; the grouping is the one whose maps
// take the fewest bytes. Runs are never cut, as the reference converter does.
std::vector<FontCmap> font_cmap_plan(const std::vector<uint32_t>& codes) {
    struct Run {
        size_t first, count; // index into codes
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < codes.size(); i++) {
        if (!runs.empty() && codes[i] == codes[i - 1] + 1 && runs.back().count < 0xFFFF) {
            runs.back().count++;
        } else {
            runs.push_back({i, 1});
        }
    }
    const size_t n = runs.size();
    std::vector<size_t> best(n + 1, std::numeric_limits<size_t>::max());
    std::vector<size_t> from(n + 1, 0);
    best[0] = 0;
    for (size_t end = 1; end <= n; end++) {
        const Run& last = runs[end - 1];
        const uint32_t last_code = codes[last.first + last.count - 1];
        size_t entries = 0;
        for (size_t start = end; start-- > 0;) {
            if (last_code - codes[runs[start].first] > 0xFFFE) {
                break;
            }
            entries += runs[start].count;
            size_t cost = start + 1 == end ? TINY_COST : sparse_cost(entries);
            if (best[start] + cost < best[end]) {
                best[end] = best[start] + cost;
                from[end] = start;
            }
        }
    }
    std::vector<FontCmap> out;
    for (size_t end = n; end > 0; end = from[end]) {
        const size_t start = from[end];
        const size_t first = runs[start].first;
        const size_t last = runs[end - 1].first + runs[end - 1].count - 1;
        FontCmap m;
        m.range_start = codes[first];
        m.range_length = (uint16_t)(codes[last] - codes[first] + 1);
        m.glyph_id_start = (uint16_t)(first + 1);
        m.type = start + 1 == end ? FontCmapTypeFormat0Tiny : FontCmapTypeSparseTiny;
        if (m.type == FontCmapTypeSparseTiny) {
            for (size_t k = first; k <= last; k++) {
                m.unicode_list.push_back((uint16_t)(codes[k] - codes[first]));
            }
        }
        out.push_back(m);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

uint32_t font_cmap_lookup(const std::vector<FontCmap>& cmaps, uint32_t code) {
    for (const auto& m : cmaps) {
        if (code < m.range_start || code - m.range_start >= m.range_length) {
            continue;
        }
        uint32_t rcp = code - m.range_start;
        if (m.type == FontCmapTypeFormat0Tiny) {
            return m.glyph_id_start + rcp;
        }
        auto it = std::lower_bound(m.unicode_list.begin(), m.unicode_list.end(), rcp);
        if (it == m.unicode_list.end() || *it != rcp) {
            return 0;
        }
        return m.glyph_id_start + (uint32_t)(it - m.unicode_list.begin());
    }
    return 0;
}
