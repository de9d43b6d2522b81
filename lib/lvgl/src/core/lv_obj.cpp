/*
 * Implements the base object: its creation and destruction along the class chain, its default
 * event handling, and its flags and states. Creation runs in two steps: lv_obj_class_create_obj
 * allocates a zeroed instance and links it to a parent or display, then lv_obj_class_init_obj
 * applies the theme, runs the constructors, resolves styles and notifies the parent and the
 * display. From then on obj_event reacts to events by drawing, changing state or marking layouts
 * dirty. Flags and states should be changed through the add and remove functions, because these
 * also trigger the redraw, the relayout and the move of group focus that a bare bit change would
 * miss.
 */
#include "lv_obj.h"

#include "../display/lv_display.h"
#include "../misc/lv_anim.h"
#include "../misc/lv_log.h"
#include "../stdlib/lv_mem.h"
#include "../themes/lv_theme.h"
#include "lv_global.h"
#include "lv_obj_private.h"

namespace {

void obj_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
void obj_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
void obj_event(const lv_obj_class_t* class_p, lv_event_t* e);

// A class with instance_size 0 takes the size of its nearest base that states one. If the whole
// chain says 0, the plain lv_obj_t size is used.
uint32_t instance_size_of(const lv_obj_class_t* c) {
    while (c != nullptr && c->instance_size == 0) {
        c = c->base_class;
    }
    return c == nullptr ? sizeof(lv_obj_t) : c->instance_size;
}

// Recurses to the root before running its own callback, so a derived constructor can rely on the
// base part being set up. c must not be null.
void call_constructors(const lv_obj_class_t* c, lv_obj_t* obj) {
    if (c->base_class != nullptr) {
        call_constructors(c->base_class, obj);
    }
    if (c->constructor_cb != nullptr) {
        const lv_obj_class_t* real = obj->class_p;
        // While a constructor runs, the object poses as an instance of that constructor's class,
        // so class lookups made inside it start at that level. The real class is put back
        // afterwards.
        obj->class_p = c;
        c->constructor_cb(c, obj);
        obj->class_p = real;
    }
}

void obj_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    lv_obj_t* parent = obj->parent;
    if (parent != nullptr) {
        // Starts the object at the parent's content corner, moved by the scroll. With parent x1 =
        // 10, left space 5 and scroll 3, x becomes 12.
        int32_t x = parent->coords.x1 + lv_obj_get_style_space_left(parent, LV_PART_MAIN) -
                    lv_obj_get_scroll_x(parent);
        int32_t y = parent->coords.y1 + lv_obj_get_style_space_top(parent, LV_PART_MAIN) -
                    lv_obj_get_scroll_y(parent);
        obj->coords.x1 = x;
        obj->coords.y1 = y;
        // Corners are inclusive, so an end one below the start means zero width and height. With x
        // = 12, x2 is 11 and the width is 11 - 12 + 1 = 0.
        obj->coords.x2 = x - 1;
        obj->coords.y2 = y - 1;
    }
    obj->flags |= LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SNAPPABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE |
                  LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_SCROLL_ELASTIC |
                  LV_OBJ_FLAG_SCROLL_MOMENTUM | LV_OBJ_FLAG_SCROLL_WITH_ARROW;
    // Screens go without these flags; scroll chaining and gesture bubbling pass input on to a
    // parent, which a screen does not have.
    if (parent != nullptr) {
        obj->flags |=
            LV_OBJ_FLAG_PRESS_LOCK | LV_OBJ_FLAG_SCROLL_CHAIN | LV_OBJ_FLAG_GESTURE_BUBBLE;
    }
}

// Detaches the object from styles, animations and its group, so none of them keeps a pointer to
// it. The object's own memory is not freed here.
void obj_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    (void)class_p;
    lv_obj_style_remove_all_internal(obj);
    // A null callback matches every animation running on obj, whichever property it drives.
    lv_anim_delete(obj, nullptr);
    lv_group_remove_obj(obj);
}

