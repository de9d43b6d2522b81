/*
 * Dispatches events to lists of callback descriptors and keeps a list usable while its own
 * callbacks add or remove entries. A descriptor's filter word carries both the event code and flag
 * bits. Removal sets a flag, and the descriptor is freed at once if the list is idle, otherwise
 * when the outermost send finishes. Separately, events in progress form a stack through
 * lv_global.event_header: with an event pushed before sending and popped afterwards, deleting an
 * object can flag the events that refer to it, and the send stops without touching the list again.
 */
#include "lv_event.h"

#include "../core/lv_global.h"
#include "../stdlib/lv_mem.h"

namespace {

// Drops descriptors removed while the list was being walked.
void compact(lv_event_list_t* list) {
    if (!list->has_marked_deleting || list->is_traversing) {
        return;
    }
    // Two cursors close the gaps in place and keep the order: with A, B, C and B marked, B is
    // freed and C moves to slot 1.
    uint32_t w = 0;
    for (uint32_t r = 0; r < list->cnt; r++) {
        lv_event_dsc_t* d = list->dsc[r];
        if (d->filter & LV_EVENT_MARKED_DELETING) {
            lv_free(d);
        } else {
            list->dsc[w++] = d;
        }
    }
    list->cnt = w;
    list->has_marked_deleting = 0;
    // The array is released only when nothing is left; otherwise it keeps its size until the next
    // lv_event_add resizes it.
    if (w == 0) {
        lv_free(list->dsc);
        list->dsc = nullptr;
    }
}

} // namespace

