/*
 * Turns a drawing in text form into RGBA bytes and a palette. Lines starting with "colour" tie one
 * character to a 32-bit value, the word "pixels" ends that part, and every later line that is not
 * blank is a row with one character a pixel. Colours and rows are collected first, and the image
 * is changed only when the whole text has been accepted, so a refused text leaves it as it was.
 */
#include "image_art.h"

#include <cstdlib>
#include <map>
#include <sstream>

bool image_art_parse(const std::string& text, RgbaImage* img, std::string* error) {
    std::map<char, uint32_t> colours;
    std::vector<std::string> rows;
    std::vector<uint32_t> order;
    bool in_pixels = false;
    std::istringstream in(text);
    std::string line;
    int line_no = 0;
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(line_no) + ": " + what;
        return false;
    };
    while (std::getline(in, line)) {
        line_no++;
        // Trailing blanks and carriage returns go here and the indentation below, so neither
        // counts towards a row's width.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) {
            continue;
        }
        line = line.substr(start);
        if (in_pixels) {
            for (char c : line) {
                if (!colours.count(c)) {
                    return fail(std::string("no colour for '") + c + "'");
                }
            }
            if (!rows.empty() && line.size() != rows[0].size()) {
                return fail("rows differ in width");
            }
            rows.push_back(line);
            continue;
        }
        // Comments exist only before "pixels"; after it, '#' is a pixel character like any other.
        if (line[0] == '#' && line.compare(0, 6, "colour") != 0) {
            continue;
        }
        if (line == "pixels") {
            in_pixels = true;
            continue;
        }
        std::istringstream w(line);
        std::string word, ch, hex;
        w >> word >> ch >> hex;
        if (word != "colour" || ch.size() != 1 || hex.size() != 8) {
            return fail("expected 'colour C RRGGBBAA' or 'pixels'");
        }
        char* end = nullptr;
        unsigned long v = strtoul(hex.c_str(), &end, 16);
        if (*end != '\0') {
            return fail("bad colour '" + hex + "'");
        }
        // emplace keeps the first entry and reports a repeated character. Two characters may still
        // share one value.
        if (!colours.emplace(ch[0], (uint32_t)v).second) {
            return fail(std::string("colour '") + ch + "' given twice");
        }
        order.push_back((uint32_t)v);
    }
    if (rows.empty()) {
        *error = "no pixels";
        return false;
    }
    img->w = (uint32_t)rows[0].size();
    img->h = (uint32_t)rows.size();
    img->rgba.clear();
    // Indexed output keeps the order the colours were declared in.
    img->palette.clear();
    for (uint32_t c : order) {
        bool used = false;
        for (const auto& r : rows) {
            for (char ch : r) {
                // Each character was checked against the map while reading, so this lookup never
                // adds an entry. Colours that no pixel uses stay out of the palette.
                used = used || colours[ch] == c;
            }
        }
        if (used) {
            img->palette.push_back(c);
        }
    }
    for (const auto& r : rows) {
        for (char c : r) {
            // The value is RRGGBBAA, so FF8000C0 is stored as FF, 80, 00, C0.
            uint32_t v = colours[c];
            img->rgba.push_back((uint8_t)(v >> 24));
            img->rgba.push_back((uint8_t)(v >> 16));
            img->rgba.push_back((uint8_t)(v >> 8));
            img->rgba.push_back((uint8_t)v);
        }
    }
    return true;
}
