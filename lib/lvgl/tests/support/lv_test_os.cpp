// The library's OS port for host tests: host threads, mutexes and one-shot wake-ups.
#include "osal/lv_os.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// pending is read and written with m held. The fields pending and waiter of lv_thread_sync_t are
// set at init and play no part in waiting here.
struct Sync {
    std::mutex m;
    std::condition_variable cv;
    bool pending = false;
};

} // namespace

extern "C" {

lv_result_t lv_thread_init(lv_thread_t* thread, const char* const name, lv_thread_prio_t prio,
                           void (*callback)(void*), size_t stack_size, void* user_data) {
    (void)name;
    (void)prio;
    (void)stack_size;
    thread->callback = callback;
    thread->user_data = user_data;
    // The lambda copies callback and user_data, so the new thread does not read the lv_thread_t.
    auto* t = new std::thread([callback, user_data] { callback(user_data); });
    // Once detached the thread cannot be joined; it runs until its callback returns.
    t->detach();
    thread->handle = t;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_delete(lv_thread_t* thread) {
    (void)thread;
    return LV_RESULT_INVALID;
}

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    // Recursive, so the owner may lock again, provided it unlocks as many times.
    mutex->handle = new std::recursive_mutex();
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    static_cast<std::recursive_mutex*>(mutex->handle)->lock();
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex) {
    return lv_mutex_lock(mutex);
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    static_cast<std::recursive_mutex*>(mutex->handle)->unlock();
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    delete static_cast<std::recursive_mutex*>(mutex->handle);
    mutex->handle = nullptr;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    sync->handle = new Sync();
    sync->pending = false;
    sync->waiter = nullptr;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    Sync* s = static_cast<Sync*>(sync->handle);
    std::unique_lock<std::mutex> lock(s->m);
    // The predicate lets a signal sent before the wait pass at once, and puts a spurious wake-up
    // back to sleep.
    s->cv.wait(lock, [s] { return s->pending; });
    // Uses up the signal; several sent before one wait count as one.
    s->pending = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    Sync* s = static_cast<Sync*>(sync->handle);
    {
        // Setting pending under the lock keeps the signal from falling between the waiter's check
        // and its sleep, where the notify would be missed.
        std::lock_guard<std::mutex> lock(s->m);
        s->pending = true;
    }
    s->cv.notify_one();
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync) {
    return lv_thread_sync_signal(sync);
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) {
    // The draw thread may still wait on it; the record is kept for the life of the process.
    (void)sync;
    return LV_RESULT_OK;
}

} // extern "C"
