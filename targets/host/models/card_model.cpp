// The card's identity, registers and image file, and the outside world's view of it.
#include "card_model.h"

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <model_state.h>
#include <sdmmc_model.h>
#include <sim_cpu.h>

#include "card_model_state.h"

// Keeps one simulated eMMC or SD card in this global, which every function here shares. Inserting
// a card resets the global, opens or creates the image file, derives block count and capacity
// class from the file's size, and then builds the identification registers from those results, so
// that order matters. Block data moves through a shared mapping of the image, or through pread and
// pwrite when mapping failed. The model_card_ functions let a simulator or test change the card,
// look into it and prepare faults; a card that cannot be set up ends the process.
Card card;

// Latencies of the parts the model stands for. eMMC: a 4 GiB eMMC 5.1 device in high-speed
// SDR/DDR mode (datasheets of such parts give 50-150 us page reads and an internal write cache
// that keeps the per-block busy short; CMD1 leaves busy within some tens of milliseconds).
// SD: a class 10 (U1) card: a few hundred microseconds to the first block, some tens of
// microseconds of busy per block in a multiple-block write, ACMD41 ready after ~50 ms.
static const CardTiming emmc_timing = {
    .power_up_ns = 20000000,
    .read_access_ns = 100000,
    .read_next_ns = 4000,
    .program_single_ns = 300000,
    .program_multi_ns = 30000,
    .stop_busy_ns = 200000,
    .switch_busy_ns = 500000,
};
static const CardTiming sd_timing = {
    .power_up_ns = 50000000,
    .read_access_ns = 250000,
    .read_next_ns = 8000,
    .program_single_ns = 700000,
    .program_multi_ns = 50000,
    .stop_busy_ns = 1000000,
    .switch_busy_ns = 0,
};

// The limit itself still counts as standard capacity: an image of exactly 2 GiB is byte-addressed,
// and one block more makes it high capacity.
#define STANDARD_CAPACITY_LIMIT (2ULL << 30)

// Callers rely on this not returning and have no error path after it. The message names card.path,
// so image_open sets the path before its first check.
[[noreturn]] static void card_refuse(const char* what) {
    fprintf(stderr, "card image %s: %s\n", card.path.c_str(), what);
    fflush(stderr);
    exit(1);
}

uint64_t card_now_ns(void) {
    return sim_time_ns();
}

// ---- Registers ----------------------------------------------------------------------------------

// Bits hi..lo of a register numbered from its last bit (byte 0 holds the top eight bits).
static void reg_set(uint8_t* reg, unsigned bits, unsigned hi, unsigned lo, uint64_t value) {
    // Writes zeros as well as ones, so a field may be set again over an old value. Bits of value
    // above the field's width are ignored.
    for (unsigned b = lo; b <= hi; b++) {
        // In a 128-bit register bit 127 lands in byte 0 and bit 0 in byte 15. C_SIZE at 73..62
        // therefore spans bytes 6 to 8.
        unsigned byte = (bits - 1 - b) / 8;
        uint8_t mask = (uint8_t)(1U << (b % 8));
        if ((value >> (b - lo)) & 1U) {
            reg[byte] |= mask;
        } else {
            reg[byte] &= (uint8_t)~mask;
        }
    }
}

// CRC with polynomial x^7 + x^3 + 1, starting from zero and taking the top bit of each byte first.
// The single byte 0x01 gives 0x09.
static uint8_t crc7(const uint8_t* data, size_t size) {
    uint8_t crc = 0;
    for (size_t i = 0; i < size; i++) {
        for (int bit = 7; bit >= 0; bit--) {
            // Bit 6 is the top of the 7-bit remainder; it has to be read before the shift below
            // pushes it out.
            uint8_t in = (uint8_t)(((data[i] >> bit) & 1U) ^ ((crc >> 6) & 1U));
            crc = (uint8_t)((crc << 1) & 0x7FU);
            if (in) {
                crc ^= 0x09U;
            }
        }
    }
    return crc;
}

