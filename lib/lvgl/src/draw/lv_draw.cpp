// The draw queue: tasks run in the order they were queued (so a child layer is complete before
// it is blended), on the "swdraw" thread when it runs, else at once on the caller's thread.
#include "lv_draw.h"

#include <string.h>

#include "../misc/lv_log.h"
#include "../osal/lv_os.h"
#include "../stdlib/lv_mem.h"
#include "lv_draw_private.h"

namespace {

// Keeps each unfinished task in two linked lists: the global queue, which sets the execution
// order, and the list of its layer, which tells lv_draw_wait_for_finish when that layer is done. A
// task is made by lv_draw_add_task, filled in by the caller and handed over by
// lv_draw_finalize_task_creation; from then on run_queue executes and frees it. The lock guards
// both lists, the count and the states of queued tasks, but is released while a task draws.
// unit_sync carries work to the draw thread, dispatch_sync reports progress back.
struct DrawState {
    bool ready;          // mutex and syncs made
    bool thread_running; // the draw thread exists (it is never deleted)
    bool active;         // between lv_draw_init and lv_draw_deinit
    lv_mutex_t lock;
    lv_thread_sync_t unit_sync;     // wakes the draw thread
    lv_thread_sync_t dispatch_sync; // the draw thread finished a task
    lv_thread_t thread;
    lv_draw_task_t* q_head;
    lv_draw_task_t* q_tail;
    uint32_t pending;
    bool executing; // inline execution in progress (no re-entry)
};

// Zeroed at program start, so lock and unlock do nothing until lv_draw_init has made the mutex.
DrawState st;

// Call with the lock held. Once the layer's list is empty a waiter may return and destroy the
// layer, so t->target must not be used after the lock is released.
void unlink_task(lv_draw_task_t* t) {
    // The finished task is always the queue head.
    st.q_head = t->q_next;
    if (st.q_head == NULL) {
        st.q_tail = NULL;
    }
    lv_layer_t* layer = t->target;
    lv_draw_task_t** pp = &layer->draw_task_head;
    while (*pp != NULL && *pp != t) {
        pp = &(*pp)->next;
    }
    if (*pp == t) {
        *pp = t->next;
    }
    st.pending--;
}

void free_task(lv_draw_task_t* t) {
    // text is the task's own copy of a string, such as the path copied by lv_draw_image.
    lv_free(t->text);
    lv_free(t);
}

void lock() {
    if (st.ready) {
        lv_mutex_lock(&st.lock);
    }
}

void unlock() {
    if (st.ready) {
        lv_mutex_unlock(&st.lock);
    }
}

uint32_t pending_count() {
    lock();
    uint32_t n = st.pending;
    unlock();
    return n;
}

// Runs queued tasks in order until the queue is empty. Only one executor takes tasks at a time:
// the draw thread while the renderer is active, else the caller of lv_draw_dispatch.
void run_queue(bool from_thread) {
    for (;;) {
        lock();
        lv_draw_task_t* t = st.q_head;
        // A head that is not QUEUED is being executed by someone else, so this caller leaves. The
        // draw thread also leaves once the renderer is inactive.
        if (t == NULL || t->state != LV_DRAW_TASK_STATE_QUEUED || (from_thread && !st.active)) {
            unlock();
            return;
        }
        // The task stays at the head while it draws. This state keeps a second executor off it,
        // and new tasks are only appended behind it, as unlink_task relies on.
        t->state = LV_DRAW_TASK_STATE_IN_PROGRESS;
        // Drawing runs without the lock, so the other thread can go on queueing tasks meanwhile.
        unlock();
        lv_draw_sw_execute(t);
        lock();
        t->state = LV_DRAW_TASK_STATE_READY;
        unlink_task(t);
        unlock();
        free_task(t);
        // Signalled after each task and not just at the end, so a waiter can continue as soon as
        // its own layer is done.
        if (from_thread) {
            lv_thread_sync_signal(&st.dispatch_sync);
        }
    }
}

void draw_thread(void* arg) {
    LV_UNUSED(arg);
    for (;;) {
        // One wake-up drains the whole queue, so signals need not match tasks one to one.
        lv_thread_sync_wait(&st.unit_sync);
        run_queue(true);
        // Wake the refreshing thread even when the queue was already empty.
        lv_thread_sync_signal(&st.dispatch_sync);
    }
}

} // namespace

