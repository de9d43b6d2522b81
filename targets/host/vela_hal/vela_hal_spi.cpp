// The SPI bus layer over the host board's SPI controllers.
#include <vela_hal_spi.h>

#include <core/check.h>
#include <core/critical.h>
#include <core/log.h>
#include <core/mutex.h>
#include <core/thread.h>
#include <sim_cpu.h>
#include <vela_hal_resources.h>

// Drives the SPI controllers in two ways: through a shared bus whose users take turns, and
// directly by controller. On the bus, acquire takes the mutex, turns the clock on, records the
// handle and lets the handle's callback set up the controller and pull chip select low; release
// undoes this in reverse. Transmission is only allowed between the two, with the handle that was
// acquired. The direct start and stop functions take no mutex and record no handle, so their
// callers must arrange exclusive use themselves.
#define TAG "VelaHalSpiConfig"

#define SPI_CR1_SPE (1U << 0)
#define SPI_CR1_CSTART (1U << 9)
#define SPI_CFG1_MBR_SHIFT 28U
#define SPI_CFG2_COMM_SHIFT 17U
#define SPI_CFG2_MASTER (1U << 22)
#define SPI_CFG2_LSBFRST (1U << 23)
#define SPI_CFG2_CPHA (1U << 24)
#define SPI_CFG2_CPOL (1U << 25)
#define SPI_CFG2_SSM (1U << 26)
#define SPI_SR_TXP (1U << 1)
#define SPI_SR_TXC (1U << 12)
#define SPI_IFCR_OVRC (1U << 6)

// The wait loops test the local bits against the model's status register, so the two definitions
// must agree; a mismatch would leave a loop polling the wrong bit.
static_assert(SPI_SR_TXP == MODEL_SPI_SR_TXP && SPI_SR_TXC == MODEL_SPI_SR_TXC);
static_assert(SPI_CFG2_MASTER == MODEL_SPI_CFG2_MASTER && SPI_CFG2_SSM == MODEL_SPI_CFG2_SSM);

const VelaHalSpiBusCfg vela_hal_spi_preset_back_display = {
    VelaHalSpiModeMaster,
    VelaHalSpiTransferDirTxOnly,
    8,
    VelaHalSpiClockPolarityHigh,
    VelaHalSpiClockPhase2Edge,
    VelaHalSpiNssSoft,
    2,
    VelaHalSpiBitOrderMsbFirst,
    VelaHalSpiCrcDisabled,
    0,
};

// Turns a configuration into the two configuration registers. Data width is stored less one, so 8
// bits become 7. The prescaler must be a power of two from 2 to 256.
void vela_hal_spi_configure(SPI_TypeDef* spi, const VelaHalSpiBusCfg* cfg) {
    vela_check(spi && cfg);
    vela_check(cfg->data_width >= 4 && cfg->data_width <= 32);
    uint32_t mbr = 0;
    // Finds the exponent for the prescaler: 16 passes 2, 4 and 8 and stops with mbr at 3, since 2
    // << 3 is 16. A value such as 6 stops at 8 and fails the check below, as does 0, which stops
    // at 2.
    while ((2U << mbr) < cfg->baud_prescaller && mbr < 7) {
        mbr++;
    }
    vela_check((2U << mbr) == cfg->baud_prescaller);
    // The settings only take while the controller is off.
    vela_check(!(model_spi_read(spi, ModelSpiRegCr1) & SPI_CR1_SPE));
    uint32_t cfg1 = (uint32_t)(cfg->data_width - 1U) | mbr << SPI_CFG1_MBR_SHIFT;
    uint32_t cfg2 = (uint32_t)cfg->transfer_dir << SPI_CFG2_COMM_SHIFT;
    if (cfg->mode == VelaHalSpiModeMaster) {
        cfg2 |= SPI_CFG2_MASTER;
    }
    if (cfg->bit_order == VelaHalSpiBitOrderLsbFirst) {
        cfg2 |= SPI_CFG2_LSBFRST;
    }
    if (cfg->clk_phase == VelaHalSpiClockPhase2Edge) {
        cfg2 |= SPI_CFG2_CPHA;
    }
    if (cfg->clk_polarity == VelaHalSpiClockPolarityHigh) {
        cfg2 |= SPI_CFG2_CPOL;
    }
    if (cfg->nss_mode == VelaHalSpiNssSoft) {
        cfg2 |= SPI_CFG2_SSM;
    }
    model_spi_write(spi, ModelSpiRegCfg1, cfg1);
    model_spi_write(spi, ModelSpiRegCfg2, cfg2);
}

// A status read in a wait loop: every poll lets a little device time pass.
static uint32_t spi_poll_status(SPI_TypeDef* spi) {
    sim_cpu_poll();
    return model_spi_read(spi, ModelSpiRegSr);
}