void obj_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    (void)class_p;
    lv_event_code_t code = lv_event_get_code(e);
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    switch (code) {
    case LV_EVENT_DRAW_MAIN: {
        lv_layer_t* layer = lv_event_get_layer(e);
        lv_draw_rect_dsc_t dsc;
        // Defaults must come first, since lv_obj_init_draw_rect_dsc leaves the details of
        // invisible elements unwritten.
        lv_draw_rect_dsc_init(&dsc);
        lv_obj_init_draw_rect_dsc(obj, LV_PART_MAIN, &dsc);
        // Works on a copy, so the transform growth affects this drawing and not the object's
        // stored position.
        lv_area_t coords = obj->coords;
        int32_t tw = lv_obj_get_style_transform_width(obj, LV_PART_MAIN);
        int32_t th = lv_obj_get_style_transform_height(obj, LV_PART_MAIN);
        lv_area_increase(&coords, tw, th);
        lv_draw_rect(layer, &dsc, &coords);
        break;
    }
    case LV_EVENT_DRAW_POST:
        lv_obj_draw_scrollbars(obj, lv_event_get_layer(e));
        break;
    case LV_EVENT_COVER_CHECK: {
        lv_cover_check_info_t* info = (lv_cover_check_info_t*)lv_event_get_param(e);
        // A masked verdict is final; overwriting it here could let the object count as covering
        // again.
        if (info->res == LV_COVER_RES_MASKED) {
            break;
        }
        // The object hides what lies behind it only if it is opaque, blended normally, without
        // gradient or rounded corners, and contains the whole area. One failing condition, such as
        // a radius of 4, yields NOT_COVER.
        bool covers = lv_obj_get_style_bg_opa(obj, LV_PART_MAIN) >= LV_OPA_MAX &&
                      lv_obj_get_style_opa(obj, LV_PART_MAIN) >= LV_OPA_MAX &&
                      lv_obj_get_style_blend_mode(obj, LV_PART_MAIN) == LV_BLEND_MODE_NORMAL &&
                      lv_obj_get_style_bg_grad_dir(obj, LV_PART_MAIN) == LV_GRAD_DIR_NONE &&
                      lv_obj_get_style_bg_grad(obj, LV_PART_MAIN) == nullptr &&
                      lv_obj_get_style_radius(obj, LV_PART_MAIN) == 0 &&
                      lv_area_is_in(info->area, &obj->coords, 0);
        info->res = covers ? LV_COVER_RES_COVER : LV_COVER_RES_NOT_COVER;
        break;
    }
    case LV_EVENT_REFR_EXT_DRAW_SIZE:
        lv_event_set_ext_draw_size(e, lv_obj_calculate_ext_draw_size(obj, LV_PART_MAIN));
        break;
    case LV_EVENT_FOCUSED: {
        lv_group_t* g = lv_obj_get_group(obj);
        lv_state_t add = LV_STATE_FOCUSED;
        // In editing mode both states are added in one call, so styles are compared once.
        // Otherwise a leftover EDITED state is cleared.
        if (g != nullptr && lv_group_get_editing(g)) {
            add |= LV_STATE_EDITED;
            lv_obj_add_state(obj, add);
        } else {
            lv_obj_add_state(obj, add);
            lv_obj_remove_state(obj, LV_STATE_EDITED);
        }
        if (lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS)) {
            lv_obj_scroll_to_view_recursive(obj, LV_ANIM_ON);
        }
        break;
    }
    case LV_EVENT_DEFOCUSED:
        lv_obj_remove_state(obj, LV_STATE_FOCUSED | LV_STATE_EDITED | LV_STATE_FOCUS_KEY);
        break;
    // The object itself needs a new layout only if it arranges children or is aligned. Its
    // children are always marked, because their size or position may depend on the parent's size.
    case LV_EVENT_SIZE_CHANGED: {
        if (lv_obj_get_style_layout(obj, LV_PART_MAIN) != 0 ||
            lv_obj_get_style_align(obj, LV_PART_MAIN) != LV_ALIGN_DEFAULT) {
            lv_obj_mark_layout_as_dirty(obj);
        }
        uint32_t n = lv_obj_get_child_count(obj);
        for (uint32_t i = 0; i < n; i++) {
            lv_obj_mark_layout_as_dirty(lv_obj_get_child(obj, (int32_t)i));
        }
        break;
    }
    case LV_EVENT_CHILD_CHANGED: {
        int32_t w = lv_obj_get_style_width(obj, LV_PART_MAIN);
        int32_t h = lv_obj_get_style_height(obj, LV_PART_MAIN);
        // A changed child matters to the parent only if the parent arranges children, is aligned,
        // or takes its size from its content. A fixed-size parent without layout or alignment is
        // left alone.
        if (lv_obj_get_style_layout(obj, LV_PART_MAIN) != 0 ||
            lv_obj_get_style_align(obj, LV_PART_MAIN) != LV_ALIGN_DEFAULT || w == LV_SIZE_CONTENT ||
            h == LV_SIZE_CONTENT) {
            lv_obj_mark_layout_as_dirty(obj);
        }
        break;
    }
    case LV_EVENT_CHILD_DELETED:
        // Losing a child can shrink the content below the current scroll position, so a scroll
        // adjustment is requested along with the layout, whatever the object's size or layout
        // style.
        obj->readjust_scroll_after_layout = 1;
        lv_obj_mark_layout_as_dirty(obj);
        break;
    case LV_EVENT_STYLE_CHANGED: {
        uint32_t n = lv_obj_get_child_count(obj);
        for (uint32_t i = 0; i < n; i++) {
            lv_obj_mark_layout_as_dirty(lv_obj_get_child(obj, (int32_t)i));
        }
        lv_obj_refresh_ext_draw_size(obj);
        break;
    }
    default:
        break;
    }
}

