/*
 * Gives LVGL objects a common base class with key dispatch, style hooks per display and a scroll
 * bar that it draws itself. A key enters at widget_input, which tries the hook of the object's
 * class, then the child widgets, then plain scrolling. Scroll events make the bar opaque and start
 * a delayed fade; the draw event later paints track and thumb with whatever opacity the fade has
 * reached. The two sides meet in one place, the background opacity of the object's scroll-bar
 * part.
 */
#include "widget.h"

#include <core/check.h>

namespace {

constexpr uint32_t kScrollbarFadeDelayMs = 2000;
constexpr uint32_t kScrollbarFadeDurationMs = 350;

// LVGL runs base constructors first, so derived widgets start with the bar off too and have to
// enable it themselves.
void widget_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    // The widget draws its own scroll bar.
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
    ((Widget*)obj)->is_scrollbar_enabled = false;
}

// Animation step. Setting the style also makes LVGL redraw the object, so the fade needs no
// invalidation of its own.
void scrollbar_opa_exec(void* var, int32_t value) {
    lv_obj_set_style_bg_opa((lv_obj_t*)var, (lv_opa_t)value, LV_PART_SCROLLBAR);
}

// Runs on each scroll event and starts the wait anew: the bar stays opaque for 2000 ms after the
// last movement, then fades for 350 ms.
void widget_scrollbar_show(lv_obj_t* obj) {
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_SCROLLBAR);
    // The pair of object and step function identifies the earlier fade; left running, it would go
    // on dimming a bar that has just been shown.
    lv_anim_delete(obj, scrollbar_opa_exec);
    lv_anim_t anim;
    lv_anim_init(&anim);
    lv_anim_set_var(&anim, obj);
    lv_anim_set_values(&anim, LV_OPA_COVER, LV_OPA_TRANSP);
    lv_anim_set_delay(&anim, kScrollbarFadeDelayMs);
    lv_anim_set_duration(&anim, kScrollbarFadeDurationMs);
    lv_anim_set_path_cb(&anim, lv_anim_path_ease_out);
    lv_anim_set_exec_cb(&anim, scrollbar_opa_exec);
    lv_anim_start(&anim);
}

void draw_default_thumb(lv_obj_t* obj, lv_layer_t* layer, const lv_area_t* track) {
    int32_t scroll_top = lv_obj_get_scroll_top(obj);
    int32_t scroll_bottom = lv_obj_get_scroll_bottom(obj);
    int32_t total = scroll_top + scroll_bottom;
    int32_t height = lv_obj_get_height(obj);
    int32_t track_height = lv_area_get_height(track);
    // The thumb takes the share of the track that the visible part has of the whole content. With
    // height 100, 200 px of scroll range and a 90 px track it is 100 * 90 / 300 = 30 px. The
    // style's length is the lower limit, so long content still gets a visible thumb.
    int32_t thumb_height = height * track_height / (height + total);
    int32_t length = lv_obj_get_style_length(obj, LV_PART_SCROLLBAR);
    if (thumb_height <= length) {
        thumb_height = length;
    }
    lv_area_t thumb = *track;
    // Guards the division below; without a scroll range the thumb fills the track.
    if (total > 0) {
        int32_t travel = track_height - thumb_height;
        // Rounds up, so the first scrolled pixel already moves the thumb. With travel 60 and total
        // 200, scroll_top 1 gives 259 / 200 = 1, 50 gives 15 and 200 gives 60, where a 30 px thumb
        // ends exactly on the last row of the 90 px track.
        thumb.y1 = track->y1 + (scroll_top * travel + total - 1) / total;
        thumb.y2 = thumb.y1 + thumb_height - 1;
    }
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = lv_obj_get_style_bg_color(obj, LV_PART_SCROLLBAR);
    dsc.bg_opa = lv_obj_get_style_bg_opa(obj, LV_PART_SCROLLBAR);
    dsc.radius = lv_obj_get_style_radius(obj, LV_PART_SCROLLBAR);
    lv_draw_rect(layer, &dsc, &thumb);
}