// Belongs to the single bus that uses spi_bus_1_event. Another bus would need its own callback and
// mutex, since the callback locks this one whichever bus it is given.
static VelaMutex* spi_bus_1_mutex;

static void spi_bus_1_event(VelaHalSpiBus* bus, VelaHalSpiBusEvent event) {
    switch (event) {
    case VelaHalSpiBusEventInit:
        spi_bus_1_mutex = vela_mutex_alloc(VelaMutexTypeNormal);
        bus->current_handle = NULL;
        break;
    case VelaHalSpiBusEventDeinit:
        vela_mutex_free(spi_bus_1_mutex);
        spi_bus_1_mutex = NULL;
        break;
    case VelaHalSpiBusEventLock:
        // Fails if the bus is acquired before its init event has created the mutex.
        vela_check(spi_bus_1_mutex);
        vela_check(vela_mutex_acquire(spi_bus_1_mutex, VelaWaitForever) == VelaStatusOk);
        break;
    case VelaHalSpiBusEventUnlock:
        vela_check(vela_mutex_release(spi_bus_1_mutex) == VelaStatusOk);
        break;
    case VelaHalSpiBusEventActivate: {
        VELA_CRITICAL_ENTER();
        model_spi_set_clock_enabled(bus->spi, true);
        VELA_CRITICAL_EXIT();
        break;
    }
    case VelaHalSpiBusEventDeactivate: {
        VELA_CRITICAL_ENTER();
        model_spi_set_clock_enabled(bus->spi, false);
        VELA_CRITICAL_EXIT();
        break;
    }
    }
}

static void spi_handle_back_display_event(VelaHalSpiBusHandle* handle,
                                          VelaHalSpiBusHandleEvent event) {
    SPI_TypeDef* spi = handle->bus->spi;
    switch (event) {
    case VelaHalSpiBusHandleEventInit:
        // The level is set before the pin becomes an output, so chip select starts out high and
        // the display is not selected by accident.
        vela_hal_gpio_write(handle->cs, true);
        vela_hal_gpio_init(handle->cs, GpioModeOutputPushPull, GpioPullUp, GpioSpeedVeryHigh);
        vela_hal_gpio_init_ex(handle->mosi, GpioModeAltFunctionPushPull, GpioPullNo,
                              GpioSpeedVeryHigh, GpioAltFn5SPI1);
        vela_hal_gpio_init_ex(handle->sck, GpioModeAltFunctionPushPull, GpioPullNo,
                              GpioSpeedVeryHigh, GpioAltFn5SPI1);
        break;
    case VelaHalSpiBusHandleEventDeinit:
        vela_hal_gpio_write(handle->cs, true);
        vela_hal_gpio_init_simple(handle->cs, GpioModeAnalog);
        break;
    case VelaHalSpiBusHandleEventActivate:
        // Configuring an enabled controller fails a check, so it is skipped in that case.
        // Deactivation clears the enable bit, so the next activation normally writes the preset
        // again.
        if (!(model_spi_read(spi, ModelSpiRegCr1) & SPI_CR1_SPE)) {
            vela_hal_spi_configure(spi, &vela_hal_spi_preset_back_display);
        }
        model_spi_write(spi, ModelSpiRegCr1, SPI_CR1_SPE);
        // A second write starts the transfer once the controller is enabled; chip select goes low
        // only after that, when the clock settings are in force.
        model_spi_write(spi, ModelSpiRegCr1, SPI_CR1_SPE | SPI_CR1_CSTART);
        vela_hal_gpio_write(handle->cs, false);
        break;
    case VelaHalSpiBusHandleEventDeactivate:
        // Deselects the display before the controller is switched off. The transmit function has
        // already waited for the last bit, so no byte is cut short.
        vela_hal_gpio_write(handle->cs, true);
        model_spi_write(spi, ModelSpiRegCr1, 0);
        break;
    }
}

VelaHalSpiBus vela_hal_spi_bus_1 = {SPI1, spi_bus_1_event, NULL};
VelaHalSpiBusHandle vela_hal_spi_bus_handle_back_display = {
    &vela_hal_spi_bus_1,         spi_handle_back_display_event, NULL,
    &gpio_back_display_spi_sdin, &gpio_back_display_spi_sclk,   &gpio_back_display_cs,
};

// Must run before the first acquire: it creates the bus mutex, and it leaves chip select high with
// the data and clock pins routed to the controller.
void vela_hal_spi_config_init_early(void) {
    vela_hal_spi_bus_init(&vela_hal_spi_bus_1);
    vela_hal_spi_bus_handle_init(&vela_hal_spi_bus_handle_back_display);
}

void vela_hal_spi_config_init(void) {
    VELA_LOG_I(TAG, "Init OK");
}

