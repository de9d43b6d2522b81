// The sender's protocol machine: receive framing, acknowledgements and the transfer sequence.
#include "kermit_i.h"

#include <core/check.h>
#include <core/log.h>

#include <stdlib.h>
#include <string.h>

// Field count and offsets within the data of the receiver's answer to send-init; they match the
// layout of KermitInitPacket.
#define KERMIT_INIT_FIELDS 13
#define KERMIT_INIT_MAXL 0
#define KERMIT_INIT_MAXLX1 11
#define KERMIT_INIT_MAXLX2 12

Kermit* kermit_alloc(const KermitIo* io, void* io_context) {
    vela_check(io != NULL);
    // The zeroed memory matters: kermit_reset_state frees rx.contents and last_packet, so both
    // must be null on this first call.
    Kermit* kermit = (Kermit*)calloc(1, sizeof(Kermit));
    kermit->io = io;
    kermit->io_context = io_context;
    kermit_reset_state(kermit);
    return kermit;
}

void kermit_free(Kermit* kermit) {
    vela_check(kermit);
    kermit_reset_state(kermit);
    free(kermit);
}

// The contents are freed before the memset, which would otherwise wipe the only pointer to them.
// The io table and its context survive, so the same sender can start again, with sequence number
// 0.
void kermit_reset_state(Kermit* kermit) {
    vela_check(kermit);
    kermit->seq_counter = 0;
    kermit->max_packet_length = KERMIT_DEFAULT_MAX_PACKET_LENGTH;
    kermit->max_ext_packet_length = KERMIT_DEFAULT_MAX_EXT_PACKET_LENGTH;
    kermit_packet_free(kermit->rx.contents);
    kermit_packet_free(kermit->last_packet);
    kermit->last_packet = NULL;
    memset(&kermit->rx, 0, sizeof(kermit->rx));
    kermit->rx.state = KermitPacketStateWaitMark;
    kermit->file_transfer_state = KermitFileTransferStateIdle;
}

// Sends a response and keeps it for retransmission; one that did not go out is dropped.
static bool kermit_send_response(Kermit* kermit, KermitPacket* response) {
    if (response == NULL) {
        return false;
    }
    if (!kermit_tx_packet(kermit, response)) {
        kermit_packet_free(response);
        return false;
    }
    // Ownership passes to last_packet without freeing an older one. That holds because
    // kermit_process_ack releases the acknowledged packet first, and kermit_start runs in Idle,
    // where the reset has left it null.
    kermit->last_packet = response;
    return true;
}

bool kermit_start(Kermit* kermit, uint8_t timeout_seconds) {
    vela_check(kermit);
    vela_check(kermit->file_transfer_state == KermitFileTransferStateIdle);

    // Numbers travel as printable characters: 94 becomes '~', and the long limit is split into
    // base-95 digits, 9024 = 94 * 95 + 94, so both digits are '~' as well. The capability value 2
    // announces long packets, 'N' declines eighth-bit quoting and '1' selects the one-character
    // check.
    KermitInitPacket init = {
        .maxl = kermit_tochar(kermit->max_packet_length),
        .timo = kermit_tochar(timeout_seconds),
        .npad = kermit_tochar(0),
        .padc = kermit_ctl(0),
        .eol = kermit_tochar(KERMIT_END),
        .qctl = KERMIT_QCTL,
        .ebq = 'N',
        .bct = '1',
        .rpt = kermit_tochar(0),
        .capas = kermit_tochar(2),
        .wslots = kermit_tochar(0),
        .maxlx1 = kermit_tochar(kermit->max_ext_packet_length / 95),
        .maxlx2 = kermit_tochar(kermit->max_ext_packet_length % 95),
    };
    KermitPacket* packet =
        kermit_create_packet(kermit, KermitPacketTypeInit, (const uint8_t*)&init, sizeof(init));
    // Set before sending, so a failed send leaves the sender outside Idle and kermit_reset_state
    // is needed before another start.
    kermit->file_transfer_state = KermitFileTransferStateSyncParams;
    return kermit_send_response(kermit, packet);
}

// Idle and a failed transfer also count as active; a failure shows up in the results of the feed
// functions, not here.
bool kermit_is_active(Kermit* kermit) {
    vela_check(kermit);
    return kermit->file_transfer_state != KermitFileTransferStateDone;
}

// Stops at the first refused byte and does not look at the rest of the buffer.
bool kermit_feed_serial_data(Kermit* kermit, const uint8_t* data, size_t length) {
    vela_check(kermit);
    vela_check(data != NULL && length > 0);
    for (size_t i = 0; i < length; i++) {
        if (!kermit_feed_byte(kermit, data[i])) {
            return false;
        }
    }
    return true;
}

// The error state is sticky: further bytes are refused until kermit_reset_state, which also frees
// the partly filled contents.
static bool kermit_rx_fail(Kermit* kermit) {
    kermit->rx.state = KermitPacketStateError;
    return false;
}

