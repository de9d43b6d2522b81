// UART layer: transmission, reception through the interrupt, automatic baud-rate detection.
#include <vela_hal_serial.h>

#include "vela_hal_serial_i.h"

#include <core/base.h>
#include <core/check.h>
#include <core/critical.h>
#include <core/kernel.h>
#include <core/thread.h>
#include <sim_cpu.h>
#include <vela_hal_cortex.h>

size_t vela_hal_serial_tx(VelaHalSerialHandle* handle, const uint8_t* data, size_t size,
                          uint32_t timeout_ms) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    vela_check(data != NULL && size != 0);
    // Counted in processor cycles: the tick stands still with interrupts masked (the fatal
    // error report is written that way).
    const uint64_t limit = (uint64_t)timeout_ms * (SystemCoreClock / 1000U);
    const bool forever = timeout_ms == VelaWaitForever;
    const uint64_t start = sim_time_cycles();
    for (size_t i = 0; i < size; i++) {
        if (forever) {
            // As far as the model can run this loop itself (it returns at its top).
            i += model_uart_tx_burst(serial->periph, data + i, size - i);
            if (i == size) {
                break;
            }
        }
        while ((model_uart_read(serial->periph, ModelUartRegIsr) & MODEL_UART_ISR_TXFNF) == 0) {
            uint64_t waited = sim_time_cycles() - start;
            if (!forever && waited >= limit) {
                return i;
            }
            vela_hal_serial_poll(serial, forever ? 0 : limit - waited);
        }
        model_uart_write(serial->periph, ModelUartRegTdr, data[i]);
    }
    return size;
}

void vela_hal_serial_set_rx_callback(VelaHalSerialHandle* handle, VelaHalSerialRxCallback callback,
                                     void* context) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    VELA_CRITICAL_ENTER();
    serial->rx_callback = callback;
    serial->rx_context = context;
    VELA_CRITICAL_EXIT();
}

void vela_hal_serial_async_rx_start(VelaHalSerialHandle* handle, bool report_errors) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    const VelaHalSerialPort* port = vela_hal_serial_port(handle->id);
    VELA_CRITICAL_ENTER();
    vela_hal_interrupt_set_isr(port->interrupt, vela_hal_serial_irq_callback, serial);
    serial->rx_routed = true;
    uint32_t cr1 = model_uart_read(serial->periph, ModelUartRegCr1) | MODEL_UART_CR1_RXFNEIE;
    if (report_errors) {
        cr1 |= MODEL_UART_CR1_PEIE;
        model_uart_write(serial->periph, ModelUartRegCr3,
                         model_uart_read(serial->periph, ModelUartRegCr3) | MODEL_UART_CR3_EIE);
    }
    model_uart_write(serial->periph, ModelUartRegCr1, cr1);
    VELA_CRITICAL_EXIT();
}

void vela_hal_serial_async_rx_stop(VelaHalSerialHandle* handle) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    const VelaHalSerialPort* port = vela_hal_serial_port(handle->id);
    VELA_CRITICAL_ENTER();
    model_uart_write(serial->periph, ModelUartRegCr1,
                     model_uart_read(serial->periph, ModelUartRegCr1) &
                         ~(MODEL_UART_CR1_RXFNEIE | MODEL_UART_CR1_PEIE));
    model_uart_write(serial->periph, ModelUartRegCr3,
                     model_uart_read(serial->periph, ModelUartRegCr3) & ~MODEL_UART_CR3_EIE);
    vela_hal_interrupt_set_isr(port->interrupt, NULL, NULL);
    serial->rx_routed = false;
    VELA_CRITICAL_EXIT();
}

bool vela_hal_serial_rx_available(VelaHalSerialHandle* handle) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    return (model_uart_read(serial->periph, ModelUartRegIsr) & MODEL_UART_ISR_RXFNE) != 0;
}

uint8_t vela_hal_serial_rx(VelaHalSerialHandle* handle) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    return (uint8_t)model_uart_read(serial->periph, ModelUartRegRdr);
}

void vela_hal_serial_irq_callback(void* context) {
    VelaHalSerial* serial = (VelaHalSerial*)context;
    // Each error flag maps to an event and is cleared as it is seen.
    static const struct {
        uint32_t flag;
        VelaHalSerialRxEvent event;
    } errors[] = {
        {MODEL_UART_ISR_FE, VelaHalSerialRxEventFrameError},
        {MODEL_UART_ISR_NE, VelaHalSerialRxEventNoiseError},
        {MODEL_UART_ISR_PE, VelaHalSerialRxEventParityError},
        {MODEL_UART_ISR_ORE, VelaHalSerialRxEventOverrunError},
    };
    uint32_t isr = model_uart_read(serial->periph, ModelUartRegIsr);
    uint32_t events = (isr & MODEL_UART_ISR_RXFNE) != 0 ? VelaHalSerialRxEventData : 0;
    for (const auto& error : errors) {
        if ((isr & error.flag) != 0) {
            events |= error.event;
            model_uart_write(serial->periph, ModelUartRegIcr, error.flag);
        }
    }
    if (serial->rx_callback != NULL) {
        serial->rx_callback(serial->handle, (VelaHalSerialRxEvent)events, serial->rx_context);
    }
}

// Device time one round of the detection wait takes besides its yield; long time-outs stay
// cheap to simulate and a result is seen well within one byte time.
#define SERIAL_AUTO_BAUD_POLL_CYCLES (10U * VELA_HAL_CORTEX_CYCLES_PER_US)

bool vela_hal_serial_set_auto_baud_rate(VelaHalSerialHandle* handle,
                                        VelaHalSerialAutoBaudRateMode mode, uint32_t timeout_ms) {
    VelaHalSerial* serial = vela_hal_serial_get(handle);
    vela_check(mode <= VelaHalSerialAutoBaudRateMode0x55Frame);
    uint32_t cr2 = model_uart_read(serial->periph, ModelUartRegCr2);
    cr2 = (cr2 & ~MODEL_UART_CR2_ABRMOD_MASK) | ((uint32_t)mode << MODEL_UART_CR2_ABRMOD_SHIFT) |
          MODEL_UART_CR2_ABREN;
    model_uart_write(serial->periph, ModelUartRegCr2, cr2);
    // A fresh detection, also when it was armed before.
    model_uart_write(serial->periph, ModelUartRegRqr, MODEL_UART_RQR_ABRRQ);

    const uint32_t start = vela_get_tick();
    uint32_t isr;
    while (((isr = model_uart_read(serial->periph, ModelUartRegIsr)) & MODEL_UART_ISR_ABRF) == 0) {
        if (vela_get_tick() - start >= timeout_ms) {
            // Disarmed, so the next frame that arrives is read at the current rate instead of
            // being measured.
            model_uart_write(serial->periph, ModelUartRegCr2, cr2 & ~MODEL_UART_CR2_ABREN);
            return true;
        }
        vela_thread_yield();
        sim_cpu_spend(SERIAL_AUTO_BAUD_POLL_CYCLES);
    }
    return (isr & MODEL_UART_ISR_ABRE) == 0;
}
