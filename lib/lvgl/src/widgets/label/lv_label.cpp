/*
 * Implements the label widget, which holds a text, measures it and draws it wrapped, shortened
 * with dots, clipped or scrolling. The text setters, the long mode setter and the style and size
 * events end in refr_text, which drops the old shortened text, measures again into size_cache,
 * then starts or stops the scroll animations or builds a new shortened text. The animations change
 * only the offset, which draw_main reads at the next draw. The label owns its text unless
 * static_txt is set, so code that replaces the text checks that flag before freeing the old one.
 */
#include "lv_label.h"

#include <stdio.h>

#include "../../misc/lv_log.h"
#include "../../stdlib/lv_mem.h"

#define MY_CLASS (&lv_label_class)

namespace {

void label_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
void label_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
void label_event(const lv_obj_class_t* class_p, lv_event_t* e);

lv_label_t* L(lv_obj_t* obj) {
    return (lv_label_t*)obj;
}

// These two modes take the object's width as a limit for their lines; the others lay the text out
// with no width limit and let it overflow.
bool wraps(lv_label_long_mode_t m) {
    return m == LV_LABEL_LONG_MODE_WRAP || m == LV_LABEL_LONG_MODE_DOTS;
}

const char* shown_text(const lv_label_t* l) {
    return l->dot_text != nullptr ? l->dot_text : l->text;
}

// Width the text wraps at (LV_COORD_MAX: no wrapping).
int32_t wrap_width(lv_obj_t* obj) {
    lv_label_t* l = L(obj);
    if (!wraps(l->long_mode)) {
        return LV_COORD_MAX;
    }
    // A content-sized width follows from the text itself, so it cannot also decide where the text
    // wraps. The limit then comes from the maximum width style. A width given by a layout is a
    // real one and is used further down.
    if (lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->w_layout) {
        int32_t mx = lv_obj_get_style_max_width(obj, LV_PART_MAIN);
        if (mx == LV_COORD_MAX) {
            return LV_COORD_MAX;
        }
        // For example, a maximum of 50 % in a parent with 200 px of content width gives 100; with
        // a space of 4 on each side the text wraps at 92.
        if (LV_COORD_IS_PCT(mx) && obj->parent != nullptr) {
            mx = LV_COORD_GET_PCT(mx) * lv_obj_get_content_width(obj->parent) / 100;
        }
        return mx - lv_obj_get_style_space_left(obj, LV_PART_MAIN) -
               lv_obj_get_style_space_right(obj, LV_PART_MAIN);
    }
    return lv_obj_get_content_width(obj);
}

// Measures the full text even while a shortened one is shown, so that adding dots does not change
// the size the label asks for. The result is 0 x 0 without a text or a font.
void measure(lv_obj_t* obj, lv_point_t* size) {
    lv_label_t* l = L(obj);
    size->x = 0;
    size->y = 0;
    if (l->text == nullptr) {
        return;
    }
    const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    if (font == nullptr) {
        return;
    }
    int32_t ls = lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN);
    int32_t lns = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    int32_t w = wrap_width(obj);
    lv_text_flag_t flag = w == LV_COORD_MAX ? LV_TEXT_FLAG_EXPAND : LV_TEXT_FLAG_NONE;
    lv_text_get_size(size, l->text, font, ls, lns, w, flag);
}

// Besides moving the text, the address of this function is the key by which lv_anim_get and
// lv_anim_delete find the horizontal scroll; the vertical one needs its own function for that
// reason.
void set_ofs_x(void* obj, int32_t v) {
    L((lv_obj_t*)obj)->offset.x = v;
    lv_obj_invalidate((lv_obj_t*)obj);
}

void set_ofs_y(void* obj, int32_t v) {
    L((lv_obj_t*)obj)->offset.y = v;
    lv_obj_invalidate((lv_obj_t*)obj);
}