// Leaves the old sequence number, type and sum in place, since the next packet's header bytes
// overwrite them.
static void kermit_rx_drop(Kermit* kermit) {
    kermit_packet_free(kermit->rx.contents);
    kermit->rx.contents = NULL;
    kermit->rx.state = KermitPacketStateWaitMark;
}

// Takes one byte through mark, length, sequence, type, contents, check and CR. The packet is acted
// on at the closing CR, so a reply may be sent from inside this call.
bool kermit_feed_byte(Kermit* kermit, uint8_t c) {
    vela_check(kermit);
    KermitRx* rx = &kermit->rx;

    switch (rx->state) {
    // Anything before a mark, such as line noise or padding, is skipped without an error.
    case KermitPacketStateWaitMark:
        if (c == KERMIT_MARK) {
            rx->state = KermitPacketStateWaitLen;
        }
        return true;

    case KermitPacketStateWaitLen: {
        // The subtraction wraps for bytes below 32: a line feed (10) gives 234, which the limit
        // check below rejects.
        uint8_t len = kermit_unchar(c);
        if (len > kermit->max_packet_length) {
            vela_log_print_format(VelaLogLevelError, KERMIT_TAG, "Invalid packet length: %u > %lu",
                                  (unsigned)len, (unsigned long)kermit->max_packet_length);
            return kermit_rx_fail(kermit);
        }
        if (rx->contents != NULL) {
            vela_log_print_format(VelaLogLevelError, KERMIT_TAG,
                                  "Packet already allocated but not processed");
            return kermit_rx_fail(kermit);
        }
        // A length of 0 announces the long form, which receivers never need to send.
        if (len < 3) {
            vela_log_print_format(VelaLogLevelError, KERMIT_TAG, "Invalid packet length: %u < 3",
                                  (unsigned)len);
            return kermit_rx_fail(kermit);
        }
        // The length counts the sequence, type and check bytes besides the data. An
        // acknowledgement with 13 parameter bytes carries 16, sent as '0', and 16 - 3 = 13.
        rx->len = (uint32_t)len - 3;
        rx->contents = kermit_packet_alloc((int32_t)rx->len);
        // The sum restarts with the raw length character; the mark is not part of the check.
        rx->sum = c;
        rx->state = KermitPacketStateWaitSeq;
        return true;
    }

    case KermitPacketStateWaitSeq:
        rx->seq = kermit_unchar(c);
        rx->sum += c;
        rx->state = KermitPacketStateWaitType;
        return true;

    case KermitPacketStateWaitType:
        rx->type = c;
        rx->sum += c;
        // An empty packet goes straight to its check, because its contents have no buffer to write
        // into.
        rx->state = rx->len > 0 ? KermitPacketStateWaitContents : KermitPacketStateWaitChecksum;
        return true;

    case KermitPacketStateWaitContents:
        // rx->len counts down, so the index counts up: with 13 bytes it runs from 13 - 13 = 0 to
        // 13 - 1 = 12.
        rx->contents->data[(uint32_t)rx->contents->sz - rx->len] = c;
        rx->sum += c;
        rx->len--;
        // The receiver ends its packets with CR: one inside the data means a cut packet.
        if (c == KERMIT_END && rx->len > 0) {
            vela_log_print_format(VelaLogLevelError, KERMIT_TAG, "Unexpected end of packet");
            return kermit_rx_fail(kermit);
        }
        if (rx->len == 0) {
            rx->state = KermitPacketStateWaitChecksum;
        }
        return true;

    case KermitPacketStateWaitChecksum:
        rx->checksum = c;
        rx->state = KermitPacketStateWaitEnd;
        return true;

    case KermitPacketStateWaitEnd: {
        if (c != KERMIT_END) {
            vela_log_print_format(VelaLogLevelError, KERMIT_TAG, "Invalid end of packet");
            return kermit_rx_fail(kermit);
        }
        if (rx->checksum != kermit_checksum_of_sum(rx->sum)) {
            // The receiver times out and sends its packet again.
            vela_log_print_format(VelaLogLevelWarn, KERMIT_TAG, "Checksum mismatch");
            kermit_rx_drop(kermit);
            return true;
        }
        // Processing reads rx.contents, so the drop has to follow it. A refused packet returns
        // false here but leaves the receiver waiting for a mark, not in the error state.
        bool result = kermit_process_packet(kermit);
        kermit_rx_drop(kermit);
        return result;
    }

    case KermitPacketStateError:
        vela_log_print_format(VelaLogLevelError, KERMIT_TAG, "Error state");
        [[fallthrough]];
    default:
        vela_log_print_format(VelaLogLevelError, KERMIT_TAG, "Invalid state: %d", (int)rx->state);
        return false;
    }
}

