// SDMMC host data path: block timing on the bus, the internal DMA, the receive FIFO with
// hardware flow control, the data timeout and the end-of-data flags.
#include "sdmmc_model_i.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sim_cpu.h>

// Bus clocks one block of `bytes` takes on the data lines.
static uint64_t block_clocks(uint32_t bytes) {
    // 512 bytes on four lines take 1024 clocks plus 18 of overhead, 1042 in all. With DDR the data
    // part halves to 512, giving 530; the overhead is not halved.
    uint64_t clocks = (uint64_t)bytes * 8 / sdmmc_bus_width();
    if (sdmmc_ddr()) {
        clocks /= 2;
    }
    return clocks + SDMMC_BLOCK_OVERHEAD_CLOCKS;
}

static uint64_t word_ns(void) {
    // A word takes 32, 8 or 4 clocks for a width of 1, 4 or 8, and half of that with DDR.
    uint64_t clocks = 32U / sdmmc_bus_width();
    return sdmmc_clocks_ns(sdmmc_ddr() ? (clocks + 1) / 2 : clocks);
}

// Data lines, clock and mode as the card expects them; anything else garbles every block.
static bool signal_ok(void) {
    // DDR needs a divided clock, so divider 0 counts as a bad signal.
    bool ddr_possible = !sdmmc_ddr() || (sdmmc.clkcr & MODEL_SDMMC_CLKCR_CLKDIV_MASK) != 0;
    return ddr_possible && sdmmc_data_lines_ok() &&
           card_bus_signal_ok(sdmmc_bus_width(), sdmmc_ddr(), model_sdmmc_bus_clock_hz());
}

static void disarm_timeout(void);

// Ends a transfer with its result flag, for success and error alike. The new token makes any
// queued block or word event stale. FIFO contents stay, so words already received can still be
// read. The flag must be in sta before the interrupt line is recomputed.
static void data_end(uint32_t flag) {
    sdmmc.dpsm = false;
    sdmmc.waiting_busy = false;
    sdmmc.data_token++;
    disarm_timeout();
    sdmmc.sta |= flag;
    sdmmc.last.blocks = sdmmc.blocks_done;
    sdmmc.last.end_cycle = sim_time_cycles();
    sdmmc.last.end_flags = flag;
    sdmmc_update_irq();
}

static void timeout_fired(void* context) {
    if ((uintptr_t)context != sdmmc.timeout_token) {
        return;
    }
    // This event has just left the queue, so its id must be forgotten before data_end reaches
    // disarm_timeout, which would otherwise cancel it.
    sdmmc.timeout_event = 0;
    if (sdmmc.dpsm) {
        data_end(MODEL_SDMMC_STA_DTIMEOUT);
    }
}

// The data timer stops: its event leaves the queue rather than firing for nothing later (the
// timeout is long, and a transfer stops it every few microseconds).
static void disarm_timeout(void) {
    // Changed even when no event is armed; arm_timeout relies on this for a fresh token.
    sdmmc.timeout_token++;
    if (sdmmc.timeout_event != 0) {
        sim_event_cancel(sdmmc.timeout_event);
        sdmmc.timeout_event = 0;
    }
}

// The data timer runs from now for DTIMER bus clocks.
static void arm_timeout(void) {
    // At most one timeout is pending, so arming again restarts the period. A DTIMER of 25000000 at
    // 25 MHz is one second.
    disarm_timeout();
    sdmmc.timeout_event = sim_event_after_ns(sdmmc_clocks_ns(sdmmc.dtimer), timeout_fired,
                                             (void*)sdmmc.timeout_token);
}

// Counts one good block; the caller decides whether to begin another or end the transfer. With
// 512-byte blocks DCOUNT goes from 1024 to 512.
static void block_done(void) {
    sdmmc.blocks_done++;
    sdmmc.dcount -= sdmmc.block_bytes;
    sdmmc.sta |= MODEL_SDMMC_STA_DBCKEND;
}

// ---- Reads --------------------------------------------------------------------------------------

static void read_begin(void);

// Runs when the last bit of a block has passed, and moves the block in one piece. Each good block
// queues the next through read_begin until the total is reached.
static void dma_block_end(void* context) {
    if ((uintptr_t)context != sdmmc.data_token) {
        return;
    }
    uint8_t data[MODEL_CARD_BLOCK_SIZE];
    bool sizes_match = card_bus_block_bytes() == sdmmc.block_bytes;
    CardBlockResult result = card_bus_read_take(data);
    // The transfer stays active with no block event queued, so the timeout is what ends it.
    if (result == CardBlockSilent) {
        arm_timeout(); // the card stopped sending
        return;
    }
    if (!sdmmc.dma) {
        data_end(MODEL_SDMMC_STA_RXOVERR); // nothing drains the FIFO any more
        return;
    }
    // The DMA writes what arrived, good or bad.
    memcpy(sdmmc.idmabase + (size_t)sdmmc.blocks_done * sdmmc.block_bytes, data, sdmmc.block_bytes);
    // A bad block ends the transfer before block_done, so it is missing from the recorded block
    // count although its bytes are in memory.
    if (result != CardBlockOk || !sizes_match || !signal_ok()) {
        data_end(MODEL_SDMMC_STA_DCRCFAIL);
        return;
    }
    block_done();
    if (sdmmc.blocks_done == sdmmc.blocks_total) {
        data_end(MODEL_SDMMC_STA_DATAEND);
    } else {
        read_begin();
    }
}

