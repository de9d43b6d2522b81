// Text: lines broken as lv_text_get_next_line does, aligned in the area, glyphs as A8 masks.
#include <string.h>

#include "../../misc/lv_types.h"
#include "../../stdlib/lv_mem.h"
#include "lv_draw_sw_blend.h"
#include "lv_draw_sw_private.h"

namespace {

// One A8 buffer for glyph masks, grown as needed (the renderer has one thread).
lv_draw_buf_t glyph_buf;
// Bytes allocated behind glyph_buf.data. It only grows until lv_draw_sw_deinit, while data_size
// follows the current glyph.
uint32_t glyph_cap;

// Hands out the same buffer on each call, so a mask is lost as soon as the next glyph asks for
// one. Returns NULL when memory runs out.
lv_draw_buf_t* glyph_scratch(uint32_t w, uint32_t h) {
    uint32_t need = w * h;
    if (need > glyph_cap) {
        // The result goes to a local first: if growing fails, the old block and its capacity stay
        // valid for smaller glyphs.
        uint8_t* p = (uint8_t*)lv_realloc(glyph_buf.data, need);
        if (p == NULL) {
            return NULL;
        }
        glyph_buf.data = p;
        glyph_cap = need;
    }
    glyph_buf.header.magic = LV_IMAGE_HEADER_MAGIC;
    glyph_buf.header.cf = LV_COLOR_FORMAT_A8;
    glyph_buf.header.w = w;
    glyph_buf.header.h = h;
    glyph_buf.header.stride = w;
    glyph_buf.data_size = need;
    return &glyph_buf;
}

// Combines mask coverage with text opacity, passing the other value through when one is
// practically full. Coverage 128 at opacity 200 gives 25600 >> 8 = 100.
lv_opa_t scale_opa(lv_opa_t a, lv_opa_t b) {
    if (a >= LV_OPA_MAX) {
        return b;
    }
    if (b >= LV_OPA_MAX) {
        return a;
    }
    return (lv_opa_t)((a * b) >> 8);
}

// Clips before it loops, because the blend function does not check coordinates. Both corners of
// the rectangle are included.
void fill_rect(const lv_draw_sw_target_t* t, const lv_area_t* r, lv_color_t c, lv_opa_t opa,
               lv_blend_mode_t mode) {
    lv_area_t cl;
    if (!lv_area_intersect(&cl, r, &t->clip)) {
        return;
    }
    for (int32_t y = cl.y1; y <= cl.y2; y++) {
        for (int32_t x = cl.x1; x <= cl.x2; x++) {
            lv_draw_sw_blend_px(t, x, y, c, opa, mode);
        }
    }
}

// Draws one glyph with its pen at (pen_x, line_top).
void draw_glyph(const lv_draw_sw_target_t* t, const lv_font_t* font, uint32_t letter,
                uint32_t letter_next, int32_t pen_x, int32_t line_top, lv_color_t color,
                lv_opa_t opa, lv_blend_mode_t mode) {
    lv_font_glyph_dsc_t g;
    bool found = lv_font_get_glyph_dsc(font, &g, letter, letter_next);
    if (!found && !g.is_placeholder) {
        return;
    }
    // The glyph may come from another font than the one asked, so the baseline is worked out from
    // the metrics of the font that supplied it.
    const lv_font_t* f = found ? g.resolved_font : font;
    int32_t x1 = pen_x + g.ofs_x;
    int32_t y1 = line_top + (f->line_height - f->base_line) - g.box_h - g.ofs_y;
    lv_area_t box = {x1, y1, x1 + g.box_w - 1, y1 + g.box_h - 1};
    // Spaces end here because their box is empty; the caller still moves the pen by their width.
    if (g.box_w == 0 || g.box_h == 0 || !lv_area_is_on(&box, &t->clip)) {
        return;
    }
    if (!found) {
        // A missing glyph: a one-pixel frame of its box.
        if (letter < 0x20) {
            return;
        }
        lv_area_t r = {box.x1, box.y1, box.x2, box.y1};
        fill_rect(t, &r, color, opa, mode);
        r = {box.x1, box.y2, box.x2, box.y2};
        fill_rect(t, &r, color, opa, mode);
        r = {box.x1, box.y1, box.x1, box.y2};
        fill_rect(t, &r, color, opa, mode);
        r = {box.x2, box.y1, box.x2, box.y2};
        fill_rect(t, &r, color, opa, mode);
        return;
    }
    lv_draw_buf_t* buf = glyph_scratch(g.box_w, g.box_h);
    if (buf == NULL) {
        return;
    }
    // Asks for a mask converted to A8 and not the font's packed bitmap, since the loop below reads
    // one byte per pixel.
    g.req_raw_bitmap = 0;
    const void* res = lv_font_get_glyph_bitmap(&g, buf);
    if (res == NULL) {
        // The draw data is released on this path too, to pair with the bitmap request.
        lv_font_glyph_release_draw_data(&g);
        return;
    }
    // Fonts hand back either the buffer they filled or an A8 draw buffer of their own.
    const lv_draw_buf_t* mask = (const lv_draw_buf_t*)res;
    uint32_t stride = mask->header.stride ? mask->header.stride : g.box_w;
    lv_area_t cl;
    if (lv_area_intersect(&cl, &box, &t->clip)) {
        for (int32_t y = cl.y1; y <= cl.y2; y++) {
            const uint8_t* row = mask->data + (size_t)(y - box.y1) * stride;
            for (int32_t x = cl.x1; x <= cl.x2; x++) {
                uint8_t m = row[x - box.x1];
                if (m > LV_OPA_MIN) {
                    lv_draw_sw_blend_px(t, x, y, color, scale_opa(m, opa), mode);
                }
            }
        }
    }
    lv_font_glyph_release_draw_data(&g);
}

} // namespace

