// The sink's side of UCPD1: set-up, the interrupt handler, transmission and the receiver.
#include "power_usb_pd_i.h"

#include <core/check.h>
#include <core/critical.h>
#include <core/kernel.h>
#include <core/log.h>
#include <vela_hal_dma.h>
#include <vela_hal_gpio.h>
#include <vela_hal_interrupt.h>
#include <vela_hal_resources.h>
#include <vela_hal_ucpd.h>

// Longer than any frame and its GoodCRC (about 1.5 ms together).
#define UCPD_TX_IDLE_TIMEOUT_MS 10U
#define UCPD_FIRST_EVENT_POLL_US 10U

// 16 MHz kernel clock undivided: 27 half-bit periods give 296 kbit/s.
#define UCPD_HBITCLKDIV 26U
#define UCPD_IFRGAP 16U
#define UCPD_TRANSWIN 7U
#define UCPD_PSC_USBPDCLK 0U

// The status-bit names also serve the mask and clear registers, where the code uses the same
// positions.
#define UCPD_CC_EVENTS (VELA_HAL_UCPD_SR_TYPECEVT1 | VELA_HAL_UCPD_SR_TYPECEVT2)
// Switched on and off with the receiver by ucpd_receiver_route. Hard reset detection is not in
// this set: ucpd_init enables it separately.
#define UCPD_MSG_IRQS                                                                              \
    (VELA_HAL_UCPD_SR_RXORDDET | VELA_HAL_UCPD_SR_RXMSGEND | VELA_HAL_UCPD_SR_TXMSGSENT |          \
     VELA_HAL_UCPD_SR_TXMSGDISC | VELA_HAL_UCPD_SR_TXMSGABT)
// These are disable bits: setting them turns the detectors off, so enabling means clearing.
#define UCPD_DETECTORS_OFF (VELA_HAL_UCPD_CR_CC1TCDIS | VELA_HAL_UCPD_CR_CC2TCDIS)

// Read-modify-write of a register the interrupt handler also writes.
static void ucpd_modify(VelaHalUcpdReg reg, uint32_t clear, uint32_t set) {
    // Without the critical section, an interrupt between the read and the write would have its own
    // change to the register overwritten with the old value.
    VELA_CRITICAL_ENTER();
    vela_hal_ucpd_write(reg, (vela_hal_ucpd_read(reg) & ~clear) | set);
    VELA_CRITICAL_EXIT();
}

// The DMA writes straight into the event that the handler will post. Stopping the channel first
// makes the new transfer begin at the start of the block. Callers keep the interrupt handler out,
// or are the handler.
static void ucpd_rx_dma_arm(PowerUsbPd* pd) {
    VelaHalGpdmaTransfer rx = {
        .request = VelaHalGpdmaRequestUcpd1Rx,
        .direction = VelaHalGpdmaDirectionPeripheralToMemory,
        .width = VelaHalGpdmaWidthByte,
        .peripheral = vela_hal_ucpd_rxdr_address(),
        .memory = pd->rx_msg.rx_done.data,
        .size = PD_RX_BLOCK,
    };
    vela_hal_dma_gpdma_stop(pd->rx_dma_ch);
    vela_hal_dma_gpdma_start(pd->rx_dma_ch, &rx);
}