// Must run after the last field is set, since the checksum covers bytes 0 to 14. Byte 15 holds the
// CRC in its upper seven bits and an end bit that is always 1.
static void seal(uint8_t* reg) {
    reg[15] = (uint8_t)((crc7(reg, 15) << 1) | 1U);
}

// C_SIZE, C_SIZE_MULT and READ_BL_LEN for a standard capacity; false when none fits.
static bool standard_size_fields(uint64_t blocks, uint32_t* c_size, uint32_t* mult,
                                 uint32_t* bl_len) {
    // Searches the shortest block length and the smallest multiplier first. For 2 GiB, 4194304
    // blocks, length 9 reaches at most 512 blocks a unit and would need 8192 units; length 10 with
    // multiplier 7 gives 1024 blocks a unit and 4096 units, so C_SIZE is 4095.
    for (uint32_t len = 9; len <= 11; len++) {
        for (uint32_t m = 0; m <= 7; m++) {
            uint64_t unit = 1ULL << (m + 2 + len - 9);
            // C_SIZE has 12 bits and stores the count less one, hence 1 to 4096 units. The
            // division must be exact, or the card would report a size other than the image's.
            if (blocks % unit == 0 && blocks / unit >= 1 && blocks / unit <= 4096) {
                *c_size = (uint32_t)(blocks / unit - 1);
                *mult = m;
                *bl_len = len;
                return true;
            }
        }
    }
    // The outputs are untouched here. Six blocks fail, for example, because the smallest unit is
    // four.
    return false;
}

// Returns nullptr for a size that fits. It reads nothing from the global card, so a size can be
// tried before a card is attached, where image_open and the register builders would end the
// process instead.
const char* model_card_size_problem(ModelCardKind kind, uint64_t size_bytes) {
    if (size_bytes == 0 || size_bytes % MODEL_CARD_BLOCK_SIZE != 0) {
        return "size is not a whole number of blocks";
    }
    const uint64_t blocks = size_bytes / MODEL_CARD_BLOCK_SIZE;
    if (blocks > UINT32_MAX) {
        return "more blocks than a 32-bit block number reaches";
    }
    uint32_t c_size, mult, bl_len;
    const bool standard = size_bytes <= STANDARD_CAPACITY_LIMIT;
    if (kind == ModelCardKindEmmc) {
        // Above the limit an eMMC reports its size in the extended CSD, a plain sector count, so
        // the CSD's units no longer restrict it.
        return standard && !standard_size_fields(blocks, &c_size, &mult, &bl_len)
                   ? "size does not fit the CSD of a byte-addressed eMMC"
                   : nullptr;
    }
    if (standard) {
        return standard_size_fields(blocks, &c_size, &mult, &bl_len)
                   ? nullptr
                   : "size does not fit the CSD of a standard-capacity SD card";
    }
    // The high-capacity CSD counts units of 1024 blocks in a 22-bit field.
    return blocks % 1024 != 0 || blocks / 1024 > (1U << 22)
               ? "a high-capacity SD card is a whole number of 512 KiB units"
               : nullptr;
}

