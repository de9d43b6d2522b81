// Building, encoding and sending the sender's packets.
#include "kermit_i.h"

#include <core/check.h>
#include <core/log.h>

#include <stdlib.h>
#include <string.h>

// Folds the top two bits of the low byte into the lower six, then makes the result printable. A
// sum of 469 leaves 213; 213 + 3 = 216, 216 & 63 = 24, and 24 + 32 = 56 is sent as '8'.
uint8_t kermit_checksum_of_sum(uint32_t sum) {
    uint32_t s = sum & 0xFF;
    return kermit_tochar((s + (s >> 6)) & 63);
}

uint8_t kermit_checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; i++) {
        sum += data[i];
    }
    return kermit_checksum_of_sum(sum);
}

// For outgoing packets size covers the whole frame, for received ones just the data field. The
// buffer is not cleared, so callers must fill it; kermit_packet_free releases both allocations.
KermitPacket* kermit_packet_alloc(int32_t size) {
    vela_check(size >= 0);
    KermitPacket* packet = (KermitPacket*)calloc(1, sizeof(KermitPacket));
    // The heap treats a zero-sized request as fatal, so empty packets carry no buffer.
    packet->data = size > 0 ? (uint8_t*)malloc((size_t)size) : NULL;
    packet->sz = size;
    return packet;
}

void kermit_packet_free(KermitPacket* packet) {
    if (packet == NULL) {
        return;
    }
    free(packet->data);
    free(packet);
}

// The number is used up when a packet is built, not when it is sent, so a packet must be built
// only when it is the next to go out.
static uint8_t kermit_next_seq(Kermit* kermit) {
    uint8_t seq = kermit->seq_counter;
    kermit->seq_counter = (uint8_t)((seq + 1) % 64);
    return seq;
}

KermitPacket* kermit_create_packet(Kermit* kermit, KermitPacketType type, const uint8_t* data,
                                   size_t size) {
    vela_check(kermit);
    vela_check(size <= kermit->max_packet_length);
    vela_check(size == 0 || data != NULL);

    KermitPacket* packet = kermit_packet_alloc(
        (int32_t)(sizeof(KermitPacketHeader) + size + sizeof(KermitPacketFooter)));
    KermitPacketHeader header = {
        .mark = KERMIT_MARK,
        .length = kermit_tochar((uint32_t)size + 3),
        .seq = kermit_tochar(kermit_next_seq(kermit)),
        .type = (uint8_t)type,
    };
    memcpy(packet->data, &header, sizeof(header));
    if (size > 0) {
        memcpy(packet->data + sizeof(header), data, size);
    }
    // The check skips the mark at offset 0 and covers length, sequence, type and data, which is 3
    // + size bytes. It reads them from the buffer, so header and data must be copied in first.
    KermitPacketFooter footer = {
        .checksum = kermit_checksum(packet->data + 1, sizeof(header) - 1 + size),
        .end = KERMIT_END,
    };
    memcpy(packet->data + sizeof(header) + size, &footer, sizeof(footer));
    return packet;
}

KermitPacket* kermit_create_ext_packet(Kermit* kermit, KermitPacketType type, const uint8_t* data,
                                       size_t size) {
    vela_check(kermit);
    vela_check(data != NULL);
    // The long length counts the block check too, and must stay within the receiver's limit.
    vela_check(size + 1 <= kermit->max_ext_packet_length);

    KermitPacket* packet = kermit_packet_alloc(
        (int32_t)(sizeof(KermitPacketExtHeader) + size + sizeof(KermitPacketFooter)));
    // Here the length counts only data and check. 9023 data bytes give 9024, split into 94 and 94;
    // 100 data bytes give 101, split into 1 and 6.
    uint32_t ext_length = (uint32_t)size + 1;
    KermitPacketExtHeader header = {
        .mark = KERMIT_MARK,
        .blank = kermit_tochar(0),
        .seq = kermit_tochar(kermit_next_seq(kermit)),
        .type = (uint8_t)type,
        .length1 = kermit_tochar(ext_length / 95),
        .length2 = kermit_tochar(ext_length % 95),
        .header_checksum = 0,
    };
    // Covers the five bytes from blank to length2, relying on the struct having no padding. It
    // must be filled in before the header is copied, because the block check at the end of the
    // packet covers it too.
    header.header_checksum = kermit_checksum(&header.blank, 5);
    memcpy(packet->data, &header, sizeof(header));
    memcpy(packet->data + sizeof(header), data, size);
    KermitPacketFooter footer = {
        .checksum = kermit_checksum(packet->data + 1, sizeof(header) - 1 + size),
        .end = KERMIT_END,
    };
    memcpy(packet->data + sizeof(header) + size, &footer, sizeof(footer));
    return packet;
}

