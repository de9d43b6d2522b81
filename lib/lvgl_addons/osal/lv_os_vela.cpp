// The graphics library's operating-system layer on the core runtime: threads by the library's
// five priorities, plain mutexes with unbounded waits, and one-shot syncs on thread flag 1.
#include <osal/lv_os.h>

#include <core/check.h>
#include <core/critical.h>
#include <core/mutex.h>
#include <core/thread.h>

namespace {

// Waiter and signaller agree on this single bit of the waiting thread's flags, so other code that
// sets bit 0 on such a thread would end its wait early.
constexpr uint32_t kSyncFlag = 1;

// Entry point of each thread made by lv_thread_init. It reads the callback from the caller's own
// lv_thread_t once the thread runs, so that struct must stay valid at least until then.
int32_t thread_body(void* context) {
    lv_thread_t* thread = (lv_thread_t*)context;
    thread->callback(thread->user_data);
    return 0;
}

VelaThreadPriority priority_of(lv_thread_prio_t prio) {
    switch (prio) {
    case LV_THREAD_PRIO_LOWEST:
        return VelaThreadPriorityLowest;
    case LV_THREAD_PRIO_LOW:
        return VelaThreadPriorityLow;
    case LV_THREAD_PRIO_MID:
        return VelaThreadPriorityNormal;
    case LV_THREAD_PRIO_HIGH:
        return VelaThreadPriorityHigh;
    case LV_THREAD_PRIO_HIGHEST:
        return VelaThreadPriorityHighest;
    }
    vela_crash("VelaOsal: bad thread priority");
}

} // namespace

extern "C" {

lv_result_t lv_thread_init(lv_thread_t* thread, const char* const name, lv_thread_prio_t prio,
                           void (*callback)(void*), size_t stack_size, void* user_data) {
    vela_check(thread);
    vela_check(callback);
    thread->callback = callback;
    thread->user_data = user_data;
    VelaThread* vela_thread = vela_thread_alloc_ex(name, stack_size, thread_body, thread);
    vela_thread_set_priority(vela_thread, priority_of(prio));
    // The handle and priority are in place before the start, because a thread of higher priority
    // can run at once, before vela_thread_start returns here.
    thread->handle = vela_thread;
    vela_thread_start(vela_thread);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_delete(lv_thread_t* thread) {
    vela_crash("VelaOsal: Cannot delete threads");
}

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    vela_check(mutex);
    mutex->handle = vela_mutex_alloc(VelaMutexTypeNormal);
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    vela_check(mutex);
    // A failed acquire stops in vela_check, so the caller sees no result but LV_RESULT_OK.
    vela_check(vela_mutex_acquire((VelaMutex*)mutex->handle, VelaWaitForever) == VelaStatusOk);
    return LV_RESULT_OK;
}

// Mutexes cannot be taken from an interrupt: try once without waiting.
lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex) {
    vela_check(mutex);
    // Here a mutex that is already held is an ordinary outcome, so the caller must check the
    // result before touching the guarded data.
    return vela_mutex_acquire((VelaMutex*)mutex->handle, 0) == VelaStatusOk ? LV_RESULT_OK
                                                                            : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    vela_check(mutex);
    vela_check(vela_mutex_release((VelaMutex*)mutex->handle) == VelaStatusOk);
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    vela_check(mutex);
    vela_mutex_free((VelaMutex*)mutex->handle);
    mutex->handle = nullptr;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    vela_check(sync);
    sync->handle = nullptr;
    sync->waiter = nullptr;
    sync->pending = false;
    return LV_RESULT_OK;
}

// The sync stores a single waiter id, so one thread at a time may wait on it.
lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    vela_check(sync);
    VELA_CRITICAL_ENTER();
    // A signal that came first is used up here and the thread does not block.
    if (sync->pending) {
        sync->pending = false;
        VELA_CRITICAL_EXIT();
        return LV_RESULT_OK;
    }
    // Registering in the same critical section as the test of pending leaves no gap in which a
    // signal could miss both.
    sync->waiter = vela_thread_get_current_id();
    VELA_CRITICAL_EXIT();
    // A signal that arrives between the exit above and this call has already set the flag, so the
    // wait returns at once.
    vela_thread_flags_wait(kSyncFlag, VelaFlagWaitAny, VelaWaitForever);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    vela_check(sync);
    VELA_CRITICAL_ENTER();
    VelaThreadId waiter = (VelaThreadId)sync->waiter;
    sync->waiter = nullptr;
    if (!waiter) {
        // pending is a bool, so several signals with nobody waiting release one later wait, not
        // several.
        sync->pending = true;
    }
    VELA_CRITICAL_EXIT();
    if (waiter) {
        // Set outside the critical section because this can switch straight to the woken thread.
        // The id was taken and cleared inside it, so one wait gets one flag.
        vela_thread_flags_set(waiter, kSyncFlag);
    }
    return LV_RESULT_OK;
}

// Thread flags may be set from an interrupt, so the same steps serve.
lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync) {
    return lv_thread_sync_signal(sync);
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) {
    vela_check(sync);
    return LV_RESULT_OK;
}

} // extern "C"
