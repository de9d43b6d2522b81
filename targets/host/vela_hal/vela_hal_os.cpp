#include <vela_hal_os.h>

#include <FreeRTOS.h>
#include <task.h>

#include <core/log.h>

#define TAG "VelaHalOs"

void vela_hal_os_init(void) {
    vela_log_print_format(VelaLogLevelInfo, TAG, "Init OK");
}

void vela_hal_os_tick(void) {
    if (xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED) {
        xPortSysTickHandler();
    }
}
