/*
 * Keeps each object's list of styles, answers property lookups from it, and notifies the object,
 * its parent and its children when an answer may have changed. The list is ordered: local and
 * transition entries stand in front, then added styles with the newest first, and among entries of
 * equal state a lookup takes the first hit. Edits go through insert_at and remove_at, normally
 * followed by lv_obj_refresh_style, which marks layouts dirty and requests the redraw. Local
 * styles are owned by the object and freed with their entry; added styles are only pointed to, so
 * they must outlive it.
 */
#include "lv_obj.h"

#include "../display/lv_display.h"
#include "../stdlib/lv_mem.h"
#include "lv_global.h"
#include "lv_obj_private.h"

namespace {

// While set, lv_obj_add_style tags new entries as theme styles, which is how lv_obj_remove_theme
// finds them later. It applies to every object, so it must be cleared once the theme is done, or
// ordinary styles get the tag too.
bool theme_applying;

// Number of local/transition entries at the front of the list.
uint32_t front_count(const lv_obj_t* obj) {
    uint32_t i = 0;
    // Stops at the first ordinary style, which is correct only because inserts keep local and
    // transition entries together at the front.
    while (i < obj->style_cnt && (obj->styles[i].is_local || obj->styles[i].is_trans)) {
        i++;
    }
    return i;
}

// Makes room for one more entry at pos, which may be at most style_cnt. If memory runs out it
// returns false with the list unchanged, since the old pointer is replaced only after the new one
// is checked.
bool insert_at(lv_obj_t* obj, uint32_t pos, const lv_obj_style_t& s) {
    lv_obj_style_t* grown =
        (lv_obj_style_t*)lv_realloc(obj->styles, sizeof(lv_obj_style_t) * (obj->style_cnt + 1));
    if (grown == nullptr) {
        return false;
    }
    obj->styles = grown;
    // Runs from the back so no entry is overwritten before it has been copied: with 3 entries and
    // pos 1, 2 goes to 3, then 1 goes to 2.
    for (uint32_t i = obj->style_cnt; i > pos; i--) {
        obj->styles[i] = obj->styles[i - 1];
    }
    obj->styles[pos] = s;
    obj->style_cnt++;
    return true;
}

// Requires pos < style_cnt. It neither redraws nor sends events, so callers that need this must
// refresh afterwards.
void remove_at(lv_obj_t* obj, uint32_t pos) {
    // Only local styles were allocated by this code; added ones belong to the caller and must not
    // be freed here.
    if (obj->styles[pos].is_local) {
        lv_style_t* st = (lv_style_t*)obj->styles[pos].style;
        lv_style_reset(st);
        lv_free(st);
    }
    for (uint32_t i = pos + 1; i < obj->style_cnt; i++) {
        obj->styles[i - 1] = obj->styles[i];
    }
    obj->style_cnt--;
    // The array shrinks only when it becomes empty. The null pointer lets the next insert_at start
    // afresh, as reallocating null allocates.
    if (obj->style_cnt == 0) {
        lv_free(obj->styles);
        obj->styles = nullptr;
    }
}

// Found in the object's own styles for the part in its current (or the given) state.
bool find_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop, lv_state_t state,
               lv_style_value_t* out) {
    // Starts below LV_STATE_DEFAULT, which is 0, so that a default-state entry can still win.
    int32_t best_state = -1;
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        const lv_obj_style_t& s = obj->styles[i];
        if (s.is_disabled) {
            continue;
        }
        if (lv_style_selector_get_part(s.selector) != part) {
            continue;
        }
        lv_state_t st = lv_style_selector_get_state(s.selector);
        // An entry applies only if all its state bits are set in the wanted state. For state 0x22,
        // entries for 0x02, 0x20 and 0 apply, while one for 0x21 does not.
        if ((st & ~state) != 0) {
            continue;
        }
        // The numerically higher state wins wherever it stands in the list: for state 0x22, an
        // entry for 0x20 beats one for 0x02. Equal states keep the earlier entry, which is why
        // local styles override added ones.
        if ((int32_t)st <= best_state) {
            continue;
        }
        lv_style_value_t v;
        if (lv_style_get_prop(s.style, prop, &v) == LV_STYLE_RES_FOUND) {
            *out = v;
            // Nothing can beat an exact match, because any subset of the state bits is a smaller
            // number.
            if (st == state) {
                return true;
            }
            best_state = st;
        }
    }
    return best_state >= 0;
}