// Checks the receiver's limits and stores them only once they have all passed, so a refusal leaves
// the current limits unchanged. The stored values then replace the sender's defaults for building
// packets.
bool kermit_parse_session_params(Kermit* kermit, const KermitPacket* packet) {
    vela_check(kermit && packet);
    // Receivers may add fields of later protocol revisions; only the first 13 matter here.
    if (packet->sz < KERMIT_INIT_FIELDS) {
        vela_log_print_format(VelaLogLevelError, KERMIT_TAG, "Invalid ACK packet size: %ld",
                              (long)packet->sz);
        return false;
    }
    const uint8_t* field = packet->data;
    // Signed arithmetic turns characters below a space into negative numbers that the range test
    // can catch, where kermit_unchar would wrap them.
    long maxl = (long)field[KERMIT_INIT_MAXL] - 32;
    long maxlx1 = (long)field[KERMIT_INIT_MAXLX1] - 32;
    long maxlx2 = (long)field[KERMIT_INIT_MAXLX2] - 32;
    long max_ext = maxlx1 * 95 + maxlx2;
    // The peer's numbers size our buffers and packets: they must be printable and large enough
    // for the file header packet and for one encoded byte with its check.
    bool printable =
        maxl >= 0 && maxl <= 94 && maxlx1 >= 0 && maxlx1 <= 94 && maxlx2 >= 0 && maxlx2 <= 94;
    // The file name has 10 characters, so the short limit must be at least 10 + 3 = 13. A long
    // limit of 3 leaves room for one file byte encoded as two, plus the check.
    if (!printable || maxl < (long)sizeof(KERMIT_FILE_NAME) - 1 + 3 || max_ext < 3) {
        vela_log_print_format(VelaLogLevelError, KERMIT_TAG,
                              "Unusable session parameters: max len %ld, max ext len %ld", maxl,
                              max_ext);
        return false;
    }
    kermit->max_packet_length = (uint32_t)maxl;
    kermit->max_ext_packet_length = (uint32_t)max_ext;
    vela_log_print_format(VelaLogLevelInfo, KERMIT_TAG,
                          "Established max len: %ld, max ext len: %ld", maxl, max_ext);
    return true;
}

// An acknowledgement retires the kept packet and triggers the next one, so the transfer advances
// one packet per answer: S, F, the D packets, Z, then B.
static bool kermit_process_ack(Kermit* kermit) {
    kermit_packet_free(kermit->last_packet);
    kermit->last_packet = NULL;

    KermitPacket* response = NULL;
    switch (kermit->file_transfer_state) {
    case KermitFileTransferStateSyncParams:
        // Moves on before the file header goes out, so the answer to that header already asks for
        // the first data packet.
        kermit->file_transfer_state = KermitFileTransferStateSendFileData;
        if (!kermit_parse_session_params(kermit, kermit->rx.contents)) {
            return false;
        }
        response = kermit_encode_file_header_packet(kermit);
        break;
    // The state repeats for each data packet; kermit_encode_file_data_packet itself moves it on
    // when the file runs out.
    case KermitFileTransferStateSendFileData:
        response = kermit_encode_file_data_packet(kermit);
        break;
    case KermitFileTransferStateSendFileEof:
        kermit->file_transfer_state = KermitFileTransferStateSendBreak;
        response = kermit_create_packet(kermit, KermitPacketTypeBreak, NULL, 0);
        break;
    case KermitFileTransferStateSendBreak:
        // The answer to the break packet ends the transfer: nothing more is sent, and
        // kermit_is_active turns false.
        kermit->file_transfer_state = KermitFileTransferStateDone;
        vela_log_print_format(VelaLogLevelInfo, KERMIT_TAG, "File transfer done");
        return true;
    default:
        vela_log_print_format(VelaLogLevelError, KERMIT_TAG, "Invalid state for ACK packet: %d",
                              (int)kermit->file_transfer_state);
        return false;
    }
    // A null response, from a failed file read, also comes back as false here.
    return kermit_send_response(kermit, response);
}

bool kermit_process_packet(Kermit* kermit) {
    vela_check(kermit && kermit->rx.contents);
    KermitRx* rx = &kermit->rx;

    // Every packet of the receiver answers the last one sent.
    if ((rx->seq + 1) % 64 != kermit->seq_counter) {
        vela_log_print_format(VelaLogLevelError, KERMIT_TAG, "Broken sequencing");
        return false;
    }

    switch (rx->type) {
    case KermitPacketTypeNak:
        if (kermit->last_packet == NULL) {
            vela_log_print_format(VelaLogLevelError, KERMIT_TAG,
                                  "NAK received with no packet to retransmit");
            return false;
        }
        vela_log_print_format(VelaLogLevelWarn, KERMIT_TAG,
                              "NAK received, retransmitting last packet");
        // Sends the identical bytes with their old sequence number, so the counter stays put and
        // the next answer is still matched against the same packet.
        return kermit_tx_packet(kermit, kermit->last_packet);
    case KermitPacketTypeAck:
        return kermit_process_ack(kermit);
    // Other types end the transfer, including the 'E' packet with which a Kermit peer reports an
    // error.
    default:
        vela_log_print_format(VelaLogLevelError, KERMIT_TAG,
                              "Unsupported packet type: '%c' (%02xh)", rx->type,
                              (unsigned)rx->type);
        return false;
    }
}