// After a state change: re-resolve styles, redraw.
void state_changed(lv_obj_t* obj, lv_state_t prev) {
    // Expects obj->state to hold the new value already; prev is the only record of the old one.
    if (prev == obj->state) {
        return;
    }
    lv_style_state_cmp_t cmp = lv_obj_style_state_compare(obj, prev, obj->state);
    if (cmp == LV_STYLE_STATE_CMP_SAME) {
        return;
    }
    // Marks the old extent before styles are refreshed, because the refresh may change the size
    // and leave stale pixels outside the new one.
    lv_obj_invalidate(obj);
    if (cmp == LV_STYLE_STATE_CMP_DIFF_LAYOUT) {
        lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
    } else if (cmp == LV_STYLE_STATE_CMP_DIFF_DRAW_PAD) {
        lv_obj_refresh_ext_draw_size(obj);
        // Marks the area once more, now with the updated extra draw size.
        lv_obj_invalidate(obj);
    } else {
        lv_obj_invalidate(obj);
    }
    // Children drawn outside the object (overflow visible) change with it too.
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        lv_obj_invalidate(lv_obj_get_child(obj, (int32_t)i));
    }
}

// True if f contains a flag that affects how a layout places the object. It looks at the requested
// bits only, not at whether they actually change.
bool layout_flag_change(lv_obj_flag_t f) {
    return (f & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING |
                 LV_OBJ_FLAG_LAYOUT_1 | LV_OBJ_FLAG_LAYOUT_2)) != 0;
}

} // namespace

