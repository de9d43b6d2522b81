// The order in which the hardware layer's modules come up. Modules this board does not have yet
// keep their place as a comment until they join.
#include <vela_hal_init.h>

#include <vela_hal_cortex.h>
#include <vela_hal_dma.h>
#include <vela_hal_flash.h>
#include <vela_hal_i2c.h>
#include <vela_hal_interrupt.h>
#include <vela_hal_mpu.h>
#include <vela_hal_nvm.h>
#include <vela_hal_os.h>
#include <vela_hal_resources.h>
#include <vela_hal_rtc.h>
#include <vela_hal_sdmmc.h>
#include <vela_hal_serial_control.h>
#include <vela_hal_spi.h>
#include <vela_hal_version.h>

void vela_hal_init_early(void) {
    vela_hal_cortex_init_early();
    vela_hal_mpu_init_early();
    // clocks, early part
    // bus clocks, early part
    vela_hal_dma_init_early();
    vela_hal_resources_init_early();
    vela_hal_os_init();
    vela_hal_spi_config_init_early();
    vela_hal_i2c_init_early();
    // real-time clock, early part
    vela_hal_nvm_init_early(); // also sets the log level from the Debug flag
    vela_hal_version_init();
}

void vela_hal_deinit_early(void) {
    // real-time clock
    vela_hal_i2c_deinit_early();
    vela_hal_resources_deinit_early();
    vela_hal_dma_deinit_early();
    // bus clocks
    // clocks
}

void vela_hal_init(void) {
    // clocks
    vela_hal_serial_control_init(); // from here on the log goes to USART6
    vela_hal_nvm_init();
    vela_hal_sdmmc_init(true);
    // random number generator
    vela_hal_rtc_init();
    vela_hal_interrupt_init();
    vela_hal_flash_init();
    vela_hal_spi_config_init();
    vela_hal_i2c_init();
    // USB
    // SAI audio
}
