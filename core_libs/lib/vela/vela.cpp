/*
 * Sets up the thread, log and record subsystems, then hands control to the FreeRTOS scheduler.
 * Both entry points fail a check in an interrupt, with interrupts masked, or once the scheduler
 * has started.
 */
#include <vela.h>

#include <FreeRTOS.h>
#include <task.h>

#include <core/check.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/record.h>
#include <core/thread.h>

static void vela_check_boot_context(void) {
    vela_check(!vela_kernel_is_irq_or_masked());
    vela_check(xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED);
}

void vela_init(void) {
    vela_check_boot_context();
    vela_thread_init();
    vela_log_init();
    vela_record_init();
}

void vela_run(void) {
    vela_check_boot_context();
    vTaskStartScheduler();
}