// Looks in the object's own styles first, then for inheritable properties in its ancestors, and
// finally falls back to a default. It therefore always yields a value, and callers cannot tell a
// set one from a default.
lv_style_value_t get_prop_in_state(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop,
                                   lv_state_t state) {
    lv_style_value_t v;
    bool inherit = lv_style_prop_has_flag(prop, LV_STYLE_PROP_FLAG_INHERITABLE);
    const lv_obj_t* o = obj;
    while (o != nullptr) {
        // The requested state applies to the starting object only; each ancestor is searched in
        // the state it is in now.
        lv_state_t st = o == obj ? state : o->state;
        if (find_prop(o, part, prop, st, &v)) {
            return v;
        }
        if (!inherit) {
            break;
        }
        // Before climbing to the parent, an inheritable property of another part is looked up in
        // the main part of the same object. From then on the search stays with the main part.
        if (part != LV_PART_MAIN) {
            part = LV_PART_MAIN;
            continue;
        }
        o = o->parent;
    }
    if (part == LV_PART_MAIN && (prop == LV_STYLE_WIDTH || prop == LV_STYLE_HEIGHT)) {
        // Default sizes come from the class. A 0 means the class sets none, so the search moves on
        // to its base class; if all are 0, the size is 0.
        for (const lv_obj_class_t* c = obj->class_p; c != nullptr; c = c->base_class) {
            int32_t d = prop == LV_STYLE_WIDTH ? c->width_def : c->height_def;
            if (d != 0) {
                v.num = d;
                return v;
            }
        }
        v.num = 0;
        return v;
    }
    return lv_style_prop_get_default(prop);
}

// Descends through the whole subtree, since a child may show an inherited value. Each child is
// invalidated on both sides of the event because its handler may change the area it draws.
void refresh_children_style(lv_obj_t* obj) {
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        lv_obj_t* child = lv_obj_get_child(obj, (int32_t)i);
        lv_obj_invalidate(child);
        lv_obj_send_event(child, LV_EVENT_STYLE_CHANGED, nullptr);
        lv_obj_invalidate(child);
        refresh_children_style(child);
    }
}

// One match is enough to refresh an object, as the refresh covers all parts and properties. A null
// style matches any object that has at least one entry. Children are visited whether or not their
// parent matched.
void report_in_tree(lv_obj_t* obj, const lv_style_t* style) {
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        if (style == nullptr || obj->styles[i].style == style) {
            lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
            break;
        }
    }
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        report_in_tree(lv_obj_get_child(obj, (int32_t)i), style);
    }
}

// Writes a local opacity for the default selector, so the last value stays on the object after the
// animation ends.
void fade_anim_cb(void* obj, int32_t v) {
    lv_obj_set_style_opa((lv_obj_t*)obj, (lv_opa_t)v, 0);
}

} // namespace

extern "C" {

void lv_theme_set_applying_internal(bool on) {
    theme_applying = on;
}

void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    // Re-adding the same pair moves it to the top.
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        // Local entries are skipped, since remove_at would free the style they own.
        if (!obj->styles[i].is_local && obj->styles[i].style == style &&
            obj->styles[i].selector == selector) {
            remove_at(obj, i);
            break;
        }
    }
    lv_obj_style_t s = {};
    s.style = style;
    s.selector = selector;
    s.is_theme = theme_applying ? 1 : 0;
    // Goes right behind the local and transition entries and ahead of everything added before, so
    // for equal states the latest added style wins but still loses to a local one.
    if (!insert_at(obj, front_count(obj), s)) {
        return;
    }
    lv_obj_refresh_style(obj, lv_style_selector_get_part(selector), LV_STYLE_PROP_ANY);
}