KermitPacket* kermit_encode_file_header_packet(Kermit* kermit) {
    static const char name[] = KERMIT_FILE_NAME;
    // The terminating null is left out, so 10 name bytes are sent.
    return kermit_create_packet(kermit, KermitPacketTypeFile, (const uint8_t*)name,
                                sizeof(name) - 1);
}

// Quotes bytes that could disturb the line, returning the encoded length; out must hold twice the
// input. The mask matches 0x00-0x1F and 0x80-0x9F: 0x01 becomes "#A", 0x8D becomes '#' and 0xCD
// with its top bit kept, and '#' itself is doubled.
static size_t kermit_encode_bytes(const uint8_t* in, size_t size, uint8_t* out) {
    size_t n = 0;
    for (size_t i = 0; i < size; i++) {
        uint8_t b = in[i];
        if ((b & 0x60) == 0 || b == 0x7F) {
            out[n++] = KERMIT_QCTL;
            out[n++] = kermit_ctl(b);
        } else if (b == KERMIT_QCTL) {
            out[n++] = KERMIT_QCTL;
            out[n++] = KERMIT_QCTL;
        } else {
            out[n++] = b;
        }
    }
    return n;
}

KermitPacket* kermit_encode_file_data_packet(Kermit* kermit) {
    vela_check(kermit);
    vela_check(kermit->file_transfer_state == KermitFileTransferStateSendFileData);
    vela_check(kermit->max_ext_packet_length > 2);

    // Each byte encodes to at most two, and the encoded field plus its check must fit.
    size_t chunk = (kermit->max_ext_packet_length - 1) / 2;
    uint8_t* raw = (uint8_t*)malloc(chunk);
    // A short read is fine and just makes a smaller packet; only a count of 0 means the end of the
    // file.
    int32_t got = kermit->io->src_file_read(kermit->io_context, raw, chunk);
    if (got < 0) {
        vela_log_print_format(VelaLogLevelError, KERMIT_TAG, "File read failed: %ld", (long)got);
        free(raw);
        return NULL;
    }
    vela_check((size_t)got <= chunk);

    KermitPacket* packet;
    if (got == 0) {
        vela_log_print_format(VelaLogLevelInfo, KERMIT_TAG, "EOF packet");
        packet = kermit_create_packet(kermit, KermitPacketTypeEof, NULL, 0);
        // Changed here rather than in kermit_process_ack, since only the read reveals the end. The
        // Z packet's answer then leads to the break packet.
        kermit->file_transfer_state = KermitFileTransferStateSendFileEof;
    } else {
        uint8_t* encoded = (uint8_t*)malloc((size_t)got * 2);
        size_t n = kermit_encode_bytes(raw, (size_t)got, encoded);
        packet = kermit_create_ext_packet(kermit, KermitPacketTypeData, encoded, n);
        free(encoded);
    }
    free(raw);
    return packet;
}

// A partial or negative send count is a failure. The packet stays with the caller, which lets a
// NAK send the same one again.
bool kermit_tx_packet(Kermit* kermit, const KermitPacket* packet) {
    vela_check(kermit && packet);
    int32_t sent = kermit->io->comms_send(kermit->io_context, packet->data, (size_t)packet->sz);
    return sent == packet->sz;
}
