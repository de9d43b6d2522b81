// Inside the USB-PD sink: its state, its events, the message formats and the functions its
// three files share.
#pragma once

#include "power_usb_pd.h"

#include <core/message_queue.h>
#include <core/mutex.h>
#include <core/semaphore.h>
#include <core/timer.h>
#include <power/power_service/power.h>

#ifdef __cplusplus
extern "C" {
#endif

#define USB_PD_TAG "UsbPD"

#define PD_QUEUE_LENGTH 16U
#define PD_CC_POLL_MS 500U
#define PD_PPS_KEEP_ALIVE_MS 10000U
#define PD_SAFE_VOLTAGE_MV 5000U
#define PD_RX_BLOCK 32U
#define PD_HARD_RESETS_BEFORE_FALLBACK 3U

typedef enum : uint8_t {
    PdEventIdCCState = 0,
    PdEventIdRxDone = 1,
    PdEventIdRxError = 2,
    PdEventIdHrst = 3,
    PdEventIdCCPoll = 4,
    PdEventIdStart = 5,
    PdEventIdRequest = 6,
    PdEventIdPpsKeepAlive = 7,
} PdEventId;

typedef enum : uint8_t {
    PdCClineLevelNC = 0,
    PdCClineLevelUsb500ma = 1,
    PdCClineLevel1500ma = 2,
    PdCClineLevel3000ma = 3,
} PdCClineLevel;

typedef enum : uint32_t {
    PdCClineCurrentUsb500ma = 500,
    PdCClineCurrent1500ma = 1500,
    PdCClineCurrent3000ma = 3000,
} PdCClineCurrent;

typedef struct {
    PdEventId event;
    union {
        struct {
            uint8_t cc1;
            uint8_t cc2;
        } cc_state;
        struct {
            uint8_t ord_set_type;
            uint8_t data[PD_RX_BLOCK]; // header first
        } rx_done;
        struct {
            uint32_t voltage_mv;
            uint32_t current_ma;
        } request_power;
    };
} PdMessage;

typedef enum : uint8_t {
    PdRevision10 = 0,
    PdRevision20 = 1,
    PdRevision30 = 2,
} PdRevision;

typedef enum : uint8_t {
    PdOrdSetSOP0 = 0,
    PdOrdSetSOP1 = 1,
    PdOrdSetSOP2 = 2,
    PdOrdSetSOP1Debug = 3,
    PdOrdSetSOP2Debug = 4,
    PdOrdSetCableReset = 5,
    PdOrdSetSOPext1 = 6,
    PdOrdSetSOPext2 = 7,
} PdOrdSet;

typedef enum : uint8_t {
    PdMsgGoodCrc = 1,
    PdMsgAccept = 3,
    PdMsgReject = 4,
    PdMsgPsRdy = 6,
    PdMsgGetSinkCaps = 8,
    PdMsgNotSupported = 16,
} PdMsgControlType;

typedef enum : uint8_t {
    PdMsgSourceCaps = 1,
    PdMsgRequest = 2,
    PdMsgSinkCaps = 4,
    PdMsgVendor = 15,
} PdMsgDataType;

// The 16-bit message header, low bits first.
typedef union {
    uint16_t raw;
    struct {
        uint16_t msg_type : 5;
        uint16_t data_role : 1; // 1 DFP
        uint16_t revision : 2;
        uint16_t power_role : 1; // 1 source
        uint16_t msg_id : 3;
        uint16_t nb_objects : 3; // 0: control message
        uint16_t extended : 1;
    };
} PdHeaderSop0;

struct PowerUsbPd {
    VelaMessageQueue* message_queue;
    VelaTimer* cc_poll_timer;
    VelaTimer* pps_keep_alive_timer;
    VelaSemaphore* tx_idle_sem;
    VelaMutex* cap_mutex;
    PowerUsbPdCapability caps;
    uint8_t req_cap_id;
    uint32_t req_voltage;
    uint32_t req_current;
    uint32_t rx_dma_ch;
    uint32_t tx_dma_ch;
    uint8_t cc_line;
    uint8_t cc_line_level;
    uint8_t cc_irq_last;
    PdMessage rx_msg;
    uint8_t rx_irq_ord_set;
    uint8_t tx_buf[PD_RX_BLOCK];
    uint8_t tx_len;
    uint8_t tx_ord_set;
    // GoodCRC has its own buffer: the interrupt may send it while a thread fills tx_buf.
    uint8_t goodcrc_buf[2];
    uint8_t tx_msg_id;
    uint8_t src_rev_id;
    uint8_t hrst_count;
    bool started;
    bool pps_keep_alive;
};

// The power service's handler of agreed levels (called with the record "power" open).
void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma);

// power_usb_pd.cpp
void pd_post(PowerUsbPd* pd, const PdMessage* msg);
void pd_report(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma);

// power_usb_pd_msg.cpp
bool pd_is_ack_required(PowerUsbPd* pd, uint8_t ord_set, const uint8_t* data);
uint16_t pd_goodcrc_header(const PowerUsbPd* pd, uint8_t msg_id);
void pd_msg_parse_sop0(PowerUsbPd* pd, const uint8_t* data);
bool pd_send_request(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma);
void pd_send_sink_caps(PowerUsbPd* pd);

// power_usb_pd_ucpd.cpp
void ucpd_init(PowerUsbPd* pd);
void ucpd_irq_handler(void* context);
// SOP only; another ordered set is a check failure. Interrupt-safe.
void ucpd_transmit(PowerUsbPd* pd, const uint8_t* buf, uint8_t len, uint8_t ord_set);
void ucpd_transmit_hard_reset(void);
// Takes tx_idle_sem for a thread's transmission; a completion that never came is given up.
void ucpd_tx_wait_idle(PowerUsbPd* pd);
void ucpd_read_cc(uint8_t* cc1, uint8_t* cc2);
void ucpd_cc_detectors_enable(bool enable);
// With a line: receive on it, arm the receive DMA, message interrupts on. Without: all off.
void ucpd_receiver_route(PowerUsbPd* pd, uint8_t line);
void ucpd_receiver_enable(void);

#ifdef __cplusplus
}
#endif
