// The card's inner state, shared by the card model's sources (not by the host model).
#pragma once

#include <stdint.h>

#include <string>

#include "card_model_i.h"

// Card status bits (R1).
enum : uint32_t {
    CardStatusOutOfRange = 1U << 31,
    CardStatusAddressError = 1U << 30,
    CardStatusBlockLenError = 1U << 29,
    CardStatusLocked = 1U << 25,
    CardStatusComCrcError = 1U << 23,
    CardStatusIllegalCommand = 1U << 22,
    CardStatusError = 1U << 19,
    CardStatusReadyForData = 1U << 8,
    CardStatusSwitchError = 1U << 7,
    CardStatusAppCmd = 1U << 5,
};

enum : uint8_t {
    CardStateIdle = 0,
    CardStateReady = 1,
    CardStateIdent = 2,
    CardStateStandby = 3,
    CardStateTransfer = 4,
    CardStateData = 5,
    CardStateReceive = 6,
    CardStateProgram = 7,
    CardStateDisconnect = 8,
    CardStateOff = 15,
};

// Extended CSD bytes the model uses.
enum : uint16_t {
    ExtCsdBusWidth = 183,
    ExtCsdHsTiming = 185,
    ExtCsdPowerClass = 187,
    ExtCsdRev = 192,
    ExtCsdStructure = 194,
    ExtCsdDeviceType = 196,
    ExtCsdPwrCl52_360 = 202,
    ExtCsdPwrCl26_360 = 203,
    ExtCsdSecCount = 212, // 4 bytes, little endian
    ExtCsdPwrClDdr52_360 = 239,
    ExtCsdGenericCmd6Time = 248,
};

// Latencies of the part, in nanoseconds.
struct CardTiming {
    uint64_t power_up_ns;       // OCR busy after the first CMD1 / ACMD41
    uint64_t read_access_ns;    // command to the first data block
    uint64_t read_next_ns;      // gap between blocks of a multiple-block read
    uint64_t program_single_ns; // busy after the block of a single-block write
    uint64_t program_multi_ns;  // busy after each block of a multiple-block write
    uint64_t stop_busy_ns;      // busy after CMD12 ends a write
    uint64_t switch_busy_ns;    // busy after an eMMC CMD6 switch
};

struct CardPhase {
    CardDataKind kind;
    enum : uint8_t { Image, Register } source;
    const uint8_t* reg; // register contents for Register reads
    uint32_t bytes;     // per block
    uint64_t next_block;
    uint32_t blocks_left; // 0: until CMD12
    bool multi;
    uint32_t sent;    // blocks moved so far
    bool crc_pending; // the block on its way fails its CRC
};

struct Card {
    bool configured; // attach was called (or the default inserted)
    bool present;    // in the slot, not ejected or pulled out
    bool powered;
    ModelCardConfig config;
    std::string path;
    int fd = -1;
    // The image mapped (null: read and written through the file).
    uint8_t* map = nullptr;
    size_t map_size = 0;
    uint64_t blocks;
    bool high_capacity;
    CardTiming timing;

    uint8_t cid[16];
    uint8_t csd[16];
    uint8_t ext_csd[512];
    uint8_t scr[8];
    uint8_t sd_status[64];

    uint8_t state;
    uint16_t rca;
    uint32_t status_pending; // error bits shown in the next R1, then cleared
    bool app_cmd;
    bool locked;
    uint32_t block_len;
    uint8_t width; // SD bus width (eMMC: from the extended CSD)
    bool init_started;
    uint64_t init_start_ns;

    CardPhase phase;
    bool busy;           // data line 0 held low
    uint64_t busy_token; // the pending end of busy
    bool programming;
    bool stuck; // busy never ends (fault)
    uint8_t program_data[MODEL_CARD_BLOCK_SIZE];
    uint64_t program_block;
    bool after_program_to_transfer;

    ModelCardFault fault;
    uint8_t fault_command;
    uint32_t fault_skip;
    bool power_cut;
    ModelCardPowerCutHook cut_hook;
    void* cut_context;

    ModelCardStats stats;
};

extern Card card;

// card_model.cpp
void card_build_registers(void);
void card_image_read(uint64_t block, uint32_t count, uint8_t* out);
void card_image_write(uint64_t block, uint32_t count, const uint8_t* data);
uint64_t card_now_ns(void);

// card_model_data.cpp
void card_data_open(CardDataKind kind, uint64_t block, uint32_t blocks, bool multi);
void card_data_open_register(const uint8_t* reg, uint32_t bytes);
void card_busy_for(uint64_t ns); // busy, then back to the transfer state