// Draws nothing when the content fits. The track uses the outline colour and opacity of the
// scroll-bar part, the default thumb its background, so a theme can style both through one part.
void widget_draw_scrollbar(lv_obj_t* obj, lv_layer_t* layer) {
    if (lv_obj_get_scroll_top(obj) < 1 && lv_obj_get_scroll_bottom(obj) < 1) {
        return;
    }
    lv_area_t coords;
    lv_obj_get_coords(obj, &coords);
    lv_area_t track;
    track.x2 = coords.x2 - lv_obj_get_style_pad_right(obj, LV_PART_SCROLLBAR);
    // Coordinates are inclusive, hence the + 1: a width of 4 ending at x 99 starts at 96.
    track.x1 = track.x2 - lv_obj_get_style_width(obj, LV_PART_SCROLLBAR) + 1;
    track.y1 = coords.y1 + lv_obj_get_style_pad_top(obj, LV_PART_SCROLLBAR);
    track.y2 = coords.y2 - lv_obj_get_style_pad_bottom(obj, LV_PART_SCROLLBAR);

    // Track and thumb fade together: the track's opacity follows the fading background.
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = lv_obj_get_style_outline_color(obj, LV_PART_SCROLLBAR);
    // Full background opacity 255 with outline opacity 128 gives 127; once the fade reaches 0 the
    // track is gone as well.
    dsc.bg_opa = (lv_opa_t)((lv_obj_get_style_bg_opa(obj, LV_PART_SCROLLBAR) *
                             lv_obj_get_style_outline_opa(obj, LV_PART_SCROLLBAR)) /
                            256);
    lv_draw_rect(layer, &dsc, &track);

    // Looks from the object's class towards the base, so the nearest class with a thumb hook
    // decides. If that hook returns false, the default thumb is drawn and no further class is
    // asked. The walk stops at lv_obj_class, since user_data holds a WidgetClassData only in
    // widget classes.
    for (const lv_obj_class_t* cls = lv_obj_get_class(obj); cls && cls != &lv_obj_class;
         cls = cls->base_class) {
        const WidgetClassData* data = (const WidgetClassData*)cls->user_data;
        if (data && data->draw_scrollbar_thumb) {
            if (data->draw_scrollbar_thumb(obj, layer, &track)) {
                return;
            }
            break;
        }
    }
    draw_default_thumb(obj, layer, &track);
}

void widget_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    lv_event_code_t code = lv_event_get_code(e);
    lv_obj_t* obj = (lv_obj_t*)lv_event_get_current_target(e);
    Widget* widget = (Widget*)obj;
    if (code == LV_EVENT_SCROLL_BEGIN || code == LV_EVENT_SCROLL) {
        if (widget->is_scrollbar_enabled) {
            widget_scrollbar_show(obj);
        }
    } else if (code == LV_EVENT_DRAW_POST) {
        if (widget->is_scrollbar_enabled) {
            widget_draw_scrollbar(obj, lv_event_get_layer(e));
        }
    }
    lv_obj_event_base(&widget_class, e);
}

// Scrolls by an eighth of the display height, 20 px on a display 160 px high, and never past the
// ends. Up and Down count as consumed even when the content is already at its end. With the bar
// disabled the event is left to others.
bool widget_input_feed_default(Widget* widget, const InputEvent* event) {
    if (!widget->is_scrollbar_enabled || event->type != InputTypeShort) {
        return false;
    }
    lv_obj_t* obj = &widget->obj;
    // The library's scroll-by moves the content: Down moves it up to show what lies below.
    int32_t step = lv_display_get_vertical_resolution(lv_obj_get_display(obj)) / 8;
    if (event->key == InputKeyUp) {
        lv_obj_scroll_by_bounded(obj, 0, step, LV_ANIM_OFF);
        return true;
    }
    if (event->key == InputKeyDown) {
        lv_obj_scroll_by_bounded(obj, 0, -step, LV_ANIM_OFF);
        return true;
    }
    return false;
}

} // namespace

extern "C" const lv_obj_class_t widget_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = widget_constructor,
    .destructor_cb = nullptr,
    .event_cb = widget_event,
    .user_data = nullptr,
    .name = "widget",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(Widget),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" bool widget_is_widget(const lv_obj_t* object) {
    vela_check(object);
    return lv_obj_has_class(object, &widget_class);
}