void ucpd_init(PowerUsbPd* pd) {
    vela_hal_gpio_init_simple(&gpio_ucpd_cc1, GpioModeAnalog);
    vela_hal_gpio_init_simple(&gpio_ucpd_cc2, GpioModeAnalog);
    vela_hal_ucpd_clock_enable();

    vela_hal_ucpd_write(VelaHalUcpdRegCfgr1,
                        UCPD_PSC_USBPDCLK << VELA_HAL_UCPD_CFGR1_PSC_USBPDCLK_SHIFT |
                            UCPD_TRANSWIN << VELA_HAL_UCPD_CFGR1_TRANSWIN_SHIFT |
                            UCPD_IFRGAP << VELA_HAL_UCPD_CFGR1_IFRGAP_SHIFT |
                            UCPD_HBITCLKDIV << VELA_HAL_UCPD_CFGR1_HBITCLKDIV_SHIFT |
                            VELA_HAL_UCPD_CFGR1_RXORDSETEN_SOP |
                            VELA_HAL_UCPD_CFGR1_RXORDSETEN_HRST | VELA_HAL_UCPD_CFGR1_TXDMAEN |
                            VELA_HAL_UCPD_CFGR1_RXDMAEN);
    // Enabled in a second write because the peripheral takes the timing, ordered-set and DMA
    // settings above only while it is disabled.
    vela_hal_ucpd_set_bits(VelaHalUcpdRegCfgr1, VELA_HAL_UCPD_CFGR1_UCPDEN);
    vela_hal_ucpd_write(VelaHalUcpdRegCr, VELA_HAL_UCPD_CR_ANAMODE | VELA_HAL_UCPD_CR_CCENABLE_CC1 |
                                              VELA_HAL_UCPD_CR_CCENABLE_CC2);
    // Only now that the peripheral presents its own Rd.
    vela_hal_ucpd_dead_battery_release();

    // Both channels must exist before the receiver is routed or a frame is sent, since those
    // functions use the stored numbers.
    vela_check(vela_hal_dma_allocate_gpdma_channel(&pd->rx_dma_ch));
    vela_check(vela_hal_dma_allocate_gpdma_channel(&pd->tx_dma_ch));

    vela_hal_ucpd_write(VelaHalUcpdRegImr, UCPD_CC_EVENTS | VELA_HAL_UCPD_SR_RXHRSTDET);
    // Waiting for the detectors' first result means that ucpd_read_cc has levels to return once
    // this function ends. That event is cleared before the handler is installed.
    while (!(vela_hal_ucpd_read(VelaHalUcpdRegSr) & UCPD_CC_EVENTS)) {
        vela_delay_us(UCPD_FIRST_EVENT_POLL_US);
    }
    vela_hal_ucpd_write(VelaHalUcpdRegIcr, UCPD_CC_EVENTS);
    vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdUCPD1, VelaHalInterruptPriorityHighest,
                                  ucpd_irq_handler, pd);
}

void ucpd_read_cc(uint8_t* cc1, uint8_t* cc2) {
    // Both levels come from a single read, so they describe the same moment.
    uint32_t sr = vela_hal_ucpd_read(VelaHalUcpdRegSr);
    *cc1 = (uint8_t)((sr >> VELA_HAL_UCPD_SR_VSTATE_CC1_SHIFT) & VELA_HAL_UCPD_SR_VSTATE_MASK);
    *cc2 = (uint8_t)((sr >> VELA_HAL_UCPD_SR_VSTATE_CC2_SHIFT) & VELA_HAL_UCPD_SR_VSTATE_MASK);
}

void ucpd_cc_detectors_enable(bool enable) {
    ucpd_modify(VelaHalUcpdRegCr, enable ? UCPD_DETECTORS_OFF : 0U,
                enable ? 0U : UCPD_DETECTORS_OFF);
}

void ucpd_receiver_route(PowerUsbPd* pd, uint8_t line) {
    if (line != 0) {
        // The order matters: the line is selected and the DMA armed before the message interrupts
        // go on, and the receiver itself waits for ucpd_receiver_enable. A first byte then already
        // has a buffer to go to.
        ucpd_modify(VelaHalUcpdRegCr, VELA_HAL_UCPD_CR_PHYCCSEL,
                    line == 2 ? VELA_HAL_UCPD_CR_PHYCCSEL : 0U);
        // The handler stops and restarts this same channel at the end of a message, so it must not
        // run in the middle of the arming.
        VELA_CRITICAL_ENTER();
        ucpd_rx_dma_arm(pd);
        VELA_CRITICAL_EXIT();
        ucpd_modify(VelaHalUcpdRegImr, 0U, UCPD_MSG_IRQS);
    } else {
        // The reverse of attaching: the receiver stops first, so no new data arrives while its DMA
        // and interrupts are taken away.
        ucpd_modify(VelaHalUcpdRegCr, VELA_HAL_UCPD_CR_PHYRXEN, 0U);
        VELA_CRITICAL_ENTER();
        vela_hal_dma_gpdma_stop(pd->rx_dma_ch);
        VELA_CRITICAL_EXIT();
        ucpd_modify(VelaHalUcpdRegImr, UCPD_MSG_IRQS, 0U);
    }
}