static void fifo_word(void* context);

static void fifo_block_complete(void) {
    // Checked after the block's words have gone into the FIFO, so software may have read some of a
    // block that then fails.
    bool good = sdmmc.block_result == CardBlockOk && card_bus_block_bytes() == sdmmc.block_bytes &&
                signal_ok();
    if (!good) {
        data_end(MODEL_SDMMC_STA_DCRCFAIL);
        return;
    }
    block_done();
    if (sdmmc.blocks_done < sdmmc.blocks_total) {
        read_begin();
        return;
    }
    // All blocks are in, but words still wait in the FIFO. DATAEND follows when sdmmc_fifo_pop
    // takes the last one.
    sdmmc.received = true;
    if (sdmmc.fifo_count == 0) {
        data_end(MODEL_SDMMC_STA_DATAEND);
    }
}

static void fifo_word(void* context) {
    if ((uintptr_t)context != sdmmc.data_token) {
        return;
    }
    // On a stall no further event is queued and the word stays in the block buffer; sdmmc_fifo_pop
    // restarts the chain. Without flow control the word is lost and the transfer ends.
    if (sdmmc.fifo_count == MODEL_SDMMC_FIFO_WORDS) {
        if (sdmmc.clkcr & MODEL_SDMMC_CLKCR_HWFC_EN) {
            sdmmc.stalled = true; // the bus clock stops until a word is read
        } else {
            data_end(MODEL_SDMMC_STA_RXOVERR);
        }
        return;
    }
    uint32_t word;
    memcpy(&word, &sdmmc.block[4 * sdmmc.words_arrived], sizeof(word));
    // The free slot follows the stored words and wraps around at the end of the ring.
    sdmmc.fifo[(sdmmc.fifo_head + sdmmc.fifo_count) % MODEL_SDMMC_FIFO_WORDS] = word;
    sdmmc.fifo_count++;
    sdmmc.words_arrived++;
    if (sdmmc.words_arrived == sdmmc.block_words) {
        fifo_block_complete();
    } else {
        sim_event_after_ns(word_ns(), fifo_word, (void*)++sdmmc.data_token);
    }
}

uint32_t sdmmc_fifo_pop(void) {
    // Reading an empty FIFO gives 0 and changes nothing.
    if (sdmmc.fifo_count == 0) {
        return 0;
    }
    uint32_t word = sdmmc.fifo[sdmmc.fifo_head];
    sdmmc.fifo_head = (sdmmc.fifo_head + 1) % MODEL_SDMMC_FIFO_WORDS;
    sdmmc.fifo_count--;
    // The slot just freed lets the held word arrive one word time later.
    if (sdmmc.stalled) {
        sdmmc.stalled = false;
        sim_event_after_ns(word_ns(), fifo_word, (void*)++sdmmc.data_token);
    }
    // The check of dpsm keeps leftovers read after a failed transfer from adding a DATAEND.
    if (sdmmc.dpsm && sdmmc.received && sdmmc.fifo_count == 0) {
        data_end(MODEL_SDMMC_STA_DATAEND);
    }
    return word;
}

// Starts the next block of a read. Every path queues either a block or word event or the timeout,
// so an active read always has something to wake it.
static void read_begin(void) {
    uint64_t access_ns;
    if (!card_bus_read_next(&access_ns)) {
        arm_timeout();
        return;
    }
    if (access_ns > sdmmc_clocks_ns(sdmmc.dtimer)) {
        arm_timeout(); // the card is slower than the host waits
        return;
    }
    if (sdmmc.dma) {
        // One event covers the card's access time and the whole block.
        uint64_t ns = access_ns + sdmmc_clocks_ns(block_clocks(sdmmc.block_bytes));
        sim_event_after_ns(ns, dma_block_end, (void*)++sdmmc.data_token);
        return;
    }
    // Without the DMA the block arrives word by word in the FIFO.
    memset(sdmmc.block, 0, sizeof(sdmmc.block));
    // The content is taken from the card up front and only its arrival is spread over time.
    sdmmc.block_result = card_bus_read_take(sdmmc.block);
    if (sdmmc.block_result == CardBlockSilent) {
        arm_timeout();
        return;
    }
    // Rounded up: 512 bytes make 128 words, and 2 bytes make one word whose upper half is the
    // zeros set above.
    sdmmc.block_words = (sdmmc.block_bytes + 3) / 4;
    sdmmc.words_arrived = 0;
    sim_event_after_ns(access_ns + word_ns(), fifo_word, (void*)++sdmmc.data_token);
}

// ---- Writes -------------------------------------------------------------------------------------

static void write_block_sent(void* context);