// Walks the text line by line: pos is the byte where the current line starts, n its length in
// bytes, and y its top. Each line is measured, aligned and drawn glyph by glyph, then underlined
// or struck through.
void lv_draw_sw_label(lv_draw_task_t* task) {
    lv_draw_sw_target_t t;
    if (!lv_draw_sw_target_init(&t, task)) {
        return;
    }
    const lv_draw_label_dsc_t* d = &task->dsc.label;
    const lv_font_t* font = d->font;
    const char* txt = d->text;
    if (font == NULL || txt == NULL) {
        return;
    }
    const lv_area_t* a = &task->area;
    lv_area_t clip;
    if (!lv_area_intersect(&clip, a, &t.clip)) {
        return;
    }
    // Narrowing the target's clip holds glyphs and decoration lines to the label's own area
    // without further checks.
    t.clip = clip;
    int32_t w = lv_area_get_width(a);
    // With the expand flag a line breaks only where the text says so; alignment still uses the
    // real width w.
    int32_t max_w = (d->flag & LV_TEXT_FLAG_EXPAND) ? LV_COORD_MAX : w;
    int32_t line_h = lv_font_get_line_height(font);
    // A length of 0 means the text runs to its terminating zero. With a given length, the loop
    // still stops at an earlier zero.
    uint32_t len = d->text_length > 0 ? d->text_length : (uint32_t)strlen(txt);
    int32_t y = a->y1 + d->ofs_y;
    uint32_t pos = 0;
    while (pos < len && txt[pos] != '\0') {
        uint32_t n = lv_text_get_next_line(&txt[pos], len - pos, font, d->letter_space, max_w, NULL,
                                           d->flag);
        // A line of no bytes would leave pos where it is and loop forever.
        if (n == 0) {
            break;
        }
        if (y > clip.y2) {
            break;
        }
        // Leaves an extra line height of margin for glyphs that reach below their line. With
        // line_h 20 and the clip starting at 100, a line at 60 is still drawn and one at 59 is
        // not, but both move y and pos on.
        if (y + line_h + line_h >= clip.y1) {
            int32_t line_w = lv_text_get_width(&txt[pos], n, font, d->letter_space);
            int32_t x = a->x1 + d->ofs_x;
            if (d->align == LV_TEXT_ALIGN_CENTER) {
                // A line wider than the area gives a negative shift: 100 minus 140 moves it 20
                // left, so it overhangs equally on both sides.
                x += (w - line_w) / 2;
            } else if (d->align == LV_TEXT_ALIGN_RIGHT) {
                x += w - line_w;
            }
            int32_t line_x = x;
            uint32_t i = 0;
            while (i < n) {
                uint32_t letter = lv_text_encoded_next(&txt[pos], &i);
                uint32_t j = i;
                // Looks ahead for kerning through the copy j, so i still points at the next
                // letter. The last letter of a line is paired with 0.
                uint32_t next = i < n ? lv_text_encoded_next(&txt[pos], &j) : 0;
                if (letter == '\n' || letter == '\r') {
                    continue;
                }
                draw_glyph(&t, font, letter, next, x, y, d->color, d->opa, d->blend_mode);
                int32_t adv = lv_font_get_glyph_width(font, letter, next);
                // A letter without width, such as a combining mark, gets no letter spacing either.
                if (adv > 0) {
                    x += adv + d->letter_space;
                }
            }
            if (d->decor & (LV_TEXT_DECOR_UNDERLINE | LV_TEXT_DECOR_STRIKETHROUGH)) {
                int32_t th = font->underline_thickness > 0 ? font->underline_thickness : 1;
                int32_t base_y = y + line_h - font->base_line;
                if (d->decor & LV_TEXT_DECOR_UNDERLINE) {
                    // A negative position lies below the baseline: at base_y 16, a position of -2
                    // puts the line at 18.
                    int32_t uy = base_y - font->underline_position;
                    lv_area_t r = {line_x, uy, line_x + line_w - 1, uy + th - 1};
                    fill_rect(&t, &r, d->color, d->opa, d->blend_mode);
                }
                if (d->decor & LV_TEXT_DECOR_STRIKETHROUGH) {
                    int32_t sy = y + (line_h - font->base_line) / 2;
                    lv_area_t r = {line_x, sy, line_x + line_w - 1, sy + th - 1};
                    fill_rect(&t, &r, d->color, d->opa, d->blend_mode);
                }
            }
        }
        y += line_h + d->line_space;
        pos += n;
    }
}

// Uses the top left of the task area as pen position and line top. The letter has no neighbour, so
// no kerning applies, and it may reach outside the area as far as the target's clip allows.
void lv_draw_sw_letter(lv_draw_task_t* task) {
    lv_draw_sw_target_t t;
    if (!lv_draw_sw_target_init(&t, task)) {
        return;
    }
    const lv_draw_letter_dsc_t* d = &task->dsc.letter;
    draw_glyph(&t, d->font, d->unicode, 0, task->area.x1, task->area.y1, d->color, d->opa,
               d->blend_mode);
}

// Returns the scratch buffer to its initial state; a later glyph_scratch then allocates anew,
// since the capacity is 0 again.
void lv_draw_sw_deinit(void) {
    lv_free(glyph_buf.data);
    memset(&glyph_buf, 0, sizeof(glyph_buf));
    glyph_cap = 0;
}
