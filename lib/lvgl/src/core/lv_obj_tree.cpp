/*
 * Keeps the tree of objects consistent while objects are deleted, moved, looked up and walked. The
 * tree is stored in two directions: an object points to its parent, and the parent's spec_attr
 * holds an ordered child array, so a move has to update both. The delete calls all end in
 * delete_core(), which frees children before their parent and lets unlink_from_parent() close the
 * gap in the array. An object without a parent is a screen, and a display's screen list takes the
 * place of the child array for it. Parents learn of changes through events sent once the arrays
 * are consistent again.
 */
#include "lv_obj.h"

#include "../display/lv_display.h"
#include "../stdlib/lv_mem.h"
#include "lv_global.h"
#include "lv_obj_private.h"

namespace {

// Shifts the later children down one place so that their order is kept: removing B from [A, B, C]
// gives [A, C]. obj->parent is left as it was, so a caller that moves the object must set it.
void unlink_from_parent(lv_obj_t* obj) {
    lv_obj_t* parent = obj->parent;
    if (parent == nullptr || parent->spec_attr == nullptr) {
        return;
    }
    lv_obj_spec_attr_t* sa = parent->spec_attr;
    for (uint32_t i = 0; i < sa->child_cnt; i++) {
        if (sa->children[i] == obj) {
            for (uint32_t j = i + 1; j < sa->child_cnt; j++) {
                sa->children[j - 1] = sa->children[j];
            }
            sa->child_cnt--;
            // spec_attr itself stays; only the array goes. The null pointer lets a later
            // lv_realloc() in lv_obj_set_parent() start a new array.
            if (sa->child_cnt == 0) {
                lv_free(sa->children);
                sa->children = nullptr;
            }
            return;
        }
    }
}

// DELETE to the object, its children likewise, destructors upwards, unlink, free.
void delete_core(lv_obj_t* obj) {
    if (obj->is_deleting) {
        return;
    }
    // Set before the event goes out, so a handler that deletes the same object again returns at
    // the check above instead of recursing.
    obj->is_deleting = 1;
    lv_obj_send_event(obj, LV_EVENT_DELETE, nullptr);
    // Running dispatches are told here that the object is going, before its memory is freed
    // further down.
    lv_event_mark_deleted(obj);
    if (obj->spec_attr != nullptr) {
        lv_event_remove_all(&obj->spec_attr->event_list);
    }
    // Takes the first child again on each pass because the array shrinks and may be freed.
    // spec_attr is read afresh for the same reason.
    while (obj->spec_attr != nullptr && obj->spec_attr->child_cnt > 0) {
        lv_obj_t* child = obj->spec_attr->children[0];
        // Deletion of this child is already under way further up the call stack. delete_core()
        // would return at once for it and the count would never fall, so it is only unlinked.
        if (child->is_deleting) {
            unlink_from_parent(child);
            continue;
        }
        delete_core(child);
    }
    lv_group_obj_deleted(obj);
    lv_obj_destruct(obj);
    // A screen is in no child array; it has to leave its display's list, and the display's
    // pointers to it are cleared there.
    if (obj->parent == nullptr) {
        lv_display_remove_screen_internal(obj);
    } else {
        unlink_from_parent(obj);
    }
    if (obj->spec_attr != nullptr) {
        // Also descriptors kept because a dispatch over them was running.
        lv_event_list_t* list = &obj->spec_attr->event_list;
        for (uint32_t i = 0; i < list->cnt; i++) {
            lv_free(list->dsc[i]);
        }
        lv_free(list->dsc);
        lv_free(obj->spec_attr->children);
        lv_free(obj->spec_attr);
    }
    lv_free(obj);
}

void delete_async_cb(void* obj) {
    lv_obj_delete((lv_obj_t*)obj);
}

void delete_timer_cb(lv_timer_t* t) {
    lv_obj_delete((lv_obj_t*)lv_timer_get_user_data(t));
}

// Visits a node before its children. The flag behind `end` is shared by all levels of the
// recursion, so one LV_OBJ_TREE_WALK_END stops the sibling loops on every level above too.
void walk_core(lv_obj_t* obj, lv_obj_tree_walk_cb_t cb, void* user_data, bool* end) {
    lv_obj_tree_walk_res_t res = LV_OBJ_TREE_WALK_NEXT;
    // A null node has no children to count, so it is passed over. lv_obj_get_child() gives null
    // here when a callback has shortened the array since n was read.
    if (obj != nullptr) {
        res = cb(obj, user_data);
        if (res == LV_OBJ_TREE_WALK_END) {
            *end = true;
            return;
        }
    }
    if (res != LV_OBJ_TREE_WALK_SKIP_CHILDREN) {
        uint32_t n = lv_obj_get_child_count(obj);
        for (uint32_t i = 0; i < n && !*end; i++) {
            walk_core(lv_obj_get_child(obj, (int32_t)i), cb, user_data, end);
        }
    }
}

} // namespace

