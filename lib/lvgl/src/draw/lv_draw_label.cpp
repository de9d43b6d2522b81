// Label and letter descriptors to tasks.
#include "lv_draw_label.h"

#include <string.h>

#include "../stdlib/lv_mem.h"
#include "lv_draw_private.h"

// Turns label and letter descriptors into draw tasks. Each draw function drops input that would
// show nothing, obtains a task from lv_draw_add_task, copies the descriptor into it and hands it
// over with lv_draw_finalize_task_creation. A label task also carries its own heap copy of the
// text, while lv_draw_character repackages a label's style as a letter and goes on through
// lv_draw_letter.
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->color = lv_color_black();
    dsc->font = lv_font_get_default();
    dsc->sel_start = LV_DRAW_LABEL_NO_TXT_SEL;
    dsc->sel_end = LV_DRAW_LABEL_NO_TXT_SEL;
    dsc->sel_color = lv_color_black();
    dsc->sel_bg_color = lv_color_hex(0x2196F3);
    dsc->bidi_dir = LV_BASE_DIR_LTR;
    dsc->base.dsc_size = sizeof(*dsc);
}

void lv_draw_letter_dsc_init(lv_draw_letter_dsc_t* dsc) {
    memset(dsc, 0, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->color = lv_color_black();
    dsc->font = lv_font_get_default();
    // 256 stands for the natural size, so the zero left by memset would not do here.
    dsc->scale_x = 256;
    dsc->scale_y = 256;
    dsc->base.dsc_size = sizeof(*dsc);
}

void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords) {
    if (dsc->opa <= LV_OPA_MIN || dsc->text == NULL || dsc->text[0] == '\0' || dsc->font == NULL) {
        return;
    }
    lv_draw_task_t* t = lv_draw_add_task(layer, coords, LV_DRAW_TASK_TYPE_LABEL);
    if (t == NULL) {
        return;
    }
    t->dsc.label = *dsc;
    // The text is drawn later (on the draw thread): keep a copy so the caller may change it.
    size_t len = dsc->text_length > 0 ? dsc->text_length : strlen(dsc->text);
    // One byte more than len, because text_length may end the text early: "Hello" with length 3
    // takes 4 bytes and is stored as "Hel" plus terminator.
    t->text = (char*)lv_malloc(len + 1);
    if (t->text == NULL) {
        lv_free(t);
        return;
    }
    // Reads exactly len bytes, so a non-zero text_length must not go past the end of the caller's
    // buffer.
    memcpy(t->text, dsc->text, len);
    t->text[len] = '\0';
    // The struct copy above still points at the caller's string, so pointer and length are
    // redirected to the task's own text.
    t->dsc.label.text = t->text;
    t->dsc.label.text_length = (uint32_t)len;
    lv_draw_finalize_task_creation(layer, t);
}

void lv_draw_letter(lv_layer_t* layer, lv_draw_letter_dsc_t* dsc, const lv_point_t* point) {
    if (dsc->opa <= LV_OPA_MIN || dsc->font == NULL) {
        return;
    }
    lv_font_glyph_dsc_t g;
    lv_font_get_glyph_dsc(dsc->font, &g, dsc->unicode, 0);
    int32_t line_h = lv_font_get_line_height(dsc->font);
    lv_area_t a;
    a.x1 = point->x;
    a.y1 = point->y;
    // Takes the further of the advance and the glyph box's right edge: advance 10, box 9 and
    // offset 3 give 12, so x2 is point->x + 13.
    a.x2 = point->x + (g.adv_w > g.box_w + g.ofs_x ? g.adv_w : g.box_w + g.ofs_x) + 1;
    a.y2 = point->y + line_h;
    // Glyphs may reach out of their line box (negative offsets, tall letters).
    lv_area_increase(&a, line_h, line_h);
    lv_draw_task_t* t = lv_draw_add_task(layer, &a, LV_DRAW_TASK_TYPE_LETTER);
    if (t == NULL) {
        return;
    }
    t->dsc.letter = *dsc;
    t->area.x1 = point->x; // the pen position
    t->area.y1 = point->y;
    lv_draw_finalize_task_creation(layer, t);
}

void lv_draw_character(lv_layer_t* layer, lv_draw_label_dsc_t* dsc, const lv_point_t* point,
                       uint32_t unicode_letter) {
    lv_draw_letter_dsc_t l;
    lv_draw_letter_dsc_init(&l);
    l.base = dsc->base;
    l.unicode = unicode_letter;
    l.font = dsc->font;
    l.color = dsc->color;
    l.opa = dsc->opa;
    l.blend_mode = dsc->blend_mode;
    lv_draw_letter(layer, &l, point);
}
