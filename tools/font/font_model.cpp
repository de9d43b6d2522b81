/*
 * Edits glyph bitmaps in place and keeps a font's glyph list searchable by code. Cropping and
 * emboldening rebuild the row-major pixel array together with the box fields that index it, while
 * the advance stays as it was. Lookup is a binary search, so it depends on the glyphs being sorted
 * first.
 */
#include "font_model.h"

#include <algorithm>

void font_glyph_crop(FontGlyph* g) {
    // The bounds start inverted, so the first ink pixel sets all four, and bottom stays -1 only
    // when there is no ink.
    int32_t top = g->box_h, bottom = -1, left = g->box_w, right = -1;
    for (int32_t y = 0; y < g->box_h; y++) {
        for (int32_t x = 0; x < g->box_w; x++) {
            if (g->pixels[(size_t)(y * g->box_w + x)] != 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (bottom < 0) {
        g->ofs_x = 0;
        g->ofs_y = 0;
        g->box_w = 0;
        g->box_h = 0;
        g->pixels.clear();
        return;
    }
    int32_t w = right - left + 1;
    int32_t h = bottom - top + 1;
    std::vector<uint8_t> out((size_t)(w * h));
    for (int32_t y = 0; y < h; y++) {
        for (int32_t x = 0; x < w; x++) {
            out[(size_t)(y * w + x)] = g->pixels[(size_t)((y + top) * g->box_w + x + left)];
        }
    }
    // With box_h 10, ofs_y -2 and the lowest ink in row 7, ofs_y becomes -2 + 10 - 1 - 7 = 0. This
    // needs the old box_h, so the new one is stored only afterwards.
    g->ofs_x += left;
    // Rows below the cropped bottom lift the box's bottom edge.
    g->ofs_y += g->box_h - 1 - bottom;
    g->box_w = w;
    g->box_h = h;
    g->pixels = std::move(out);
}

void font_glyph_embolden(FontGlyph* g) {
    if (g->box_w == 0) {
        return;
    }
    // Each output pixel is the larger of itself and its left neighbour: the row 3 0 1 becomes 3 3
    // 1 1.
    const int32_t w = g->box_w + 1;
    std::vector<uint8_t> out((size_t)(w * g->box_h));
    for (int32_t y = 0; y < g->box_h; y++) {
        for (int32_t x = 0; x < w; x++) {
            uint8_t here = x < g->box_w ? g->pixels[(size_t)(y * g->box_w + x)] : 0;
            uint8_t left = x > 0 ? g->pixels[(size_t)(y * g->box_w + x - 1)] : 0;
            out[(size_t)(y * w + x)] = std::max(here, left);
        }
    }
    g->box_w = w;
    g->pixels = std::move(out);
}

bool font_model_sort(FontModel* font, uint32_t* duplicate) {
    std::stable_sort(font->glyphs.begin(), font->glyphs.end(),
                     [](const FontGlyph& a, const FontGlyph& b) { return a.code < b.code; });
    // Sorting made equal codes adjacent, so comparing neighbours finds them. The glyphs stay
    // sorted even when the result is false.
    for (size_t i = 1; i < font->glyphs.size(); i++) {
        if (font->glyphs[i].code == font->glyphs[i - 1].code) {
            if (duplicate) {
                *duplicate = font->glyphs[i].code;
            }
            return false;
        }
    }
    return true;
}

const FontGlyph* font_model_find(const FontModel& font, uint32_t code) {
    auto it = std::lower_bound(font.glyphs.begin(), font.glyphs.end(), code,
                               [](const FontGlyph& g, uint32_t c) { return g.code < c; });
    if (it == font.glyphs.end() || it->code != code) {
        return nullptr;
    }
    return &*it;
}

std::string font_glyph_art(const FontGlyph& g) {
    std::string out;
    for (int32_t y = 0; y < g.box_h; y++) {
        for (int32_t x = 0; x < g.box_w; x++) {
            out += g.pixels[(size_t)(y * g.box_w + x)] ? '#' : '.';
        }
        out += '\n';
    }
    return out;
}
