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

// Splits the codes into contiguous groups, each a run (format0-tiny) or a sparse list, so that
// the maps take the fewest bytes; ties go to fewer, longer maps.
std::vector<FontCmap> font_cmap_plan(const std::vector<uint32_t>& codes) {
    const size_t n = codes.size();
    std::vector<size_t> best(n + 1, std::numeric_limits<size_t>::max());
    std::vector<size_t> from(n + 1, 0);
    std::vector<bool> tiny(n + 1, false);
    best[0] = 0;
    for (size_t end = 1; end <= n; end++) {
        // Groups codes[start, end); walk start down while the group still fits one map.
        bool run = true;
        for (size_t start = end; start-- > 0;) {
            if (codes[end - 1] - codes[start] > 0xFFFE) {
                break;
            }
            run = run && (start + 1 == end || codes[start + 1] == codes[start] + 1);
            size_t count = end - start;
            size_t cost = run ? TINY_COST : sparse_cost(count);
            if (best[start] + cost <= best[end]) {
                best[end] = best[start] + cost;
                from[end] = start;
                tiny[end] = run;
            }
        }
    }
    std::vector<FontCmap> out;
    for (size_t end = n; end > 0; end = from[end]) {
        size_t start = from[end];
        FontCmap m;
        m.range_start = codes[start];
        m.range_length = (uint16_t)(codes[end - 1] - codes[start] + 1);
        m.glyph_id_start = (uint16_t)(start + 1);
        m.type = tiny[end] ? FontCmapTypeFormat0Tiny : FontCmapTypeSparseTiny;
        if (!tiny[end]) {
            for (size_t k = start; k < end; k++) {
                m.unicode_list.push_back((uint16_t)(codes[k] - codes[start]));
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