void start_scroll(lv_obj_t* obj, lv_anim_exec_xcb_t exec, int32_t start, int32_t end,
                  bool reverse) {
    uint32_t dur = lv_obj_get_style_anim_duration(obj, LV_PART_MAIN);
    // Without a styled duration the scroll runs at 40 px per second, held between 300 and 10000
    // ms. A distance of 80 px takes about 2000 ms.
    if (dur == 0) {
        dur = lv_anim_speed_clamped(40, 300, 10000);
    }
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_exec_cb(&a, exec);
    lv_anim_set_values(&a, start, end);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    lv_anim_set_duration(&a, dur);
    if (reverse) {
        lv_anim_set_reverse_delay(&a, 300);
        lv_anim_set_repeat_delay(&a, 300);
    }
    const lv_anim_t* tpl = lv_obj_get_style_anim(obj, LV_PART_MAIN);
    lv_anim_t* running = lv_anim_get(obj, exec);
    if (tpl != nullptr) {
        // A negative act_time means the start delay is still running. Once the text is moving, the
        // template's delay is not applied again, so frequent text changes do not keep stopping the
        // scroll.
        if (running == nullptr || running->act_time < 0) {
            a.act_time = tpl->act_time;
        }
        a.repeat_cnt = tpl->repeat_cnt;
        a.repeat_delay = tpl->repeat_delay;
        a.completed_cb = tpl->completed_cb;
        if (reverse) {
            a.reverse_delay = tpl->reverse_delay;
        }
    }
    // The reverse run takes as long as the forward one (resolved from a speed the same way).
    uint32_t resolved = (dur & 0x80000000U) ? lv_anim_speed_to_time(dur, start, end) : dur;
    // The top bit marks a duration that encodes a speed. It has to become milliseconds here,
    // because the elapsed time is compared with it below.
    a.duration = (int32_t)resolved;
    if (reverse) {
        lv_anim_set_reverse_duration(&a, resolved);
    }
    if (running != nullptr && running->act_time > 0) {
        // Text changed mid-scroll: keep the elapsed time.
        a.act_time = LV_MIN(running->act_time, (int32_t)resolved);
        // Keeps lv_anim_start from writing the start value at once, which would make the text jump
        // back to 0 for a moment.
        a.early_apply = 0;
    }
    // Must come after the last read of running, which points to the animation deleted here.
    lv_anim_delete(obj, exec);
    lv_anim_start(&a);
}

// Builds dot_text from the lines that fit, cutting the last one so that the dots have room. When
// the text has no more characters than there are dots, or memory runs out, dot_text stays null and
// the full text is drawn.
void make_dots(lv_obj_t* obj) {
    lv_label_t* l = L(obj);
    const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    int32_t ls = lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN);
    int32_t lns = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    int32_t cw = lv_obj_get_content_width(obj);
    int32_t ch = lv_obj_get_content_height(obj);
    int32_t lh = lv_font_get_line_height(font);
    uint32_t len = (uint32_t)lv_strlen(l->text);
    if (lv_text_get_encoded_length(l->text) <= LV_LABEL_DOT_NUM) {
        return;
    }
    // The last line has no spacing below it, so one spacing is added before dividing. Height 22
    // with line height 10 and spacing 2 gives 24 / 12 = 2 lines.
    uint32_t fit_lines = ch >= lh ? (uint32_t)((ch + lns) / (lh + lns)) : 1;
    if (fit_lines == 0) {
        fit_lines = 1;
    }
    // Start of the last line that fits.
    uint32_t ofs = 0;
    for (uint32_t line = 0; line + 1 < fit_lines && ofs < len; line++) {
        ofs += lv_text_get_next_line(l->text + ofs, len - ofs, font, ls, cw, nullptr,
                                     LV_TEXT_FLAG_NONE);
    }
    // Each dot also carries the letter spacing: a dot 2 px wide with spacing 1 reserves 9 px for
    // three dots.
    int32_t dot_w = (lv_font_get_glyph_width(font, '.', '.') + ls) * LV_LABEL_DOT_NUM;
    // Characters of that line that fit before the dots.
    uint32_t i = ofs;
    int32_t x = 0;
    while (i < len) {
        // The position moves on by a whole encoded character, and i follows only once that
        // character is known to fit, so the cut never falls inside a multi-byte character.
        uint32_t next = i;
        uint32_t c = lv_text_encoded_next(l->text, &next);
        // A line that ends early gets its dots straight after its last character.
        if (c == '\n') {
            break;
        }
        uint32_t nc = next < len ? (uint32_t)(uint8_t)l->text[next] : 0;
        int32_t gw = lv_font_get_glyph_width(font, c, nc) + ls;
        if (x + gw + dot_w > cw) {
            break;
        }
        x += gw;
        i = next;
    }
    char* d = (char*)lv_malloc(i + LV_LABEL_DOT_NUM + 1);
    if (d == nullptr) {
        return;
    }
    lv_memcpy(d, l->text, i);
    for (int k = 0; k < LV_LABEL_DOT_NUM; k++) {
        d[i + k] = '.';
    }
    d[i + LV_LABEL_DOT_NUM] = '\0';
    l->dot_text = d;
}

