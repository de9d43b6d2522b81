// The STM32U5 USB Type-C / Power Delivery interface UCPD1 as its driver sees it, in sink mode:
// configuration, control, interrupt-mask, status and clear registers, the ordered-set and
// payload-size registers, the transmit and receive data registers (served by the GPDMA through
// its request lines), and the Type-C detectors of the two CC lines. Also the bus clock enable of
// UCPD1 and the dead-battery pull-downs of the power controller.
//
// Pins: CC1 is PA15, CC2 is PB15; a line is seen only while its pin is analog.
//
// The other end of the cable is a far end (normally the USB-PD source model, pd_source.h) that
// presents Rp on the CC lines and exchanges whole messages: ucpd_model_far_* below.
//
// Timing: BMC at 300 kbit/s; a message is preamble (64 bits), ordered set (20), 10 bits per byte
// (4b5b), CRC (40) and EOP (5). A detector reports a line once its level has been stable for
// 0.5 ms, and reports again every time it is enabled (after a disable) and every time the level
// changes while it is enabled. While disabled it keeps its last reading.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    UcpdModelRegCfgr1,     // only UCPDEN changes while UCPDEN is set
    UcpdModelRegCfgr2,     // kept, no effect
    UcpdModelRegCfgr3,     // kept, no effect
    UcpdModelRegCr,        // TXSEND and TXHRST read back 0
    UcpdModelRegImr,       // interrupt enables (same bits as SR)
    UcpdModelRegSr,        // read only
    UcpdModelRegIcr,       // write only: 1 clears the SR flag at the same position
    UcpdModelRegTxOrdsetr, // 20-bit ordered set of the next transmission (four K-codes)
    UcpdModelRegTxPayszr,  // bytes to transmit
    UcpdModelRegTxdr,      // write: the next byte to transmit
    UcpdModelRegRxOrdsetr, // type of the ordered set received last
    UcpdModelRegRxPayszr,  // bytes of the message received last (CRC excluded)
    UcpdModelRegRxdr,      // read: the byte received (clears RXNE)
    UcpdModelRegCount,
} UcpdModelReg;

#define UCPD_MODEL_CFGR1_RXORDSETEN_SHIFT 20U
#define UCPD_MODEL_CFGR1_RXORDSETEN_SOP (1U << 20)
#define UCPD_MODEL_CFGR1_RXORDSETEN_SOP1 (1U << 21)
#define UCPD_MODEL_CFGR1_RXORDSETEN_SOP2 (1U << 22)
#define UCPD_MODEL_CFGR1_RXORDSETEN_HRST (1U << 23)
#define UCPD_MODEL_CFGR1_RXORDSETEN_CRST (1U << 24)
#define UCPD_MODEL_CFGR1_TXDMAEN (1U << 29)
#define UCPD_MODEL_CFGR1_RXDMAEN (1U << 30)
#define UCPD_MODEL_CFGR1_UCPDEN (1U << 31)

#define UCPD_MODEL_CR_TXMODE_MASK (3U << 0) // 0: normal message
#define UCPD_MODEL_CR_TXSEND (1U << 2)
#define UCPD_MODEL_CR_TXHRST (1U << 3)
#define UCPD_MODEL_CR_PHYRXEN (1U << 5)
#define UCPD_MODEL_CR_PHYCCSEL (1U << 6) // 0 CC1, 1 CC2
#define UCPD_MODEL_CR_ANAMODE (1U << 9)  // 1: sink (Rd)
#define UCPD_MODEL_CR_CCENABLE_CC1 (1U << 10)
#define UCPD_MODEL_CR_CCENABLE_CC2 (1U << 11)
#define UCPD_MODEL_CR_CC1TCDIS (1U << 20) // detector of CC1 disabled
#define UCPD_MODEL_CR_CC2TCDIS (1U << 21)

#define UCPD_MODEL_SR_TXIS (1U << 0)
#define UCPD_MODEL_SR_TXMSGDISC (1U << 1)
#define UCPD_MODEL_SR_TXMSGSENT (1U << 2)
#define UCPD_MODEL_SR_TXMSGABT (1U << 3)
#define UCPD_MODEL_SR_HRSTDISC (1U << 4)
#define UCPD_MODEL_SR_HRSTSENT (1U << 5)
#define UCPD_MODEL_SR_TXUND (1U << 6)
#define UCPD_MODEL_SR_RXNE (1U << 8)
#define UCPD_MODEL_SR_RXORDDET (1U << 9)
#define UCPD_MODEL_SR_RXHRSTDET (1U << 10)
#define UCPD_MODEL_SR_RXOVR (1U << 11)
#define UCPD_MODEL_SR_RXMSGEND (1U << 12)
#define UCPD_MODEL_SR_RXERR (1U << 13) // with RXMSGEND: the message's CRC or coding was bad
#define UCPD_MODEL_SR_TYPECEVT1 (1U << 14)
#define UCPD_MODEL_SR_TYPECEVT2 (1U << 15)
#define UCPD_MODEL_SR_VSTATE_CC1_SHIFT 16U // 2 bits: 0 open, 1 USB default, 2 1.5 A, 3 3.0 A
#define UCPD_MODEL_SR_VSTATE_CC2_SHIFT 18U