static void build_emmc(void) {
    static const char name[] = "CV04GE";
    memset(card.cid, 0, sizeof(card.cid));
    card.cid[0] = 0x88; // manufacturer
    card.cid[1] = 0x01; // device type: BGA
    card.cid[2] = 0x56; // OEM
    // Six characters without the terminator fill bytes 3 to 8, right up to the revision byte.
    memcpy(&card.cid[3], name, 6);
    card.cid[9] = 0x10; // revision 1.0
    card.cid[10] = 0x1A;
    card.cid[11] = 0x2B;
    card.cid[12] = 0x3C;
    card.cid[13] = 0x4D;
    card.cid[14] = 0x59; // May, 2022
    seal(card.cid);

    // These maximum values stay for a high-capacity card and tell the host to take the size from
    // the extended CSD. A smaller card gets them replaced by fields that match its image.
    uint32_t c_size = 0xFFF, mult = 7, bl_len = 9;
    if (!card.high_capacity && !standard_size_fields(card.blocks, &c_size, &mult, &bl_len)) {
        card_refuse("size does not fit the CSD of a byte-addressed eMMC");
    }
    memset(card.csd, 0, sizeof(card.csd));
    reg_set(card.csd, 128, 127, 126, 3);    // structure: version in the extended CSD
    reg_set(card.csd, 128, 125, 122, 4);    // SPEC_VERS: 4.x and later
    reg_set(card.csd, 128, 119, 112, 0x27); // TAAC
    reg_set(card.csd, 128, 111, 104, 0x01); // NSAC
    reg_set(card.csd, 128, 103, 96, 0x32);  // 26 MHz
    reg_set(card.csd, 128, 95, 84, 0x8F5);  // command classes
    reg_set(card.csd, 128, 83, 80, bl_len); // READ_BL_LEN
    reg_set(card.csd, 128, 73, 62, c_size); // C_SIZE
    reg_set(card.csd, 128, 61, 50, 0xFFF);  // supply currents
    reg_set(card.csd, 128, 49, 47, mult);   // C_SIZE_MULT
    reg_set(card.csd, 128, 46, 37, 0x3FF);  // erase group size and multiplier
    reg_set(card.csd, 128, 36, 32, 0x0F);   // write-protect group size
    reg_set(card.csd, 128, 31, 31, 1);      // write-protect groups
    reg_set(card.csd, 128, 28, 26, 2);      // R2W_FACTOR
    reg_set(card.csd, 128, 25, 22, 9);      // WRITE_BL_LEN
    seal(card.csd);

    memset(card.ext_csd, 0, sizeof(card.ext_csd));
    // Zero for a byte-addressed card, whose size is in the CSD. The cast loses nothing because
    // image_open refuses block counts beyond 32 bits.
    uint32_t sectors = card.high_capacity ? (uint32_t)card.blocks : 0;
    for (int i = 0; i < 4; i++) {
        // Lowest byte first: 4 GiB is 0x00800000 sectors, stored as 00 00 80 00.
        card.ext_csd[ExtCsdSecCount + i] = (uint8_t)(sectors >> (8 * i));
    }
    card.ext_csd[ExtCsdDeviceType] = card.config.emmc_ddr ? 0x07 : 0x03; // HS26, HS52 (, DDR52)
    card.ext_csd[ExtCsdRev] = 8;
    card.ext_csd[ExtCsdStructure] = 2;
    card.ext_csd[ExtCsdPwrCl26_360] = 0x00;
    card.ext_csd[ExtCsdPwrCl52_360] = 0x11;     // class 1 at 4 bits, 1 at 8 bits
    card.ext_csd[ExtCsdPwrClDdr52_360] = 0x22;  // class 2 at 4 and 8 bits
    card.ext_csd[ExtCsdGenericCmd6Time] = 0x05; // 50 ms
    card.ext_csd[504] = 0x01;                   // standard command set
}

