// The command layer over the SDMMC1 registers: sending commands, checking their responses,
// polled register reads through the FIFO, and the cycle-counter deadlines the waits use.
#include "vela_hal_sdmmc_i.h"

#include <sim_cpu.h>

#include <string.h>

#include <core/log.h>

// Sends commands to the card and turns what comes back into host error bits, 0 meaning success. A
// command passes through send and wait_response; the command_r1, command_r2 and command_r3 helpers
// add the checks that fit each response format, and the sdmmc_cmd functions supply index and
// argument. Small registers are read by preparing the data path with data_setup, sending the
// command and emptying the FIFO in read_fifo. Waits are bounded by SdmmcTimer, which chains short
// cycle-counter timers into long deadlines.
#define STA_COMMAND_FLAGS                                                                          \
    (MODEL_SDMMC_STA_CCRCFAIL | MODEL_SDMMC_STA_CTIMEOUT | MODEL_SDMMC_STA_CMDREND |               \
     MODEL_SDMMC_STA_CMDSENT)
#define STA_DATA_FLAGS                                                                             \
    (MODEL_SDMMC_STA_DCRCFAIL | MODEL_SDMMC_STA_DTIMEOUT | MODEL_SDMMC_STA_TXUNDERR |              \
     MODEL_SDMMC_STA_RXOVERR | MODEL_SDMMC_STA_DATAEND | MODEL_SDMMC_STA_DBCKEND |                 \
     MODEL_SDMMC_STA_DABORT)

// R1 error bits and the host error each stands for, most serious first.
static const uint32_t r1_errors[][2] = {
    {1U << 31, SDMMC_ERROR_ADDR_OUT_OF_RANGE},
    {1U << 30, SDMMC_ERROR_ADDR_MISALIGNED},
    {1U << 29, SDMMC_ERROR_BLOCK_LEN_ERR},
    {1U << 28, SDMMC_ERROR_ERASE_SEQ_ERR},
    {1U << 27, SDMMC_ERROR_BAD_ERASE_PARAM},
    {1U << 26, SDMMC_ERROR_WRITE_PROT_VIOLATION},
    {1U << 24, SDMMC_ERROR_LOCK_UNLOCK_FAILED},
    {1U << 23, SDMMC_ERROR_COM_CRC_FAILED},
    {1U << 22, SDMMC_ERROR_ILLEGAL_CMD},
    {1U << 21, SDMMC_ERROR_CARD_ECC_FAILED},
    {1U << 20, SDMMC_ERROR_CC_ERR},
    {1U << 19, SDMMC_ERROR_GENERAL_UNKNOWN_ERR},
    {1U << 18, SDMMC_ERROR_STREAM_READ_UNDERRUN},
    {1U << 17, SDMMC_ERROR_STREAM_WRITE_OVERRUN},
    {1U << 16, SDMMC_ERROR_CID_CSD_OVERWRITE},
    {1U << 15, SDMMC_ERROR_WP_ERASE_SKIP},
    {1U << 14, SDMMC_ERROR_CARD_ECC_DISABLED},
    {1U << 13, SDMMC_ERROR_ERASE_RESET},
    {1U << 3, SDMMC_ERROR_AKE_SEQ_ERR},
};

// Written by command_r1 once the response index matches, before the error bits are judged, so it
// also holds the status of a command that failed.
static uint32_t last_card_status;

uint32_t sdmmc_read(ModelSdmmcReg reg) {
    return (uint32_t)model_sdmmc_read(reg);
}

// Carries 32 bits; a DMA buffer address, which can be wider on the host, has to go through
// model_sdmmc_write directly.
void sdmmc_write(ModelSdmmcReg reg, uint32_t value) {
    model_sdmmc_write(reg, value);
}

// ---- Deadlines ----------------------------------------------------------------------------------

// Well below one wrap of the 32-bit counter at 160 cycles per microsecond (26.8 s).
#define TIMER_SEGMENT_US 20000000U