extern "C" {

lv_result_t lv_event_send(lv_event_list_t* list, lv_event_t* e, bool preprocess) {
    if (list == nullptr || list->cnt == 0) {
        return LV_RESULT_OK;
    }
    // A callback may send to the same list again. Restoring the saved value keeps the flag set
    // after the inner send, so only the outermost one compacts.
    bool was_traversing = list->is_traversing;
    list->is_traversing = 1;
    lv_result_t res = LV_RESULT_OK;
    // Callbacks added during dispatch are not run for this event.
    uint32_t cnt = list->cnt;
    for (uint32_t i = 0; i < cnt && i < list->cnt; i++) {
        // The array pointer is read anew on each pass because a callback that adds an entry can
        // make it move.
        lv_event_dsc_t* d = list->dsc[i];
        if (d->filter & LV_EVENT_MARKED_DELETING) {
            continue;
        }
        bool is_pre = (d->filter & LV_EVENT_PREPROCESS) != 0;
        if (is_pre != preprocess) {
            continue;
        }
        // The flag bits share the word with the code and must be stripped before comparing.
        uint32_t code = d->filter & ~(uint32_t)(LV_EVENT_PREPROCESS | LV_EVENT_MARKED_DELETING);
        if (code != LV_EVENT_ALL && code != (uint32_t)e->code) {
            continue;
        }
        e->user_data = d->user_data;
        d->cb(e);
        if (e->deleted) {
            // The list may be gone with its object.
            return LV_RESULT_INVALID;
        }
        // Ends this list early, yet the result is still LV_RESULT_OK; LV_RESULT_INVALID is kept
        // for a deleted target.
        if (e->stop_processing) {
            break;
        }
    }
    list->is_traversing = was_traversing;
    compact(list);
    return res;
}

lv_event_dsc_t* lv_event_add(lv_event_list_t* list, lv_event_cb_t cb, lv_event_code_t filter,
                             void* user_data) {
    lv_event_dsc_t* d = (lv_event_dsc_t*)lv_malloc(sizeof(lv_event_dsc_t));
    if (d == nullptr) {
        return nullptr;
    }
    lv_event_dsc_t** grown =
        (lv_event_dsc_t**)lv_realloc(list->dsc, sizeof(lv_event_dsc_t*) * (list->cnt + 1));
    // A failed resize leaves the old array in place, so the list is unchanged and only the new
    // descriptor has to be freed.
    if (grown == nullptr) {
        lv_free(d);
        return nullptr;
    }
    d->cb = cb;
    d->filter = (uint32_t)filter;
    d->user_data = user_data;
    list->dsc = grown;
    list->dsc[list->cnt++] = d;
    return d;
}

bool lv_event_remove_dsc(lv_event_list_t* list, lv_event_dsc_t* dsc) {
    for (uint32_t i = 0; i < list->cnt; i++) {
        if (list->dsc[i] == dsc) {
            return lv_event_remove(list, i);
        }
    }
    return false;
}

// During a dispatch this still includes entries marked for removal.
uint32_t lv_event_get_count(lv_event_list_t* list) {
    return list->cnt;
}

lv_event_dsc_t* lv_event_get_dsc(lv_event_list_t* list, uint32_t index) {
    return index < list->cnt ? list->dsc[index] : nullptr;
}

lv_event_cb_t lv_event_dsc_get_cb(lv_event_dsc_t* dsc) {
    return dsc == nullptr ? nullptr : dsc->cb;
}

void* lv_event_dsc_get_user_data(lv_event_dsc_t* dsc) {
    return dsc == nullptr ? nullptr : dsc->user_data;
}

// On an idle list the later entries move down one index right away; during a dispatch the indexes
// hold until it ends. Removing the same entry twice in one dispatch gives false the second time.
bool lv_event_remove(lv_event_list_t* list, uint32_t index) {
    if (index >= list->cnt) {
        return false;
    }
    lv_event_dsc_t* d = list->dsc[index];
    if (d->filter & LV_EVENT_MARKED_DELETING) {
        return false;
    }
    d->filter |= LV_EVENT_MARKED_DELETING;
    list->has_marked_deleting = 1;
    compact(list);
    return true;
}

void lv_event_remove_all(lv_event_list_t* list) {
    for (uint32_t i = 0; i < list->cnt; i++) {
        list->dsc[i]->filter |= LV_EVENT_MARKED_DELETING;
    }
    list->has_marked_deleting = 1;
    if (!list->is_traversing) {
        compact(list);
    }
}

// The object the event was first sent to, which stays the same while current_target changes along
// the way.
void* lv_event_get_target(lv_event_t* e) {
    return e->original_target;
}

void* lv_event_get_current_target(lv_event_t* e) {
    return e->current_target;
}

lv_event_code_t lv_event_get_code(lv_event_t* e) {
    return (lv_event_code_t)(e->code & ~LV_EVENT_PREPROCESS);
}

void* lv_event_get_param(lv_event_t* e) {
    return e->param;
}

void* lv_event_get_user_data(lv_event_t* e) {
    return e->user_data;
}

void lv_event_stop_bubbling(lv_event_t* e) {
    e->stop_bubbling = 1;
}

void lv_event_stop_trickling(lv_event_t* e) {
    e->stop_bubbling = 1;
}

void lv_event_stop_processing(lv_event_t* e) {
    e->stop_processing = 1;
}

// Zero means no id was given out yet, so the first call returns LV_EVENT_LAST and later calls
// count up from there, clear of the built-in codes.
uint32_t lv_event_register_id(void) {
    if (lv_global.event_last_register_id == 0) {
        lv_global.event_last_register_id = LV_EVENT_LAST;
    }
    return lv_global.event_last_register_id++;
}

// The event is linked, not copied, so it must stay alive until lv_event_pop.
void lv_event_push(lv_event_t* e) {
    e->prev = (lv_event_t*)lv_global.event_header;
    lv_global.event_header = e;
}

// Pops must run in reverse order of the pushes: popping an outer event first would also drop the
// inner ones from the stack.
void lv_event_pop(lv_event_t* e) {
    lv_global.event_header = e->prev;
}

void lv_event_mark_deleted(void* target) {
    // Walks the whole stack because nested sends may refer to the same object; each matching one
    // must stop when control returns to it.
    for (lv_event_t* e = (lv_event_t*)lv_global.event_header; e != nullptr; e = e->prev) {
        if (e->current_target == target || e->original_target == target) {
            e->deleted = 1;
        }
    }
}

const char* lv_event_code_get_name(lv_event_code_t code) {
    (void)code;
    return "";
}

} // extern "C"