static void write_block_begin(void) {
    // 512 bytes on four lines take 2 + 1042 + 8 = 1052 clocks, or 42080 ns at 25 MHz.
    uint64_t clocks = SDMMC_NWR_CLOCKS + block_clocks(sdmmc.block_bytes) + SDMMC_CRC_STATUS_CLOCKS;
    sim_event_after_ns(sdmmc_clocks_ns(clocks), write_block_sent, (void*)++sdmmc.data_token);
}

static void write_block_sent(void* context) {
    if ((uintptr_t)context != sdmmc.data_token) {
        return;
    }
    // Tested when the block ends, so turning the DMA off in the middle of a block still fails it,
    // and the card gets nothing.
    if (!sdmmc.dma) {
        data_end(MODEL_SDMMC_STA_TXUNDERR); // nothing fills the FIFO
        return;
    }
    if (!signal_ok()) {
        data_end(MODEL_SDMMC_STA_DCRCFAIL); // the card's CRC status says no
        return;
    }
    const uint8_t* data = sdmmc.idmabase + (size_t)sdmmc.blocks_done * sdmmc.block_bytes;
    switch (card_bus_write_give(data)) {
    case CardBlockCrc:
        data_end(MODEL_SDMMC_STA_DCRCFAIL);
        return;
    case CardBlockSilent:
        arm_timeout();
        return;
    case CardBlockOk:
        // The block is accepted but not yet counted; that happens in sdmmc_bus_card_ready when the
        // card has finished with it.
        sdmmc.waiting_busy = true;
        arm_timeout(); // the busy period must end within the data timeout
        return;
    }
}

void sdmmc_bus_card_ready(void) {
    // A ready signal outside a write's busy wait, such as after an abort, must not count a block.
    if (!sdmmc.dpsm || !sdmmc.to_card || !sdmmc.waiting_busy) {
        return;
    }
    sdmmc.waiting_busy = false;
    // The timer covered only the busy period and must not run on into the next block.
    disarm_timeout();
    block_done();
    if (sdmmc.blocks_done == sdmmc.blocks_total) {
        data_end(MODEL_SDMMC_STA_DATAEND);
    } else {
        write_block_begin();
    }
}

// ---- Start and abort ----------------------------------------------------------------------------

void sdmmc_data_start(void) {
    if (sdmmc.dpsm) {
        fprintf(stderr, "sdmmc model: data path started while running\n");
        exit(1);
    }
    // The field is an exponent: 9 gives 512 bytes. Only whole blocks are modelled, so 1024 bytes
    // are two blocks and 1000 bytes stop the program.
    sdmmc.block_bytes = 1U << ((sdmmc.dctrl & MODEL_SDMMC_DCTRL_DBLOCKSIZE_MASK) >>
                               MODEL_SDMMC_DCTRL_DBLOCKSIZE_SHIFT);
    if (sdmmc.block_bytes > MODEL_CARD_BLOCK_SIZE || sdmmc.dlen % sdmmc.block_bytes != 0) {
        fprintf(stderr, "sdmmc model: data length %u in blocks of %u is not supported\n",
                sdmmc.dlen, sdmmc.block_bytes);
        exit(1);
    }
    sdmmc.to_card = (sdmmc.dctrl & MODEL_SDMMC_DCTRL_DTDIR) == 0;
    // Sampled once for the transfer; later only clearing the enable bit changes it.
    sdmmc.dma = (sdmmc.idmactrl & MODEL_SDMMC_IDMA_EN) != 0;
    sdmmc.blocks_total = sdmmc.dlen / sdmmc.block_bytes;
    sdmmc.blocks_done = 0;
    sdmmc.dcount = sdmmc.dlen;
    sdmmc.received = false;
    sdmmc.stalled = false;
    sdmmc.waiting_busy = false;
    // Set, together with the transfer record below, before any of the early ends, because data_end
    // clears dpsm and completes that record.
    sdmmc.dpsm = true;
    sdmmc.last = ModelSdmmcTransfer{};
    sdmmc.last.command = sdmmc.cmd & MODEL_SDMMC_CMD_INDEX_MASK;
    sdmmc.last.to_card = sdmmc.to_card;
    sdmmc.last.start_cycle = sdmmc.cmd_start_cycle;
    if (sdmmc.dma && sdmmc.idmabase == nullptr) {
        data_end(MODEL_SDMMC_STA_IDMATE);
        return;
    }
    if (sdmmc.blocks_total == 0) {
        data_end(MODEL_SDMMC_STA_DATAEND);
    } else if (sdmmc.to_card) {
        write_block_begin();
    } else {
        read_begin();
    }
}

// Does nothing when idle, so callers need not check first. Unlike data_end it empties the FIFO and
// leaves sta alone: the abort goes into the transfer record, and command_done raises the flag for
// a stop command.
void sdmmc_data_abort(void) {
    if (!sdmmc.dpsm) {
        return;
    }
    sdmmc.dpsm = false;
    sdmmc.waiting_busy = false;
    sdmmc.data_token++;
    disarm_timeout();
    sdmmc.fifo_count = 0;
    sdmmc.fifo_head = 0;
    sdmmc.last.blocks = sdmmc.blocks_done;
    sdmmc.last.end_cycle = sim_time_cycles();
    sdmmc.last.end_flags = MODEL_SDMMC_STA_DABORT;
}
