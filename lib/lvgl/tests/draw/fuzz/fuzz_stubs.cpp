// The OS port for the fuzz programs: no threads, so drawing happens on the caller's thread.
#include "osal/lv_os.h"

extern "C" {
lv_result_t lv_thread_init(lv_thread_t*, const char* const, lv_thread_prio_t, void (*)(void*),
                           size_t, void*) {
    return LV_RESULT_INVALID;
}
lv_result_t lv_mutex_init(lv_mutex_t*) {
    return LV_RESULT_INVALID;
}
lv_result_t lv_mutex_lock(lv_mutex_t*) {
    return LV_RESULT_OK;
}
lv_result_t lv_mutex_unlock(lv_mutex_t*) {
    return LV_RESULT_OK;
}
lv_result_t lv_thread_sync_init(lv_thread_sync_t*) {
    return LV_RESULT_INVALID;
}
lv_result_t lv_thread_sync_wait(lv_thread_sync_t*) {
    return LV_RESULT_OK;
}
lv_result_t lv_thread_sync_signal(lv_thread_sync_t*) {
    return LV_RESULT_OK;
}
}
