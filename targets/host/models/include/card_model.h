// The eMMC device or SD card behind the SDMMC host: its registers (OCR, CID, CSD, extended CSD,
// SCR, SD status), its state machine, the blocks kept in a sparse image file, the timing of a
// real part, and faults for tests. The host model (sdmmc_model.h) talks to it over the bus; tests
// and the simulator choose, inspect and break the card here.
//
// Image file: by default "card.img" in the state folder (model_state.h); without a folder a
// nameless temporary file, gone at exit. The file is sparse: blocks never written cost nothing
// and read as zeros. An existing image keeps its size; a configuration asking for another size
// is refused (message on stderr, exit status 1), never truncated.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_CARD_BLOCK_SIZE 512U
#define MODEL_CARD_IMAGE_NAME "card.img"
// Sizes of a new image when the configuration gives none.
#define MODEL_CARD_DEFAULT_EMMC_BYTES (4ULL << 30)
#define MODEL_CARD_DEFAULT_SD_BYTES (4ULL << 30)
// Relative address an SD card publishes on CMD3.
#define MODEL_CARD_SD_RCA 0x59B4U
// Any command, for model_card_fault.
#define MODEL_CARD_ANY_COMMAND 0xFFU

typedef enum : uint8_t {
    ModelCardKindEmmc = 0, // byte addressing up to 2 GiB, sector addressing above
    ModelCardKindSd = 1,   // standard capacity up to 2 GiB, high capacity above
} ModelCardKind;

typedef struct {
    ModelCardKind kind;
    // Multiple of 512; 0: the existing image's size, or the default for a new one. Standard
    // capacities must fit the CSD's size fields (C_SIZE, C_SIZE_MULT, READ_BL_LEN); high-capacity
    // SD cards are whole multiples of 512 KiB.
    uint64_t size_bytes;
    // Null: MODEL_CARD_IMAGE_NAME in the state folder, or a temporary file without one.
    const char* image_path;
    bool sd_version1;           // SD physical layer 1.x: silent to CMD8 (standard capacity only)
    uint8_t sd_uhs_speed_grade; // SD status UHS speed grade; non-zero makes a UHS card
    bool sd_one_bit_only;       // SCR offers the 1-bit bus only
    bool sd_locked;             // a password is set: locked after every power-on
    bool emmc_ddr;              // eMMC device type offers dual data rate at 52 MHz
} ModelCardConfig;

// Inserts (or replaces) the card and powers it off; the host must power the bus on. Also
// returns the host to its power-on state, as a board reset would. Without this call the host
// finds the default card (an eMMC in the default image) at its first power-on.
void model_card_attach(const ModelCardConfig* config);
// No card in the slot (the host's commands time out). The image file is closed.
void model_card_eject(void);
// Closes the image (keeps the configuration), as the end of a run would.
void model_card_detach(void);

// Why no card of this kind can have `size_bytes` (a text), or null when one can. Lets a tool
// refuse a size before it creates an image.
const char* model_card_size_problem(ModelCardKind kind, uint64_t size_bytes);

bool model_card_present(void);
ModelCardKind model_card_kind(void);
uint64_t model_card_block_count(void);

// ---- What the card holds and does (tests) -------------------------------------------------------

// Reads or writes image blocks directly, bypassing the bus (fixtures and checks).
void model_card_peek(uint32_t block, uint32_t count, uint8_t* out);
void model_card_poke(uint32_t block, uint32_t count, const uint8_t* data);

// Card state as CMD13 would report it (bits 12..9 of the status): 0 idle, 1 ready, 2 ident,
// 3 stand-by, 4 transfer, 5 sending data, 6 receiving data, 7 programming, 8 disconnected;
// 15 when powered off or gone.
uint8_t model_card_state(void);
// The bus the card expects: 1, 4 or 8 data lines, dual data rate, high-speed timing (eMMC).
uint8_t model_card_bus_width(void);
bool model_card_ddr(void);
bool model_card_high_speed(void);
// One byte of an eMMC's extended CSD as the card holds it now (0 for SD cards).
uint8_t model_card_ext_csd_byte(uint16_t index);
// Highest bus clock the card takes in its current mode, in Hz.
uint32_t model_card_max_clock_hz(void);

typedef struct {
    uint32_t commands; // commands the card answered or ignored, since attach
    uint32_t command_count[64];
    uint32_t blocks_read;    // data blocks sent to the host (image blocks only)
    uint32_t blocks_written; // image blocks programmed
} ModelCardStats;
const ModelCardStats* model_card_stats(void);

// ---- Faults -------------------------------------------------------------------------------------

typedef enum : uint8_t {
    ModelCardFaultNone = 0,
    ModelCardFaultCommandTimeout, // the card misses one command: no response, no effect
    ModelCardFaultCommandCrc,     // one response arrives with a bad CRC (the command took effect)
    ModelCardFaultDataTimeout,    // one data block never comes (read) or never ends busy (write)
    ModelCardFaultDataCrc,        // one data block fails its CRC (read) or is refused (write)
    ModelCardFaultVanish,         // the card is pulled out: from then on nothing answers
    ModelCardFaultPowerCut,       // power fails as one block is programmed: it and all later
                                  // writes never reach the image, and the card is gone
} ModelCardFault;

// Arms one fault, replacing an armed one. Command faults hit the (skip + 1)-th following command
// with index `command` (MODEL_CARD_ANY_COMMAND: any). Data faults and vanishing hit the
// (skip + 1)-th following image block moved (read or written; register reads such as the
// extended CSD do not count; `command` is ignored); a power cut the (skip + 1)-th following block
// programmed. Vanishing and power cuts last; the others hit once.
void model_card_fault(ModelCardFault fault, uint8_t command, uint32_t skip);
// Pulls the card out now.
void model_card_vanish(void);

// Called (from the simulation's event context) when an armed power cut strikes. The simulator
// can end the run here (sim_exit); tests usually let the driver see the dead card instead.
typedef void (*ModelCardPowerCutHook)(void* context);
void model_card_set_power_cut_hook(ModelCardPowerCutHook hook, void* context);
// Whether an armed power cut struck since attach.
bool model_card_power_was_cut(void);

#ifdef __cplusplus
}
#endif