// A null style, LV_PART_ANY and LV_STATE_ANY each match everything. Local styles can match too and
// are then freed, while transition entries are kept.
void lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
    lv_state_t state = lv_style_selector_get_state(selector);
    lv_part_t part = lv_style_selector_get_part(selector);
    bool removed = false;
    uint32_t i = 0;
    while (i < obj->style_cnt) {
        lv_obj_style_t& s = obj->styles[i];
        lv_state_t st = lv_style_selector_get_state(s.selector);
        lv_part_t pt = lv_style_selector_get_part(s.selector);
        bool match = (state == LV_STATE_ANY || st == state) &&
                     (part == LV_PART_ANY || pt == part) &&
                     (style == nullptr || s.style == style) && !s.is_trans;
        // The index stays where it is after a removal, because the next entry has moved into that
        // slot. The refresh waits until the loop is done and so runs once however many entries
        // went.
        if (match) {
            remove_at(obj, i);
            removed = true;
        } else {
            i++;
        }
    }
    if (removed) {
        lv_obj_refresh_style(obj, part, LV_STYLE_PROP_ANY);
    }
}

void lv_obj_remove_style_all(lv_obj_t* obj) {
    lv_obj_remove_style(obj, nullptr, LV_PART_ANY | LV_STATE_ANY);
}

// Unlike lv_obj_remove_style_all, this also drops transition entries and triggers no refresh.
// Going from the back means no entry has to be shifted.
void lv_obj_style_remove_all_internal(lv_obj_t* obj) {
    while (obj->style_cnt > 0) {
        remove_at(obj, obj->style_cnt - 1);
    }
}

// Works like lv_obj_remove_style but selects by the theme tag, so styles added outside theme setup
// and local styles stay.
void lv_obj_remove_theme(lv_obj_t* obj, lv_style_selector_t selector) {
    lv_state_t state = lv_style_selector_get_state(selector);
    lv_part_t part = lv_style_selector_get_part(selector);
    uint32_t i = 0;
    bool removed = false;
    while (i < obj->style_cnt) {
        lv_obj_style_t& s = obj->styles[i];
        bool match = s.is_theme &&
                     (state == LV_STATE_ANY || lv_style_selector_get_state(s.selector) == state) &&
                     (part == LV_PART_ANY || lv_style_selector_get_part(s.selector) == part);
        if (match) {
            remove_at(obj, i);
            removed = true;
        } else {
            i++;
        }
    }
    if (removed) {
        lv_obj_refresh_style(obj, part, LV_STYLE_PROP_ANY);
    }
}

// A style does not know which objects use it, so every screen of every display is searched. Call
// it after editing a shared style; null refreshes all objects that have any style.
void lv_obj_report_style_change(lv_style_t* style) {
    if (!lv_global.style_refresh_enabled) {
        return;
    }
    for (lv_display_t* d = lv_display_get_next(nullptr); d != nullptr; d = lv_display_get_next(d)) {
        uint32_t n = lv_display_get_screen_count_internal(d);
        for (uint32_t i = 0; i < n; i++) {
            report_in_tree(lv_display_get_screen_internal(d, i), style);
        }
    }
}