void ucpd_receiver_enable(void) {
    ucpd_modify(VelaHalUcpdRegCr, 0U, VELA_HAL_UCPD_CR_PHYRXEN);
}

// The caller takes tx_idle_sem beforehand, and the interrupt handler gives it back when the frame
// is sent, discarded or aborted. The DMA still reads `buf` after the return, so it must outlive
// the call; tx_buf and goodcrc_buf do, as part of the sink.
void ucpd_transmit(PowerUsbPd* pd, const uint8_t* buf, uint8_t len, uint8_t ord_set) {
    vela_check(ord_set == PdOrdSetSOP0);
    vela_check(buf && len > 0 && len <= PD_RX_BLOCK);
    VelaHalGpdmaTransfer tx = {
        .request = VelaHalGpdmaRequestUcpd1Tx,
        .direction = VelaHalGpdmaDirectionMemoryToPeripheral,
        .width = VelaHalGpdmaWidthByte,
        .peripheral = vela_hal_ucpd_txdr_address(),
        .memory = (void*)buf,
        .size = len,
    };
    // Threads and the interrupt handler both transmit. Without this a GoodCRC could slip between a
    // thread's DMA set-up and its send, and mix the two frames.
    VELA_CRITICAL_ENTER();
    vela_hal_dma_gpdma_stop(pd->tx_dma_ch);
    vela_hal_dma_gpdma_start(pd->tx_dma_ch, &tx);
    vela_hal_ucpd_write(VelaHalUcpdRegTxOrdsetr, VELA_HAL_UCPD_ORDSET_SOP);
    vela_hal_ucpd_write(VelaHalUcpdRegTxPayszr, len);
    // Clearing TXMODE selects an ordinary packet. TXSEND is written last because it starts the
    // frame, which needs its ordered set, size and DMA in place.
    uint32_t cr = vela_hal_ucpd_read(VelaHalUcpdRegCr) & ~VELA_HAL_UCPD_CR_TXMODE_MASK;
    vela_hal_ucpd_write(VelaHalUcpdRegCr, cr | VELA_HAL_UCPD_CR_TXSEND);
    VELA_CRITICAL_EXIT();
}

void ucpd_transmit_hard_reset(void) {
    // A hard reset carries no payload, so it uses neither the DMA nor tx_idle_sem.
    ucpd_modify(VelaHalUcpdRegCr, 0U, VELA_HAL_UCPD_CR_TXHRST);
}

void ucpd_tx_wait_idle(PowerUsbPd* pd) {
    if (vela_semaphore_acquire(pd->tx_idle_sem, UCPD_TX_IDLE_TIMEOUT_MS) != VelaStatusOk) {
        // The peripheral never reported the last frame (the line went away under it).
        vela_log_print_format(VelaLogLevelWarn, USB_PD_TAG, "Tx timeout");
    }
}

// Drops the event when the queue is full.
static bool ucpd_post_from_isr(PowerUsbPd* pd, const PdMessage* msg) {
    // The zero timeout is required, as an interrupt handler cannot block.
    return vela_message_queue_put(pd->message_queue, msg, 0) == VelaStatusOk;
}

