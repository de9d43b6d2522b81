/*
 * Keeps ordered lists of objects, each list with at most one focused object, and moves the focus
 * within them. Membership is stored twice, in the group's objs array and in the object's
 * spec_attr->group_p, and the two must change together. Stepping and removal look for a candidate
 * in focus_step, which hands it to set_focus to send the events. Groups themselves are chained
 * from lv_global.group_head.
 */
#include "lv_group.h"

#include "../stdlib/lv_mem.h"
#include "lv_global.h"
#include "lv_obj.h"

namespace {

bool focusable(lv_obj_t* obj) {
    if (lv_obj_has_state(obj, LV_STATE_DISABLED)) {
        return false;
    }
    // A hidden ancestor hides the object too, so the whole parent chain is checked; the disabled
    // state counts only on the object itself.
    for (lv_obj_t* o = obj; o != nullptr; o = o->parent) {
        if (lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN)) {
            return false;
        }
    }
    return true;
}

int32_t index_of(lv_group_t* g, lv_obj_t* obj) {
    for (uint32_t i = 0; i < g->obj_cnt; i++) {
        if (g->objs[i] == obj) {
            return (int32_t)i;
        }
    }
    return -1;
}

void set_focus(lv_group_t* g, lv_obj_t* obj) {
    if (g->obj_focus == obj) {
        return;
    }
    lv_obj_t* old = g->obj_focus;
    // Stored before the events go out, so handlers that ask for the focused object already get the
    // new one.
    g->obj_focus = obj;
    if (old != nullptr) {
        lv_obj_send_event(old, LV_EVENT_DEFOCUSED, g);
        lv_obj_invalidate(old);
    }
    if (obj != nullptr) {
        lv_obj_send_event(obj, LV_EVENT_FOCUSED, g);
        lv_obj_invalidate(obj);
    }
    if (g->focus_cb != nullptr) {
        g->focus_cb(g);
    }
}

// Walks from the focused object in steps of dir (1 or -1) to the first focusable one. With three
// objects and focus on index 2, a step of 1 gives 3, which wraps to 0; without wrap the focus
// stays and edge_cb is told true. With no focus, start is -1: forward begins at 0, backward goes
// to -2 and from there to the last index.
void focus_step(lv_group_t* g, int dir) {
    if (g->frozen || g->obj_cnt == 0) {
        return;
    }
    int32_t start = g->obj_focus != nullptr ? index_of(g, g->obj_focus) : -1;
    int32_t i = start;
    for (uint32_t tries = 0; tries < g->obj_cnt; tries++) {
        i += dir;
        if (i < 0 || i >= (int32_t)g->obj_cnt) {
            if (!g->wrap && start >= 0) {
                if (g->edge_cb != nullptr) {
                    g->edge_cb(g, dir > 0);
                }
                return;
            }
            i = dir > 0 ? 0 : (int32_t)g->obj_cnt - 1;
        }
        // Back where it began: no other object can take the focus, so nothing changes.
        if (i == start) {
            return;
        }
        if (focusable(g->objs[i])) {
            set_focus(g, g->objs[i]);
            return;
        }
    }
}

} // namespace

extern "C" {

lv_group_t* lv_group_create(void) {
    lv_group_t* g = (lv_group_t*)lv_malloc_zeroed(sizeof(lv_group_t));
    if (g == nullptr) {
        return nullptr;
    }
    // The rest stays zero from the allocation: no objects, no focus, not frozen and not editing.
    g->wrap = 1;
    g->next_ = lv_global.group_head;
    lv_global.group_head = g;
    return g;
}

void lv_group_delete(lv_group_t* group) {
    // The objects outlive the group, so their back pointers are cleared before it is freed.
    for (uint32_t i = 0; i < group->obj_cnt; i++) {
        if (group->objs[i]->spec_attr != nullptr) {
            group->objs[i]->spec_attr->group_p = nullptr;
        }
    }
    if (lv_global.group_default == group) {
        lv_global.group_default = nullptr;
    }
    // Following the address of each link lets the head and a middle entry be unlinked in the same
    // way.
    lv_group_t** link = &lv_global.group_head;
    while (*link != nullptr && *link != group) {
        link = &(*link)->next_;
    }
    if (*link != nullptr) {
        *link = group->next_;
    }
    lv_free(group->objs);
    lv_free(group);
}

void lv_group_set_default(lv_group_t* group) {
    lv_global.group_default = group;
}

lv_group_t* lv_group_get_default(void) {
    return lv_global.group_default;
}

void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj) {
    if (group == nullptr || obj == nullptr) {
        return;
    }
    lv_group_t* cur = lv_obj_get_group(obj);
    if (cur == group) {
        return;
    }
    // An object belongs to one group at a time, so adding it here takes it out of its old one.
    if (cur != nullptr) {
        lv_group_remove_obj(obj);
    }
    lv_obj_allocate_spec_attr(obj);
    lv_obj_t** grown =
        (lv_obj_t**)lv_realloc(group->objs, sizeof(lv_obj_t*) * (group->obj_cnt + 1));
    if (grown == nullptr) {
        return;
    }
    // Stored only after the null check, so a failed growth leaves the group with its old array.
    group->objs = grown;
    group->objs[group->obj_cnt++] = obj;
    obj->spec_attr->group_p = group;
    // The first object gets the focus even if it is hidden or disabled. group_p is already set, so
    // its event handlers can find the group.
    if (group->obj_focus == nullptr) {
        set_focus(group, obj);
    }
}