// Takes the next slice off the remaining time. A 45 s deadline runs as 20 s, 20 s and 5 s, each
// short enough for the counter.
static void timer_next_segment(SdmmcTimer* timer) {
    uint32_t us =
        timer->remaining_us < TIMER_SEGMENT_US ? (uint32_t)timer->remaining_us : TIMER_SEGMENT_US;
    timer->remaining_us -= us;
    precise_timer_create(&timer->segment, us);
}

void sdmmc_timer_start(SdmmcTimer* timer, uint64_t timeout_us) {
    timer->remaining_us = timeout_us;
    timer_next_segment(timer);
}

// Has to be polled to make progress, as a new segment starts when a call finds the last one over.
// It reports true once the final segment has run out, so late polling can lengthen a deadline but
// not shorten it.
bool sdmmc_timer_expired(SdmmcTimer* timer) {
    if (!precise_timer_is_expired(timer->segment)) {
        return false;
    }
    if (timer->remaining_us == 0) {
        return true;
    }
    timer_next_segment(timer);
    return false;
}

// The host's command flags change only through the model's events: the polls before the next
// event (or tick) and short of the running segment's end would find them as they are, so they
// are skipped; the timer's next poll lands where the first one to see a change would.
static void timer_skip_quiet_polls(const SdmmcTimer* timer) {
    // Unsigned subtraction gives the right elapsed count even if the counter wrapped since the
    // segment began.
    uint32_t elapsed = sim_cpu_dwt_read() - timer->segment.start;
    // The test keeps the subtraction below from going negative, and the extra 1 keeps the skip
    // short of the end. With 600 cycles left and polls of 100 cycles, 599 / 100 allows 5 skipped
    // polls.
    if (elapsed < timer->segment.duration) {
        (void)sim_cpu_skip_quiet_polls(
            SIM_CPU_POLL_CYCLES, (timer->segment.duration - elapsed - 1) / SIM_CPU_POLL_CYCLES);
    }
}

// ---- Host ---------------------------------------------------------------------------------------

uint32_t sdmmc_kernel_clock_hz(void) {
    // The board's clock tree feeds the host; on the host board the model knows its rate.
    return model_sdmmc_kernel_clock_hz();
}

// Replaces the whole register, so the caller passes all the flags it wants kept, not just the
// changed ones.
void sdmmc_host_configure(uint32_t clkdiv, uint32_t clkcr_flags) {
    sdmmc_write(ModelSdmmcRegClkcr, (clkdiv & MODEL_SDMMC_CLKCR_CLKDIV_MASK) | clkcr_flags);
}

void sdmmc_host_power_on(void) {
    sdmmc_write(ModelSdmmcRegPower, MODEL_SDMMC_POWER_ON);
    // The card needs 74 clocks before its first command.
    uint32_t hz = model_sdmmc_bus_clock_hz();
    // Rounded up so that the wait is not shorter than 74 clocks: at 400 kHz it is 185 us, at 25
    // MHz 2.96 becomes 3 us. The bus clock must be configured already, since its rate is the
    // divisor.
    uint64_t us = (74ULL * 1000000U + hz - 1) / hz;
    SdmmcTimer timer;
    sdmmc_timer_start(&timer, us);
    while (!sdmmc_timer_expired(&timer)) {
    }
}

// ---- Commands -----------------------------------------------------------------------------------

static void send(uint8_t index, uint32_t argument, uint32_t flags) {
    // Flags of the previous command are cleared first, or wait_response could take them for this
    // one's. The command register is written last because CPSMEN starts the command with the
    // argument then in place.
    sdmmc_write(ModelSdmmcRegIcr, STA_COMMAND_FLAGS);
    sdmmc_write(ModelSdmmcRegArg, argument);
    sdmmc_write(ModelSdmmcRegCmd, index | flags | MODEL_SDMMC_CMD_CPSMEN);
}

