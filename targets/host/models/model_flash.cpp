// STM32U5 flash controller, flash memory and instruction-cache invalidation.
//
// Operation times are the part's typical figures (datasheet, flash memory characteristics):
//   quad-word (128-bit) programming   118 us
//   burst (8 quad words) programming  338 us
//   page (8 KiB) erase                1.5 ms
//   bank mass erase                   1.5 ms
//   option-byte programming           1.5 ms (taken as one page erase; not listed)
//   cache invalidation                64 cycles (a few cycles on the part)
// While an operation runs BSY is set; stores are refused then (the driver waits for BSY to clear
// first). Memory changes when the operation ends. EOP is raised only with EOPIE, as on the part;
// the model raises no interrupt (the driver polls).
//
// Sequence rules that raise error flags:
//   store without PG, or with PER/MER set, or while busy              PGSERR
//   STRT without exactly one of PER/MER1/MER2, or with PG set          PGSERR
//   page number beyond the bank                                        PGSERR
//   store not word-aligned, or into another row than the one being
//   filled (16-byte quad word, or 128-byte burst with BWR)             PGAERR
//   store of another width than 32 bits                                SIZERR
//   row holding non-erased quad words (unless the data is all zero)    PROGERR
//   store outside the flash                                            PGSERR
// A wrong key sequence keeps the control register (or the option bytes) locked until reset.
#include "model_flash.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model_state.h"
#include "sim_cpu.h"

namespace {

constexpr uint64_t kQuadWordNs = 118'000;
constexpr uint64_t kBurstNs = 338'000;
constexpr uint64_t kPageEraseNs = 1'500'000;
constexpr uint64_t kBankEraseNs = 1'500'000;
constexpr uint64_t kOptionProgramNs = 1'500'000;
constexpr uint64_t kIcacheInvalidateCycles = 64;

constexpr uint32_t kQuadWord = 16;
constexpr uint32_t kBurst = 128;

// The option bytes of a device whose PA15 pull-up has already been turned off; "flash_options.bin"
// holds 0xFFFFFFFF until options are programmed.
constexpr uint32_t kOptrDefault = 0x0FEFF8AAU;
constexpr uint32_t kOptionsErased = 0xFFFFFFFFU;

enum class Op : uint8_t { None, PageErase, BankErase, Program, Options };

struct Controller {
    uint32_t acr;
    uint32_t sr;
    uint32_t cr;
    uint32_t optr;
    uint8_t key_step;
    uint8_t optkey_step;
    bool cr_frozen;  // wrong key sequence: locked until reset
    bool opt_frozen; // wrong option key sequence
    // Programming buffer: one row being filled.
    uint32_t row_address;
    uint32_t row_size;
    uint32_t row_filled; // bit per word
    uint32_t row_data[kBurst / 4];
    // Operation in progress.
    Op op;
    uint32_t op_address;
    uint32_t op_size;
    ModelFlashFault op_fault;
    ModelFlashFault fault;
    uint32_t fault_after;
    uintptr_t generation; // of the controller's life since power-on
    // Instruction cache.
    uint32_t icache_cr;
    uint32_t icache_sr;
    bool stale;
    ModelFlashCounters counters;
};

Controller ctl;
bool ctl_ready;
uint64_t last_seen_cycles;
uint16_t size_word = 4096;

uint8_t* memory_rw;       // the model's own view
const uint8_t* memory_ro; // the processor's view, at MODEL_FLASH_BASE
uint32_t* options;        // stored option bytes

[[noreturn]] void flash_fail(const std::string& where, const char* what) {
    fprintf(stderr, "flash model: %s: %s\n", where.c_str(), what);
    fflush(stderr);
    exit(1);
}

// The backing file (or memory) of the flash; `fresh` when it has just been created.
int flash_open_backing(bool* fresh) {
    const char* dir = model_state_get_dir();
    *fresh = true;
    if (!dir) {
        int fd = memfd_create("flash", 0);
        if (fd < 0 || ftruncate(fd, MODEL_FLASH_SIZE) != 0) {
            flash_fail("memory", strerror(errno));
        }
        return fd;
    }
    std::string path = std::string(dir) + "/flash.bin";
    // Only a file made here starts erased; one found empty is refused like any other wrong size.
    int fd = open(path.c_str(), O_RDWR);
    const bool created = fd < 0 && errno == ENOENT;
    if (created) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    }
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        flash_fail(path, strerror(errno));
    }
    if (created && st.st_size == 0) {
        if (ftruncate(fd, MODEL_FLASH_SIZE) != 0) {
            flash_fail(path, strerror(errno));
        }
    } else if (static_cast<size_t>(st.st_size) != MODEL_FLASH_SIZE) {
        char what[96];
        snprintf(what, sizeof(what), "has %lld bytes, expected %u; refusing to touch it",
                 static_cast<long long>(st.st_size), MODEL_FLASH_SIZE);
        flash_fail(path, what);
    } else {
        *fresh = false;
    }
    return fd;
}

