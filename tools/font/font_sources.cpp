/*
 * Parses the two text inputs and merges their results into a font. Both parsers go line by line,
 * stop at the first bad line with its number in the message, and share the helpers for code points
 * and words. font_apply_sources then builds one map from code to glyph, in which overrides replace
 * font glyphs and copies come last, and picks the covered codes from it. The font's glyph list is
 * replaced only when everything succeeds.
 */
#include "font_sources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// The prefix is required, so a bare 0041 is refused. At most six characters reach strtoul, which
// keeps the value far from overflow before the check against 0x10FFFF, the last Unicode code
// point.
bool parse_code(const std::string& s, uint32_t* code) {
    std::string digits;
    if (s.size() > 2 && (s.compare(0, 2, "U+") == 0 || s.compare(0, 2, "u+") == 0 ||
                         s.compare(0, 2, "0x") == 0 || s.compare(0, 2, "0X") == 0)) {
        digits = s.substr(2);
    } else {
        return false;
    }
    if (digits.empty() || digits.size() > 6) {
        return false;
    }
    char* end = nullptr;
    unsigned long v = strtoul(digits.c_str(), &end, 16);
    if (*end != '\0' || v > 0x10FFFF) {
        return false;
    }
    *code = (uint32_t)v;
    return true;
}

std::string strip_comment(const std::string& line) {
    size_t hash = line.find('#');
    return hash == std::string::npos ? line : line.substr(0, hash);
}

std::string trim(const std::string& s) {
    // Removing \r as well lets files with CRLF line ends parse: getline leaves it on the line, and
    // 'end' would otherwise not match.
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) {
        return "";
    }
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) {
        out.push_back(w);
    }
    return out;
}

bool parse_int(const std::string& s, int32_t lo, int32_t hi, int32_t* v) {
    char* end = nullptr;
    long x = strtol(s.c_str(), &end, 10);
    // The empty check is needed because strtol gives 0 for an empty string, with *end at the
    // terminator. Text too large for a long saturates and then fails the range check.
    if (s.empty() || *end != '\0' || x < lo || x > hi) {
        return false;
    }
    *v = (int32_t)x;
    return true;
}

} // namespace

std::string font_code_name(uint32_t code) {
    char buf[16];
    snprintf(buf, sizeof buf, "U+%04X", code);
    return buf;
}

bool font_coverage_parse(const std::string& text, std::vector<uint32_t>* codes,
                         std::string* error) {
    codes->clear();
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    while (std::getline(in, line)) {
        line_no++;
        std::string body = strip_comment(line);
        std::replace(body.begin(), body.end(), ',', ' ');
        // "A - B" and "A-B" both name a range.
        std::string spaced;
        // Padding each hyphen makes it a word of its own, so U+0041-U+0043 splits into three words
        // and the loop below sees both spellings alike.
        for (char ch : body) {
            if (ch == '-') {
                spaced += " - ";
            } else {
                spaced += ch;
            }
        }
        auto w = words(spaced);
        for (size_t i = 0; i < w.size(); i++) {
            uint32_t first, last;
            if (!parse_code(w[i], &first)) {
                *error = "line " + std::to_string(line_no) + ": bad code point '" + w[i] + "'";
                return false;
            }
            last = first;
            if (i + 1 < w.size() && w[i + 1] == "-") {
                if (i + 2 >= w.size() || !parse_code(w[i + 2], &last) || last < first) {
                    *error = "line " + std::to_string(line_no) + ": bad range after '" + w[i] + "'";
                    return false;
                }
                // Skips the hyphen and the range's end; the loop's own i++ then skips its start.
                i += 2;
            }
            for (uint32_t c = first; c <= last; c++) {
                codes->push_back(c);
            }
        }
    }
    // Entries may overlap or come in any order: U+0041-U+0043,U+0042 collects 41 42 43 42 and ends
    // as 41 42 43.
    std::sort(codes->begin(), codes->end());
    codes->erase(std::unique(codes->begin(), codes->end()), codes->end());
    return true;
}