// LVGL creates objects in two steps: the first allocates, the second runs the constructors and
// applies the theme. Both are needed before the object is used. A null parent is let through, as
// LVGL then creates a screen.
extern "C" lv_obj_t* widget_create_obj(const lv_obj_class_t* cls, lv_obj_t* parent) {
    vela_check(cls);
    lv_obj_t* obj = lv_obj_class_create_obj(cls, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

extern "C" Widget* widget_alloc(Widget* parent) {
    vela_check(parent);
    return (Widget*)widget_create_obj(&widget_class, &parent->obj);
}

extern "C" void widget_free(Widget* widget) {
    vela_check(widget);
    lv_obj_delete(&widget->obj);
}

extern "C" void widget_set_width(Widget* widget, int32_t width) {
    vela_check(widget);
    lv_obj_set_width(&widget->obj, width);
}

extern "C" void widget_set_height(Widget* widget, int32_t height) {
    vela_check(widget);
    lv_obj_set_height(&widget->obj, height);
}

extern "C" void widget_set_size_content(Widget* widget) {
    vela_check(widget);
    lv_obj_set_size(&widget->obj, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
}

extern "C" void widget_set_align(Widget* widget, Align align) {
    vela_check(widget);
    vela_check(align < AlignMax);
    // The cast works because Align numbers its values like lv_align_t; keep the two in step when
    // adding one.
    lv_obj_set_align(&widget->obj, (lv_align_t)align);
}

extern "C" void widget_set_ignore_layout(Widget* widget, bool ignore) {
    vela_check(widget);
    lv_obj_set_flag(&widget->obj, LV_OBJ_FLAG_IGNORE_LAYOUT, ignore);
}

// Sets local styles, which take precedence over the theme's padding for the main part.
extern "C" void widget_set_padding(Widget* widget, int32_t left, int32_t right, int32_t top,
                                   int32_t bottom) {
    vela_check(widget);
    lv_obj_t* obj = &widget->obj;
    lv_obj_set_style_pad_left(obj, left, LV_PART_MAIN);
    lv_obj_set_style_pad_right(obj, right, LV_PART_MAIN);
    lv_obj_set_style_pad_top(obj, top, LV_PART_MAIN);
    lv_obj_set_style_pad_bottom(obj, bottom, LV_PART_MAIN);
}

extern "C" void widget_set_margin(Widget* widget, int32_t left, int32_t right, int32_t top,
                                  int32_t bottom) {
    vela_check(widget);
    lv_obj_t* obj = &widget->obj;
    lv_obj_set_style_margin_left(obj, left, LV_PART_MAIN);
    lv_obj_set_style_margin_right(obj, right, LV_PART_MAIN);
    lv_obj_set_style_margin_top(obj, top, LV_PART_MAIN);
    lv_obj_set_style_margin_bottom(obj, bottom, LV_PART_MAIN);
}

extern "C" void widget_set_scrollbar_enabled(Widget* widget, bool enabled) {
    vela_check(widget);
    widget->is_scrollbar_enabled = enabled;
    // Redraws at once, so the bar doesn't linger or stay missing until the next scroll.
    lv_obj_invalidate(&widget->obj);
}

extern "C" bool widget_input(Widget* widget, const InputEvent* event) {
    vela_check(widget);
    vela_check(event);
    lv_obj_t* obj = &widget->obj;
    // A hidden widget keeps the event from its whole subtree.
    if (lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) {
        return false;
    }
    // Only the object's own class is asked, unlike the thumb lookup. A derived class that wants
    // its base's key handling has to name that hook in its own table.
    const WidgetClassData* data = (const WidgetClassData*)lv_obj_get_class(obj)->user_data;
    if (data && data->input_callback && data->input_callback(obj, event)) {
        return true;
    }
    bool consumed = false;
    uint32_t count = lv_obj_get_child_count(obj);
    // The loop doesn't stop at the first child that consumes the event, so several children can
    // react to one key. The null check covers a handler that deletes a sibling, which makes the
    // count taken before the loop too high.
    for (uint32_t i = 0; i < count; i++) {
        lv_obj_t* child = lv_obj_get_child(obj, (int32_t)i);
        if (child && lv_obj_has_class(child, &widget_class)) {
            consumed |= widget_input((Widget*)child, event);
        }
    }
    return consumed || widget_input_feed_default(widget, event);
}

// Doesn't descend into children or fall back to a base class's hook; the caller has to style each
// widget itself.
extern "C" void widget_style(Widget* widget, GuiDisplayId display) {
    vela_check(widget);
    vela_check(display < GuiDisplayIdMax);
    const WidgetClassData* data = (const WidgetClassData*)lv_obj_get_class(&widget->obj)->user_data;
    if (data && data->style_callbacks[display]) {
        data->style_callbacks[display](&widget->obj, display);
    }
}
