/*
 * Dispatches events to objects. A send offers one event to the object's preprocess callbacks, then
 * its class handler, then its remaining callbacks, and may repeat this for the parent (bubbling)
 * and afterwards send to the children (trickling). Callbacks live in spec_attr, which is allocated
 * on first use, so a null one means no registrations. Handlers steer the walk through flags in the
 * event, and deleted has to be checked after handlers have run because the object may be gone. The
 * accessors read param as the type its sender supplied.
 */
#include "lv_obj.h"

#include "lv_global.h"

namespace {

// Child creation and deletion go up regardless of the bubble flag, drawing, size and style events
// stay with their object, and the rest follow LV_OBJ_FLAG_EVENT_BUBBLE.
bool bubbles(const lv_obj_t* obj, lv_event_code_t code) {
    switch (code) {
    case LV_EVENT_CHILD_CREATED:
    case LV_EVENT_CHILD_DELETED:
        return true;
    case LV_EVENT_HIT_TEST:
    case LV_EVENT_COVER_CHECK:
    case LV_EVENT_REFR_EXT_DRAW_SIZE:
    case LV_EVENT_DRAW_MAIN_BEGIN:
    case LV_EVENT_DRAW_MAIN:
    case LV_EVENT_DRAW_MAIN_END:
    case LV_EVENT_DRAW_POST_BEGIN:
    case LV_EVENT_DRAW_POST:
    case LV_EVENT_DRAW_POST_END:
    case LV_EVENT_DRAW_TASK_ADDED:
    case LV_EVENT_REFRESH:
    case LV_EVENT_DELETE:
    case LV_EVENT_CHILD_CHANGED:
    case LV_EVENT_SIZE_CHANGED:
    case LV_EVENT_STYLE_CHANGED:
    case LV_EVENT_GET_SELF_SIZE:
        return false;
    default:
        return lv_obj_has_flag(obj, LV_OBJ_FLAG_EVENT_BUBBLE);
    }
}

lv_result_t send_core(lv_event_t* e) {
    lv_obj_t* target = (lv_obj_t*)e->current_target;
    lv_event_list_t* list = target->spec_attr != nullptr ? &target->spec_attr->event_list : nullptr;

    lv_result_t res = lv_event_send(list, e, true);
    if (res != LV_RESULT_OK || e->deleted) {
        return LV_RESULT_INVALID;
    }
    // Stopping here skips the class handler and the parent as well, yet still counts as OK because
    // the object exists.
    if (e->stop_processing) {
        return LV_RESULT_OK;
    }
    res = lv_obj_event_base(nullptr, e);
    if (res != LV_RESULT_OK || e->deleted) {
        return LV_RESULT_INVALID;
    }
    // Looked up again because a handler may have registered the object's first callback, which
    // allocates spec_attr.
    list = target->spec_attr != nullptr ? &target->spec_attr->event_list : nullptr;
    res = lv_event_send(list, e, false);
    if (res != LV_RESULT_OK || e->deleted) {
        return LV_RESULT_INVALID;
    }
    if (e->stop_processing) {
        return LV_RESULT_OK;
    }
    if (!e->stop_bubbling && target->parent != nullptr && bubbles(target, e->code)) {
        // The same event travels up: current_target changes at each level while original_target
        // keeps the object it was sent to.
        e->current_target = target->parent;
        res = send_core(e);
        if (res != LV_RESULT_OK) {
            return res;
        }
    }
    return LV_RESULT_OK;
}

} // namespace

extern "C" {

lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param) {
    if (obj == nullptr) {
        return LV_RESULT_OK;
    }
    lv_event_t e = {};
    e.current_target = obj;
    e.original_target = obj;
    e.code = event_code;
    e.param = param;
    // Links the stack-allocated event for the time of the dispatch, so each path from here has to
    // reach the pop before returning.
    lv_event_push(&e);
    lv_result_t res = send_core(&e);
    // The result and deleted are tested before obj is touched, since obj may have been freed. Each
    // child gets a fresh event, whose result is ignored.
    if (res == LV_RESULT_OK && !e.deleted && lv_obj_has_flag(obj, LV_OBJ_FLAG_EVENT_TRICKLE)) {
        uint32_t n = lv_obj_get_child_count(obj);
        for (uint32_t i = 0; i < n && !e.deleted; i++) {
            lv_obj_send_event(lv_obj_get_child(obj, (int32_t)i), event_code, param);
        }
    }
    lv_event_pop(&e);
    return e.deleted ? LV_RESULT_INVALID : res;
}