void flash_attach(void) {
    if (memory_rw) {
        return;
    }
    bool fresh = false;
    int fd = flash_open_backing(&fresh);
    void* rw = mmap(nullptr, MODEL_FLASH_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (rw == MAP_FAILED) {
        flash_fail("flash.bin", strerror(errno));
    }
    void* ro = mmap(reinterpret_cast<void*>(uintptr_t{MODEL_FLASH_BASE}), MODEL_FLASH_SIZE,
                    PROT_READ, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
    if (ro == MAP_FAILED || ro != reinterpret_cast<void*>(uintptr_t{MODEL_FLASH_BASE})) {
        flash_fail("device address 0x08000000", "cannot map the flash there");
    }
    close(fd);
    memory_rw = static_cast<uint8_t*>(rw);
    memory_ro = static_cast<const uint8_t*>(ro);
    if (fresh) {
        memset(memory_rw, 0xFF, MODEL_FLASH_SIZE);
    }
}

uint32_t* flash_options(void) {
    if (!options) {
        options = reinterpret_cast<uint32_t*>(model_state_map("flash_options.bin", 16, 0xFF));
    }
    return options;
}

uint32_t stored_optr(void) {
    uint32_t v = flash_options()[0];
    return v == kOptionsErased ? kOptrDefault : v;
}

uint32_t size_kb(void) {
    if (size_word == 0 || size_word == 0xFFFF || size_word > MODEL_FLASH_SIZE / 1024) {
        return MODEL_FLASH_SIZE / 1024;
    }
    return size_word;
}

uint32_t pages_per_bank(void) {
    return size_kb() / 16;
}

void power_on(void) {
    // Events of the controller's previous life are ignored rather than cancelled: after a reset
    // of the processor their ids mean nothing.
    ModelFlashCounters counters = ctl.counters;
    uintptr_t generation = ctl.generation + 1;
    ctl = Controller{};
    ctl.counters = counters;
    ctl.generation = generation;
    ctl.cr = MODEL_FLASH_CR_LOCK | MODEL_FLASH_CR_OPTLOCK;
    ctl.optr = stored_optr();
    ctl_ready = true;
}

// Every entry point: time going backwards means the processor was reset under us.
void flash_sync(void) {
    uint64_t now = sim_time_cycles();
    if (!ctl_ready || now < last_seen_cycles) {
        power_on();
    }
    last_seen_cycles = now;
    flash_attach();
}

void mark_changed(void) {
    ctl.stale = true;
}

bool all_bytes(const uint8_t* p, size_t n, uint8_t value) {
    for (size_t i = 0; i < n; i++) {
        if (p[i] != value) {
            return false;
        }
    }
    return true;
}

void complete_program(void) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(ctl.row_data);
    uint32_t offset = ctl.op_address - MODEL_FLASH_BASE;
    for (uint32_t q = 0; q < ctl.op_size; q += kQuadWord) {
        if (!all_bytes(memory_rw + offset + q, kQuadWord, 0xFF) &&
            !all_bytes(data + q, kQuadWord, 0x00)) {
            ctl.sr |= MODEL_FLASH_SR_PROGERR;
            return;
        }
    }
    memcpy(memory_rw + offset, data, ctl.op_size);
    mark_changed();
}

void complete_operation(void* context) {
    if (reinterpret_cast<uintptr_t>(context) != ctl.generation) {
        return;
    }
    ctl.sr &= ~MODEL_FLASH_SR_BSY;
    ctl.cr &= ~(MODEL_FLASH_CR_STRT | MODEL_FLASH_CR_OPTSTRT);
    Op op = ctl.op;
    ctl.op = Op::None;
    uint32_t sr_before = ctl.sr;
    switch (ctl.op_fault) {
    case ModelFlashFaultOperationError:
        ctl.sr |= MODEL_FLASH_SR_OPERR;
        break;
    case ModelFlashFaultWriteProtected:
        ctl.sr |= MODEL_FLASH_SR_WRPERR;
        break;
    case ModelFlashFaultOptionWrite:
        ctl.sr |= MODEL_FLASH_SR_OPTWERR;
        break;
    case ModelFlashFaultEraseIgnored:
        if (op == Op::PageErase || op == Op::BankErase) {
            break;
        }
        [[fallthrough]];
    default:
        switch (op) {
        case Op::PageErase:
        case Op::BankErase:
            memset(memory_rw + (ctl.op_address - MODEL_FLASH_BASE), 0xFF, ctl.op_size);
            mark_changed();
            break;
        case Op::Program:
            complete_program();
            break;
        case Op::Options:
            flash_options()[0] = ctl.optr;
            break;
        case Op::None:
            break;
        }
    }
    if ((ctl.sr & MODEL_FLASH_SR_ERRORS) == (sr_before & MODEL_FLASH_SR_ERRORS) &&
        (ctl.cr & MODEL_FLASH_CR_EOPIE)) {
        ctl.sr |= MODEL_FLASH_SR_EOP;
    }
}

void start_operation(Op op, uint32_t address, uint32_t size, uint64_t ns) {
    ctl.op = op;
    ctl.op_address = address;
    ctl.op_size = size;
    ctl.op_fault = ModelFlashFaultNone;
    if (ctl.fault != ModelFlashFaultNone && ctl.fault_after-- == 0) {
        ctl.op_fault = ctl.fault;
        ctl.fault = ModelFlashFaultNone;
    }
    ctl.sr |= MODEL_FLASH_SR_BSY;
    if (ctl.op_fault != ModelFlashFaultStuckBusy) {
        sim_event_after_ns(ns, complete_operation, reinterpret_cast<void*>(ctl.generation));
    }
}

void drop_row(void) {
    ctl.row_filled = 0;
    ctl.row_size = 0;
    ctl.sr &= ~MODEL_FLASH_SR_WDW;
}

void start_erase(void) {
    uint32_t cr = ctl.cr;
    int modes =
        !!(cr & MODEL_FLASH_CR_PER) + !!(cr & MODEL_FLASH_CR_MER1) + !!(cr & MODEL_FLASH_CR_MER2);
    if (modes != 1 || (cr & MODEL_FLASH_CR_PG)) {
        ctl.sr |= MODEL_FLASH_SR_PGSERR;
        return;
    }
    uint32_t bank_size = pages_per_bank() * MODEL_FLASH_PAGE_SIZE;
    uint32_t bank = (cr & MODEL_FLASH_CR_BKER) ? 1 : 0;
    if (cr & MODEL_FLASH_CR_PER) {
        uint32_t pnb = (cr & MODEL_FLASH_CR_PNB_MASK) >> MODEL_FLASH_CR_PNB_SHIFT;
        if (pnb >= pages_per_bank()) {
            ctl.sr |= MODEL_FLASH_SR_PGSERR;
            return;
        }
        ctl.counters.page_erases++;
        start_operation(Op::PageErase,
                        MODEL_FLASH_BASE + bank * bank_size + pnb * MODEL_FLASH_PAGE_SIZE,
                        MODEL_FLASH_PAGE_SIZE, kPageEraseNs);
    } else {
        bank = (cr & MODEL_FLASH_CR_MER2) ? 1 : 0;
        start_operation(Op::BankErase, MODEL_FLASH_BASE + bank * bank_size, bank_size,
                        kBankEraseNs);
    }
}

void write_cr(uint32_t value) {
    if (ctl.cr & MODEL_FLASH_CR_LOCK) {
        return; // read only while locked
    }
    if (value & MODEL_FLASH_CR_LOCK) {
        ctl.cr |= MODEL_FLASH_CR_LOCK | MODEL_FLASH_CR_OPTLOCK;
        ctl.key_step = 0;
        ctl.optkey_step = 0;
        return;
    }
    uint32_t keep =
        ctl.cr & (MODEL_FLASH_CR_STRT | MODEL_FLASH_CR_OPTSTRT | MODEL_FLASH_CR_OPTLOCK);
    bool strt = (value & MODEL_FLASH_CR_STRT) && !(ctl.cr & MODEL_FLASH_CR_STRT);
    bool optstrt = (value & MODEL_FLASH_CR_OPTSTRT) && !(ctl.cr & MODEL_FLASH_CR_OPTSTRT);
    bool launch = (value & MODEL_FLASH_CR_OBL_LAUNCH) != 0;
    ctl.cr = (value & ~(MODEL_FLASH_CR_STRT | MODEL_FLASH_CR_OPTSTRT | MODEL_FLASH_CR_OBL_LAUNCH |
                        MODEL_FLASH_CR_OPTLOCK)) |
             keep | (value & MODEL_FLASH_CR_OPTLOCK); // OPTLOCK is set by writing 1, never cleared
    // Leaving programming mode, or switching burst mode, abandons a half-filled row.
    uint32_t row_size = (ctl.cr & MODEL_FLASH_CR_BWR) ? kBurst : kQuadWord;
    if (!(ctl.cr & MODEL_FLASH_CR_PG) || (ctl.row_filled && ctl.row_size != row_size)) {
        drop_row();
    }
    if (ctl.sr & MODEL_FLASH_SR_BSY) {
        return; // nothing new starts while busy
    }
    if (strt) {
        ctl.cr |= MODEL_FLASH_CR_STRT;
        start_erase();
        if (!(ctl.sr & MODEL_FLASH_SR_BSY)) {
            ctl.cr &= ~MODEL_FLASH_CR_STRT;
        }
    }
    if (optstrt) {
        if (ctl.cr & MODEL_FLASH_CR_OPTLOCK) {
            ctl.sr |= MODEL_FLASH_SR_PGSERR;
        } else {
            ctl.cr |= MODEL_FLASH_CR_OPTSTRT;
            ctl.counters.option_programs++;
            start_operation(Op::Options, 0, 0, kOptionProgramNs);
        }
    }
    if (launch && !(ctl.cr & MODEL_FLASH_CR_OPTLOCK)) {
        // Loading the option bytes resets the chip: this run ends, the next boot sees them.
        fprintf(stderr, "flash model: option-byte launch resets the device\n");
        sim_exit(SimExitReset);
    }
}

void write_key(uint32_t value, bool option) {
    if (!option) {
        if (!(ctl.cr & MODEL_FLASH_CR_LOCK) || ctl.cr_frozen) {
            ctl.cr_frozen = true;
            return;
        }
        if (ctl.key_step == 0 && value == MODEL_FLASH_KEY1) {
            ctl.key_step = 1;
        } else if (ctl.key_step == 1 && value == MODEL_FLASH_KEY2) {
            ctl.key_step = 0;
            ctl.cr &= ~MODEL_FLASH_CR_LOCK;
        } else {
            ctl.cr_frozen = true;
        }
        return;
    }
    if ((ctl.cr & MODEL_FLASH_CR_LOCK) || !(ctl.cr & MODEL_FLASH_CR_OPTLOCK) || ctl.opt_frozen) {
        ctl.opt_frozen = true;
        return;
    }
    if (ctl.optkey_step == 0 && value == MODEL_FLASH_OPTKEY1) {
        ctl.optkey_step = 1;
    } else if (ctl.optkey_step == 1 && value == MODEL_FLASH_OPTKEY2) {
        ctl.optkey_step = 0;
        ctl.cr &= ~MODEL_FLASH_CR_OPTLOCK;
    } else {
        ctl.opt_frozen = true;
    }
}

void icache_done(void* context) {
    if (reinterpret_cast<uintptr_t>(context) != ctl.generation) {
        return;
    }
    ctl.icache_sr = (ctl.icache_sr & ~MODEL_ICACHE_SR_BUSYF) | MODEL_ICACHE_SR_BSYENDF;
    ctl.icache_cr &= ~MODEL_ICACHE_CR_CACHEINV;
    ctl.stale = false;
    ctl.counters.icache_invalidations++;
}

} // namespace

