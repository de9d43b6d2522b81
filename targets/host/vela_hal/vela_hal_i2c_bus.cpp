// The I2C bus and its handle: the bus mutex, the controller's clocks, and the pin and controller
// set-up each time a handle takes the bus.
#include <vela_hal_i2c.h>

#include <core/check.h>
#include <core/critical.h>
#include <core/log.h>
#include <core/mutex.h>
#include <core/thread.h>
#include <vela_hal_gpio.h>
#include <vela_hal_resources.h>

#include "vela_hal_i2c_i.h"

#define TAG "VelaHalI2c"

// Kernel clock source of I2C1: PCLK1.
#define I2C1_KERNEL_CLOCK_PCLK1 0U
#define I2C1_TIMING 0x10F02A89U

// Exists only between the Init and Deinit events. It is set back to NULL on Deinit, so a later
// acquire stops at the check in Lock.
static VelaMutex* i2c_bus_1_mutex;

// Bus half of the set-up, driven by vela_hal_i2c_acquire (Lock, then Activate) and
// vela_hal_i2c_release (Deactivate, then Unlock). Activate and Deactivate touch only the clocks;
// pins and controller registers belong to the handle callback.
static void i2c_bus_1_event(VelaHalI2cBus* bus, VelaHalI2cBusEvent event) {
    switch (event) {
    case VelaHalI2cBusEventInit:
        i2c_bus_1_mutex = vela_mutex_alloc(VelaMutexTypeNormal);
        bus->current_handle = NULL;
        break;
    case VelaHalI2cBusEventDeinit:
        vela_mutex_free(i2c_bus_1_mutex);
        i2c_bus_1_mutex = NULL;
        break;
    case VelaHalI2cBusEventLock:
        vela_check(i2c_bus_1_mutex);
        // The mutex is not recursive: taking it again would only deadlock.
        vela_check(vela_mutex_get_owner(i2c_bus_1_mutex) != vela_thread_get_current_id());
        // Waits without a timeout, so a holder that keeps the bus blocks other threads for as long
        // as it holds it.
        vela_check(vela_mutex_acquire(i2c_bus_1_mutex, VelaWaitForever) == VelaStatusOk);
        break;
    case VelaHalI2cBusEventUnlock:
        vela_check(vela_mutex_get_owner(i2c_bus_1_mutex) == vela_thread_get_current_id());
        vela_check(vela_mutex_release(i2c_bus_1_mutex) == VelaStatusOk);
        break;
    case VelaHalI2cBusEventActivate: {
        // Clock enable and source selection form one step that no other task can split.
        VELA_CRITICAL_ENTER();
        model_i2c_set_clock_enabled(bus->i2c, true);
        model_i2c_set_kernel_clock(bus->i2c, I2C1_KERNEL_CLOCK_PCLK1);
        VELA_CRITICAL_EXIT();
        break;
    }
    case VelaHalI2cBusEventDeactivate: {
        VELA_CRITICAL_ENTER();
        model_i2c_set_clock_enabled(bus->i2c, false);
        VELA_CRITICAL_EXIT();
        break;
    }
    }
}

static void i2c_handle_1_event(VelaHalI2cBusHandle* handle, VelaHalI2cBusHandleEvent event) {
    ModelI2c* i2c = handle->bus->i2c;
    if (event == VelaHalI2cBusHandleEventActivate) {
        // Both pins are open drain with no internal pull, so the high level has to come from
        // pull-ups outside the chip.
        vela_hal_gpio_init_ex(&gpio_i2c_sda, GpioModeAltFunctionOpenDrain, GpioPullNo,
                              GpioSpeedHigh, GpioAltFn4I2C1);
        vela_hal_gpio_init_ex(&gpio_i2c_scl, GpioModeAltFunctionOpenDrain, GpioPullNo,
                              GpioSpeedHigh, GpioAltFn4I2C1);
        i2c_reg_write(i2c, ModelI2cRegCr1, 0); // PE off while configuring
        i2c_reg_write(i2c, ModelI2cRegTimingr, I2C1_TIMING);
        i2c_reg_write(i2c, ModelI2cRegOar1, 0); // no own address
        i2c_reg_write(i2c, ModelI2cRegOar2, 0);
        // With AUTOEND the controller sends STOP itself after the last byte. A later write of the
        // whole register replaces this value, so it has to carry the bit again.
        i2c_reg_write(i2c, ModelI2cRegCr2, I2C_CR2_AUTOEND);
        // Analog filter on (ANFOFF clear), digital filter off (DNF 0), then enable.
        i2c_reg_write(i2c, ModelI2cRegCr1, I2C_CR1_PE);
    } else {
        // The controller is switched off before its pins are taken away, and the pins end in high
        // impedance.
        i2c_reg_write(i2c, ModelI2cRegCr1, 0);
        vela_hal_gpio_write(&gpio_i2c_sda, true);
        vela_hal_gpio_write(&gpio_i2c_scl, true);
        vela_hal_gpio_init_simple(&gpio_i2c_sda, GpioModeAnalog);
        vela_hal_gpio_init_simple(&gpio_i2c_scl, GpioModeAnalog);
    }
}

VelaHalI2cBus vela_hal_i2c_bus_1 = {I2C1, NULL, i2c_bus_1_event};
VelaHalI2cBusHandle vela_hal_i2c_handle_1 = {&vela_hal_i2c_bus_1, i2c_handle_1_event};

void vela_hal_i2c_init_early(void) {
    vela_hal_i2c_bus_1.callback(&vela_hal_i2c_bus_1, VelaHalI2cBusEventInit);
}

void vela_hal_i2c_deinit_early(void) {
    vela_hal_i2c_bus_1.callback(&vela_hal_i2c_bus_1, VelaHalI2cBusEventDeinit);
}

void vela_hal_i2c_init(void) {
    VELA_LOG_I(TAG, "Init OK");
}

// The order matters: the mutex first, then the clock, then the handle callback, which writes
// controller registers and needs that clock. A thread that already holds the bus fails the owner
// check in Lock.
void vela_hal_i2c_acquire(VelaHalI2cBusHandle* handle) {
    vela_check(handle && handle->bus);
    VelaHalI2cBus* bus = handle->bus;
    bus->callback(bus, VelaHalI2cBusEventLock);
    // Holds for each new owner because release clears the field before it gives the mutex back.
    vela_check(bus->current_handle == NULL);
    bus->current_handle = handle;
    bus->callback(bus, VelaHalI2cBusEventActivate);
    handle->callback(handle, VelaHalI2cBusHandleEventActivate);
}

void vela_hal_i2c_release(VelaHalI2cBusHandle* handle) {
    vela_check(handle && handle->bus);
    VelaHalI2cBus* bus = handle->bus;
    vela_check(bus->current_handle == handle);
    // Mirror image of acquire: the handle callback still writes registers, so it runs before the
    // bus callback stops the clock.
    handle->callback(handle, VelaHalI2cBusHandleEventDeactivate);
    bus->callback(bus, VelaHalI2cBusEventDeactivate);
    // Cleared while the mutex is still held; after Unlock the next owner may already have stored
    // its own handle here.
    bus->current_handle = NULL;
    bus->callback(bus, VelaHalI2cBusEventUnlock);
}