void vela_hal_spi_bus_init(VelaHalSpiBus* bus) {
    vela_check(bus && bus->callback);
    bus->callback(bus, VelaHalSpiBusEventInit);
}

void vela_hal_spi_bus_handle_init(VelaHalSpiBusHandle* handle) {
    vela_check(handle && handle->callback);
    handle->callback(handle, VelaHalSpiBusHandleEventInit);
}

// Blocks until the bus is free. Each acquire needs one release with the same handle, and acquiring
// again while holding the bus cannot succeed: even past the mutex, current_handle would not be
// null.
void vela_hal_spi_acquire(VelaHalSpiBusHandle* handle) {
    vela_check(handle && handle->bus);
    VelaHalSpiBus* bus = handle->bus;
    bus->callback(bus, VelaHalSpiBusEventLock);
    // The clock comes on before the handle's callback, which reads and writes the controller's
    // registers.
    bus->callback(bus, VelaHalSpiBusEventActivate);
    vela_check(bus->current_handle == NULL);
    bus->current_handle = handle;
    handle->callback(handle, VelaHalSpiBusHandleEventActivate);
}

void vela_hal_spi_release(VelaHalSpiBusHandle* handle) {
    vela_check(handle && handle->bus);
    VelaHalSpiBus* bus = handle->bus;
    vela_check(bus->current_handle == handle);
    handle->callback(handle, VelaHalSpiBusHandleEventDeactivate);
    // Cleared while the mutex is still held, because the next owner checks for null right after
    // locking. The unlock therefore has to stay last.
    bus->current_handle = NULL;
    bus->callback(bus, VelaHalSpiBusEventDeactivate);
    bus->callback(bus, VelaHalSpiBusEventUnlock);
}

// Waits for transmission complete rather than for room in the transmitter: room only means that
// another byte can be written, while earlier ones may still be going out.
void vela_hal_spi_bus_end_txrx(VelaHalSpiBusHandle* handle, uint32_t timeout) {
    (void)timeout;
    while (!(spi_poll_status(handle->bus->spi) & SPI_SR_TXC)) {
    }
}

// Sends the buffer byte by byte and returns after the last one has left, so the caller may then
// release the bus or change a control pin. An empty buffer fails the check, as does a handle that
// does not hold the bus.
bool vela_hal_spi_bus_tx(VelaHalSpiBusHandle* handle, const uint8_t* buffer, size_t size,
                         uint32_t timeout) {
    vela_check(handle && handle->bus);
    vela_check(handle->bus->current_handle == handle);
    vela_check(buffer);
    vela_check(size != 0);
    SPI_TypeDef* spi = handle->bus->spi;
    for (size_t i = 0; i < size; i++) {
        while (!(spi_poll_status(spi) & SPI_SR_TXP)) {
        }
        model_spi_write(spi, ModelSpiRegTxdr, buffer[i]);
    }
    vela_hal_spi_bus_end_txrx(handle, timeout);
    // Nothing here reads received data, so an overrun flag is cleared instead of being left for
    // the next transfer.
    model_spi_write(spi, ModelSpiRegIfcr, SPI_IFCR_OVRC);
    return true;
}

// Leaves the controller enabled and started with the given settings, but does not touch pins or
// chip select.
void vela_hal_spi_controller_start(SPI_TypeDef* spi, const VelaHalSpiBusCfg* cfg) {
    model_spi_set_clock_enabled(spi, true);
    // Clears the enable bit first, so a controller that was already running can be started again
    // with new settings without failing the check in configure.
    model_spi_write(spi, ModelSpiRegCr1, 0);
    vela_hal_spi_configure(spi, cfg);
    model_spi_write(spi, ModelSpiRegCr1, SPI_CR1_SPE);
    model_spi_write(spi, ModelSpiRegCr1, SPI_CR1_SPE | SPI_CR1_CSTART);
}

// The controller is disabled before its settings are cleared, as they only take while it is off,
// and the clock goes last because the writes come before it.
void vela_hal_spi_controller_stop(SPI_TypeDef* spi) {
    model_spi_write(spi, ModelSpiRegCr1, 0);
    model_spi_write(spi, ModelSpiRegCfg1, 0);
    model_spi_write(spi, ModelSpiRegCfg2, 0);
    model_spi_set_clock_enabled(spi, false);
}

volatile void* vela_hal_spi_txdr(SPI_TypeDef* spi) {
    return model_spi_txdr_address(spi);
}

// Numbers start at 1, so 0 fails the check instead of selecting the first controller.
extern "C" SPI_TypeDef* vela_hal_spi_get(uint8_t number) {
    vela_check(number == 1 || number == 2);
    return number == 1 ? &model_spi_1 : &model_spi_2;
}