uint32_t model_flash_read(ModelFlashReg reg) {
    flash_sync();
    switch (reg) {
    case ModelFlashRegAcr:
        return ctl.acr;
    case ModelFlashRegSr:
        return ctl.sr;
    case ModelFlashRegCr:
        return ctl.cr;
    case ModelFlashRegOptr:
        return ctl.optr;
    default:
        return 0;
    }
}

void model_flash_write(ModelFlashReg reg, uint32_t value) {
    flash_sync();
    switch (reg) {
    case ModelFlashRegAcr:
        ctl.acr = value;
        break;
    case ModelFlashRegKeyr:
        write_key(value, false);
        break;
    case ModelFlashRegOptKeyr:
        write_key(value, true);
        break;
    case ModelFlashRegSr:
        ctl.sr &= ~(value & (MODEL_FLASH_SR_ERRORS | MODEL_FLASH_SR_EOP));
        break;
    case ModelFlashRegCr:
        write_cr(value);
        break;
    case ModelFlashRegOptr:
        if (!(ctl.cr & MODEL_FLASH_CR_OPTLOCK)) {
            ctl.optr = value;
        }
        break;
    default:
        break;
    }
}

void model_flash_store(uint32_t address, uint32_t value) {
    flash_sync();
    uint32_t size = size_kb() * 1024;
    if (address < MODEL_FLASH_BASE || address - MODEL_FLASH_BASE >= size ||
        !(ctl.cr & MODEL_FLASH_CR_PG) ||
        (ctl.cr & (MODEL_FLASH_CR_PER | MODEL_FLASH_CR_MER1 | MODEL_FLASH_CR_MER2)) ||
        (ctl.sr & MODEL_FLASH_SR_BSY)) {
        ctl.sr |= MODEL_FLASH_SR_PGSERR;
        return;
    }
    uint32_t row_size = (ctl.cr & MODEL_FLASH_CR_BWR) ? kBurst : kQuadWord;
    uint32_t row = address & ~(row_size - 1);
    uint32_t word = (address - row) / 4;
    if ((address & 3) != 0 ||
        (ctl.row_filled &&
         (row != ctl.row_address || row_size != ctl.row_size || (ctl.row_filled & (1U << word))))) {
        ctl.sr |= MODEL_FLASH_SR_PGAERR;
        drop_row();
        return;
    }
    ctl.row_address = row;
    ctl.row_size = row_size;
    ctl.row_data[word] = value;
    ctl.row_filled |= 1U << word;
    ctl.sr |= MODEL_FLASH_SR_WDW;
    uint32_t full = row_size == kBurst ? 0xFFFFFFFFU : 0xFU;
    if (ctl.row_filled == full) {
        ctl.sr &= ~MODEL_FLASH_SR_WDW;
        ctl.row_filled = 0;
        if (row_size == kBurst) {
            ctl.counters.bursts++;
        } else {
            ctl.counters.quad_words++;
        }
        start_operation(Op::Program, row, row_size, row_size == kBurst ? kBurstNs : kQuadWordNs);
    }
}

