// Inside the card driver: the card state, the DMA context shared with the interrupt handler, the
// host's error bits, and the command layer over the SDMMC1 registers.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <vela_hal_sdmmc.h>

#include <core/event_flag.h>
#include <sdmmc_model.h>
#include <toolbox/timers/precise_timer.h>

#define SDMMC_TAG "VelaHalSDMMC"

// Host errors, in the layout of the vendor's SDMMC error codes.
#define SDMMC_ERROR_NONE 0U
#define SDMMC_ERROR_CMD_CRC_FAIL (1U << 0)
#define SDMMC_ERROR_DATA_CRC_FAIL (1U << 1)
#define SDMMC_ERROR_CMD_RSP_TIMEOUT (1U << 2)
#define SDMMC_ERROR_DATA_TIMEOUT (1U << 3)
#define SDMMC_ERROR_TX_UNDERRUN (1U << 4)
#define SDMMC_ERROR_RX_OVERRUN (1U << 5)
#define SDMMC_ERROR_ADDR_MISALIGNED (1U << 6)
#define SDMMC_ERROR_BLOCK_LEN_ERR (1U << 7)
#define SDMMC_ERROR_ERASE_SEQ_ERR (1U << 8)
#define SDMMC_ERROR_BAD_ERASE_PARAM (1U << 9)
#define SDMMC_ERROR_WRITE_PROT_VIOLATION (1U << 10)
#define SDMMC_ERROR_LOCK_UNLOCK_FAILED (1U << 11)
#define SDMMC_ERROR_COM_CRC_FAILED (1U << 12)
#define SDMMC_ERROR_ILLEGAL_CMD (1U << 13)
#define SDMMC_ERROR_CARD_ECC_FAILED (1U << 14)
#define SDMMC_ERROR_CC_ERR (1U << 15)
#define SDMMC_ERROR_GENERAL_UNKNOWN_ERR (1U << 16)
#define SDMMC_ERROR_STREAM_READ_UNDERRUN (1U << 17)
#define SDMMC_ERROR_STREAM_WRITE_OVERRUN (1U << 18)
#define SDMMC_ERROR_CID_CSD_OVERWRITE (1U << 19)
#define SDMMC_ERROR_WP_ERASE_SKIP (1U << 20)
#define SDMMC_ERROR_CARD_ECC_DISABLED (1U << 21)
#define SDMMC_ERROR_ERASE_RESET (1U << 22)
#define SDMMC_ERROR_AKE_SEQ_ERR (1U << 23)
#define SDMMC_ERROR_INVALID_VOLTRANGE (1U << 24)
#define SDMMC_ERROR_ADDR_OUT_OF_RANGE (1U << 25)
#define SDMMC_ERROR_REQUEST_NOT_APPLICABLE (1U << 26)
#define SDMMC_ERROR_INVALID_PARAMETER (1U << 27)
#define SDMMC_ERROR_UNSUPPORTED_FEATURE (1U << 28)
#define SDMMC_ERROR_BUSY (1U << 29)
#define SDMMC_ERROR_DMA (1U << 30)
#define SDMMC_ERROR_TIMEOUT (1U << 31)

// Card status (R1) bits the driver looks at.
#define SDMMC_R1_CARD_LOCKED (1U << 25)
#define SDMMC_R1_READY_FOR_DATA (1U << 8)
#define SDMMC_R1_SWITCH_ERROR (1U << 7)
#define SDMMC_R1_STATE(status) (((status) >> 9) & 0xFU)

#define SDMMC_BLOCK_SIZE 512U
#define SDMMC_DATA_TIMEOUT_CLOCKS 5000000U
#define SDMMC_STATE_TIMEOUT_MS 5000U
#define SDMMC_CMD_TIMEOUT_MS 5000U
#define SDMMC_MAX_TRIES 65535U

// The card's state from its status register.
typedef enum : uint8_t {
    SdCardStateReady = 1,
    SdCardStateIdentification = 2,
    SdCardStateStandby = 3,
    SdCardStateTransfer = 4,
    SdCardStateSending = 5,
    SdCardStateReceiving = 6,
    SdCardStateProgramming = 7,
    SdCardStateDisconnected = 8,
    SdCardStateError = 255,
} SdCardState;

// The card-specific data register, field by field.
typedef struct {
    uint8_t csd_structure;
    uint8_t sys_spec_version;
    uint8_t taac;
    uint8_t nsac;
    uint8_t max_bus_clk_freq;
    uint16_t card_command_classes;
    uint8_t read_block_len;
    bool part_block_read;
    bool write_block_misalignment;
    bool read_block_misalignment;
    bool dsr_implemented;
    uint32_t device_size; // C_SIZE (22 bits for high-capacity SD)
    uint8_t device_size_mul;
    uint8_t erase_group_size;
    uint8_t erase_group_mul;
    uint8_t write_protect_group_size;
    bool write_protect_group_enable;
    uint8_t write_speed_factor;
    uint8_t max_write_block_len;
    bool write_block_partial;
    bool file_format_group;
    bool copy;
    bool permanent_write_protect;
    bool temporary_write_protect;
    uint8_t file_format;
    uint8_t crc;
} CardCSDInfo;