// Does only the work the property calls for: layout, extra draw size and inheritance are each
// checked by flag, and LV_STYLE_PROP_ANY turns on all three. With refreshing switched off it does
// nothing at all.
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    if (!lv_global.style_refresh_enabled) {
        return;
    }
    // The first call covers the area drawn until now; the one after the updates covers the area
    // that applies afterwards.
    lv_obj_invalidate(obj);
    bool is_layout =
        prop == LV_STYLE_PROP_ANY || lv_style_prop_has_flag(prop, LV_STYLE_PROP_FLAG_LAYOUT_UPDATE);
    bool is_ext = prop == LV_STYLE_PROP_ANY ||
                  lv_style_prop_has_flag(prop, LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE);
    bool is_inherit =
        prop == LV_STYLE_PROP_ANY || lv_style_prop_has_flag(prop, LV_STYLE_PROP_FLAG_INHERITABLE);
    if (is_layout) {
        // Other parts can affect the object's own layout only if its size follows its content, so
        // for a fixed or percentage size they are passed over here.
        if (part == LV_PART_ANY || part == LV_PART_MAIN ||
            lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT ||
            lv_obj_get_style_height(obj, LV_PART_MAIN) == LV_SIZE_CONTENT) {
            lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, nullptr);
            lv_obj_mark_layout_as_dirty(obj);
        }
        // A change to the main part may alter the size or position of the object among its
        // siblings, so the parent has to lay out again too.
        if (obj->parent != nullptr && (part == LV_PART_ANY || part == LV_PART_MAIN)) {
            lv_obj_mark_layout_as_dirty(obj->parent);
        }
    }
    if (is_ext) {
        lv_obj_refresh_ext_draw_size(obj);
    }
    lv_obj_invalidate(obj);
    // Children inherit from the main part only, as get_prop_in_state switches to it before
    // climbing, so changes to other parts need not reach them.
    if (is_inherit && (part == LV_PART_ANY || part == LV_PART_MAIN)) {
        refresh_children_style(obj);
    }
}

// Useful around many style changes in a row. Switching it on again does not catch up on what was
// skipped; lv_obj_report_style_change with null does that for every styled object.
void lv_obj_enable_style_refresh(bool en) {
    lv_global.style_refresh_enabled = en;
}

lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop) {
    return get_prop_in_state(obj, part, prop, obj->state);
}

// Searches only this object's enabled entries, without inheritance or defaults. States are matched
// as in find_prop, so asking for a pressed state also returns true if just the default state sets
// the property.
bool lv_obj_has_style_prop(const lv_obj_t* obj, lv_style_selector_t selector,
                           lv_style_prop_t prop) {
    lv_style_value_t v;
    return find_prop(obj, lv_style_selector_get_part(selector), prop,
                     lv_style_selector_get_state(selector), &v);
}

// Each selector has at most one local style here, created on first use and then shared by all its
// properties. If memory runs out, the value is dropped silently.
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector) {
    lv_style_t* st = nullptr;
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        if (obj->styles[i].is_local && obj->styles[i].selector == selector) {
            st = (lv_style_t*)obj->styles[i].style;
            break;
        }
    }
    if (st == nullptr) {
        st = (lv_style_t*)lv_malloc(sizeof(lv_style_t));
        if (st == nullptr) {
            return;
        }
        lv_style_init(st);
        lv_obj_style_t s = {};
        s.style = st;
        s.selector = selector;
        s.is_local = 1;
        // Position 0 puts it ahead of all other entries. If the insert fails the list never took
        // ownership, so the new style must be freed here.
        if (!insert_at(obj, 0, s)) {
            lv_free(st);
            return;
        }
    }
    lv_style_set_prop(st, prop, value);
    lv_obj_refresh_style(obj, lv_style_selector_get_part(selector), prop);
}

// Reads only the local style with exactly this selector. When nothing is found by the loop, value
// is left untouched, so check the result before using it.
lv_style_res_t lv_obj_get_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop,
                                           lv_style_value_t* value, lv_style_selector_t selector) {
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        if (obj->styles[i].is_local && obj->styles[i].selector == selector) {
            return lv_style_get_prop(obj->styles[i].style, prop, value);
        }
    }
    return LV_STYLE_RES_NOT_FOUND;
}

bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop,
                                    lv_style_selector_t selector) {
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        if (obj->styles[i].is_local && obj->styles[i].selector == selector) {
            lv_style_t* st = (lv_style_t*)obj->styles[i].style;
            bool res = lv_style_remove_prop(st, prop);
            // Dropping an empty local style frees its memory through remove_at, so st must not be
            // used after this point.
            if (lv_style_is_empty(st)) {
                remove_at(obj, i);
            }
            if (res) {
                lv_obj_refresh_style(obj, lv_style_selector_get_part(selector), prop);
            }
            return res;
        }
    }
    return false;
}

