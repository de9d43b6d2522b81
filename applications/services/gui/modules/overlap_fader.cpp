/*
 * Places a floating black gradient just outside one edge of a target. Choosing a side fills the
 * fader's own gradient and aligns it at once, then listens on the target's nearest ancestor that
 * has a layout; the next layout change there aligns it a second time and ends the listening. Later
 * moves of the target are not followed, so the owner calls overlap_fader_realign after them.
 */
#include "overlap_fader.h"

#include <core/check.h>

struct OverlapFader {
    Widget base;
    lv_obj_t* target;
    // The ancestor being listened to; null when no callback is registered.
    lv_obj_t* layout_parent;
    // The style keeps a pointer to this descriptor, not a copy, so it has to live as long as the
    // object does.
    lv_grad_dsc_t gradient_dscriptor;
    lv_align_t alignment;
};

namespace {

struct SideConfiguration {
    lv_align_t alignment;
    lv_grad_dir_t direction;
    lv_opa_t start_opa;
    lv_opa_t end_opa;
};

// Indexed by OverlapFaderSide, so the rows must keep the order of that enum. Gradients run left to
// right or top to bottom: the left fader therefore starts transparent and ends opaque, against the
// target's left edge.
const SideConfiguration kSides[] = {
    {LV_ALIGN_OUT_LEFT_MID, LV_GRAD_DIR_HOR, LV_OPA_TRANSP, LV_OPA_COVER},
    {LV_ALIGN_OUT_RIGHT_MID, LV_GRAD_DIR_HOR, LV_OPA_COVER, LV_OPA_TRANSP},
    {LV_ALIGN_OUT_TOP_MID, LV_GRAD_DIR_VER, LV_OPA_TRANSP, LV_OPA_COVER},
    {LV_ALIGN_OUT_BOTTOM_MID, LV_GRAD_DIR_VER, LV_OPA_COVER, LV_OPA_TRANSP},
};

void layout_changed_callback(lv_event_t* e);

// Matching on the user data removes this fader's callback only, so other faders listening on the
// same ancestor keep theirs. Calling it when nothing is awaited does nothing.
void stop_waiting(OverlapFader* fader) {
    if (fader->layout_parent) {
        lv_obj_remove_event_cb_with_user_data(fader->layout_parent, layout_changed_callback, fader);
        fader->layout_parent = nullptr;
    }
}

void align(OverlapFader* fader) {
    lv_obj_align_to(&fader->base.obj, fader->target, fader->alignment, 0, 0);
}

// One shot: once the awaited layout is computed, align again and stop listening.
void layout_changed_callback(lv_event_t* e) {
    OverlapFader* fader = (OverlapFader*)lv_event_get_user_data(e);
    align(fader);
    stop_waiting(fader);
}

void overlap_fader_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    // A floating object is left out of its parent's layout and scrolling, which would otherwise
    // move it off the target's edge.
    lv_obj_add_flag(obj, LV_OBJ_FLAG_FLOATING);
    lv_obj_set_style_bg_opa(obj, LV_OPA_COVER, LV_PART_MAIN);
}

void overlap_fader_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    // The ancestor can outlive the fader, and its next layout change would then call back with a
    // freed pointer.
    stop_waiting((OverlapFader*)obj);
}

} // namespace

extern "C" const lv_obj_class_t overlap_fader_class = {
    .base_class = &widget_class,
    .constructor_cb = overlap_fader_constructor,
    .destructor_cb = overlap_fader_destructor,
    .event_cb = nullptr,
    .user_data = nullptr,
    .name = "overlap-fader",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(OverlapFader),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

extern "C" OverlapFader* overlap_fader_alloc(Widget* parent) {
    vela_check(parent);
    lv_obj_t* obj = widget_create_obj(&overlap_fader_class, &parent->obj);
    return (OverlapFader*)obj;
}

extern "C" Widget* overlap_fader_get_base(OverlapFader* fader) {
    vela_check(fader);
    return &fader->base;
}

extern "C" void overlap_fader_align_to(OverlapFader* fader, Widget* target, OverlapFaderSide side) {
    vela_check(fader);
    vela_check(target);
    // The side indexes kSides below; the enum is unsigned, so the upper bound is the only one to
    // test.
    vela_check(side <= OverlapFaderSideBottom);
    // Ends the wait of an earlier call first, as layout_parent can remember one ancestor only.
    stop_waiting(fader);
    fader->target = &target->obj;
    const SideConfiguration& config = kSides[side];
    fader->alignment = config.alignment;

    lv_grad_dsc_t* grad = &fader->gradient_dscriptor;
    grad->dir = config.direction;
    grad->stops_count = 2;
    grad->stops[0].color = lv_color_black();
    grad->stops[0].opa = config.start_opa;
    grad->stops[0].frac = 0;
    grad->stops[1].color = lv_color_black();
    grad->stops[1].opa = config.end_opa;
    grad->stops[1].frac = 255;
    lv_obj_set_style_bg_grad(&fader->base.obj, grad, LV_PART_MAIN);
    align(fader);

    // The search starts at the parent because a layout places an object's children, not the object
    // itself. When no ancestor has a layout, the alignment just made is the only one.
    for (lv_obj_t* ancestor = lv_obj_get_parent(fader->target); ancestor;
         ancestor = lv_obj_get_parent(ancestor)) {
        if (lv_obj_get_style_layout(ancestor, LV_PART_MAIN) != LV_LAYOUT_NONE) {
            fader->layout_parent = ancestor;
            lv_obj_add_event_cb(ancestor, layout_changed_callback, LV_EVENT_LAYOUT_CHANGED, fader);
            break;
        }
    }
}

extern "C" void overlap_fader_realign(OverlapFader* fader) {
    vela_check(fader);
    if (fader->target) {
        align(fader);
    }
}
