// The front LED matrix's driver and row scan: frames of 72 x 16 RGB888 pixels turned into the LED
// drivers' wire format (gamma, reordering, command coding) and pushed by DMA through OCTOSPI1,
// and the scan engine (line timer, greyscale clock, circular DMA into the scan shift register).
// One user (the front display service) on one thread; completion comes from interrupts.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <vela_hal_dma.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FRONT_DISPLAY_WIDTH 72U
#define FRONT_DISPLAY_HEIGHT 16U
#define FRONT_DISPLAY_FRAME_BYTES (FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT * 3U)
#define FRONT_DISPLAY_SLOTS (FRONT_DISPLAY_WIDTH * FRONT_DISPLAY_HEIGHT)
#define FRONT_DISPLAY_TRANSFERS 384U
#define FRONT_DISPLAY_SPI_BUF_BYTES (FRONT_DISPLAY_TRANSFERS * 9U * 4U)
#define FRONT_DISPLAY_REG_WRITE_BYTES 40U
#define FRONT_DISPLAY_SCAN_LINES 24U
#define FRONT_DISPLAY_GAMMA 2.8f
#define FRONT_DISPLAY_VSYNC_BYTE 0xA8U
#define FRONT_DISPLAY_START_TRANSFERS 10U

// Shift-clock cycles with LE high at the end of a word (or word group).
typedef enum : uint8_t {
    LedDriverCmdNone = 0,
    LedDriverCmdDataLatch = 1,
    LedDriverCmdWriteCfg5Dbg = 2,
    LedDriverCmdVsync = 3,
    LedDriverCmdWriteCfg1 = 4,
    LedDriverCmdReadCfg1 = 5,
    LedDriverCmdWriteCfg2 = 6,
    LedDriverCmdReadCfg2 = 7,
    LedDriverCmdWriteCfg3 = 8,
    LedDriverCmdReadCfg3 = 9,
    LedDriverCmdWriteCfg4 = 10,
    LedDriverCmdReadCfg4 = 11,
    LedDriverCmdEnOp = 12,
    LedDriverCmdDisOp = 13,
    LedDriverCmdPreactive = 14,
    LedDriverCmdMbist = 15,
} LedDriverCommand;

// Configuration registers of the chips, fields from bit 0 upward.
typedef union {
    struct {
        uint16_t test_0_2 : 3;
        uint16_t pwm_c : 1;
        uint16_t data_mapping_en : 2;
        uint16_t opt_lvl : 2;
        uint16_t scan_line : 5;
        uint16_t test_13 : 1;
        uint16_t open_det_en : 1;
        uint16_t reserved : 1;
    };
    uint16_t value;
} LedDriverCfg1;

typedef union {
    struct {
        uint16_t text_ghost_opt_dis : 1;
        uint16_t igain : 8;
        uint16_t i_div4n : 1;
        uint16_t blanking : 5;
        uint16_t reserved : 1;
    };
    uint16_t value;
} LedDriverCfg2;

typedef union {
    struct {
        uint16_t test_cfg : 2;
        uint16_t up_sel : 1;
        uint16_t test_3 : 1;
        uint16_t pwm_add : 4;
        uint16_t reg_en : 1;
        uint16_t reg_map_sel : 1;
        uint16_t test_10_11 : 2;
        uint16_t test_12_14 : 3;
        uint16_t reserved_15 : 1;
    };
    uint16_t value;
} LedDriverCfg3;

typedef union {
    struct {
        uint16_t mapping_en : 1;
        uint16_t trim_adj : 2;
        uint16_t trim_add_en : 1;
        uint16_t dn_sel : 2;
        uint16_t dn_en : 1;
        uint16_t open_scan : 1;
        uint16_t test_8_9 : 2;
        uint16_t test_10_11 : 2;
        uint16_t test_12 : 1;
        uint16_t test_13 : 1;
        uint16_t pwm_add_en : 1;
        uint16_t reserved : 1;
    };
    uint16_t value;
} LedDriverCfg4;

typedef void (*FrontDisplayDriverCallback)(void* context);

typedef struct {
    uint8_t spi_buf[FRONT_DISPLAY_SPI_BUF_BYTES];
    uint16_t gamma_lut[256];
    uint16_t index_lut[FRONT_DISPLAY_SLOTS];
    uint32_t dma_channel;
    volatile uint32_t refresh_count;
    volatile uint32_t vsync_count;
    FrontDisplayDriverCallback load_done_callback;
    void* callback_context;
} FrontDisplayDriver;

typedef struct {
    VelaHalGpdmaNode dma_link_node;
    uint32_t dma_channel;
    uint8_t scan_order_table[FRONT_DISPLAY_SCAN_LINES];
} FrontDisplayScan;

// ---- Encoding (no hardware) ---------------------------------------------------------------------

// Four bytes: the 16-bit value's nibbles on the SDI bit positions, most significant first, with
// LE high for the last `cmd` clocks.
void led_driver_encode_cmd_16(uint8_t* buf, LedDriverCommand cmd, uint16_t data);
// lut[v] = ceil(brightness x 65535 / 100 x (v / 255)^g), g from 2.5 (dim) to `gamma` (full).
void front_display_gamma_lut_generate(uint16_t* lut, uint8_t brightness, float gamma);
// Transmission slot -> pixel number (row x 72 + column).
void front_display_index_lut_generate(uint16_t* lut);
// `frame` (RGB888 in memory order B, G, R) into `buf` (13824 bytes); null encodes an empty frame.
void front_display_encode_frame(const FrontDisplayDriver* driver, const uint8_t* frame,
                                uint8_t* buf);
// The 40-byte register write of `cmd` with values[0..2] (values[0] reaches the red chips).
void led_driver_encode_reg(uint8_t* buf, LedDriverCommand cmd, const uint16_t values[3]);

// ---- Driver -------------------------------------------------------------------------------------

void front_display_driver_init(uint8_t initial_brightness);
void front_display_driver_deinit(void);
void front_display_driver_set_update_callback(FrontDisplayDriverCallback callback, void* context);
// Blank frames until the panel lights (eleven with transfers shorter than 5 ms).
void front_display_driver_start(void);
// Asynchronous: the update callback reports the end. Not before the previous one was reported.
void front_display_driver_send_frame(const uint8_t* frame);
// Takes effect from the next encoded frame.
void front_display_driver_set_brightness(uint8_t brightness);
// Writes one register of every chip and waits for it.
void led_driver_write_reg(FrontDisplayDriver* driver, LedDriverCommand cmd,
                          const uint16_t values[3]);
void front_display_driver_send_buffer(void);
FrontDisplayDriver* front_display_driver_get(void);

// ---- Scan ---------------------------------------------------------------------------------------

void front_display_scan_init(void);
void front_display_scan_deinit(void);
void front_display_scan_start(void);
void front_display_scan_output_enable(bool enable);
// The next full scan block starts the frame (through the line timer's compare interrupt).
void front_display_scan_data_sync_enable(void);
// From the line timer's compare interrupt: Vsync while fewer than 10, then the frame flows.
void front_display_driver_frame_start(void);

extern const uint8_t front_display_scan_codes[FRONT_DISPLAY_SCAN_LINES];

#ifdef __cplusplus
}
#endif