extern "C" {

// The initializers are positional and must follow the field order of _lv_obj_class_t. The null
// base ends every walk up the chain, and the explicit FALSE values give the inherit lookups an
// answer at the root.
const lv_obj_class_t lv_obj_class = {
    nullptr,
    obj_constructor,
    obj_destructor,
    obj_event,
    nullptr,
    "lv_obj",
    LV_DPI_DEF,
    LV_DPI_DEF,
    LV_OBJ_CLASS_EDITABLE_FALSE,
    LV_OBJ_CLASS_GROUP_DEF_FALSE,
    sizeof(lv_obj_t),
    LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

lv_obj_t* lv_obj_create(lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(&lv_obj_class, parent);
    if (obj != nullptr) {
        lv_obj_class_init_obj(obj);
    }
    return obj;
}

// Returns null if there is no default display for a screen, or if the instance or the grown child
// list cannot be allocated. The object is not usable until lv_obj_class_init_obj has run.
lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent) {
    // Zeroed memory matters: flags are later only OR-ed in, and a null spec_attr means not yet
    // allocated.
    lv_obj_t* obj = (lv_obj_t*)lv_malloc_zeroed(instance_size_of(class_p));
    if (obj == nullptr) {
        return nullptr;
    }
    obj->class_p = class_p;
    obj->parent = parent;
    if (parent == nullptr) {
        lv_display_t* disp = lv_display_get_default();
        if (disp == nullptr) {
            LV_LOG_WARN("No display created yet");
            lv_free(obj);
            return nullptr;
        }
        lv_display_add_screen_internal(disp, obj);
        obj->coords.x1 = 0;
        obj->coords.y1 = 0;
        // Inclusive corners again: a display 320 wide gives x2 = 319.
        obj->coords.x2 = lv_display_get_horizontal_resolution(disp) - 1;
        obj->coords.y2 = lv_display_get_vertical_resolution(disp) - 1;
    } else {
        lv_obj_allocate_spec_attr(parent);
        lv_obj_spec_attr_t* sa = parent->spec_attr;
        // Grows the list by one slot and keeps the result apart, so a failed realloc leaves the
        // parent's existing list intact. With two children, room is made for three and the new one
        // goes to index 2.
        lv_obj_t** grown =
            (lv_obj_t**)lv_realloc(sa->children, sizeof(lv_obj_t*) * (sa->child_cnt + 1));
        if (grown == nullptr) {
            lv_free(obj);
            return nullptr;
        }
        sa->children = grown;
        sa->children[sa->child_cnt++] = obj;
    }
    return obj;
}

void lv_obj_class_init_obj(lv_obj_t* obj) {
    if (obj == nullptr) {
        return;
    }
    lv_obj_mark_layout_as_dirty(obj);
    // Holds back style refreshes while the theme and constructors add styles to a half-built
    // object; the full refresh below then resolves them.
    lv_obj_enable_style_refresh(false);
    lv_theme_apply(obj);
    call_constructors(obj->class_p, obj);
    lv_obj_enable_style_refresh(true);
    lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
    lv_obj_refresh_self_size(obj);
    if (lv_obj_is_group_def(obj) && lv_group_get_default() != nullptr) {
        lv_group_add_obj(lv_group_get_default(), obj);
    }
    lv_obj_t* parent = obj->parent;
    // Sent once the child has its styles and size, so handlers can measure it. CHILD_CHANGED is
    // what makes obj_event mark a content-sized or arranging parent for layout.
    if (parent != nullptr) {
        lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
        lv_obj_send_event(parent, LV_EVENT_CHILD_CREATED, obj);
    }
    lv_obj_invalidate(obj);
    // This library's extension: the display hears of every finished object.
    lv_display_t* disp = lv_obj_get_display(obj);
    if (disp != nullptr) {
        lv_display_send_event(disp, LV_EVENT_CREATE, obj);
    }
}

// Runs from the derived class down to the root, the reverse of construction, so each destructor
// still finds its base part intact. The class is swapped for each call as in call_constructors.
void lv_obj_destruct(lv_obj_t* obj) {
    for (const lv_obj_class_t* c = obj->class_p; c != nullptr; c = c->base_class) {
        if (c->destructor_cb != nullptr) {
            const lv_obj_class_t* real = obj->class_p;
            obj->class_p = c;
            c->destructor_cb(c, obj);
            obj->class_p = real;
        }
    }
}

// The nearest class that does not say INHERIT decides. If a derived class inherits from a base
// marked TRUE, the result is true even though the root says FALSE.
bool lv_obj_is_editable(lv_obj_t* obj) {
    for (const lv_obj_class_t* c = obj->class_p; c != nullptr; c = c->base_class) {
        if (c->editable != LV_OBJ_CLASS_EDITABLE_INHERIT) {
            return c->editable == LV_OBJ_CLASS_EDITABLE_TRUE;
        }
    }
    return false;
}

// Same lookup for group membership; lv_obj_class_init_obj uses it to decide whether a new object
// joins the default group.
bool lv_obj_is_group_def(lv_obj_t* obj) {
    for (const lv_obj_class_t* c = obj->class_p; c != nullptr; c = c->base_class) {
        if (c->group_def != LV_OBJ_CLASS_GROUP_DEF_INHERIT) {
            return c->group_def == LV_OBJ_CLASS_GROUP_DEF_TRUE;
        }
    }
    return false;
}

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f) {
    // Sampled before the flags change, so the comparison further down can tell whether the object
    // entered or left its parent's layout.
    bool was_on_layout = lv_obj_is_layout_positioned(obj);
    // Must precede setting the flag: the area has to be marked while the object still counts as
    // visible, or its old pixels could stay.
    if (f & LV_OBJ_FLAG_HIDDEN) {
        lv_obj_invalidate(obj);
    }
    obj->flags |= f;
    if (f & LV_OBJ_FLAG_HIDDEN) {
        if (lv_obj_has_state(obj, LV_STATE_FOCUSED)) {
            lv_group_t* g = lv_obj_get_group(obj);
            // An object can carry the FOCUSED state without being its group's focus; only the
            // group's actual focus is moved on.
            if (g != nullptr && lv_group_get_focused(g) == obj) {
                lv_group_focus_next(g);
            }
        }
    }
    // For a screen only the first test can apply, as the second requires a parent.
    if (was_on_layout != lv_obj_is_layout_positioned(obj) ||
        (layout_flag_change(f) && obj->parent != nullptr)) {
        if (obj->parent != nullptr) {
            lv_obj_mark_layout_as_dirty(obj->parent);
        }
        lv_obj_mark_layout_as_dirty(obj);
    }
    if (f & LV_OBJ_FLAG_SCROLLABLE) {
        lv_obj_invalidate(obj);
    }
}