bool font_overrides_parse(const std::string& text, int32_t line_height, int32_t base_line,
                          FontOverrides* out, std::string* error) {
    *out = FontOverrides{};
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(line_no) + ": " + what;
        return false;
    };
    // Between glyphs a line must be a header or a copy; after a header, lines are rows until
    // 'end'. g, grid_x and rows belong to the open block and are reset by the next header.
    bool in_block = false;
    int block_line = 0;
    FontGlyph g;
    int32_t grid_x = 0;
    std::vector<std::string> rows;
    while (std::getline(in, line)) {
        line_no++;
        // Inside a drawing '#' is ink, so comments exist only between glyphs.
        std::string body = trim(in_block ? line : strip_comment(line));
        // Blank lines are skipped inside a drawing too, so a row without ink has to be written as
        // dots to count towards line_height.
        if (body.empty()) {
            continue;
        }
        if (!in_block) {
            auto w = words(body);
            if (w[0] != "glyph" || w.size() < 2) {
                return fail("expected 'glyph U+XXXX ...'");
            }
            uint32_t code;
            if (!parse_code(w[1], &code)) {
                return fail("bad code point '" + w[1] + "'");
            }
            if (w.size() == 4 && w[2] == "copy") {
                uint32_t from;
                if (!parse_code(w[3], &from)) {
                    return fail("bad code point '" + w[3] + "'");
                }
                out->copies.push_back({code, from});
                continue;
            }
            g = FontGlyph{};
            g.code = code;
            grid_x = 0;
            bool have_advance = false;
            for (size_t i = 2; i < w.size(); i += 2) {
                if (i + 1 >= w.size()) {
                    return fail("'" + w[i] + "' needs a value");
                }
                if (w[i] == "advance") {
                    if (!parse_int(w[i + 1], 0, 255, &g.advance)) {
                        return fail("bad advance '" + w[i + 1] + "'");
                    }
                    have_advance = true;
                } else if (w[i] == "x") {
                    if (!parse_int(w[i + 1], -64, 64, &grid_x)) {
                        return fail("bad x offset '" + w[i + 1] + "'");
                    }
                } else {
                    return fail("unknown word '" + w[i] + "'");
                }
            }
            if (!have_advance) {
                return fail("glyph " + font_code_name(code) + " has no advance");
            }
            rows.clear();
            in_block = true;
            block_line = line_no;
            continue;
        }
        if (body == "end") {
            in_block = false;
            if (!rows.empty() && (int32_t)rows.size() != line_height) {
                return fail("glyph " + font_code_name(g.code) + " has " +
                            std::to_string(rows.size()) + " rows, the line is " +
                            std::to_string(line_height) + " high");
            }
            // The drawing spans the full line, so its box starts base_line pixels below the base
            // line. With line_height 12, base_line 3 and the lowest ink in row 8, the crop lifts
            // ofs_y from -3 to 0: the glyph stands on the base line.
            g.ofs_x = grid_x;
            g.ofs_y = -base_line;
            g.box_w = rows.empty() ? 0 : (int32_t)rows[0].size();
            g.box_h = (int32_t)rows.size();
            for (const auto& r : rows) {
                for (char ch : r) {
                    g.pixels.push_back(ch == '#' ? 1 : 0);
                }
            }
            font_glyph_crop(&g);
            out->glyphs.push_back(g);
            continue;
        }
        if (body.find_first_not_of("#.") != std::string::npos) {
            return fail("a glyph row holds only '#' and '.'");
        }
        if (!rows.empty() && body.size() != rows[0].size()) {
            return fail("rows of glyph " + font_code_name(g.code) + " differ in width");
        }
        rows.push_back(body);
    }
    if (in_block) {
        // fail captures line_no by reference, so this makes the message point at the block's
        // header instead of the end of the text.
        line_no = block_line;
        return fail("glyph " + font_code_name(g.code) + " has no 'end'");
    }
    return true;
}

bool font_apply_sources(FontModel* font, const FontOverrides& overrides,
                        const std::vector<uint32_t>& coverage, std::string* error) {
    std::map<uint32_t, FontGlyph> by_code;
    for (const auto& g : font->glyphs) {
        by_code[g.code] = g;
    }
    for (const auto& g : overrides.glyphs) {
        by_code[g.code] = g;
    }
    // Copies run in file order on the merged map, so a source may be an override glyph or the
    // result of an earlier copy. Advance, offsets and pixels are taken over; only the code
    // changes.
    for (const auto& c : overrides.copies) {
        auto it = by_code.find(c.from);
        if (it == by_code.end()) {
            *error =
                "copy of " + font_code_name(c.code) + ": the font has no " + font_code_name(c.from);
            return false;
        }
        FontGlyph g = it->second;
        g.code = c.code;
        by_code[c.code] = g;
    }
    std::vector<FontGlyph> kept;
    std::string missing;
    // Missing codes are gathered rather than stopping at the first, so one message names them all.
    // kept follows the order of coverage, which must be ascending and unique for the font's glyphs
    // to be so.
    for (uint32_t code : coverage) {
        auto it = by_code.find(code);
        if (it == by_code.end()) {
            missing += (missing.empty() ? "" : " ") + font_code_name(code);
            continue;
        }
        kept.push_back(it->second);
    }
    if (!missing.empty()) {
        *error = "no glyph for " + missing;
        return false;
    }
    font->glyphs = std::move(kept);
    return true;
}