void model_flash_store_sized(uint32_t address, uint8_t width) {
    flash_sync();
    (void)address;
    (void)width;
    ctl.sr |= MODEL_FLASH_SR_SIZERR;
    drop_row();
}

const uint8_t* model_flash_memory(void) {
    flash_sync();
    return memory_ro;
}

uint16_t model_flash_size_word(void) {
    return size_word;
}

void model_flash_set_size_word(uint16_t kb) {
    size_word = kb;
}

uint32_t model_icache_read(ModelIcacheReg reg) {
    flash_sync();
    switch (reg) {
    case ModelIcacheRegCr:
        return ctl.icache_cr;
    case ModelIcacheRegSr:
        return ctl.icache_sr;
    default:
        return 0;
    }
}

void model_icache_write(ModelIcacheReg reg, uint32_t value) {
    flash_sync();
    switch (reg) {
    case ModelIcacheRegCr: {
        bool invalidate =
            (value & MODEL_ICACHE_CR_CACHEINV) && !(ctl.icache_sr & MODEL_ICACHE_SR_BUSYF);
        ctl.icache_cr = value;
        if (invalidate) {
            ctl.icache_sr |= MODEL_ICACHE_SR_BUSYF;
            sim_event_after_cycles(kIcacheInvalidateCycles, icache_done,
                                   reinterpret_cast<void*>(ctl.generation));
        }
        break;
    }
    case ModelIcacheRegFcr:
        if (value & MODEL_ICACHE_FCR_CBSYENDF) {
            ctl.icache_sr &= ~MODEL_ICACHE_SR_BSYENDF;
        }
        break;
    default:
        break;
    }
}

bool model_icache_is_stale(void) {
    flash_sync();
    return ctl.stale;
}

ModelFlashCounters model_flash_counters(void) {
    flash_sync();
    return ctl.counters;
}

void model_flash_inject_fault(ModelFlashFault fault, uint32_t after) {
    flash_sync();
    ctl.fault = fault;
    ctl.fault_after = after;
}

uint32_t model_flash_get_option_bytes(void) {
    return stored_optr();
}

void model_flash_set_option_bytes(uint32_t optr) {
    flash_options()[0] = optr;
    ctl_ready = false; // the controller powers on again at its next access and loads them
}

void model_flash_reset(void) {
    ctl.counters = ModelFlashCounters{};
    power_on();
    last_seen_cycles = sim_time_cycles();
    size_word = 4096;
}

void model_flash_detach(void) {
    if (memory_rw) {
        munmap(memory_rw, MODEL_FLASH_SIZE);
        munmap(const_cast<uint8_t*>(memory_ro), MODEL_FLASH_SIZE);
        memory_rw = nullptr;
        memory_ro = nullptr;
    }
    model_state_unmap(reinterpret_cast<uint8_t*>(options), 16);
    options = nullptr;
    ctl_ready = false;
}