static void build_sd(void) {
    static const char name[] = "CRVSD";
    memset(card.cid, 0, sizeof(card.cid));
    card.cid[0] = 0x9C;
    card.cid[1] = 'C';
    card.cid[2] = 'V';
    // Five characters without the terminator fill bytes 3 to 7.
    memcpy(&card.cid[3], name, 5);
    card.cid[8] = 0x21; // revision 2.1
    card.cid[9] = 0xC0;
    card.cid[10] = 0xFF;
    card.cid[11] = 0xEE;
    card.cid[12] = 0x01;
    card.cid[13] = 0x01; // year 2023 (0x17), month 6
    card.cid[14] = 0x76;
    seal(card.cid);

    memset(card.csd, 0, sizeof(card.csd));
    if (card.high_capacity) {
        // Checked here too because the size may come from an existing image file rather than from
        // the config.
        if (card.blocks % 1024 != 0 || card.blocks / 1024 > (1U << 22)) {
            card_refuse("a high-capacity SD card is a whole number of 512 KiB units");
        }
        reg_set(card.csd, 128, 127, 126, 1);
        reg_set(card.csd, 128, 119, 112, 0x0E);
        reg_set(card.csd, 128, 103, 96, 0x32);
        reg_set(card.csd, 128, 95, 84, 0x5B5);
        reg_set(card.csd, 128, 83, 80, 9);
        // The field stores units less one: 4 GiB is 8388608 blocks, or 8192 units, stored as 8191.
        reg_set(card.csd, 128, 69, 48, card.blocks / 1024 - 1);
    } else {
        uint32_t c_size, mult, bl_len;
        if (!standard_size_fields(card.blocks, &c_size, &mult, &bl_len)) {
            card_refuse("size does not fit the CSD of a standard-capacity SD card");
        }
        reg_set(card.csd, 128, 127, 126, 0);
        reg_set(card.csd, 128, 119, 112, 0x26);
        reg_set(card.csd, 128, 103, 96, 0x32);
        reg_set(card.csd, 128, 95, 84, 0x5B5);
        reg_set(card.csd, 128, 83, 80, bl_len);
        reg_set(card.csd, 128, 73, 62, c_size);
        reg_set(card.csd, 128, 61, 50, 0xFFF);
        reg_set(card.csd, 128, 49, 47, mult);
    }
    reg_set(card.csd, 128, 46, 46, 1);    // ERASE_BLK_EN
    reg_set(card.csd, 128, 45, 39, 0x7F); // SECTOR_SIZE
    reg_set(card.csd, 128, 28, 26, 2);
    reg_set(card.csd, 128, 25, 22, 9);
    seal(card.csd);

    memset(card.scr, 0, sizeof(card.scr));
    bool v1 = card.config.sd_version1;
    card.scr[0] = v1 ? 0x00 : 0x02; // SD_SPEC
    // One bit per supported bus width: bit 0 for one line, bit 2 for four lines.
    uint8_t widths = card.config.sd_one_bit_only ? 0x1 : 0x5;
    card.scr[1] = (uint8_t)(((card.high_capacity ? 3 : 2) << 4) | widths);
    card.scr[2] = v1 ? 0x00 : 0x80; // SD_SPEC3

    memset(card.sd_status, 0, sizeof(card.sd_status));
    card.sd_status[8] = 0x04;  // speed class 10
    card.sd_status[10] = 0x90; // allocation unit 4 MiB
    card.sd_status[12] = 0x10; // erase size
    card.sd_status[13] = 0x0A << 2;
    uint8_t grade = card.config.sd_uhs_speed_grade;
    // The grade goes in the upper half of the byte: grade 1 gives 0x19, and no grade leaves the
    // whole byte zero.
    card.sd_status[14] = (uint8_t)((grade & 0xFU) << 4 | (grade ? 0x9U : 0x0U));
}

// Needs card.config, card.blocks and card.high_capacity, so it runs after image_open.
void card_build_registers(void) {
    if (card.config.kind == ModelCardKindEmmc) {
        build_emmc();
    } else {
        build_sd();
    }
}

// ---- Image file ---------------------------------------------------------------------------------

// Reads and writes go through the mapping. A hole that cannot be filled (the disk is full) or a
// file cut short by someone else faults instead of failing; the fault comes back to the copy,
// which then fails as a read or write of the file would.
static sigjmp_buf copy_fault;
// Set just around a memcpy, while copy_fault holds a live jump target. The type is one that a
// signal handler may read and write.
static volatile sig_atomic_t copying = 0;
static struct sigaction previous_bus_action;