// Waits for the end of the command; the host error for a timeout or a CRC failure.
static uint32_t wait_response(uint32_t done_flags, bool check_crc) {
    SdmmcTimer timer;
    sdmmc_timer_start(&timer, SDMMC_CMD_TIMEOUT_MS * 1000ULL);
    uint32_t sta;
    for (;;) {
        sta = sdmmc_read(ModelSdmmcRegStatus);
        // An end flag alone is not enough: the command state machine must also be idle before the
        // next command may be sent.
        if ((sta & (done_flags | MODEL_SDMMC_STA_CTIMEOUT | MODEL_SDMMC_STA_CCRCFAIL)) &&
            !(sta & MODEL_SDMMC_STA_CPSMACT)) {
            break;
        }
        timer_skip_quiet_polls(&timer);
        if (sdmmc_timer_expired(&timer)) {
            // The flags stay uncleared here, which does no harm because send clears them before
            // the next command.
            return SDMMC_ERROR_TIMEOUT;
        }
    }
    sdmmc_write(ModelSdmmcRegIcr, STA_COMMAND_FLAGS);
    if (sta & MODEL_SDMMC_STA_CTIMEOUT) {
        return SDMMC_ERROR_CMD_RSP_TIMEOUT;
    }
    // R3 responses carry no valid CRC, so command_r3 passes false and a CRC flag then counts as a
    // normal end.
    if ((sta & MODEL_SDMMC_STA_CCRCFAIL) && check_crc) {
        return SDMMC_ERROR_CMD_CRC_FAIL;
    }
    return SDMMC_ERROR_NONE;
}

// The first match in table order wins: a status with bits 31 and 22 reports the address error, not
// the illegal command. Bits missing from the table, such as the card's state field, are ignored,
// so 0x900 gives no error.
static uint32_t card_status_error(uint32_t status) {
    for (size_t i = 0; i < sizeof(r1_errors) / sizeof(r1_errors[0]); i++) {
        if (status & r1_errors[i][0]) {
            return r1_errors[i][1];
        }
    }
    return SDMMC_ERROR_NONE;
}

// Short response with the card status.
static uint32_t command_r1(uint8_t index, uint32_t argument, uint32_t extra, uint32_t* status) {
    send(index, argument, MODEL_SDMMC_CMD_WAITRESP_SHORT | extra);
    uint32_t error = wait_response(MODEL_SDMMC_STA_CMDREND, true);
    if (error) {
        return error;
    }
    if (sdmmc_read(ModelSdmmcRegRespCmd) != index) {
        return SDMMC_ERROR_CMD_CRC_FAIL; // a response to something else
    }
    uint32_t r1 = sdmmc_read(ModelSdmmcRegResp1);
    // Stored here, and handed to the caller below, even if the status then turns out to contain an
    // error.
    last_card_status = r1;
    if (status) {
        *status = r1;
    }
    return card_status_error(r1);
}

// A long response does not repeat the command index, so there is none to compare. The words are
// stored most significant first, the order in which the CID and CSD parsers read them.
static uint32_t command_r2(uint8_t index, uint32_t argument, uint32_t out[4]) {
    send(index, argument, MODEL_SDMMC_CMD_WAITRESP_LONG);
    uint32_t error = wait_response(MODEL_SDMMC_STA_CMDREND, true);
    if (error) {
        return error;
    }
    out[0] = sdmmc_read(ModelSdmmcRegResp1);
    out[1] = sdmmc_read(ModelSdmmcRegResp2);
    out[2] = sdmmc_read(ModelSdmmcRegResp3);
    out[3] = sdmmc_read(ModelSdmmcRegResp4);
    return SDMMC_ERROR_NONE;
}

// The response holds the operating conditions instead of a card status, so neither the index nor
// the R1 error bits are checked.
static uint32_t command_r3(uint8_t index, uint32_t argument, uint32_t* ocr) {
    send(index, argument, MODEL_SDMMC_CMD_WAITRESP_SHORT_NOCRC);
    uint32_t error = wait_response(MODEL_SDMMC_STA_CMDREND, false);
    if (error) {
        return error;
    }
    *ocr = sdmmc_read(ModelSdmmcRegResp1);
    return SDMMC_ERROR_NONE;
}

uint32_t sdmmc_last_card_status(void) {
    return last_card_status;
}

uint32_t sdmmc_cmd_go_idle(void) {
    send(0, 0, MODEL_SDMMC_CMD_WAITRESP_NONE);
    // CMD0 gets no answer, so the end to wait for is the command having been sent.
    return wait_response(MODEL_SDMMC_STA_CMDSENT, true);
}