extern "C" {

void lv_obj_delete(lv_obj_t* obj) {
    if (obj == nullptr || obj->is_deleting) {
        return;
    }
    // Must come first: the area to redraw can only be worked out while the object still exists.
    lv_obj_invalidate(obj);
    // Read before delete_core(), which frees obj. A parent that is itself being deleted gets no
    // child events.
    lv_obj_t* parent = obj->parent;
    delete_core(obj);
    if (parent != nullptr && !parent->is_deleting) {
        lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, nullptr);
        lv_obj_send_event(parent, LV_EVENT_CHILD_DELETED, nullptr);
    }
}

// Uses delete_core() directly, so the parent gets one pair of child events for the whole batch
// rather than a pair per child. With nothing left to scroll to, the scroll offset goes back to 0.
void lv_obj_clean(lv_obj_t* obj) {
    lv_obj_invalidate(obj);
    while (lv_obj_get_child_count(obj) > 0) {
        lv_obj_t* child = lv_obj_get_child(obj, 0);
        delete_core(child);
    }
    lv_obj_send_event(obj, LV_EVENT_CHILD_CHANGED, nullptr);
    lv_obj_send_event(obj, LV_EVENT_CHILD_DELETED, nullptr);
    if (obj->spec_attr != nullptr) {
        obj->spec_attr->scroll.x = 0;
        obj->spec_attr->scroll.y = 0;
    }
}

// The timer runs once and passes the bare object pointer to lv_obj_delete() through its user data.
void lv_obj_delete_delayed(lv_obj_t* obj, uint32_t delay_ms) {
    lv_timer_t* t = lv_timer_create(delete_timer_cb, delay_ms, obj);
    lv_timer_set_repeat_count(t, 1);
}

// Fits as an animation's completed callback when the animated variable is the object itself.
void lv_obj_delete_anim_completed_cb(lv_anim_t* a) {
    lv_obj_delete((lv_obj_t*)a->var);
}

// With a delay of 0 the deletion happens in the timer handler, outside the caller's stack, so an
// event handler can ask for its own object to be deleted.
void lv_obj_delete_async(lv_obj_t* obj) {
    lv_timer_t* t = lv_timer_create(delete_timer_cb, 0, obj);
    lv_timer_set_repeat_count(t, 1);
    (void)delete_async_cb;
}

// Appends the object as the last child of the new parent. Screens cannot be moved under a parent,
// nor can an object become a screen this way; both cases return without change, as does the
// present parent.
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent) {
    if (obj->parent == nullptr || parent == nullptr || obj->parent == parent) {
        return;
    }
    // Invalidated here at the old position and again at the end at the new one, so both places are
    // redrawn.
    lv_obj_invalidate(obj);
    // A parent that never had children may have no spec_attr, and the array below lives in it.
    lv_obj_allocate_spec_attr(parent);
    lv_obj_t* old = obj->parent;
    unlink_from_parent(obj);
    lv_obj_spec_attr_t* sa = parent->spec_attr;
    lv_obj_t** grown =
        (lv_obj_t**)lv_realloc(sa->children, sizeof(lv_obj_t*) * (sa->child_cnt + 1));
    if (grown == nullptr) {
        return;
    }
    sa->children = grown;
    sa->children[sa->child_cnt++] = obj;
    obj->parent = parent;
    lv_obj_send_event(old, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_send_event(old, LV_EVENT_CHILD_DELETED, nullptr);
    lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_send_event(parent, LV_EVENT_CHILD_CREATED, obj);
    lv_obj_mark_layout_as_dirty(obj);
    lv_obj_invalidate(obj);
}

void lv_obj_swap(lv_obj_t* obj1, lv_obj_t* obj2) {
    lv_obj_t* p1 = obj1->parent;
    lv_obj_t* p2 = obj2->parent;
    if (p1 == nullptr || p2 == nullptr) {
        return;
    }
    // Both indexes are read before either slot is written. This also makes a swap under one parent
    // work: swapping A and C in [A, B, C] uses 0 and 2 and gives [C, B, A].
    int32_t i1 = lv_obj_get_index(obj1);
    int32_t i2 = lv_obj_get_index(obj2);
    p1->spec_attr->children[i1] = obj2;
    p2->spec_attr->children[i2] = obj1;
    obj1->parent = p2;
    obj2->parent = p1;
    lv_obj_send_event(p1, LV_EVENT_CHILD_CHANGED, obj2);
    lv_obj_send_event(p2, LV_EVENT_CHILD_CHANGED, obj1);
    lv_obj_invalidate(p1);
    lv_obj_invalidate(p2);
}

// Negative indexes count from the end: with 3 children, -1 becomes 2. Out of range leaves the
// order alone.
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index) {
    lv_obj_t* parent = obj->parent;
    if (parent == nullptr) {
        return;
    }
    int32_t cnt = (int32_t)lv_obj_get_child_count(parent);
    if (index < 0) {
        index += cnt;
    }
    if (index < 0 || index >= cnt) {
        return;
    }
    int32_t old = lv_obj_get_index(obj);
    lv_obj_t** ch = parent->spec_attr->children;
    // Only the children between the two places shift. Moving A to 2 in [A, B, C, D] pulls B and C
    // down for [B, C, A, D]; moving D to 1 pushes C and B up for [A, D, B, C].
    if (old < index) {
        for (int32_t i = old; i < index; i++) {
            ch[i] = ch[i + 1];
        }
    } else {
        for (int32_t i = old; i > index; i--) {
            ch[i] = ch[i - 1];
        }
    }
    ch[index] = obj;
    lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, nullptr);
    lv_obj_invalidate(parent);
}

lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj) {
    while (obj->parent != nullptr) {
        obj = obj->parent;
    }
    return (lv_obj_t*)obj;
}

// Null when the topmost ancestor is in no display's screen list.
lv_display_t* lv_obj_get_display(const lv_obj_t* obj) {
    return lv_display_of_screen_internal(lv_obj_get_screen(obj));
}

lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj) {
    return obj == nullptr ? nullptr : obj->parent;
}

lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx) {
    if (obj->spec_attr == nullptr) {
        return nullptr;
    }
    int32_t cnt = (int32_t)obj->spec_attr->child_cnt;
    if (idx < 0) {
        idx += cnt;
    }
    if (idx < 0 || idx >= cnt) {
        return nullptr;
    }
    return obj->spec_attr->children[idx];
}

// Counts only children whose class is exactly class_p; derived classes do not match. Null when
// there are too few matches.
lv_obj_t* lv_obj_get_child_by_type(const lv_obj_t* obj, int32_t idx,
                                   const lv_obj_class_t* class_p) {
    uint32_t n = lv_obj_get_child_count(obj);
    if (idx >= 0) {
        int32_t k = 0;
        for (uint32_t i = 0; i < n; i++) {
            lv_obj_t* c = obj->spec_attr->children[i];
            // k advances only on a class match, because && skips k++ otherwise. For index 1 among
            // classes [X, Y, X], the third child is returned.
            if (c->class_p == class_p && k++ == idx) {
                return c;
            }
        }
    } else {
        // Counts down from -1 while scanning backwards, so -1 is the last match and -2 the one
        // before it.
        int32_t k = -1;
        for (int32_t i = (int32_t)n - 1; i >= 0; i--) {
            lv_obj_t* c = obj->spec_attr->children[i];
            if (c->class_p == class_p && k-- == idx) {
                return c;
            }
        }
    }
    return nullptr;
}

lv_obj_t* lv_obj_get_sibling(const lv_obj_t* obj, int32_t idx) {
    if (obj->parent == nullptr) {
        return nullptr;
    }
    int32_t i = lv_obj_get_index(obj) + idx;
    // Without this check, asking for the sibling before the first child would pass -1 on, and
    // lv_obj_get_child() would return the last child.
    if (i < 0) {
        return nullptr;
    }
    return lv_obj_get_child(obj->parent, i);
}

uint32_t lv_obj_get_child_count(const lv_obj_t* obj) {
    return obj == nullptr || obj->spec_attr == nullptr ? 0 : obj->spec_attr->child_cnt;
}

uint32_t lv_obj_get_child_count_by_type(const lv_obj_t* obj, const lv_obj_class_t* class_p) {
    uint32_t k = 0;
    uint32_t n = lv_obj_get_child_count(obj);
    for (uint32_t i = 0; i < n; i++) {
        k += obj->spec_attr->children[i]->class_p == class_p ? 1 : 0;
    }
    return k;
}

// A linear search through the siblings; -1 for a screen.
int32_t lv_obj_get_index(const lv_obj_t* obj) {
    lv_obj_t* parent = obj->parent;
    if (parent == nullptr) {
        return -1;
    }
    for (uint32_t i = 0; i < lv_obj_get_child_count(parent); i++) {
        if (parent->spec_attr->children[i] == obj) {
            return (int32_t)i;
        }
    }
    return -1;
}

void lv_obj_tree_walk(lv_obj_t* start_obj, lv_obj_tree_walk_cb_t cb, void* user_data) {
    bool end = false;
    walk_core(start_obj, cb, user_data, &end);
}

} // extern "C"