// Claims a fault if a copy is running and the address lies inside the mapping. Other bus errors go
// to whatever action was installed before.
static void on_bus_error(int signal, siginfo_t* info, void* context) {
    const uint8_t* at = static_cast<const uint8_t*>(info->si_addr);
    if (copying && card.map != nullptr && at >= card.map && at < card.map + card.map_size) {
        // The jump skips the copy's own reset, so the flag is cleared here.
        copying = 0;
        siglongjmp(copy_fault, 1);
    }
    // Not ours: as if this handler were not there.
    if ((previous_bus_action.sa_flags & SA_SIGINFO) != 0) {
        previous_bus_action.sa_sigaction(signal, info, context);
        return;
    }
    if (previous_bus_action.sa_handler != SIG_IGN && previous_bus_action.sa_handler != SIG_DFL) {
        previous_bus_action.sa_handler(signal);
        return;
    }
    sigaction(SIGBUS, &previous_bus_action, nullptr); // the fault repeats and ends the process
}

// Installs the handler once per process. A second installation would save this handler as its own
// predecessor, and a foreign fault would then call it without end.
static void catch_write_faults(void) {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    // Not blocked while handled: the jump out leaves the signal mask as it was.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_bus_action);
}

static void image_open(void) {
    uint64_t size = card.config.size_bytes;
    if (card.config.image_path) {
        // An explicit path wins, then the state folder, then a temporary file.
        card.path = card.config.image_path;
    } else if (model_state_get_dir()) {
        card.path = std::string(model_state_get_dir()) + "/" + MODEL_CARD_IMAGE_NAME;
    } else {
        const char* tmp = getenv("TMPDIR");
        // mkstemp needs the six X characters and overwrites them in place with the name it picked.
        card.path = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvina-card-XXXXXX";
    }
    if (!card.config.image_path && !model_state_get_dir()) {
        // No folder: a nameless file that holds the card for this run only.
        card.fd = mkstemp(&card.path[0]);
        if (card.fd >= 0) {
            // The open descriptor keeps the data alive without a name, so the space is freed once
            // the image is closed, even if the process dies.
            unlink(card.path.c_str());
        }
    } else {
        // Without O_TRUNC an existing image keeps its contents from run to run.
        card.fd = open(card.path.c_str(), O_RDWR | O_CREAT, 0666);
    }
    if (card.fd < 0) {
        card_refuse(strerror(errno));
    }
    struct stat st;
    if (fstat(card.fd, &st) != 0) {
        card_refuse(strerror(errno));
    }
    // A file just created and an existing empty one are both treated as a new card.
    if (st.st_size == 0) {
        if (size == 0) {
            size = card.config.kind == ModelCardKindEmmc ? MODEL_CARD_DEFAULT_EMMC_BYTES
                                                         : MODEL_CARD_DEFAULT_SD_BYTES;
        }
        if (size % MODEL_CARD_BLOCK_SIZE != 0) {
            card_refuse("size is not a whole number of blocks");
        }
        // A hole: a new card costs no disk space and reads as zeros.
        if (ftruncate(card.fd, (off_t)size) != 0) {
            card_refuse(strerror(errno));
        }
    } else if (size != 0 && (uint64_t)st.st_size != size) {
        // A configured size that disagrees with the file stops here, before the image is changed.
        char what[128];
        snprintf(what, sizeof(what), "has %lld bytes, expected %llu; refusing to touch it",
                 (long long)st.st_size, (unsigned long long)size);
        card_refuse(what);
    } else {
        // No size was configured, or it matches; the file decides.
        size = (uint64_t)st.st_size;
        if (size % MODEL_CARD_BLOCK_SIZE != 0) {
            card_refuse("size is not a whole number of blocks");
        }
    }
    card.blocks = size / MODEL_CARD_BLOCK_SIZE;
    // MAP_SHARED carries writes through to the file. A failed mapping is no error: card.map stays
    // unset and the copies fall back to pread and pwrite.
    void* map = mmap(nullptr, (size_t)size, PROT_READ | PROT_WRITE, MAP_SHARED, card.fd, 0);
    if (map != MAP_FAILED) {
        // The handler has to be in place before a copy can touch the mapping.
        catch_write_faults();
        card.map = static_cast<uint8_t*>(map);
        card.map_size = (size_t)size;
    }
    if (card.blocks > UINT32_MAX) {
        card_refuse("more blocks than a 32-bit block number reaches");
    }
    // Taken from the image's real size, since the configured one may be zero.
    card.high_capacity = size > STANDARD_CAPACITY_LIMIT;
    if (card.config.kind == ModelCardKindSd && card.config.sd_version1 && card.high_capacity) {
        card_refuse("an SD 1.x card has standard capacity only");
    }
}