void lv_group_swap_obj(lv_obj_t* obj1, lv_obj_t* obj2) {
    lv_group_t* g1 = lv_obj_get_group(obj1);
    lv_group_t* g2 = lv_obj_get_group(obj2);
    if (g1 == nullptr || g1 != g2) {
        return;
    }
    int32_t i1 = index_of(g1, obj1);
    int32_t i2 = index_of(g1, obj2);
    // Only the positions change; the focus is held as an object pointer and stays with its object.
    g1->objs[i1] = obj2;
    g1->objs[i2] = obj1;
}

void lv_group_remove_obj(lv_obj_t* obj) {
    lv_group_t* g = lv_obj_get_group(obj);
    if (g == nullptr) {
        return;
    }
    if (g->obj_focus == obj) {
        if (g->obj_cnt <= 1) {
            g->obj_focus = nullptr;
            lv_obj_send_event(obj, LV_EVENT_DEFOCUSED, g);
        } else {
            // Done while the object is still in the array, because the step counts from its index.
            // With A, B, C and focus on B, the next policy focuses C, and the array then closes up
            // to A, C.
            focus_step(g, g->refocus_policy == LV_GROUP_REFOCUS_POLICY_NEXT ? 1 : -1);
            // The step finds no successor when the group is frozen or nothing else is focusable;
            // the pointer must not keep naming an object that leaves.
            if (g->obj_focus == obj) {
                g->obj_focus = nullptr;
            }
        }
    }
    int32_t i = index_of(g, obj);
    if (i >= 0) {
        for (uint32_t k = (uint32_t)i + 1; k < g->obj_cnt; k++) {
            g->objs[k - 1] = g->objs[k];
        }
        g->obj_cnt--;
    }
    obj->spec_attr->group_p = nullptr;
}

void lv_group_obj_deleted(lv_obj_t* obj) {
    lv_group_t* g = lv_obj_get_group(obj);
    if (g == nullptr) {
        return;
    }
    // The object is going away: drop it without moving focus through it again.
    if (g->obj_focus == obj) {
        g->obj_focus = nullptr;
    }
    lv_group_remove_obj(obj);
}

void lv_group_remove_all_objs(lv_group_t* group) {
    while (group->obj_cnt > 0) {
        lv_obj_t* o = group->objs[group->obj_cnt - 1];
        // Cleared each time, so that removal does not pass the focus through objects about to be
        // removed as well. Taking the last entry also avoids shifting the array.
        group->obj_focus = nullptr;
        lv_group_remove_obj(o);
    }
}

void lv_group_focus_obj(lv_obj_t* obj) {
    lv_group_t* g = lv_obj_get_group(obj);
    if (g == nullptr || g->frozen) {
        return;
    }
    // Editing ends first, so the event for that change still goes to the object that had the
    // focus.
    lv_group_set_editing(g, false);
    set_focus(g, obj);
}

void lv_group_focus_next(lv_group_t* group) {
    focus_step(group, 1);
}

void lv_group_focus_prev(lv_group_t* group) {
    focus_step(group, -1);
}

// Blocks stepping and lv_group_focus_obj; adding the first object or removing the focused one
// still changes the focus.
void lv_group_focus_freeze(lv_group_t* group, bool en) {
    group->frozen = en ? 1 : 0;
}

lv_result_t lv_group_send_data(lv_group_t* group, uint32_t c) {
    if (group->obj_focus == nullptr) {
        return LV_RESULT_OK;
    }
    // Handlers get the address of this parameter, which is valid only during the call.
    return lv_obj_send_event(group->obj_focus, LV_EVENT_KEY, &c);
}

void lv_group_set_focus_cb(lv_group_t* group, lv_group_focus_cb_t focus_cb) {
    group->focus_cb = focus_cb;
}

void lv_group_set_edge_cb(lv_group_t* group, lv_group_edge_cb_t edge_cb) {
    group->edge_cb = edge_cb;
}

void lv_group_set_refocus_policy(lv_group_t* group, lv_group_refocus_policy_t policy) {
    group->refocus_policy = policy;
}

void lv_group_set_editing(lv_group_t* group, bool edit) {
    if ((group->editing != 0) == edit) {
        return;
    }
    group->editing = edit ? 1 : 0;
    if (group->obj_focus != nullptr) {
        // The focus has not moved; the repeated event lets the object notice the changed editing
        // mode.
        lv_obj_send_event(group->obj_focus, LV_EVENT_FOCUSED, group);
        lv_obj_invalidate(group->obj_focus);
    }
}

void lv_group_set_wrap(lv_group_t* group, bool en) {
    group->wrap = en ? 1 : 0;
}

lv_obj_t* lv_group_get_focused(const lv_group_t* group) {
    return group == nullptr ? nullptr : group->obj_focus;
}

lv_group_focus_cb_t lv_group_get_focus_cb(const lv_group_t* group) {
    return group->focus_cb;
}

bool lv_group_get_editing(const lv_group_t* group) {
    return group->editing != 0;
}

bool lv_group_get_wrap(lv_group_t* group) {
    return group->wrap != 0;
}

uint32_t lv_group_get_obj_count(lv_group_t* group) {
    return group->obj_cnt;
}

lv_obj_t* lv_group_get_obj_by_index(lv_group_t* group, uint32_t index) {
    return index < group->obj_cnt ? group->objs[index] : nullptr;
}

void lv_group_set_user_data(lv_group_t* group, void* user_data) {
    group->user_data = user_data;
}

void* lv_group_get_user_data(lv_group_t* group) {
    return group->user_data;
}

} // extern "C"