void refr_text(lv_obj_t* obj) {
    lv_label_t* l = L(obj);
    if (l->text == nullptr) {
        return;
    }
    // Dropped before anything else, so that a text that fits after a change is shown in full
    // again.
    lv_free(l->dot_text);
    l->dot_text = nullptr;
    measure(obj, &l->size_cache);
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);

    lv_point_t size = l->size_cache;
    int32_t cw = lv_obj_get_content_width(obj);
    int32_t ch = lv_obj_get_content_height(obj);
    const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    if (font == nullptr) {
        return;
    }
    if (l->long_mode == LV_LABEL_LONG_MODE_SCROLL) {
        // Horizontal overflow wins over vertical. The other axis is stopped and reset first, or a
        // scroll left from an earlier text would go on beside the new one.
        if (size.x > cw) {
            lv_anim_delete(obj, set_ofs_y);
            l->offset.y = 0;
            // Text 100 px wide in a 60 px label moves from 0 to -40, where its right end meets the
            // right edge, and then back.
            start_scroll(obj, set_ofs_x, 0, cw - size.x, true);
        } else if (size.y > ch) {
            lv_anim_delete(obj, set_ofs_x);
            l->offset.x = 0;
            start_scroll(obj, set_ofs_y, 0, ch - size.y, true);
        } else {
            lv_anim_delete(obj, set_ofs_x);
            lv_anim_delete(obj, set_ofs_y);
            l->offset.x = 0;
            l->offset.y = 0;
        }
    } else if (l->long_mode == LV_LABEL_LONG_MODE_SCROLL_CIRCULAR) {
        int32_t gap = lv_font_get_glyph_width(font, ' ', ' ') * LV_LABEL_WAIT_CHAR_COUNT;
        if (size.x > cw) {
            lv_anim_delete(obj, set_ofs_y);
            l->offset.y = 0;
            // One run covers the text and the gap. With a width of 100 and a gap of 6 it ends at
            // -106, where the second copy from draw_main stands exactly where the first one began,
            // so the restart is not visible.
            start_scroll(obj, set_ofs_x, 0, -(size.x + gap), false);
        } else if (size.y > ch) {
            lv_anim_delete(obj, set_ofs_x);
            l->offset.x = 0;
            // Here the gap is one line height; draw_main must place its second copy with the same
            // distance.
            start_scroll(obj, set_ofs_y, 0, -(size.y + lv_font_get_line_height(font)), false);
        } else {
            lv_anim_delete(obj, set_ofs_x);
            lv_anim_delete(obj, set_ofs_y);
            l->offset.x = 0;
            l->offset.y = 0;
        }
    } else if (l->long_mode == LV_LABEL_LONG_MODE_DOTS) {
        // A text of a single line is left alone even when the object is lower than that line.
        if (size.y > ch && size.y > lv_font_get_line_height(font)) {
            if (l->static_txt) {
                LV_LOG_WARN("dots are not applied to a static text");
            } else {
                make_dots(obj);
            }
        }
    }
}

void draw_main(lv_obj_t* obj, lv_event_t* e) {
    lv_label_t* l = L(obj);
    const char* text = shown_text(l);
    if (text == nullptr) {
        return;
    }
    lv_layer_t* layer = lv_event_get_layer(e);
    lv_draw_label_dsc_t d;
    lv_draw_label_dsc_init(&d);
    lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &d);
    if (d.font == nullptr || d.opa <= LV_OPA_MIN) {
        return;
    }
    d.text = text;
    d.text_static = 1;
    d.ofs_x = l->offset.x;
    d.ofs_y = l->offset.y;
    // Has to agree with the measuring: a text measured without a width limit must also be drawn
    // without one, or its lines would not match size_cache.
    if (!wraps(l->long_mode) || wrap_width(obj) == LV_COORD_MAX) {
        d.flag = (lv_text_flag_t)(d.flag | LV_TEXT_FLAG_EXPAND);
    }
    lv_area_t txt;
    lv_obj_get_content_coords(obj, &txt);
    lv_area_t clip_ori = layer->_clip_area;
    lv_area_t clip;
    // Narrowing the clip to the content area keeps scrolled or overlong text off the padding and
    // the neighbours. The early return comes before the layer is changed, so there is nothing to
    // restore.
    if (!lv_area_intersect(&clip, &clip_ori, &txt)) {
        return;
    }
    layer->_clip_area = clip;
    lv_draw_label(layer, &d, &txt);
    if (l->long_mode == LV_LABEL_LONG_MODE_SCROLL_CIRCULAR) {
        lv_point_t size = l->size_cache;
        if (size.x > lv_area_get_width(&txt)) {
            d.ofs_x = l->offset.x + size.x +
                      lv_font_get_glyph_width(d.font, ' ', ' ') * LV_LABEL_WAIT_CHAR_COUNT;
            lv_draw_label(layer, &d, &txt);
        } else if (size.y > lv_area_get_height(&txt)) {
            d.ofs_y = l->offset.y + size.y + lv_font_get_line_height(d.font);
            lv_draw_label(layer, &d, &txt);
        }
    }
    // The layer is shared with whatever is drawn next, so its own clip area has to be put back.
    layer->_clip_area = clip_ori;
}