// Resets the fields it releases, so a repeated call finds nothing left to close.
static void image_close(void) {
    if (card.map != nullptr) {
        munmap(card.map, card.map_size);
        card.map = nullptr;
        card.map_size = 0;
    }
    if (card.fd >= 0) {
        close(card.fd);
        card.fd = -1;
    }
}

// Does no range check of its own; out must hold count whole blocks.
void card_image_read(uint64_t block, uint32_t count, uint8_t* out) {
    size_t size = (size_t)count * MODEL_CARD_BLOCK_SIZE;
    if (card.map != nullptr) {
        // Returns 0 when called directly and 1 when on_bus_error jumps back. It must come before
        // copying is set, or a fault could jump to a stale target.
        if (sigsetjmp(copy_fault, 0) != 0) {
            card_refuse("cannot read");
        }
        copying = 1;
        memcpy(out, card.map + block * MODEL_CARD_BLOCK_SIZE, size);
        copying = 0;
        return;
    }
    ssize_t got = pread(card.fd, out, size, (off_t)(block * MODEL_CARD_BLOCK_SIZE));
    // A short read, as past the end of the file, counts as a failure too.
    if (got != (ssize_t)size) {
        card_refuse("cannot read");
    }
}

// The counterpart of card_image_read, again without a range check. With the mapping, a full disk
// shows up as a bus error inside the memcpy, which the jump turns into a refusal.
void card_image_write(uint64_t block, uint32_t count, const uint8_t* data) {
    size_t size = (size_t)count * MODEL_CARD_BLOCK_SIZE;
    if (card.map != nullptr) {
        if (sigsetjmp(copy_fault, 0) != 0) {
            card_refuse("cannot write");
        }
        copying = 1;
        memcpy(card.map + block * MODEL_CARD_BLOCK_SIZE, data, size);
        copying = 0;
        return;
    }
    ssize_t put = pwrite(card.fd, data, size, (off_t)(block * MODEL_CARD_BLOCK_SIZE));
    if (put != (ssize_t)size) {
        card_refuse("cannot write");
    }
}

// ---- Slot ---------------------------------------------------------------------------------------

static void card_insert(const ModelCardConfig* config) {
    // Must come first: the reset below would lose the old mapping and descriptor without releasing
    // them.
    image_close();
    // The power-cut hook belongs to the simulator rather than to one card, so it is carried across
    // the reset.
    ModelCardPowerCutHook hook = card.cut_hook;
    void* hook_context = card.cut_context;
    // Drops everything else from the previous card, including its statistics and any fault still
    // prepared.
    card = Card();
    card.cut_hook = hook;
    card.cut_context = hook_context;
    card.config = *config;
    card.configured = true;
    card.present = true;
    card.state = CardStateOff;
    card.timing = config->kind == ModelCardKindEmmc ? emmc_timing : sd_timing;
    image_open();
    card.config.image_path = nullptr; // the caller's string need not outlive this call
    card_build_registers();
}

// Replaces any card already in the slot, and resets the controller model once the new card is in
// place.
void model_card_attach(const ModelCardConfig* config) {
    card_insert(config);
    model_sdmmc_reset();
}

void model_card_eject(void) {
    image_close();
    // Marks the empty slot as deliberate, so card_bus_ensure_default does not put a default card
    // in it.
    card.configured = true;
    card.present = false;
    card.powered = false;
    card.state = CardStateOff;
    card.busy = false;
    card.programming = false;
    card.phase.kind = CardDataNone;
}

// Leaves configured as it was, so a slot that was never set up can still receive the default card
// later.
void model_card_detach(void) {
    image_close();
    card.present = false;
    card.powered = false;
    card.state = CardStateOff;
}