// Ordered-set types, as RX_ORDSETR reports them.
typedef enum : uint8_t {
    UcpdModelOrdSetSop = 0,
    UcpdModelOrdSetSop1 = 1,
    UcpdModelOrdSetSop2 = 2,
    UcpdModelOrdSetSop1Debug = 3,
    UcpdModelOrdSetSop2Debug = 4,
    UcpdModelOrdSetCableReset = 5,
    UcpdModelOrdSetSopExt1 = 6,
    UcpdModelOrdSetSopExt2 = 7,
    UcpdModelOrdSetInvalid = 0xFF, // K-codes that make no known ordered set
} UcpdModelOrdSet;

// TX_ORDSETR values (K-codes Sync-1 0x18, Sync-2 0x11, Sync-3 0x06, RST-1 0x07, RST-2 0x19, first
// K-code in the low five bits).
#define UCPD_MODEL_TX_ORDSET_SOP 0x0008E318U
#define UCPD_MODEL_TX_ORDSET_SOP1 0x00031B18U
#define UCPD_MODEL_TX_ORDSET_SOP2 0x000360D8U

#define UCPD_MODEL_IRQ_LINE 106U
#define UCPD_MODEL_MAX_MESSAGE 64U

// Bus clock of UCPD1; while off, registers read 0 and writes are ignored.
void ucpd_model_set_clock(bool on);
// The dead-battery pull-downs (Rd on both lines without software): on at power-on; released by
// the power controller's UCPD_DBDIS bit.
void ucpd_model_set_dead_battery(bool on);
bool ucpd_model_dead_battery(void);

uint32_t ucpd_model_read(UcpdModelReg reg);
void ucpd_model_write(UcpdModelReg reg, uint32_t value);

// Host addresses of TXDR and RXDR, mapped as GPDMA ports.
const void* ucpd_model_data_register(UcpdModelReg reg);

// ---- Far end ------------------------------------------------------------------------------------

// CC lines are numbered 1 and 2. Callbacks run inside simulation events.
typedef struct {
    // A whole message from the sink ended on `cc_line` (the line the sink transmits on).
    void (*message)(void* context, uint8_t cc_line, UcpdModelOrdSet ord_set, const uint8_t* data,
                    size_t size);
    // A Hard Reset from the sink ended on `cc_line`.
    void (*hard_reset)(void* context, uint8_t cc_line);
    // Rd on the lines appeared or went away (ucpd_model_rd_present).
    void (*rd_changed)(void* context);
} UcpdModelFarEnd;

// Null disconnects.
void ucpd_model_far_connect(const UcpdModelFarEnd* far_end, void* context);
// What the far end presents on each line: 0 nothing, 1 Rp USB default, 2 Rp 1.5 A, 3 Rp 3.0 A.
void ucpd_model_far_set_rp(uint8_t cc1, uint8_t cc2);
// Whether the sink presents Rd on a line (dead-battery pull-downs or sink mode on that line).
bool ucpd_model_rd_present(uint8_t cc_line);
// Time (cycles) at which the line is next idle; now or earlier when idle.
uint64_t ucpd_model_far_line_idle_at(void);
// Starts a message from the far end on `cc_line`; with `corrupt` its CRC is wrong. False when the
// line is busy. `end_cycle` (may be null) receives the time of its EOP.
bool ucpd_model_far_transmit(uint8_t cc_line, UcpdModelOrdSet ord_set, const uint8_t* data,
                             size_t size, bool corrupt, uint64_t* end_cycle);
// Starts a Hard Reset from the far end; false when the line is busy.
bool ucpd_model_far_hard_reset(uint8_t cc_line);

// ---- Test side ----------------------------------------------------------------------------------

typedef struct {
    uint32_t sent;        // messages the sink completed
    uint32_t discarded;   // TXSEND refused because the line was busy
    uint32_t aborted;     // underrun: the transmit data did not come in time
    uint32_t hard_resets; // Hard Resets the sink sent
    uint32_t received;    // messages delivered to the sink's receiver
    uint32_t overruns;    // received bytes lost because RXDR was not read in time
    uint32_t ignored;     // messages on the line that the receiver did not take
} UcpdModelCounters;

UcpdModelCounters ucpd_model_counters(void);

// What happens to one coming TXSEND of the sink: the one after `after` further ones (0: the next).
typedef enum : uint8_t {
    UcpdModelFaultNone,
    UcpdModelFaultTxDiscard, // discarded (TXMSGDISC) as if the line were busy
    UcpdModelFaultTxStuck,   // never goes out and never reports anything
} UcpdModelFault;

void ucpd_model_inject_fault(UcpdModelFault fault, uint32_t after);

// Power-on: clock off, dead-battery pull-downs on, registers zero, line idle, no far end. Pending
// events are dropped.
void ucpd_model_reset(void);

#ifdef __cplusplus
}
#endif