void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f) {
    bool was_on_layout = lv_obj_is_layout_positioned(obj);
    obj->flags &= ~f;
    // The reverse order of lv_obj_add_flag: the flag is cleared first, so the object is visible
    // again when its area is marked.
    if (f & LV_OBJ_FLAG_HIDDEN) {
        lv_obj_invalidate(obj);
    }
    if (was_on_layout != lv_obj_is_layout_positioned(obj) ||
        (layout_flag_change(f) && obj->parent != nullptr)) {
        if (obj->parent != nullptr) {
            lv_obj_mark_layout_as_dirty(obj->parent);
        }
        lv_obj_mark_layout_as_dirty(obj);
    }
    if (f & LV_OBJ_FLAG_SCROLLABLE) {
        lv_obj_invalidate(obj);
    }
}

void lv_obj_set_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v) {
    if (v) {
        lv_obj_add_flag(obj, f);
    } else {
        lv_obj_remove_flag(obj, f);
    }
}

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state) {
    lv_state_t prev = obj->state;
    obj->state = (lv_state_t)(obj->state | state);
    // Moves focus away before state_changed runs. That call reads obj->state itself, so it
    // compares prev with whatever state remains after the focus move.
    if (prev != obj->state && (state & LV_STATE_DISABLED)) {
        if (lv_obj_has_state(obj, LV_STATE_FOCUSED)) {
            lv_group_t* g = lv_obj_get_group(obj);
            if (g != nullptr && lv_group_get_focused(g) == obj) {
                lv_group_focus_next(g);
            }
        }
    }
    state_changed(obj, prev);
}