void lv_draw_init(void) {
    lock();
    st.active = true;
    unlock();
    // After a deinit the mutex, the syncs and the parked thread still exist and are used again.
    if (!st.ready) {
        // On failure ready stays false and no thread is started, so tasks run inside
        // lv_draw_dispatch without locking.
        if (lv_mutex_init(&st.lock) != LV_RESULT_OK ||
            lv_thread_sync_init(&st.unit_sync) != LV_RESULT_OK ||
            lv_thread_sync_init(&st.dispatch_sync) != LV_RESULT_OK) {
            LV_LOG_WARN("draw: no OS objects, drawing on the caller's thread");
            return;
        }
        st.ready = true;
    }
    if (!st.thread_running && LV_DRAW_SW_DRAW_UNIT_CNT > 0) {
        if (lv_thread_init(&st.thread, "swdraw", LV_DRAW_THREAD_PRIO, draw_thread,
                           LV_DRAW_THREAD_STACK_SIZE, NULL) == LV_RESULT_OK) {
            st.thread_running = true;
        } else {
            LV_LOG_WARN("draw: thread \"swdraw\" not started, drawing on the caller's thread");
        }
    }
}

void lv_draw_deinit(void) {
    // Finish what is queued; the thread itself stays parked (threads are not deleted).
    while (pending_count() > 0) {
        lv_draw_dispatch();
        lv_draw_dispatch_wait_for_request();
    }
    // Cleared only after the queue is empty, because the draw thread takes no more tasks once
    // active is false.
    lock();
    st.active = false;
    unlock();
    lv_draw_sw_deinit();
}

uint32_t lv_draw_get_unit_count(void) {
    return st.thread_running ? LV_DRAW_SW_DRAW_UNIT_CNT : 1;
}

// Clears the buffer pointer and the areas too, so callers must set them after this call.
void lv_layer_init(lv_layer_t* layer) {
    memset(layer, 0, sizeof(*layer));
    layer->opa = LV_OPA_COVER;
    layer->color_format = LV_COLOR_FORMAT_NATIVE;
}

// Forgets the task list without freeing anything, so use it only when the layer has no unfinished
// tasks. The buffer and the clip areas are kept.
void lv_layer_reset(lv_layer_t* layer) {
    layer->draw_task_head = NULL;
    layer->all_tasks_added = false;
    layer->opa = LV_OPA_COVER;
}

lv_draw_task_t* lv_draw_add_task(lv_layer_t* layer, const lv_area_t* coords,
                                 lv_draw_task_type_t type) {
    lv_area_t clipped;
    // NULL means either that nothing is visible or that memory ran out; callers can't tell which.
    if (layer == NULL || !lv_area_intersect(&clipped, coords, &layer->_clip_area)) {
        return NULL;
    }
    lv_draw_task_t* t = (lv_draw_task_t*)lv_zalloc(sizeof(lv_draw_task_t));
    if (t == NULL) {
        return NULL;
    }
    t->type = type;
    t->area = *coords;
    // Copied, because the layer's clip may change before the task runs. The area keeps its
    // unclipped coordinates, so the renderer still knows the full shape.
    t->clip_area = layer->_clip_area;
    t->target = layer;
    // The task is in no list yet, so a caller that gives up now must free it itself.
    t->state = LV_DRAW_TASK_STATE_WAITING;
    return t;
}

// Do not touch t after this call: it may already have been executed and freed.
void lv_draw_finalize_task_creation(lv_layer_t* layer, lv_draw_task_t* t) {
    lock();
    t->state = LV_DRAW_TASK_STATE_QUEUED;
    lv_draw_task_t** pp = &layer->draw_task_head;
    while (*pp != NULL) {
        pp = &(*pp)->next;
    }
    *pp = t;
    if (st.q_tail != NULL) {
        st.q_tail->q_next = t;
    } else {
        st.q_head = t;
    }
    st.q_tail = t;
    st.pending++;
    unlock();
    // Called after unlock, because without a draw thread run_queue takes the same lock on this
    // thread.
    lv_draw_dispatch();
}