void ucpd_irq_handler(void* context) {
    PowerUsbPd* pd = (PowerUsbPd*)context;
    uint32_t sr = vela_hal_ucpd_read(VelaHalUcpdRegSr);
    // Status bits can be set while their interrupt is masked; only enabled ones are acted on.
    uint32_t flags = sr & vela_hal_ucpd_read(VelaHalUcpdRegImr);

    if (flags & UCPD_CC_EVENTS) {
        vela_hal_ucpd_write(VelaHalUcpdRegIcr, UCPD_CC_EVENTS);
        PdMessage msg = {};
        msg.event = PdEventIdCCState;
        ucpd_read_cc(&msg.cc_state.cc1, &msg.cc_state.cc2);
        // Re-enabled by the next poll: CC changes are seen at most every 500 ms.
        vela_hal_ucpd_set_bits(VelaHalUcpdRegCr, UCPD_DETECTORS_OFF);
        // Each level is 0 to 3, so every pair gets its own number: 3 A on CC1 with CC2 open is 12,
        // the opposite is 3. Re-enabling the detectors raises events even without a change, and
        // this comparison keeps them off the queue.
        uint8_t state = (uint8_t)(msg.cc_state.cc1 * 4U + msg.cc_state.cc2);
        if (state != pd->cc_irq_last) {
            pd->cc_irq_last = state;
            (void)ucpd_post_from_isr(pd, &msg);
        }
    }
    if (flags & VELA_HAL_UCPD_SR_TXMSGSENT) {
        vela_hal_ucpd_write(VelaHalUcpdRegIcr, VELA_HAL_UCPD_SR_TXMSGSENT);
        vela_semaphore_release(pd->tx_idle_sem);
    }
    // The ordered set arrives at the start of a message and is needed at its end, perhaps in a
    // later interrupt, so it is stored. Handling it before RXMSGEND also covers both flags being
    // set in one entry.
    if (flags & VELA_HAL_UCPD_SR_RXORDDET) {
        vela_hal_ucpd_write(VelaHalUcpdRegIcr, VELA_HAL_UCPD_SR_RXORDDET);
        pd->rx_irq_ord_set =
            (uint8_t)(vela_hal_ucpd_read(VelaHalUcpdRegRxOrdsetr) & VELA_HAL_UCPD_RX_ORDSET_MASK);
    }
    if (flags & VELA_HAL_UCPD_SR_RXMSGEND) {
        vela_hal_ucpd_write(VelaHalUcpdRegIcr, VELA_HAL_UCPD_SR_RXMSGEND);
        // Stopped before the message is read, so that the buffer stays unchanged until it is armed
        // again below.
        vela_hal_dma_gpdma_stop(pd->rx_dma_ch);
        vela_hal_ucpd_write(VelaHalUcpdRegIcr, VELA_HAL_UCPD_SR_RXOVR);
        // RXERR is looked up in `sr` because it is not among the enabled interrupts and so never
        // appears in `flags`.
        if (sr & VELA_HAL_UCPD_SR_RXERR) {
            PdMessage msg = {};
            msg.event = PdEventIdRxError;
            (void)ucpd_post_from_isr(pd, &msg);
        } else {
            pd->rx_msg.event = PdEventIdRxDone;
            pd->rx_msg.rx_done.ord_set_type = pd->rx_irq_ord_set;
            bool posted = ucpd_post_from_isr(pd, &pd->rx_msg);
            // Unqueued messages stay unacknowledged, so the source sends them again.
            if (posted && pd_is_ack_required(pd, pd->rx_irq_ord_set, pd->rx_msg.rx_done.data)) {
                PdHeaderSop0 received = {.raw = (uint16_t)(pd->rx_msg.rx_done.data[0] |
                                                           pd->rx_msg.rx_done.data[1] << 8)};
                // A GoodCRC repeats the id of the message it answers and leaves the sink's own
                // tx_msg_id alone. The revision was stored by pd_is_ack_required just before.
                uint16_t header = pd_goodcrc_header(pd, (uint8_t)received.msg_id);
                (void)vela_semaphore_acquire(pd->tx_idle_sem, 0);
                pd->goodcrc_buf[0] = (uint8_t)header;
                pd->goodcrc_buf[1] = (uint8_t)(header >> 8);
                ucpd_transmit(pd, pd->goodcrc_buf, sizeof(pd->goodcrc_buf), PdOrdSetSOP0);
            }
        }
        // Done last, since the acknowledgement still reads the buffer, and after a receive error
        // too, so that the next message can come in.
        ucpd_rx_dma_arm(pd);
    }
    if (flags & VELA_HAL_UCPD_SR_RXHRSTDET) {
        vela_hal_ucpd_write(VelaHalUcpdRegIcr, VELA_HAL_UCPD_SR_RXHRSTDET);
        PdMessage msg = {};
        msg.event = PdEventIdHrst;
        (void)ucpd_post_from_isr(pd, &msg);
    }
    // A frame that never went out completes nothing: its sender must not wait for ever.
    if (flags & (VELA_HAL_UCPD_SR_TXMSGDISC | VELA_HAL_UCPD_SR_TXMSGABT)) {
        vela_hal_ucpd_write(VelaHalUcpdRegIcr, VELA_HAL_UCPD_SR_TXMSGDISC |
                                                   VELA_HAL_UCPD_SR_TXMSGABT |
                                                   VELA_HAL_UCPD_SR_TXUND);
        vela_semaphore_release(pd->tx_idle_sem);
    }
}
