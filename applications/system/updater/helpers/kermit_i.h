// Kermit sender internals, shared by the packet builder and the protocol machine.
#pragma once

#include "kermit.h"

#define KERMIT_TAG "Kermit"

#define KERMIT_MARK 0x01
#define KERMIT_END 0x0D
#define KERMIT_QCTL '#'

// 94 is the largest value one printable character can carry: 94 + 32 = 126, '~'.
#define KERMIT_DEFAULT_MAX_PACKET_LENGTH 94
// The largest value of two base-95 digits, 94 * 95 + 94.
#define KERMIT_DEFAULT_MAX_EXT_PACKET_LENGTH 9024
#define KERMIT_FILE_NAME "FIRMWA.RPS"

// Makes a small number printable: 0 becomes a space and 94 becomes '~'. Larger values would leave
// the printable range.
static inline uint8_t kermit_tochar(uint32_t x) {
    return (uint8_t)(x + 32);
}

static inline uint8_t kermit_unchar(uint8_t c) {
    return (uint8_t)(c - 32);
}

// Flipping bit 6 is its own inverse: CR (0x0D) becomes 'M' (0x4D) and back, and 0x7F becomes '?'.
static inline uint8_t kermit_ctl(uint8_t c) {
    return (uint8_t)(c ^ 64);
}

typedef enum : uint8_t {
    KermitPacketTypeInit = 'S',
    KermitPacketTypeFile = 'F',
    KermitPacketTypeData = 'D',
    KermitPacketTypeEof = 'Z',
    KermitPacketTypeBreak = 'B',
    KermitPacketTypeAck = 'Y',
    KermitPacketTypeNak = 'N',
} KermitPacketType;

// Error is 0, so a zeroed KermitRx refuses bytes; that is why kermit_reset_state sets WaitMark
// after its memset.
typedef enum : uint8_t {
    KermitPacketStateError = 0,
    KermitPacketStateWaitMark = 1,
    KermitPacketStateWaitLen = 2,
    KermitPacketStateWaitSeq = 3,
    KermitPacketStateWaitType = 4,
    KermitPacketStateWaitContents = 5,
    KermitPacketStateWaitChecksum = 6,
    KermitPacketStateWaitEnd = 7,
} KermitPacketState;

// Tells which answer is awaited: SyncParams for the S packet, SendFileData for the file header or
// a data packet, SendFileEof for Z and SendBreak for B.
typedef enum : uint8_t {
    KermitFileTransferStateIdle = 0,
    KermitFileTransferStateSyncParams = 1,
    KermitFileTransferStateSendFileName = 2,
    KermitFileTransferStateSendFileData = 3,
    KermitFileTransferStateSendFileEof = 4,
    KermitFileTransferStateSendBreak = 5,
    KermitFileTransferStateDone = 6,
} KermitFileTransferState;

// Header of a short packet as it goes on the wire. length covers what follows it up to and
// including the check: data size + 3.
typedef struct {
    uint8_t mark;
    uint8_t length;
    uint8_t seq;
    uint8_t type;
} KermitPacketHeader;

// Header of a long packet. blank stands where the short length would be and holds an encoded 0,
// which tells the receiver to read length1 and length2 as base-95 digits.
typedef struct {
    uint8_t mark;
    uint8_t blank;
    uint8_t seq;
    uint8_t type;
    uint8_t length1;
    uint8_t length2;
    uint8_t header_checksum;
} KermitPacketExtHeader;

typedef struct {
    uint8_t checksum;
    uint8_t end;
} KermitPacketFooter;

// Send-init parameters in wire order; kermit_start passes the struct as raw bytes, so fields must
// not be reordered.
typedef struct {
    uint8_t maxl;
    uint8_t timo;
    uint8_t npad;
    uint8_t padc;
    uint8_t eol;
    uint8_t qctl;
    uint8_t ebq;
    uint8_t bct;
    uint8_t rpt;
    uint8_t capas;
    uint8_t wslots;
    uint8_t maxlx1;
    uint8_t maxlx2;
} KermitInitPacket;

// These structs are copied to and from packets as bytes, so padding would shift fields on the
// wire.
static_assert(sizeof(KermitPacketHeader) == 4);
static_assert(sizeof(KermitPacketExtHeader) == 7);
static_assert(sizeof(KermitPacketFooter) == 2);
static_assert(sizeof(KermitInitPacket) == 13);

typedef struct {
    uint8_t* data; // null when sz is 0
    int32_t sz;
} KermitPacket;

typedef struct {
    KermitPacket* contents;
    uint8_t type;
    KermitPacketState state;
    uint8_t seq;
    // Data bytes still to come, not the total; contents->sz keeps the total.
    uint32_t len;
    // Running sum of the raw characters from the length to the last data byte.
    uint32_t sum;
    uint8_t checksum;
} KermitRx;

struct Kermit {
    uint32_t max_packet_length;
    uint32_t max_ext_packet_length;
    // Number for the next packet to be built, 0 to 63.
    uint8_t seq_counter;
    const KermitIo* io;
    void* io_context;
    KermitRx rx;
    // Owned copy of the packet awaiting its answer, kept for a NAK; null once acknowledged.
    KermitPacket* last_packet;
    KermitFileTransferState file_transfer_state;
};

// Type 1 block check over size bytes.
uint8_t kermit_checksum(const uint8_t* data, size_t size);
// The same check from a running byte sum.
uint8_t kermit_checksum_of_sum(uint32_t sum);

KermitPacket* kermit_packet_alloc(int32_t size);
void kermit_packet_free(KermitPacket* packet);

// Both take the next sequence number and advance it.
KermitPacket* kermit_create_packet(Kermit* kermit, KermitPacketType type, const uint8_t* data,
                                   size_t size);
KermitPacket* kermit_create_ext_packet(Kermit* kermit, KermitPacketType type, const uint8_t* data,
                                       size_t size);

KermitPacket* kermit_encode_file_header_packet(Kermit* kermit);
// The next 'D' packet, or the 'Z' packet at the end of the file; null if the file read failed.
KermitPacket* kermit_encode_file_data_packet(Kermit* kermit);

bool kermit_tx_packet(Kermit* kermit, const KermitPacket* packet);
bool kermit_process_packet(Kermit* kermit);
bool kermit_parse_session_params(Kermit* kermit, const KermitPacket* packet);