// Affects the first entry with this style and selector. The entry keeps its place in the list, so
// enabling it again restores its old priority.
void lv_obj_style_set_disabled(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector,
                               bool dis) {
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        if (obj->styles[i].style == style && obj->styles[i].selector == selector) {
            obj->styles[i].is_disabled = dis ? 1 : 0;
            lv_obj_refresh_style(obj, lv_style_selector_get_part(selector), LV_STYLE_PROP_ANY);
            return;
        }
    }
}

// Returns false both for an enabled entry and for a style the object does not have.
bool lv_obj_style_get_disabled(lv_obj_t* obj, const lv_style_t* style,
                               lv_style_selector_t selector) {
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        if (obj->styles[i].style == style && obj->styles[i].selector == selector) {
            return obj->styles[i].is_disabled != 0;
        }
    }
    return false;
}

// Tells how much work a switch between two states needs, judged by the properties of styles that
// apply in just one of them. The values are not compared, so a style that sets the same value
// still counts as a difference.
lv_style_state_cmp_t lv_obj_style_state_compare(lv_obj_t* obj, lv_state_t state1,
                                                lv_state_t state2) {
    lv_style_state_cmp_t res = LV_STYLE_STATE_CMP_SAME;
    for (uint32_t i = 0; i < obj->style_cnt; i++) {
        const lv_obj_style_t& s = obj->styles[i];
        lv_state_t st = lv_style_selector_get_state(s.selector);
        if (st == LV_STATE_DEFAULT) {
            continue;
        }
        // For state1 = 0 and state2 = 0x20, an entry for 0x20 gives false and true, so its
        // properties count. An entry that applies in both states or in neither changes nothing.
        bool v1 = (st & ~state1) == 0;
        bool v2 = (st & ~state2) == 0;
        if (v1 == v2) {
            continue;
        }
        const lv_style_t* style = s.style;
        for (uint32_t k = 0; k < style->prop_cnt; k++) {
            lv_style_prop_t p = style->values_and_props[k].prop;
            if (lv_style_prop_has_flag(p, LV_STYLE_PROP_FLAG_LAYOUT_UPDATE) ||
                lv_style_prop_has_flag(p, LV_STYLE_PROP_FLAG_INHERITABLE)) {
                // Layout is the strongest result, so the search can stop at once; the weaker ones
                // must go on in case a stronger one follows.
                return LV_STYLE_STATE_CMP_DIFF_LAYOUT;
            }
            if (lv_style_prop_has_flag(p, LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE)) {
                res = LV_STYLE_STATE_CMP_DIFF_DRAW_PAD;
            } else if (res == LV_STYLE_STATE_CMP_SAME) {
                res = LV_STYLE_STATE_CMP_DIFF_REDRAW;
            }
        }
    }
    return res;
}

void lv_obj_fade_in(lv_obj_t* obj, uint32_t time, uint32_t delay) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_values(&a, 0, LV_OPA_COVER);
    lv_anim_set_exec_cb(&a, fade_anim_cb);
    lv_anim_set_duration(&a, time);
    lv_anim_set_delay(&a, delay);
    lv_anim_start(&a);
}

// Starts from the current opacity rather than full, so a half-transparent object does not flash up
// before it fades.
void lv_obj_fade_out(lv_obj_t* obj, uint32_t time, uint32_t delay) {
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_values(&a, lv_obj_get_style_opa(obj, 0), LV_OPA_TRANSP);
    lv_anim_set_exec_cb(&a, fade_anim_cb);
    lv_anim_set_duration(&a, time);
    lv_anim_set_delay(&a, delay);
    lv_anim_start(&a);
}

// Multiplies the object's opacity by that of all its ancestors: half inside half comes out at
// about a quarter. The given part applies to the object itself, while ancestors count with their
// main part.
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* obj, lv_part_t part) {
    lv_opa_t res = LV_OPA_COVER;
    const lv_obj_t* o = obj;
    while (o != nullptr) {
        lv_opa_t opa = lv_obj_get_style_opa(o, o == obj ? part : (lv_part_t)LV_PART_MAIN);
        // One practically invisible ancestor hides everything inside it, so the rest of the chain
        // need not be read.
        if (opa <= LV_OPA_MIN) {
            return LV_OPA_TRANSP;
        }
        // Nearly opaque values are left out, as each mix rounds down and a deep tree of opaque
        // parents would slowly fade.
        if (opa < LV_OPA_MAX) {
            res = (lv_opa_t)LV_OPA_MIX2(res, opa);
        }
        o = o->parent;
    }
    return res <= LV_OPA_MIN ? (lv_opa_t)LV_OPA_TRANSP : res;
}