void lv_draw_dispatch(void) {
    if (st.thread_running && st.active) {
        lv_thread_sync_signal(&st.unit_sync);
        return;
    }
    // A dispatch from within an inline task returns here; the outer run_queue loop picks up
    // whatever was queued meanwhile.
    if (st.executing) {
        return;
    }
    st.executing = true;
    run_queue(false);
    st.executing = false;
}

// The queue is shared by all layers, so this dispatches everything and not just the given layer.
bool lv_draw_dispatch_layer(lv_display_t* disp, lv_layer_t* layer) {
    LV_UNUSED(disp);
    LV_UNUSED(layer);
    lv_draw_dispatch();
    return true;
}

void lv_draw_dispatch_wait_for_request(void) {
    if (!st.thread_running || !st.active) {
        return;
    }
    // Without pending tasks there may be no further signal to wait for. If the last task ends
    // right after this check, the wait relies on the sync keeping that signal.
    if (pending_count() == 0) {
        return;
    }
    lv_thread_sync_wait(&st.dispatch_sync);
}

void lv_draw_dispatch_request(void) {
    if (st.ready) {
        lv_thread_sync_signal(&st.dispatch_sync);
    }
}

// dispatch_sync fires for tasks of any layer, so the layer's own list is checked again after each
// wake-up. Without a draw thread, lv_draw_dispatch does the work and the wait returns at once.
void lv_draw_wait_for_finish(lv_layer_t* layer) {
    for (;;) {
        lock();
        bool busy = layer->draw_task_head != NULL;
        unlock();
        if (!busy) {
            return;
        }
        lv_draw_dispatch();
        lv_draw_dispatch_wait_for_request();
    }
}

lv_layer_t* lv_draw_layer_create(lv_layer_t* parent_layer, lv_color_format_t color_format,
                                 const lv_area_t* area) {
    lv_layer_t* layer = (lv_layer_t*)lv_zalloc(sizeof(lv_layer_t));
    if (layer == NULL) {
        return NULL;
    }
    lv_layer_init(layer);
    layer->parent = parent_layer;
    layer->color_format = color_format;
    layer->buf_area = *area;
    layer->_clip_area = *area;
    layer->phy_clip_area = *area;
    // A layer without pixels is of no use, so it is freed and callers get either a complete layer
    // or NULL.
    if (lv_draw_layer_alloc_buf(layer) == NULL) {
        lv_free(layer);
        return NULL;
    }
    return layer;
}

void* lv_draw_layer_alloc_buf(lv_layer_t* layer) {
    // An existing buffer is kept, so repeated calls return the same pixels.
    if (layer->draw_buf != NULL) {
        return layer->draw_buf->data;
    }
    uint32_t w = (uint32_t)lv_area_get_width(&layer->buf_area);
    uint32_t h = (uint32_t)lv_area_get_height(&layer->buf_area);
    layer->draw_buf = lv_draw_buf_create(w, h, layer->color_format, 0);
    return layer->draw_buf != NULL ? layer->draw_buf->data : NULL;
}

// x and y count from the buffer's top left corner, not the screen's, and must not be negative, as
// they are cast to unsigned.
void* lv_draw_layer_go_to_xy(lv_layer_t* layer, int32_t x, int32_t y) {
    return lv_draw_buf_goto_xy(layer->draw_buf, (uint32_t)x, (uint32_t)y);
}

lv_draw_task_type_t lv_draw_task_get_type(const lv_draw_task_t* t) {
    return t->type;
}

void* lv_draw_task_get_draw_dsc(const lv_draw_task_t* t) {
    // Points into the task, so it is valid only until run_queue frees the task.
    return (void*)&t->dsc;
}

void lv_draw_task_get_area(const lv_draw_task_t* t, lv_area_t* area) {
    *area = t->area;
}