// The SD status register, field by field.
typedef struct {
    uint8_t data_bus_width;
    bool secured_mode;
    uint16_t card_type;
    uint32_t protected_area_size;
    uint8_t speed_class;
    uint8_t performance_move;
    uint8_t allocation_unit_size;
    uint16_t erase_size;
    uint8_t erase_timeout;
    uint8_t erase_offset;
    uint8_t uhs_speed_grade;
    uint8_t uhs_allocation_unit_size;
} CardStatus;

typedef struct {
    uint8_t data[512];
} CardExtendedCSDRegister;

typedef struct {
    CardCSDInfo csd;
    CardStatus status;
    VelaHalSdInfo info;
    uint16_t card_rca;
    bool card_alive;
    CardExtendedCSDRegister ext_csd;
    uint32_t cid_raw[4];
    uint32_t csd_raw[4];
} SdMmc;

typedef enum : uint32_t {
    SdMmcDmaStateEnabled = 1,
    SdMmcDmaStateRxMulti = 2,
    SdMmcDmaStateRxSingle = 4,
    SdMmcDmaStateTxMulti = 8,
    SdMmcDmaStateTxSingle = 16,
} SdMmcDmaState;

typedef enum : uint32_t {
    SdMmcDmaEventComplete = 1,
    SdMmcDmaEventError = 2,
} SdMmcDmaEvent;

typedef struct {
    uint8_t* rx_buffer;
    size_t rx_size;
    const uint8_t* tx_buffer;
    size_t tx_size;
    volatile uint32_t state;
    volatile uint32_t hal_error;
    VelaEventFlag* event; // null before the kernel runs
    volatile uint32_t event_flags;
} SdMmcDmaContext;

extern SdMmc sdmmc_card;
extern SdMmcDmaContext sdmmc_dma;

// ---- vela_hal_sdmmc.cpp -------------------------------------------------------------------------

VelaHalSdError sdmmc_error_from_host(uint32_t host_error);
void sdmmc_parse_csd(void);
void sdmmc_parse_cid(void);
bool sdmmc_is_high_capacity(void);

// ---- vela_hal_sdmmc_host.cpp: registers, timing and commands
// -------------------------------------

uint32_t sdmmc_read(ModelSdmmcReg reg);
void sdmmc_write(ModelSdmmcReg reg, uint32_t value);

// A spinning deadline on the processor's cycle counter: precise timers one after another, so a
// wait may last longer than one wrap of the counter.
typedef struct {
    PreciseTimer segment;
    uint64_t remaining_us; // after the current segment
} SdmmcTimer;
void sdmmc_timer_start(SdmmcTimer* timer, uint64_t timeout_us);
bool sdmmc_timer_expired(SdmmcTimer* timer);

// Host clock: divider 0 is undivided; `clkcr_flags` are bus width, flow control, power saving.
void sdmmc_host_configure(uint32_t clkdiv, uint32_t clkcr_flags);
uint32_t sdmmc_kernel_clock_hz(void);
void sdmmc_host_power_on(void);

// The last R1 card status the card sent.
uint32_t sdmmc_last_card_status(void);

uint32_t sdmmc_cmd_go_idle(void);                                   // CMD0
uint32_t sdmmc_cmd_op_condition(uint32_t argument, uint32_t* ocr);  // CMD1
uint32_t sdmmc_cmd_send_cid(uint32_t cid[4]);                       // CMD2
uint32_t sdmmc_cmd_set_rel_addr_mmc(uint16_t rca);                  // CMD3, eMMC
uint32_t sdmmc_cmd_send_rel_addr(uint16_t* rca);                    // CMD3, SD
uint32_t sdmmc_cmd_switch(uint32_t argument);                       // CMD6, eMMC
uint32_t sdmmc_cmd_select(uint16_t rca);                            // CMD7
uint32_t sdmmc_cmd_send_if_cond(void);                              // CMD8, SD
uint32_t sdmmc_cmd_send_csd(uint16_t rca, uint32_t csd[4]);         // CMD9
uint32_t sdmmc_cmd_stop_transfer(void);                             // CMD12, aborts the data path
uint32_t sdmmc_cmd_send_status(uint16_t rca, uint32_t* status);     // CMD13
uint32_t sdmmc_cmd_block_length(uint32_t length);                   // CMD16
uint32_t sdmmc_cmd_block_transfer(uint8_t index, uint32_t address); // CMD17/18/24/25
uint32_t sdmmc_cmd_app(uint16_t rca);                               // CMD55
uint32_t sdmmc_cmd_app_op_condition(uint32_t argument, uint32_t* ocr); // ACMD41
uint32_t sdmmc_cmd_app_bus_width(uint32_t width);                      // ACMD6
// Polled register reads: MMC extended CSD (CMD8), SD status (ACMD13), SCR (ACMD51). The data
// path is set up and the bytes read from the FIFO in arrival order.
uint32_t sdmmc_read_ext_csd(uint8_t* out);
uint32_t sdmmc_read_sd_status(uint16_t rca, uint8_t* out);
uint32_t sdmmc_read_scr(uint16_t rca, uint8_t* out);

// Repeats CMD13 until the card is in the transfer state, a CMD13 fails or the time runs out.
uint32_t sdmmc_wait_for_transfer_state(uint32_t timeout_ms);

// ---- Bring-up sequences ------------------------------------------------------------------------

VelaHalSdError sdmmc_mmc_init(void);
VelaHalSdError sdmmc_sd_init(void);
