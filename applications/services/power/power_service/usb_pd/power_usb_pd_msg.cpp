// Power Delivery messages of the sink: acknowledgement rule, parsing, capabilities, requests,
// sink capabilities and rejections.
#include "power_usb_pd_i.h"

#include <string.h>

#include <core/check.h>
#include <core/log.h>

#define PD_RDO_USB_COMM_CAPABLE (1U << 25)
#define PD_RDO_NO_USB_SUSPEND (1U << 24)
// Both sink objects use the fixed-supply layout that pd_msg_parse_capabilities reads: voltage in
// 50 mV steps from bit 10, current in 10 mA steps from bit 0. The 5 V object holds 100 and 300,
// the 9 V one 180 and 300.
#define PD_SINK_PDO_5V_3A 0x0401912CU
#define PD_SINK_PDO_9V_3A 0x0402D12CU

// The low byte comes first on the wire. Bytes 0xA1 0x11 give raw 0x11A1: type 1, DFP, revision 2,
// source, message id 0, one object.
static PdHeaderSop0 pd_header_of(const uint8_t* data) {
    PdHeaderSop0 header = {.raw = (uint16_t)(data[0] | data[1] << 8)};
    return header;
}

// Objects follow the 2-byte header, so object 1 starts at byte 6. The header's three-bit count
// allows seven at most, which end at byte 30, inside PD_RX_BLOCK.
static uint32_t pd_object(const uint8_t* data, uint32_t index) {
    const uint8_t* p = data + 2 + 4 * index;
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static bool pd_from_source_dfp(PdHeaderSop0 header) {
    return header.power_role == 1 && header.data_role == 1;
}

// Runs in the interrupt handler before the GoodCRC is built. Besides giving the verdict it records
// the source's revision, which pd_goodcrc_header then uses.
bool pd_is_ack_required(PowerUsbPd* pd, uint8_t ord_set, const uint8_t* data) {
    if (ord_set != PdOrdSetSOP0) {
        return false;
    }
    PdHeaderSop0 header = pd_header_of(data);
    if (!pd_from_source_dfp(header)) {
        return false;
    }
    pd->src_rev_id = (uint8_t)header.revision;
    if (header.nb_objects == 0) {
        // Type 1 is GoodCRC, and acknowledging an acknowledgement would keep both ends answering
        // each other.
        return header.msg_type >= 2 && header.msg_type <= 24;
    }
    return (header.msg_type >= 1 && header.msg_type <= 12) || header.msg_type == PdMsgVendor;
}

// Sink, UFP, the source's revision.
static uint16_t pd_header(uint8_t msg_type, uint8_t revision, uint8_t msg_id, uint8_t nb_objects) {
    PdHeaderSop0 header = {.raw = 0};
    header.msg_type = msg_type;
    header.revision = revision;
    header.msg_id = msg_id;
    header.nb_objects = nb_objects;
    return header.raw;
}

uint16_t pd_goodcrc_header(const PowerUsbPd* pd, uint8_t msg_id) {
    return pd_header(PdMsgGoodCrc, pd->src_rev_id, msg_id, 0);
}

// One message from a thread: waits for the transmitter, then hands the frame over.
static void pd_send(PowerUsbPd* pd, uint8_t msg_type, const uint32_t* objects, uint8_t count) {
    // The wait must come before the buffer is filled: the DMA reads tx_buf directly, so earlier
    // writes could change a frame still going out.
    ucpd_tx_wait_idle(pd);
    // tx_msg_id moves on only when the source's GoodCRC is parsed, so a message that got none
    // leaves its id to the next one.
    uint16_t header = pd_header(msg_type, pd->src_rev_id, pd->tx_msg_id, count);
    pd->tx_buf[0] = (uint8_t)header;
    pd->tx_buf[1] = (uint8_t)(header >> 8);
    for (uint8_t i = 0; i < count; i++) {
        for (uint8_t b = 0; b < 4; b++) {
            pd->tx_buf[2 + 4 * i + b] = (uint8_t)(objects[i] >> (8 * b));
        }
    }
    // A control message is 2 bytes, a request 6 and the two sink capabilities 10.
    pd->tx_len = (uint8_t)(2 + 4 * count);
    pd->tx_ord_set = PdOrdSetSOP0;
    ucpd_transmit(pd, pd->tx_buf, pd->tx_len, pd->tx_ord_set);
}

// Not_Supported to a PD 3.0 source, Reject to older ones.
static void pd_reject(PowerUsbPd* pd) {
    pd_send(pd, pd->src_rev_id == PdRevision30 ? PdMsgNotSupported : PdMsgReject, NULL, 0);
}

static void pd_msg_parse_capabilities(PowerUsbPd* pd, const uint8_t* data, uint8_t count) {
    // Held for the whole rebuild, so that another holder of the mutex never sees a half-written
    // list.
    vela_check(vela_mutex_acquire(pd->cap_mutex, VelaWaitForever) == VelaStatusOk);
    uint32_t kept = 0;
    for (uint8_t i = 0; i < count && kept < POWER_USB_PD_CAP_MAX; i++) {
        uint32_t pdo = pd_object(data, i);
        PowerUsbPdCapabilityEntry* entry = &pd->caps.cap[kept];
        // Top bits 00 mark a fixed supply, with 50 mV and 10 mA steps: fields of 180 and 200 mean
        // 9000 mV and 2000 mA.
        if ((pdo >> 30) == 0U) {
            uint32_t current = pdo & 0x3FFU;
            entry->voltage_min = ((pdo >> 10) & 0x3FFU) * 50U;
            entry->voltage_max = entry->voltage_min;
            entry->current_max = current > 300U ? 3000U : current * 10U;
            entry->is_fixed = true;
        } else if ((pdo >> 30) == 3U && ((pdo >> 28) & 3U) == 0U) {
            // An augmented supply of subtype 0 is PPS, with 100 mV and 50 mA steps. A current
            // field of 100 would be 5 A; it is above 60, so it is stored as 3000 mA.
            uint32_t current = pdo & 0x7FU;
            entry->voltage_min = ((pdo >> 8) & 0xFFU) * 100U;
            entry->voltage_max = ((pdo >> 17) & 0xFFU) * 100U;
            entry->current_max = current > 60U ? 3000U : current * 50U;
            entry->is_fixed = false;
        } else {
            continue; // battery, variable and other augmented supplies are not used
        }
        // The position counts the skipped objects too, because a request names the supply by its
        // place in the source's message. The second entry kept may therefore have pdo_id 4.
        entry->pdo_id = (uint8_t)(i + 1);
        kept++;
    }
    pd->caps.cap_number = kept;
    vela_check(vela_mutex_release(pd->cap_mutex) == VelaStatusOk);
}

// The last entry of the kind that gives `voltage_mv` with at least `current_ma`, or -1.
static int pd_find_cap(const PowerUsbPdCapability* caps, bool fixed, uint32_t voltage_mv,
                       uint32_t current_ma) {
    // The search does not stop at the first match, so a later entry wins. With 9 V 3 A followed by
    // 9 V 2 A, a current of 0 picks the 2 A entry and 2500 mA picks the 3 A one.
    int found = -1;
    for (uint32_t i = 0; i < caps->cap_number; i++) {
        const PowerUsbPdCapabilityEntry* e = &caps->cap[i];
        if (e->is_fixed == fixed && e->voltage_min <= voltage_mv && voltage_mv <= e->voltage_max &&
            e->current_max >= current_ma) {
            found = (int)i;
        }
    }
    return found;
}

// A fixed supply is preferred and PPS is tried only when none fits. False means that nothing was
// sent and the req_ fields still describe the earlier request.
bool pd_send_request(PowerUsbPd* pd, uint32_t voltage_mv, uint32_t current_ma) {
    vela_check(vela_mutex_acquire(pd->cap_mutex, VelaWaitForever) == VelaStatusOk);
    int index = pd_find_cap(&pd->caps, true, voltage_mv, current_ma);
    if (index < 0) {
        index = pd_find_cap(&pd->caps, false, voltage_mv, current_ma);
    }
    if (index < 0) {
        vela_check(vela_mutex_release(pd->cap_mutex) == VelaStatusOk);
        return false;
    }
    // This points into the shared list, so the mutex stays held until the request has been built
    // and handed over.
    const PowerUsbPdCapabilityEntry* cap = &pd->caps.cap[index];
    if (current_ma == 0) {
        current_ma = cap->current_max;
    }
    // Accept and PS_RDY carry none of these values, so they are kept here: the first publishes
    // req_cap_id, the second reports the voltage and current.
    pd->req_voltage = voltage_mv;
    pd->req_current = current_ma;
    pd->req_cap_id = cap->pdo_id;

    uint32_t rdo = (uint32_t)cap->pdo_id << 28 | PD_RDO_USB_COMM_CAPABLE | PD_RDO_NO_USB_SUSPEND;
    if (cap->is_fixed) {
        vela_log_print_format(VelaLogLevelDebug, USB_PD_TAG, "Request fixed cap %u", cap->pdo_id);
        // A fixed contract needs no renewal. Clearing the flag as well lets the PS_RDY of this
        // request reach pd_report.
        vela_check(vela_timer_stop(pd->pps_keep_alive_timer) == VelaStatusOk);
        pd->pps_keep_alive = false;
        // The same value fills the operating and the maximum current field: 2000 mA gives 200 in
        // both.
        uint32_t units = (current_ma / 10U) & 0x3FFU;
        rdo |= units << 10 | units;
        pd_send(pd, PdMsgRequest, &rdo, 1);
    } else {
        vela_log_print_format(VelaLogLevelDebug, USB_PD_TAG, "Request PPS cap %u", cap->pdo_id);
        // PPS requests use 20 mV and 50 mA steps, rounded down: 9000 mV and 3000 mA become 450 and
        // 60.
        rdo |= ((voltage_mv / 20U) & 0xFFFU) << 9 | ((current_ma / 50U) & 0x7FU);
        pd_send(pd, PdMsgRequest, &rdo, 1);
        vela_check(vela_timer_start(pd->pps_keep_alive_timer, PD_PPS_KEEP_ALIVE_MS) ==
                   VelaStatusOk);
    }
    vela_check(vela_mutex_release(pd->cap_mutex) == VelaStatusOk);
    return true;
}

void pd_send_sink_caps(PowerUsbPd* pd) {
    const uint32_t objects[2] = {PD_SINK_PDO_5V_3A, PD_SINK_PDO_9V_3A};
    pd_send(pd, PdMsgSinkCaps, objects, 2);
}

static void pd_set_current_cap(PowerUsbPd* pd, uint8_t cap_id) {
    vela_check(vela_mutex_acquire(pd->cap_mutex, VelaWaitForever) == VelaStatusOk);
    pd->caps.cap_id_current = cap_id;
    vela_check(vela_mutex_release(pd->cap_mutex) == VelaStatusOk);
}

static void pd_msg_parse_control(PowerUsbPd* pd, PdHeaderSop0 header) {
    switch (header.msg_type) {
    case PdMsgGoodCrc:
        // The id has three bits in the header, so 7 is followed by 0.
        pd->tx_msg_id = (uint8_t)((pd->tx_msg_id + 1U) % 8U);
        break;
    case PdMsgAccept:
        pd_set_current_cap(pd, pd->req_cap_id);
        break;
    case PdMsgPsRdy:
        // The PS_RDY of a keep-alive renewal changes nothing the power service knows.
        if (pd->pps_keep_alive) {
            pd->pps_keep_alive = false;
        } else {
            pd_report(pd, pd->req_voltage, pd->req_current);
        }
        break;
    case PdMsgGetSinkCaps:
        pd_send_sink_caps(pd);
        break;
    default:
        pd_reject(pd);
        vela_log_print_format(VelaLogLevelWarn, USB_PD_TAG, "Unsupported control msg %u",
                              (unsigned)header.msg_type);
        break;
    }
}

void pd_msg_parse_sop0(PowerUsbPd* pd, const uint8_t* data) {
    PdHeaderSop0 header = pd_header_of(data);
    // The interrupt handler queues a message before it applies the acknowledgement rule, so frames
    // from other roles can arrive here and the check is needed again.
    if (!pd_from_source_dfp(header)) {
        return;
    }
    // Tested before the object count, because extended messages number their types separately and
    // could be mistaken for control or data messages.
    if (header.extended) {
        pd_reject(pd);
        vela_log_print_format(VelaLogLevelWarn, USB_PD_TAG, "Unsupported ext msg %u",
                              (unsigned)header.msg_type);
        return;
    }
    if (header.nb_objects == 0) {
        pd_msg_parse_control(pd, header);
        return;
    }
    if (header.msg_type == PdMsgSourceCaps) {
        pd_msg_parse_capabilities(pd, data, (uint8_t)header.nb_objects);
        // A list without a usable supply asks for nothing. Otherwise 5 V is requested through the
        // queue, and its current of 0 becomes the chosen entry's maximum in pd_send_request.
        if (pd->caps.cap_number > 0) {
            PdMessage msg = {};
            msg.event = PdEventIdRequest;
            msg.request_power.voltage_mv = PD_SAFE_VOLTAGE_MV;
            msg.request_power.current_ma = 0;
            pd_post(pd, &msg);
        }
        return;
    }
    pd_reject(pd);
    vela_log_print_format(VelaLogLevelWarn, USB_PD_TAG, "Unsupported data msg %u",
                          (unsigned)header.msg_type);
}
