/*
 * Wraps the port's mutex calls around the one global lock that all callers share.
 */
#include "lv_os.h"

#include "../core/lv_global.h"

extern "C" {

void lv_lock(void) {
    lv_mutex_lock(&lv_global.lock);
}

lv_result_t lv_lock_isr(void) {
    return lv_mutex_lock_isr(&lv_global.lock);
}

void lv_unlock(void) {
    lv_mutex_unlock(&lv_global.lock);
}

} // extern "C"
