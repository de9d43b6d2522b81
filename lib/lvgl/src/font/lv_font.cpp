// Glyph lookup over a font and its fallbacks, and the placeholder for missing glyphs.
#include "lv_font.h"

#include <string.h>

#include "../misc/lv_types.h"

// Resolves a letter by asking the font and then its fallbacks in order, and records the font that
// answered in resolved_font. The bitmap and release calls later dispatch through that field, so
// the descriptor has to be filled here first. When no font answers, resolved_font stays NULL and
// those calls do nothing.
bool lv_font_get_glyph_dsc(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t letter,
                           uint32_t letter_next) {
    memset(dsc_out, 0, sizeof(*dsc_out));
    if (font == NULL) {
        return false;
    }
    for (const lv_font_t* f = font; f != NULL; f = f->fallback) {
        if (f->get_glyph_dsc != NULL && f->get_glyph_dsc(f, dsc_out, letter, letter_next)) {
            dsc_out->resolved_font = f;
            return true;
        }
    }
    // Not in any font: control characters and joiners take no room, others a frame.
    memset(dsc_out, 0, sizeof(*dsc_out));
    if (letter >= 0x20 && letter != 0xF8FF && letter != 0x200C) {
#if LV_USE_FONT_PLACEHOLDER
        // A line height of 20 gives a frame 10 wide and an advance of 12.
        dsc_out->box_w = (uint16_t)(font->line_height / 2);
        dsc_out->adv_w = (uint16_t)(dsc_out->box_w + 2);
#endif
    }
    dsc_out->box_h = (uint16_t)font->line_height;
    // Puts the box bottom at the bottom of the line, so a box of full line height covers the whole
    // line.
    dsc_out->ofs_y = (int16_t)(-font->base_line);
    dsc_out->format = LV_FONT_GLYPH_FORMAT_A1;
    dsc_out->is_placeholder = 1;
    return false;
}

const void* lv_font_get_glyph_bitmap(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf) {
    const lv_font_t* f = g_dsc->resolved_font;
    if (f == NULL || f->get_glyph_bitmap == NULL || g_dsc->is_placeholder) {
        return NULL;
    }
    return f->get_glyph_bitmap(g_dsc, draw_buf);
}

const void* lv_font_get_glyph_static_bitmap(lv_font_glyph_dsc_t* g_dsc) {
    const lv_font_t* f = g_dsc->resolved_font;
    if (f == NULL || f->get_glyph_bitmap == NULL || !f->static_bitmap) {
        return NULL;
    }
    // No buffer is passed, so the callback must be able to return a pointer to existing data.
    // lv_font_get_bitmap_fmt_txt does so only when req_raw_bitmap is set.
    return f->get_glyph_bitmap(g_dsc, NULL);
}

void lv_font_glyph_release_draw_data(lv_font_glyph_dsc_t* g_dsc) {
    const lv_font_t* f = g_dsc->resolved_font;
    if (f != NULL && f->release_glyph != NULL) {
        f->release_glyph(f, g_dsc);
    }
}

// The lookup result is ignored on purpose: a missing letter yields the placeholder's advance, and
// a NULL font yields 0.
uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next) {
    lv_font_glyph_dsc_t g;
    lv_font_get_glyph_dsc(font, &g, letter, letter_next);
    return g.adv_w;
}

int32_t lv_font_get_line_height(const lv_font_t* font) {
    return font == NULL ? 0 : font->line_height;
}

void lv_font_set_kerning(lv_font_t* font, lv_font_kerning_t kerning) {
    if (font != NULL) {
        font->kerning = kerning;
    }
}

const lv_font_t* lv_font_get_default(void) {
    return LV_FONT_DEFAULT;
}
