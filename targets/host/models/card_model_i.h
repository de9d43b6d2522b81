// The bus between the SDMMC host model and the card model: what the host asks of the card and
// what the card tells the host. Host-side timing (clocks, bits on the wire) lives in the host;
// the card's own latencies (access, programming, busy) live in the card.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "card_model.h"

typedef enum : uint8_t {
    CardRespNone, // the card stays silent (unknown, illegal or missed command, no card)
    CardRespR1,
    CardRespR1b, // R1, then busy on data line 0
    CardRespR2,  // 136 bits: CID or CSD
    CardRespR3,  // OCR, no CRC
    CardRespR6,  // published relative address
    CardRespR7,  // interface condition echo
} CardRespKind;

typedef enum : uint8_t {
    CardDataNone,
    CardDataRead,  // card to host
    CardDataWrite, // host to card
} CardDataKind;

typedef struct {
    CardRespKind kind;
    bool crc_error;    // the response arrives with a bad CRC
    uint32_t value[4]; // short responses in value[0]; R2 bits 127..96 in value[0]
    CardDataKind data; // data phase the command opened
} CardResponse;

typedef enum : uint8_t {
    CardBlockOk,
    CardBlockCrc,    // read: bad CRC on the block; write: the card refuses it
    CardBlockSilent, // read: the block never comes; write: busy never ends
} CardBlockResult;

// Supply of the slot, switched by the host's power register. Power-on resets the card.
void card_bus_power(bool on);
// The host found the slot empty of an explicitly attached card at power-on: insert the default.
void card_bus_ensure_default(void);

CardResponse card_bus_command(uint8_t index, uint32_t argument);

// Whether the host's data lines and clock suit what the card expects now.
bool card_bus_signal_ok(uint8_t width, bool ddr, uint32_t clock_hz);
// Bytes in each block of the open data phase.
uint32_t card_bus_block_bytes(void);

// Read phase: time until the next block starts (its access time); false when it never comes.
bool card_bus_read_next(uint64_t* access_ns);
// Read phase: the next block's bytes (block_bytes of them).
CardBlockResult card_bus_read_take(uint8_t* out);

// Write phase: the card takes one block. On CardBlockOk it is busy programming and calls
// sdmmc_bus_card_ready when done; on CardBlockSilent it stays busy for good.
CardBlockResult card_bus_write_give(const uint8_t* data);
// The card holds data line 0 low (programming or busy after a command).
bool card_bus_busy(void);

// Host side, called by the card when its busy period ends.
void sdmmc_bus_card_ready(void);