// Gives a slot that was never set up an eMMC. With no path and no size in the config, image_open
// picks the location, and a new image gets the default eMMC size.
void card_bus_ensure_default(void) {
    if (!card.configured) {
        ModelCardConfig config = {};
        config.kind = ModelCardKindEmmc;
        card_insert(&config);
    }
}

bool model_card_present(void) {
    return card.present;
}

ModelCardKind model_card_kind(void) {
    return card.config.kind;
}

uint64_t model_card_block_count(void) {
    return card.blocks;
}

static void check_range(uint32_t block, uint32_t count) {
    // The sum is taken in 64 bits, since block 0xFFFFFFFF plus 1 would wrap to 0 and pass. After
    // an eject or detach fd is -1, so access ends the process too.
    if (card.fd < 0 || (uint64_t)block + count > card.blocks) {
        fprintf(stderr, "card: blocks %u+%u outside the image\n", block, count);
        exit(1);
    }
}

// Reads the image directly, whatever the card's power or protocol state. A range outside the image
// ends the process.
void model_card_peek(uint32_t block, uint32_t count, uint8_t* out) {
    check_range(block, count);
    card_image_read(block, count, out);
}

void model_card_poke(uint32_t block, uint32_t count, const uint8_t* data) {
    check_range(block, count);
    card_image_write(block, count, data);
}

uint8_t model_card_state(void) {
    // The stored state can outlast the card, as after model_card_vanish, so presence and power are
    // tested first.
    return card.present && card.powered ? card.state : (uint8_t)CardStateOff;
}

uint8_t model_card_bus_width(void) {
    if (card.config.kind == ModelCardKindSd) {
        return card.width;
    }
    // An eMMC's width follows from the byte in its extended CSD: 1 and 2 are the single-rate
    // modes, 5 and 6 the same widths at double rate.
    switch (card.ext_csd[ExtCsdBusWidth]) {
    case 1:
    case 5:
        return 4;
    case 2:
    case 6:
        return 8;
    default:
        return 1;
    }
}

bool model_card_ddr(void) {
    return card.config.kind == ModelCardKindEmmc && card.ext_csd[ExtCsdBusWidth] >= 5;
}

bool model_card_high_speed(void) {
    return card.config.kind == ModelCardKindEmmc && card.ext_csd[ExtCsdHsTiming] == 1;
}

// Returns 0 for an SD card and for an index past the end, which a caller cannot tell from a byte
// that is really 0.
uint8_t model_card_ext_csd_byte(uint16_t index) {
    if (card.config.kind != ModelCardKindEmmc || index >= sizeof(card.ext_csd)) {
        return 0;
    }
    return card.ext_csd[index];
}

uint32_t model_card_max_clock_hz(void) {
    if (card.config.kind == ModelCardKindSd) {
        // This card takes 50 MHz in its default mode as well.
        return 50000000;
    }
    return model_card_high_speed() ? 52000000 : 26000000;
}

// Points into the global card, so the numbers change as the model runs and start over when a card
// is inserted.
const ModelCardStats* model_card_stats(void) {
    return &card.stats;
}

// Just records the fault, replacing one set earlier. Inserting a card discards it, so call this
// after model_card_attach.
void model_card_fault(ModelCardFault fault, uint8_t command, uint32_t skip) {
    card.fault = fault;
    card.fault_command = command;
    card.fault_skip = skip;
}

// Unlike model_card_eject this keeps the image open and the power flag and state as they were, so
// model_card_peek and model_card_poke still reach the data.
void model_card_vanish(void) {
    card.present = false;
    card.busy = false;
    card.programming = false;
    card.phase.kind = CardDataNone;
}

// Holds one hook: a later call replaces the earlier one. It stays registered when another card is
// inserted.
void model_card_set_power_cut_hook(ModelCardPowerCutHook hook, void* context) {
    card.cut_hook = hook;
    card.cut_context = context;
}

bool model_card_power_was_cut(void) {
    return card.power_cut;
}
