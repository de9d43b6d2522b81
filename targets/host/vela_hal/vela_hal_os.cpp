#include <vela_hal_os.h>

#include <FreeRTOS.h>
#include <task.h>

#include <core/log.h>
#include <sim_cpu.h>

#define TAG "VelaHalOs"

void vela_hal_os_init(void) {
    vela_log_print_format(VelaLogLevelInfo, TAG, "Init OK");
}

void vela_hal_os_tick(void) {
    if (xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED) {
        xPortSysTickHandler();
    }
}

// The kernel's idle sleep: wait for the next interrupt; the tick keeps running.
void vPortSuppressTicksAndSleep(TickType_t expected_idle_ticks) {
    (void)expected_idle_ticks;
    sim_cpu_wait_for_interrupt();
}