// A null class_p starts at the object's own class, otherwise the search starts one level above
// class_p. The handler receives the class it was found on, so passing that class back in continues
// with the next ancestor.
lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e) {
    const lv_obj_class_t* base;
    if (class_p == nullptr) {
        base = ((lv_obj_t*)e->current_target)->class_p;
    } else {
        base = class_p->base_class;
    }
    while (base != nullptr && base->event_cb == nullptr) {
        base = base->base_class;
    }
    if (base == nullptr) {
        return LV_RESULT_OK;
    }
    base->event_cb(base, e);
    return e->deleted ? LV_RESULT_INVALID : LV_RESULT_OK;
}

lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e) {
    return (lv_obj_t*)e->current_target;
}

lv_obj_t* lv_event_get_target_obj(lv_event_t* e) {
    return (lv_obj_t*)e->original_target;
}

lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter,
                                    void* user_data) {
    lv_obj_allocate_spec_attr(obj);
    return lv_event_add(&obj->spec_attr->event_list, event_cb, filter, user_data);
}

uint32_t lv_obj_get_event_count(lv_obj_t* obj) {
    return obj->spec_attr == nullptr ? 0 : lv_event_get_count(&obj->spec_attr->event_list);
}

lv_event_dsc_t* lv_obj_get_event_dsc(lv_obj_t* obj, uint32_t index) {
    return obj->spec_attr == nullptr ? nullptr
                                     : lv_event_get_dsc(&obj->spec_attr->event_list, index);
}

bool lv_obj_remove_event(lv_obj_t* obj, uint32_t index) {
    return obj->spec_attr != nullptr && lv_event_remove(&obj->spec_attr->event_list, index);
}

// The pointer value -1 is a wildcard for user data here, so it can't be used to pick out one
// registration.
uint32_t lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb) {
    return lv_obj_remove_event_cb_with_user_data(obj, event_cb, (void*)-1);
}

bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc) {
    return obj->spec_attr != nullptr && lv_event_remove_dsc(&obj->spec_attr->event_list, dsc);
}

uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb,
                                               void* user_data) {
    if (obj->spec_attr == nullptr) {
        return 0;
    }
    lv_event_list_t* list = &obj->spec_attr->event_list;
    uint32_t removed = 0;
    // Runs backwards so that a removal can't shift entries still to be visited. The signed index
    // lets an empty list start at -1 and skip the loop.
    for (int32_t i = (int32_t)list->cnt - 1; i >= 0; i--) {
        lv_event_dsc_t* d = list->dsc[i];
        // Entries already marked for deletion are passed over and not counted a second time.
        if ((d->filter & LV_EVENT_MARKED_DELETING) == 0 && d->cb == event_cb &&
            (user_data == (void*)-1 || d->user_data == user_data)) {
            lv_event_remove(list, (uint32_t)i);
            removed++;
        }
    }
    return removed;
}

lv_indev_t* lv_event_get_indev(lv_event_t* e) {
    (void)e;
    return nullptr;
}

lv_layer_t* lv_event_get_layer(lv_event_t* e) {
    return (lv_layer_t*)e->param;
}

const lv_area_t* lv_event_get_old_size(lv_event_t* e) {
    return (const lv_area_t*)e->param;
}

uint32_t lv_event_get_key(lv_event_t* e) {
    return e->param == nullptr ? 0 : *(uint32_t*)e->param;
}

// Null for an unanimated LV_EVENT_SCROLL_BEGIN; an animated one carries the animation before it
// starts.
lv_anim_t* lv_event_get_scroll_anim(lv_event_t* e) {
    return (lv_anim_t*)e->param;
}

// Keeps the maximum, so the order of handlers doesn't matter: 5 followed by 3 leaves 5.
void lv_event_set_ext_draw_size(lv_event_t* e, int32_t size) {
    int32_t* cur = (int32_t*)e->param;
    if (size > *cur) {
        *cur = size;
    }
}

lv_point_t* lv_event_get_self_size_info(lv_event_t* e) {
    return (lv_point_t*)e->param;
}

lv_hit_test_info_t* lv_event_get_hit_test_info(lv_event_t* e) {
    return (lv_hit_test_info_t*)e->param;
}

const lv_area_t* lv_event_get_cover_area(lv_event_t* e) {
    return ((lv_cover_check_info_t*)e->param)->area;
}

// Can only raise the result, which relies on the enum being ordered from weakest to strongest
// claim.
void lv_event_set_cover_res(lv_event_t* e, lv_cover_res_t res) {
    lv_cover_check_info_t* info = (lv_cover_check_info_t*)e->param;
    if (res > info->res) {
        info->res = res;
    }
}

lv_draw_task_t* lv_event_get_draw_task(lv_event_t* e) {
    return (lv_draw_task_t*)e->param;
}

} // extern "C"