void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state) {
    lv_state_t prev = obj->state;
    obj->state = (lv_state_t)(obj->state & ~state);
    // Removing bits that were not set leaves the state equal to prev, and the call then does
    // nothing.
    state_changed(obj, prev);
}

void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v) {
    if (v) {
        lv_obj_add_state(obj, state);
    } else {
        lv_obj_remove_state(obj, state);
    }
}

void lv_obj_set_user_data(lv_obj_t* obj, void* user_data) {
    obj->user_data = user_data;
}

bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f) {
    // A mask of several bits needs all of them, so LV_OBJ_FLAG_SCROLL_CHAIN needs both axes. With
    // f = 0 the result is true.
    return (obj->flags & f) == f;
}

bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f) {
    return (obj->flags & f) != 0;
}

lv_state_t lv_obj_get_state(const lv_obj_t* obj) {
    return obj->state;
}

bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state) {
    // Unlike lv_obj_has_flag, one matching bit is enough: a focused object answers true to FOCUSED
    // | PRESSED. LV_STATE_DEFAULT is 0 and so gives false.
    return (obj->state & state) != 0;
}

lv_group_t* lv_obj_get_group(const lv_obj_t* obj) {
    return obj->spec_attr != nullptr ? obj->spec_attr->group_p : nullptr;
}

void* lv_obj_get_user_data(lv_obj_t* obj) {
    return obj->user_data;
}

// Can be called repeatedly; an existing block is kept. If allocation fails, spec_attr stays null.
void lv_obj_allocate_spec_attr(lv_obj_t* obj) {
    if (obj->spec_attr != nullptr) {
        return;
    }
    obj->spec_attr = (lv_obj_spec_attr_t*)lv_malloc_zeroed(sizeof(lv_obj_spec_attr_t));
    if (obj->spec_attr == nullptr) {
        return;
    }
    // Zeroed fields would mean scrollbar mode OFF and no scroll direction, so the defaults are set
    // explicitly.
    obj->spec_attr->scroll_dir = LV_DIR_ALL;
    obj->spec_attr->scrollbar_mode = LV_SCROLLBAR_MODE_AUTO;
}

// Matches the exact class and accepts a null object. lv_obj_has_class also matches base classes
// but needs a non-null object.
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    return obj != nullptr && obj->class_p == class_p;
}

bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    for (const lv_obj_class_t* c = obj->class_p; c != nullptr; c = c->base_class) {
        if (c == class_p) {
            return true;
        }
    }
    return false;
}

const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj) {
    return obj->class_p;
}

// Depth-first search that only compares the address of obj and does not read through it, so a
// pointer to a deleted object can be tested.
static bool obj_valid_in(const lv_obj_t* root, const lv_obj_t* obj) {
    if (root == obj) {
        return true;
    }
    uint32_t n = lv_obj_get_child_count(root);
    for (uint32_t i = 0; i < n; i++) {
        if (obj_valid_in(lv_obj_get_child(root, (int32_t)i), obj)) {
            return true;
        }
    }
    return false;
}

// Searches the screen trees of every display, so the cost grows with the number of live objects. A
// new object allocated at an old address also counts as valid.
bool lv_obj_is_valid(const lv_obj_t* obj) {
    for (lv_display_t* d = lv_display_get_next(nullptr); d != nullptr; d = lv_display_get_next(d)) {
        uint32_t n = lv_display_get_screen_count_internal(d);
        for (uint32_t i = 0; i < n; i++) {
            if (obj_valid_in(lv_display_get_screen_internal(d, i), obj)) {
                return true;
            }
        }
    }
    return false;
}

} // extern "C"
