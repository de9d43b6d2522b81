// The SDMMC host model's inner state, shared by its register and data-path sources.
#pragma once

#include <sim_cpu.h>
#include <stdint.h>

#include <sdmmc_model.h>

#include "card_model_i.h"

// Bus timing of the host side, in bus clock cycles.
#define SDMMC_COMMAND_CLOCKS 48U        // start bit to end bit of a command
#define SDMMC_NCR_CLOCKS 8U             // command end to response start (2..64 allowed)
#define SDMMC_RESPONSE_TIMEOUT 64U      // the host gives up on a response after this many
#define SDMMC_NCC_CLOCKS 8U             // clocks after a command without response
#define SDMMC_BLOCK_OVERHEAD_CLOCKS 18U // start bit, CRC16 and end bit around a block's data
#define SDMMC_NWR_CLOCKS 2U             // response end to write data start
#define SDMMC_CRC_STATUS_CLOCKS 8U      // the card's CRC status token after a written block
#define SDMMC_POWER_UP_CLOCKS 74U       // the card needs these before its first command

struct SdmmcHost {
    uint32_t power, clkcr, arg, cmd, respcmd, resp[4], dtimer, dlen, dctrl, sta, mask, idmactrl;
    uint8_t* idmabase;
    uint32_t kernel_hz = MODEL_SDMMC_DEFAULT_KERNEL_CLOCK_HZ;
    uint64_t power_on_ns;

    // Command path.
    bool cmd_active;
    uintptr_t cmd_token;
    CardResponse cmd_response;
    uint32_t cmd_flag;
    bool cmd_trans;
    bool cmd_aborted_data;
    uint64_t cmd_start_cycle;

    // Data path.
    bool dpsm;
    bool to_card;
    bool dma;
    uint32_t block_bytes;
    uint32_t blocks_total;
    uint32_t blocks_done;
    uint32_t dcount;
    bool waiting_busy;
    uintptr_t data_token;
    uintptr_t timeout_token;
    SimEventId timeout_event; // the armed data timeout (0: none)

    // Receive FIFO (reads without the DMA).
    uint32_t fifo[MODEL_SDMMC_FIFO_WORDS];
    uint32_t fifo_head, fifo_count;
    uint8_t block[MODEL_CARD_BLOCK_SIZE];
    CardBlockResult block_result;
    uint32_t block_words, words_arrived;
    bool stalled;
    bool received;

    ModelSdmmcTransfer last;
};

extern SdmmcHost sdmmc;

// sdmmc_model.cpp
uint64_t sdmmc_clocks_ns(uint64_t clocks);
uint8_t sdmmc_bus_width(void);
bool sdmmc_ddr(void);
bool sdmmc_data_lines_ok(void);
void sdmmc_update_irq(void);

// sdmmc_model_data.cpp
void sdmmc_data_start(void);
void sdmmc_data_abort(void);
uint32_t sdmmc_fifo_pop(void);