// Turns LV_TEXT_ALIGN_AUTO into left, so callers never see the automatic value. The text has no
// influence on the result.
lv_text_align_t lv_obj_calculate_style_text_align(const lv_obj_t* obj, lv_part_t part,
                                                  const char* txt) {
    (void)txt;
    lv_text_align_t a = lv_obj_get_style_text_align(obj, part);
    return a == LV_TEXT_ALIGN_AUTO ? LV_TEXT_ALIGN_LEFT : a;
}

lv_text_align_t lv_obj_get_style_text_align_resolved(const lv_obj_t* obj, lv_part_t part) {
    return lv_obj_calculate_style_text_align(obj, part, nullptr);
}

// Stores four separate properties, so setting one side later for the same selector changes that
// side only.
void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}

void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
}

void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}

void lv_obj_set_style_margin_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_margin_hor(obj, value, selector);
    lv_obj_set_style_margin_ver(obj, value, selector);
}

void lv_obj_set_style_margin_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_margin_left(obj, value, selector);
    lv_obj_set_style_margin_right(obj, value, selector);
}

void lv_obj_set_style_margin_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_margin_top(obj, value, selector);
    lv_obj_set_style_margin_bottom(obj, value, selector);
}

// Sets the spacing between rows and between columns, not the padding at the object's edges.
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_pad_row(obj, value, selector);
    lv_obj_set_style_pad_column(obj, value, selector);
}

void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height,
                           lv_style_selector_t selector) {
    lv_obj_set_style_width(obj, width, selector);
    lv_obj_set_style_height(obj, height, selector);
}

// Sets both axes to the same value, which keeps the proportions.
void lv_obj_set_style_transform_scale(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
    lv_obj_set_style_transform_scale_x(obj, value, selector);
    lv_obj_set_style_transform_scale_y(obj, value, selector);
}

// Distance from the outer edge to the content. The border counts only if it is drawn on this side:
// padding 10 and border 2 give 12, or 10 without a left border. The size calculations rely on
// these four functions to convert between outer and content size.
int32_t lv_obj_get_style_space_left(const lv_obj_t* obj, lv_part_t part) {
    int32_t pad = lv_obj_get_style_pad_left(obj, part);
    int32_t bw = lv_obj_get_style_border_width(obj, part);
    lv_border_side_t side = lv_obj_get_style_border_side(obj, part);
    return pad + ((side & LV_BORDER_SIDE_LEFT) ? bw : 0);
}

int32_t lv_obj_get_style_space_right(const lv_obj_t* obj, lv_part_t part) {
    int32_t pad = lv_obj_get_style_pad_right(obj, part);
    int32_t bw = lv_obj_get_style_border_width(obj, part);
    lv_border_side_t side = lv_obj_get_style_border_side(obj, part);
    return pad + ((side & LV_BORDER_SIDE_RIGHT) ? bw : 0);
}

int32_t lv_obj_get_style_space_top(const lv_obj_t* obj, lv_part_t part) {
    int32_t pad = lv_obj_get_style_pad_top(obj, part);
    int32_t bw = lv_obj_get_style_border_width(obj, part);
    lv_border_side_t side = lv_obj_get_style_border_side(obj, part);
    return pad + ((side & LV_BORDER_SIDE_TOP) ? bw : 0);
}

int32_t lv_obj_get_style_space_bottom(const lv_obj_t* obj, lv_part_t part) {
    int32_t pad = lv_obj_get_style_pad_bottom(obj, part);
    int32_t bw = lv_obj_get_style_border_width(obj, part);
    lv_border_side_t side = lv_obj_get_style_border_side(obj, part);
    return pad + ((side & LV_BORDER_SIDE_BOTTOM) ? bw : 0);
}

} // extern "C"