uint32_t sdmmc_cmd_op_condition(uint32_t argument, uint32_t* ocr) {
    return command_r3(1, argument, ocr);
}

uint32_t sdmmc_cmd_send_cid(uint32_t cid[4]) {
    return command_r2(2, 0, cid);
}

// For MMC the host chooses the relative address and tells the card; sdmmc_cmd_send_rel_addr uses
// the same index to have an SD card publish its own. The address travels in the upper 16 bits.
uint32_t sdmmc_cmd_set_rel_addr_mmc(uint16_t rca) {
    return command_r1(3, (uint32_t)rca << 16, 0, NULL);
}

uint32_t sdmmc_cmd_send_rel_addr(uint16_t* rca) {
    send(3, 0, MODEL_SDMMC_CMD_WAITRESP_SHORT);
    uint32_t error = wait_response(MODEL_SDMMC_STA_CMDREND, true);
    if (error) {
        return error;
    }
    if (sdmmc_read(ModelSdmmcRegRespCmd) != 3) {
        return SDMMC_ERROR_CMD_CRC_FAIL;
    }
    // The upper half is the new address, the lower half a shortened status: 0xAAAA0520 has bits 15
    // to 13 clear and gives address 0xAAAA.
    uint32_t r6 = sdmmc_read(ModelSdmmcRegResp1);
    // R6 carries status bits 23, 22 and 19 in its bits 15, 14 and 13.
    if (r6 & (1U << 15)) {
        return SDMMC_ERROR_COM_CRC_FAILED;
    }
    if (r6 & (1U << 14)) {
        return SDMMC_ERROR_ILLEGAL_CMD;
    }
    if (r6 & (1U << 13)) {
        return SDMMC_ERROR_GENERAL_UNKNOWN_ERR;
    }
    *rca = (uint16_t)(r6 >> 16);
    return SDMMC_ERROR_NONE;
}

uint32_t sdmmc_cmd_switch(uint32_t argument) {
    return command_r1(6, argument, 0, NULL);
}

uint32_t sdmmc_cmd_select(uint16_t rca) {
    return command_r1(7, (uint32_t)rca << 16, 0, NULL);
}

uint32_t sdmmc_cmd_send_if_cond(void) {
    // 2.7-3.6 V and the check pattern 0xAA.
    send(8, 0x1AAU, MODEL_SDMMC_CMD_WAITRESP_SHORT);
    uint32_t error = wait_response(MODEL_SDMMC_STA_CMDREND, true);
    if (error) {
        return error;
    }
    // The card echoes voltage range and pattern in the low 12 bits; another value means it does
    // not accept the range or the reply is not genuine.
    if ((sdmmc_read(ModelSdmmcRegResp1) & 0xFFFU) != 0x1AAU) {
        return SDMMC_ERROR_UNSUPPORTED_FEATURE;
    }
    return SDMMC_ERROR_NONE;
}

uint32_t sdmmc_cmd_send_csd(uint16_t rca, uint32_t csd[4]) {
    return command_r2(9, (uint32_t)rca << 16, csd);
}

// Also called from the transfer interrupt, where it waits by polling. Error bits in the card
// status count as a failure of the stop, even when the data phase caused them.
uint32_t sdmmc_cmd_stop_transfer(void) {
    return command_r1(12, 0, MODEL_SDMMC_CMD_CMDSTOP, NULL);
}

uint32_t sdmmc_cmd_send_status(uint16_t rca, uint32_t* status) {
    return command_r1(13, (uint32_t)rca << 16, 0, status);
}

uint32_t sdmmc_cmd_block_length(uint32_t length) {
    return command_r1(16, length, 0, NULL);
}

// The address is passed on unchanged; the caller has already chosen between block and byte units.
// CMDTRANS ties the command to the prepared data path.
uint32_t sdmmc_cmd_block_transfer(uint8_t index, uint32_t address) {
    return command_r1(index, address, MODEL_SDMMC_CMD_CMDTRANS, NULL);
}

// Prefix for application commands: the card interprets just the next command as one, so nothing
// may be sent in between.
uint32_t sdmmc_cmd_app(uint16_t rca) {
    return command_r1(55, (uint32_t)rca << 16, 0, NULL);
}