void label_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    lv_label_t* l = L(obj);
    // Set before the text, because lv_label_set_text already lays the label out by its mode.
    l->long_mode = LV_LABEL_LONG_MODE_WRAP;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_label_set_text(obj, LV_LABEL_DEFAULT_TEXT);
}

void label_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    lv_label_t* l = L(obj);
    if (!l->static_txt) {
        lv_free(l->text);
    }
    // With both pointers null, measuring, refreshing and drawing turn into no-ops should an event
    // still arrive during deletion.
    l->text = nullptr;
    lv_free(l->dot_text);
    l->dot_text = nullptr;
}

void label_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    (void)class_p;
    // The base class handles the event first; on any other result the object may be gone and must
    // not be touched.
    if (lv_obj_event_base(MY_CLASS, e) != LV_RESULT_OK) {
        return;
    }
    lv_event_code_t code = lv_event_get_code(e);
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    switch (code) {
    case LV_EVENT_STYLE_CHANGED:
    case LV_EVENT_SIZE_CHANGED:
        refr_text(obj);
        break;
    case LV_EVENT_GET_SELF_SIZE: {
        lv_point_t* p = (lv_point_t*)lv_event_get_param(e);
        lv_point_t size;
        measure(obj, &size);
        // Only raises the values, so a larger size already stored in the event parameter survives.
        p->x = LV_MAX(p->x, size.x);
        p->y = LV_MAX(p->y, size.y);
        break;
    }
    case LV_EVENT_DRAW_MAIN:
        draw_main(obj, e);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" {

const lv_obj_class_t lv_label_class = {
    &lv_obj_class,
    label_constructor,
    label_destructor,
    label_event,
    nullptr,
    "lv_label",
    LV_SIZE_CONTENT,
    LV_SIZE_CONTENT,
    0,
    0,
    sizeof(lv_label_t),
    0,
};

lv_obj_t* lv_label_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    if (obj != nullptr) {
        lv_obj_class_init_obj(obj);
    }
    return obj;
}

void lv_label_set_text(lv_obj_t* obj, const char* text) {
    lv_label_t* l = L(obj);
    lv_obj_invalidate(obj);
    if (text == nullptr) {
        text = l->text;
    }
    if (text == nullptr) {
        return;
    }
    // Null, or the label's own pointer, skips the copy and only lays the text out again, which
    // suits a text edited in place. A static text is copied even then and becomes owned. The copy
    // is made before the old text is freed, so the new text may lie inside the old one, and a
    // failed allocation keeps the old text.
    if (text != l->text || l->static_txt) {
        char* copy = lv_strdup(text);
        if (copy == nullptr) {
            return;
        }
        if (!l->static_txt) {
            lv_free(l->text);
        }
        l->text = copy;
        l->static_txt = 0;
    }
    refr_text(obj);
}

void lv_label_set_text_vfmt(lv_obj_t* obj, const char* fmt, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it runs on a copy and leaves args for the
    // real formatting.
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        return;
    }
    char* buf = (char*)lv_malloc((size_t)n + 1);
    if (buf == nullptr) {
        return;
    }
    // Formatting finishes before the old text is freed, so the label's current text may be among
    // the arguments.
    vsnprintf(buf, (size_t)n + 1, fmt, args);
    lv_label_t* l = L(obj);
    if (!l->static_txt) {
        lv_free(l->text);
    }
    l->text = buf;
    l->static_txt = 0;
    lv_obj_invalidate(obj);
    refr_text(obj);
}

void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    lv_label_set_text_vfmt(obj, fmt, args);
    va_end(args);
}

void lv_label_set_text_static(lv_obj_t* obj, const char* text) {
    lv_label_t* l = L(obj);
    if (!l->static_txt) {
        lv_free(l->text);
    }
    l->static_txt = 1;
    l->text = (char*)text;
    lv_obj_invalidate(obj);
    refr_text(obj);
}

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode) {
    lv_label_t* l = L(obj);
    // Only the scroll modes manage the offset in refr_text. Without this reset, a switch from
    // scrolling to wrapping would leave the text shifted and still moving.
    lv_anim_delete(obj, set_ofs_x);
    lv_anim_delete(obj, set_ofs_y);
    l->offset.x = 0;
    l->offset.y = 0;
    l->long_mode = long_mode;
    lv_obj_invalidate(obj);
    refr_text(obj);
}

// Returns the full text, also while a shortened one is shown. The pointer is the label's own
// buffer or the static text, and the next text change can make it stale.
char* lv_label_get_text(const lv_obj_t* obj) {
    return L((lv_obj_t*)obj)->text;
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj) {
    return L((lv_obj_t*)obj)->long_mode;
}

} // extern "C"