// Valid directly after sdmmc_cmd_app, which makes the card read index 41 as an application
// command.
uint32_t sdmmc_cmd_app_op_condition(uint32_t argument, uint32_t* ocr) {
    return command_r3(41, argument, ocr);
}

// Shares index 6 with sdmmc_cmd_switch; the preceding sdmmc_cmd_app is what makes the card take it
// as a bus width setting.
uint32_t sdmmc_cmd_app_bus_width(uint32_t width) {
    return command_r1(6, width, 0, NULL);
}

// ---- Polled register reads ----------------------------------------------------------------------

static void data_setup(uint32_t bytes, uint32_t block_size_log2) {
    // The processor empties the FIFO in these reads, so DMA is switched off, and the FIFO is reset
    // to drop words from an earlier transfer.
    sdmmc_write(ModelSdmmcRegIdmaCtrl, 0);
    sdmmc_write(ModelSdmmcRegDctrl, MODEL_SDMMC_DCTRL_FIFORST);
    sdmmc_write(ModelSdmmcRegIcr, STA_DATA_FLAGS);
    sdmmc_write(ModelSdmmcRegDtimer, SDMMC_DATA_TIMEOUT_CLOCKS);
    sdmmc_write(ModelSdmmcRegDlen, bytes);
    // The data path waits for a command with CMDTRANS, so this setup has to come before it.
    // Callers read a single block, its size given twice: 512 and 9, 64 and 6, or 8 and 3.
    sdmmc_write(ModelSdmmcRegDctrl,
                block_size_log2 << MODEL_SDMMC_DCTRL_DBLOCKSIZE_SHIFT | MODEL_SDMMC_DCTRL_DTDIR);
}

// Reads the FIFO until the data path ends. A software deadline guards against a host that
// never ends; its expiry is reported as SDMMC_ERROR_TIMEOUT.
static uint32_t read_fifo(uint8_t* out, uint32_t bytes, uint32_t timeout_ms) {
    SdmmcTimer timer;
    sdmmc_timer_start(&timer, timeout_ms * 1000ULL);
    const uint32_t end_flags = MODEL_SDMMC_STA_RXOVERR | MODEL_SDMMC_STA_DCRCFAIL |
                               MODEL_SDMMC_STA_DTIMEOUT | MODEL_SDMMC_STA_DATAEND;
    uint32_t got = 0;
    uint32_t sta;
    for (;;) {
        sta = sdmmc_read(ModelSdmmcRegStatus);
        while (!(sta & MODEL_SDMMC_STA_RXFIFOE)) {
            uint32_t word = sdmmc_read(ModelSdmmcRegFifo);
            // Words beyond the requested size are still taken out, so the FIFO can run empty, but
            // they are not stored.
            if (got < bytes) {
                // Limits the last copy when fewer than 4 bytes are wanted, so out is not overrun.
                uint32_t n = bytes - got < 4 ? bytes - got : 4;
                memcpy(out + got, &word, n);
                got += n;
            }
            sta = sdmmc_read(ModelSdmmcRegStatus);
        }
        // Judged on the status that showed the FIFO empty, so words that arrived together with the
        // end flag have already been copied.
        if (sta & end_flags) {
            break;
        }
        if (sdmmc_timer_expired(&timer)) {
            sdmmc_write(ModelSdmmcRegIcr, STA_DATA_FLAGS);
            return SDMMC_ERROR_TIMEOUT;
        }
    }
    sdmmc_write(ModelSdmmcRegIcr, STA_DATA_FLAGS);
    // When several flags are set, a timeout is reported ahead of a CRC failure and that ahead of
    // an overrun.
    if (sta & MODEL_SDMMC_STA_DTIMEOUT) {
        return SDMMC_ERROR_DATA_TIMEOUT;
    }
    if (sta & MODEL_SDMMC_STA_DCRCFAIL) {
        return SDMMC_ERROR_DATA_CRC_FAIL;
    }
    if (sta & MODEL_SDMMC_STA_RXOVERR) {
        return SDMMC_ERROR_RX_OVERRUN;
    }
    return SDMMC_ERROR_NONE;
}

// A failed command leaves the data path waiting: abort it.
static uint32_t abandon_data(uint32_t error) {
    if (sdmmc_read(ModelSdmmcRegStatus) & MODEL_SDMMC_STA_DPSMACT) {
        (void)sdmmc_cmd_stop_transfer();
    }
    sdmmc_write(ModelSdmmcRegIcr, STA_DATA_FLAGS);
    return error;
}

// Index 8 with a data phase is the MMC form; sdmmc_cmd_send_if_cond sends the same index without
// data to SD cards. out must have room for 512 bytes.
uint32_t sdmmc_read_ext_csd(uint8_t* out) {
    data_setup(512, 9);
    uint32_t error = command_r1(8, 0, MODEL_SDMMC_CMD_CMDTRANS, NULL);
    if (error) {
        return abandon_data(error);
    }
    return read_fifo(out, 512, SDMMC_STATE_TIMEOUT_MS);
}

uint32_t sdmmc_read_sd_status(uint16_t rca, uint8_t* out) {
    // Sent before data_setup because it has no data phase. It turns the index 13 below into the
    // 64-byte SD status instead of the plain card status.
    uint32_t error = sdmmc_cmd_app(rca);
    if (error) {
        return error;
    }
    data_setup(64, 6);
    error = command_r1(13, 0, MODEL_SDMMC_CMD_CMDTRANS, NULL);
    if (error) {
        return abandon_data(error);
    }
    return read_fifo(out, 64, SDMMC_STATE_TIMEOUT_MS);
}

uint32_t sdmmc_read_scr(uint16_t rca, uint8_t* out) {
    uint32_t error = sdmmc_cmd_app(rca);
    if (error) {
        return error;
    }
    data_setup(8, 3);
    error = command_r1(51, 0, MODEL_SDMMC_CMD_CMDTRANS, NULL);
    if (error) {
        return abandon_data(error);
    }
    error = read_fifo(out, 8, SDMMC_STATE_TIMEOUT_MS);
    // Used for logging alone; the error goes back to the caller unchanged.
    switch (error) {
    case SDMMC_ERROR_NONE:
        break;
    case SDMMC_ERROR_DATA_TIMEOUT:
        VELA_LOG_E(SDMMC_TAG, "SDTIMEOUT");
        break;
    case SDMMC_ERROR_DATA_CRC_FAIL:
        VELA_LOG_E(SDMMC_TAG, "SDCRCFAIL");
        break;
    case SDMMC_ERROR_RX_OVERRUN:
        VELA_LOG_E(SDMMC_TAG, "SDRXOVERR");
        break;
    default:
        VELA_LOG_E(SDMMC_TAG, "SDMMC_ReadFIFO failed with timeout");
        break;
    }
    return error;
}

// ---- Card state ---------------------------------------------------------------------------------

uint32_t sdmmc_wait_for_transfer_state(uint32_t timeout_ms) {
    // Polls CMD13 until the card is back in its transfer state. A command error, including an
    // error bit in the returned status, ends the wait at once.
    SdmmcTimer timer;
    sdmmc_timer_start(&timer, timeout_ms * 1000ULL);
    for (;;) {
        uint32_t status = 0;
        uint32_t error = sdmmc_cmd_send_status(sdmmc_card.card_rca, &status);
        if (error) {
            VELA_LOG_E(SDMMC_TAG, "SDMMC_CmdSendStatus failed with error 0x%08lx",
                       (unsigned long)error);
            VELA_LOG_E(SDMMC_TAG, "sdmmc_send_status failed with error 0x%08x", (unsigned)error);
            return error;
        }
        // Checked before the deadline, so the card is asked at least once and a card that is ready
        // passes even when time has run out. A status of 0x900 has 4 in its state bits 12 to 9,
        // the transfer state.
        if (SDMMC_R1_STATE(status) == SdCardStateTransfer) {
            return SDMMC_ERROR_NONE;
        }
        if (sdmmc_timer_expired(&timer)) {
            VELA_LOG_E(SDMMC_TAG, "sdmmc_get_card_state failed");
            return SDMMC_ERROR_TIMEOUT;
        }
    }
}
