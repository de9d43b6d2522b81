// Internal flash over the STM32U5 flash controller (the host board's controller model).
#include <vela_hal_flash.h>

#include <string.h>

#include <core/check.h>
#include <core/critical.h>
#include <model_flash.h>
#include <sim_cpu.h>
#include <toolbox/timers/precise_timer.h>

// Written to the key register in this order, the pair opens the LOCK bit; vela_hal_flash_unlock
// checks that it did.
#define FLASH_KEY1 0x45670123U
#define FLASH_KEY2 0xCDEF89ABU
#define FLASH_OPTKEY1 0x08192A3BU
#define FLASH_OPTKEY2 0x4C5D6E7FU

#define FLASH_SR_EOP (1U << 0)
#define FLASH_SR_OPERR (1U << 1)
#define FLASH_SR_PROGERR (1U << 3)
#define FLASH_SR_WRPERR (1U << 4)
#define FLASH_SR_PGAERR (1U << 5)
#define FLASH_SR_SIZERR (1U << 6)
#define FLASH_SR_PGSERR (1U << 7)
#define FLASH_SR_OPTWERR (1U << 13)
#define FLASH_SR_BSY (1U << 16)
#define FLASH_SR_WDW (1U << 17)
// Serves both as the mask tested after an operation and as the value written to clear the flags
// before the next one.
#define FLASH_SR_ERRORS                                                                            \
    (FLASH_SR_OPERR | FLASH_SR_PROGERR | FLASH_SR_WRPERR | FLASH_SR_PGAERR | FLASH_SR_SIZERR |     \
     FLASH_SR_PGSERR | FLASH_SR_OPTWERR)

#define FLASH_CR_PG (1U << 0)
#define FLASH_CR_PER (1U << 1)
#define FLASH_CR_PNB_SHIFT 3U
// Eight bits hold a page number within one bank, 0 to 255; the bank itself is chosen by
// FLASH_CR_BKER.
#define FLASH_CR_PNB_MASK (0xFFU << FLASH_CR_PNB_SHIFT)
#define FLASH_CR_BKER (1U << 11)
#define FLASH_CR_BWR (1U << 14)
#define FLASH_CR_STRT (1U << 16)
#define FLASH_CR_OPTSTRT (1U << 17)
#define FLASH_CR_OBL_LAUNCH (1U << 27)
#define FLASH_CR_OPTLOCK (1U << 30)
#define FLASH_CR_LOCK (1U << 31)

#define FLASH_OPTR_PA15_PUPEN (1U << 28)

#define ICACHE_CR_CACHEINV (1U << 1)
#define ICACHE_SR_BSYENDF (1U << 1)
#define ICACHE_FCR_CBSYENDF (1U << 1)

#define FLASH_SIZE_DEFAULT_KB 4096U
#define FLASH_TIMEOUT_US 1000000U
#define FLASH_ERASE_TIMEOUT_US 3000000U

// ---- Registers ----------------------------------------------------------------------------------

static uint32_t flash_sr(void) {
    return model_flash_read(ModelFlashRegSr);
}

// Status flags are cleared by writing ones, so the bits go out as they are. Merging them with the
// current register value would also clear flags the caller did not name.
static void flash_sr_clear(uint32_t bits) {
    model_flash_write(ModelFlashRegSr, bits);
}

static uint32_t flash_cr(void) {
    return model_flash_read(ModelFlashRegCr);
}

// Read-modify-write: the erase and program paths call it inside a critical section, so that no
// other control register update falls between the read and the write.
static void flash_cr_set(uint32_t bits) {
    model_flash_write(ModelFlashRegCr, flash_cr() | bits);
}

static void flash_cr_clear(uint32_t bits) {
    model_flash_write(ModelFlashRegCr, flash_cr() & ~bits);
}

static void flash_store_word(uint32_t address, const uint8_t* bytes) {
    uint32_t word;
    // Copying through memcpy lets the source bytes have any alignment; the bytes keep their memory
    // order in the stored word.
    memcpy(&word, bytes, sizeof(word));
    model_flash_store(address, word);
}

static uint32_t flash_size_kb(void) {
    uint16_t word = model_flash_size_word();
    // A size word that reads as all zeros or all ones carries no size, so the default of 4096 KB
    // stands in for it.
    return (word == 0 || word == 0xFFFF) ? FLASH_SIZE_DEFAULT_KB : word;
}

static uint32_t flash_pages_per_bank(void) {
    // Two banks of 8 KB pages: halving the size and dividing by 8 is the same as dividing by 16.
    // 4096 KB gives 256 pages per bank, 512 in all.
    return flash_size_kb() / 16U;
}

static uint32_t flash_page_count(void) {
    return 2U * flash_pages_per_bank();
}

// ---- Waits on a microsecond deadline
// -------------------------------------------------------------

static bool flash_bsy_clear(void* context) {
    (void)context;
    return (flash_sr() & FLASH_SR_BSY) == 0;
}

// Holds once the burst has started (BSY) or its data has already left the write buffer (WDW
// clear). Testing both means that a start the poll was too late to see does not run into the
// timeout.
static bool flash_bsy_set_or_wdw_clear(void* context) {
    (void)context;
    uint32_t sr = flash_sr();
    return (sr & FLASH_SR_BSY) != 0 || (sr & FLASH_SR_WDW) == 0;
}

static bool flash_wdw_clear(void* context) {
    (void)context;
    return (flash_sr() & FLASH_SR_WDW) == 0;
}

static bool icache_invalidated(void* context) {
    (void)context;
    return (model_icache_read(ModelIcacheRegSr) & ICACHE_SR_BSYENDF) != 0;
}

// Context of one wait: the flag test, and a copy of the timer from which flash_wait_round works
// out how many polls are left before the deadline.
struct FlashWait {
    TimerConditionCallback condition;
    PreciseTimer timer;
};

// The condition, and when it does not hold yet, the polls skipped that would only find it so
// again: the controller's flags change only through the model's events, so every poll before
// the next event (or tick) and short of the deadline is a repeat of this one.
static bool flash_wait_round(void* context) {
    struct FlashWait* wait = (struct FlashWait*)context;
    if (wait->condition(NULL)) {
        return true;
    }
    // Unsigned subtraction keeps the elapsed count right when the cycle counter wraps. The
    // comparison below keeps the remaining count from going below zero, and the extra minus one
    // keeps the skip short of the deadline: with 100 cycles left and 10 per poll, 99 / 10 gives 9
    // polls.
    uint32_t elapsed = sim_cpu_dwt_read() - wait->timer.start;
    if (elapsed < wait->timer.duration) {
        (void)sim_cpu_skip_quiet_polls(SIM_CPU_POLL_CYCLES,
                                       (wait->timer.duration - elapsed - 1) / SIM_CPU_POLL_CYCLES);
    }
    return false;
}

// Polls `condition` until it holds; a passed deadline ends the system with `message`.
static void flash_wait(TimerConditionCallback condition, uint32_t timeout_us, const char* message) {
    struct FlashWait wait;
    wait.condition = condition;
    precise_timer_create(&wait.timer, timeout_us);
    // The timer is passed by value and also sits in `wait`, so the wait loop and flash_wait_round
    // measure against the same start. The context must be the struct, since flash_wait_round casts
    // it back; the flag test itself gets NULL.
    if (!precise_timer_wait_for(wait.timer, flash_wait_round, &wait)) {
        vela_crash(message);
    }
}

// ---- Geometry -----------------------------------------------------------------------------------

uint32_t vela_hal_flash_get_page_size(void) {
    return VELA_HAL_FLASH_PAGE_SIZE;
}

uint32_t vela_hal_flash_get_base(void) {
    return VELA_HAL_FLASH_BASE;
}

uint32_t vela_hal_flash_get_free_end_address(void) {
    // The first address past the flash. The division drops a size remainder that would not give
    // both banks a whole page: 4096 KB stays 4096 KB, 1000 KB would become 992 KB.
    return VELA_HAL_FLASH_BASE + (flash_size_kb() / 16U) * 16U * 1024U;
}

int16_t vela_hal_flash_get_page_number(uint32_t address) {
    // The lower bound is tested first because the subtraction would wrap for an address below the
    // base. The upper bound is exclusive, so the first address past the flash also gives -1.
    if (address < VELA_HAL_FLASH_BASE || address - VELA_HAL_FLASH_BASE >= flash_size_kb() * 1024U) {
        return -1;
    }
    // Pages count through both banks, which is the numbering the erase and program functions take.
    // With 8 KB pages, base + 0x5000 is 20480 / 8192 = page 2.
    return (int16_t)((address - VELA_HAL_FLASH_BASE) / VELA_HAL_FLASH_PAGE_SIZE);
}

// ---- Locking ------------------------------------------------------------------------------------

void vela_hal_flash_unlock(void) {
    // Unlocking does not nest: the controller must be locked on entry, so each unlock needs its
    // lock before the next one. vela_hal_flash_program_page depends on vela_hal_flash_erase having
    // locked again.
    vela_check(flash_cr() & FLASH_CR_LOCK);
    model_flash_write(ModelFlashRegKeyr, FLASH_KEY1);
    model_flash_write(ModelFlashRegKeyr, FLASH_KEY2);
    vela_check(!(flash_cr() & FLASH_CR_LOCK));
}

void vela_hal_flash_lock(void) {
    flash_cr_set(FLASH_CR_LOCK);
}

void vela_hal_flash_ob_unlock(void) {
    uint32_t cr = flash_cr();
    // The option lock is a second lock behind the main one, so vela_hal_flash_unlock must come
    // first and the options must still be locked.
    vela_check(!(cr & FLASH_CR_LOCK) && (cr & FLASH_CR_OPTLOCK));
    model_flash_write(ModelFlashRegOptKeyr, FLASH_OPTKEY1);
    model_flash_write(ModelFlashRegOptKeyr, FLASH_OPTKEY2);
    vela_check(!(flash_cr() & FLASH_CR_OPTLOCK));
}

// ---- Erase and program --------------------------------------------------------------------------

void vela_hal_flash_erase(uint32_t page) {
    // Takes a page number counted through both banks and leaves the controller locked again. There
    // is no error return: a timeout or an error flag ends the system.
    vela_check(page < flash_page_count());
    VELA_CRITICAL_ENTER();
    vela_hal_flash_unlock();
    flash_wait(flash_bsy_clear, FLASH_TIMEOUT_US, "BSY timeout: Erase pre-op");

    uint32_t pages_per_bank = flash_pages_per_bank();
    // Splits the page number into bank and page within the bank. With 256 pages per bank, page 300
    // selects the second bank and page 300 % 256 = 44.
    uint32_t bank = page >= pages_per_bank ? FLASH_CR_BKER : 0U;
    uint32_t pnb = page % pages_per_bank;
    // The old page and bank fields are emptied first, since OR-ing a new number into a leftover
    // one would select a different page.
    uint32_t cr = flash_cr() & ~(FLASH_CR_PNB_MASK | FLASH_CR_BKER);
    model_flash_write(ModelFlashRegCr, cr | bank | (pnb << FLASH_CR_PNB_SHIFT) | FLASH_CR_PER);
    // The start bit goes out in a write of its own, after the page selection is in the register.
    flash_cr_set(FLASH_CR_STRT);

    flash_wait(flash_bsy_clear, FLASH_ERASE_TIMEOUT_US, "erase timeout");
    if (flash_sr() & (FLASH_SR_OPERR | FLASH_SR_WRPERR | FLASH_SR_PGSERR)) {
        vela_crash("erase error");
    }
    // Erase mode and the selection are dropped before locking, so a later programming run does not
    // find them still set.
    flash_cr_clear(FLASH_CR_PER | FLASH_CR_PNB_MASK | FLASH_CR_BKER);
    vela_hal_flash_lock();
    VELA_CRITICAL_EXIT();
}

bool vela_hal_flash_program_quad_word_remainder(uint32_t page_start_addr, uint32_t* written,
                                                const uint8_t* data, uint16_t length) {
    // Expects an unlocked controller and an erased target. `*written` moves in whole quad-words
    // and can end above `length`: with 16-byte quad-words and 20 bytes to go, the second round
    // copies 4 bytes and leaves 12 at 0xFF, and the count ends at 32. Failures crash, so the
    // return value is true whenever the function returns.
    while (*written < length) {
        uint8_t quad[VELA_HAL_FLASH_QUAD_WORD_SIZE];
        // 0xFF is the erased state, so the padding leaves the bytes after the data looking
        // unwritten.
        memset(quad, 0xFF, sizeof(quad));
        uint32_t n = length - *written;
        memcpy(quad, data + *written, n < sizeof(quad) ? n : sizeof(quad));

        flash_wait(flash_bsy_clear, FLASH_TIMEOUT_US, "BSY timeout: QW pre-write");
        // WDW still set means that the write buffer holds data waiting to be programmed. New words
        // must not mix with it, so the flags are cleared and the buffer gets time to drain.
        if (flash_sr() & FLASH_SR_WDW) {
            flash_sr_clear(FLASH_SR_ERRORS | FLASH_SR_EOP);
            flash_wait(flash_wdw_clear, FLASH_TIMEOUT_US, "WDW timeout: QW pre-write");
        }
        flash_sr_clear(FLASH_SR_ERRORS);
        flash_cr_set(FLASH_CR_PG);
        // The controller programs a quad-word as a unit, so all its words are stored before the
        // waits below.
        for (uint32_t i = 0; i < sizeof(quad); i += 4) {
            flash_store_word(page_start_addr + *written + i, quad + i);
        }
        // WDW is waited for before BSY: while data still waits in the buffer, a clear BSY does not
        // mean that the write is over.
        flash_wait(flash_wdw_clear, FLASH_TIMEOUT_US, "WDW timeout: QW write");
        flash_wait(flash_bsy_clear, FLASH_TIMEOUT_US, "BSY clear timeout: QW write");
        flash_sr_clear(FLASH_SR_EOP);
        if (flash_sr() & FLASH_SR_ERRORS) {
            vela_crash("error: QW write");
        }
        flash_cr_clear(FLASH_CR_PG);
        *written += VELA_HAL_FLASH_QUAD_WORD_SIZE;
    }
    return true;
}

// Code fetched from a rewritten page must not come from the cache.
static void flash_icache_invalidate(void) {
    model_icache_write(ModelIcacheRegCr, model_icache_read(ModelIcacheRegCr) | ICACHE_CR_CACHEINV);
    // The end flag is what shows completion. It is cleared afterwards, or the next invalidation
    // would take the old flag for its own and return too early.
    flash_wait(icache_invalidated, FLASH_TIMEOUT_US, "ICACHE invalidate timeout");
    model_icache_write(ModelIcacheRegFcr, ICACHE_FCR_CBSYENDF);
}

void vela_hal_flash_program_page(uint32_t page, const uint8_t* data, uint16_t length) {
    vela_check(page < flash_page_count());
    vela_check(data);
    vela_check(length >= 1 && length <= VELA_HAL_FLASH_PAGE_SIZE);
    // The whole page is erased whatever `length` is, so old contents beyond the data are lost. The
    // erase has its own critical section and ends locked, as the unlock below requires.
    vela_hal_flash_erase(page);

    VELA_CRITICAL_ENTER();
    vela_hal_flash_unlock();
    uint32_t page_start = VELA_HAL_FLASH_BASE + page * VELA_HAL_FLASH_PAGE_SIZE;
    uint32_t written = 0;
    // Full bursts go first, the rest in quad-words. With 128-byte bursts and 16-byte quad-words,
    // 300 bytes make 2 bursts (256 bytes), and the remaining 44 take 3 quad-words, the last padded
    // with 4 bytes of 0xFF.
    uint32_t bursts = length / VELA_HAL_FLASH_BURST_SIZE;
    for (uint32_t b = 0; b < bursts; b++) {
        flash_wait(flash_bsy_clear, FLASH_TIMEOUT_US, "BSY timeout: Burst pre-op");
        // Words left in the write buffer would shift the burst's boundaries, so here a set WDW is
        // fatal, unlike in the quad-word path, which waits it out.
        if (flash_sr() & FLASH_SR_WDW) {
            vela_crash("WDW set: Burst pre-op");
        }
        flash_sr_clear(FLASH_SR_ERRORS);
        flash_cr_set(FLASH_CR_BWR | FLASH_CR_PG);
        for (uint32_t i = 0; i < VELA_HAL_FLASH_BURST_SIZE; i += 4) {
            flash_store_word(page_start + written + i, data + written + i);
        }
        // Two waits: first for the burst to be under way or its buffer empty, then for BSY to
        // clear. Waiting for BSY alone could succeed before the operation had begun.
        flash_wait(flash_bsy_set_or_wdw_clear, FLASH_TIMEOUT_US, "BSY/WDW timeout: Burst write");
        flash_wait(flash_bsy_clear, FLASH_TIMEOUT_US, "BSY clear timeout: Burst write");
        flash_sr_clear(FLASH_SR_EOP);
        if (flash_sr() & FLASH_SR_ERRORS) {
            vela_crash("error: Burst write");
        }
        flash_cr_clear(FLASH_CR_BWR | FLASH_CR_PG);
        written += VELA_HAL_FLASH_BURST_SIZE;
    }
    flash_cr_clear(FLASH_CR_BWR);
    vela_hal_flash_program_quad_word_remainder(page_start, &written, data, length);

    flash_cr_clear(FLASH_CR_PG);
    vela_hal_flash_lock();
    // Done before the critical section ends, so code that runs afterwards does not see stale
    // cached contents of this page.
    flash_icache_invalidate();
    VELA_CRITICAL_EXIT();
}

// ---- Start-up option-byte correction ------------------------------------------------------------

void vela_hal_flash_init(void) {
    // With the bit already clear nothing is written, so the option bytes are programmed and
    // reloaded only on a start that finds the pull-up enabled.
    if (!(model_flash_read(ModelFlashRegOptr) & FLASH_OPTR_PA15_PUPEN)) {
        return;
    }
    VELA_CRITICAL_ENTER();
    flash_wait(flash_bsy_clear, FLASH_TIMEOUT_US, "BSY timeout");
    vela_hal_flash_unlock();
    // Must follow vela_hal_flash_unlock, because it checks that the main lock is already open.
    vela_hal_flash_ob_unlock();
    model_flash_write(ModelFlashRegOptr,
                      model_flash_read(ModelFlashRegOptr) & ~FLASH_OPTR_PA15_PUPEN);
    flash_cr_set(FLASH_CR_OPTSTRT);
    flash_wait(flash_bsy_clear, FLASH_TIMEOUT_US, "BSY timeout: programming option bytes");
    if (flash_sr() & (FLASH_SR_OPTWERR | FLASH_SR_PGSERR)) {
        vela_crash("option bytes programming error");
    }
    // Loading the options resets the chip, so the new value is in effect from the next boot.
    flash_cr_set(FLASH_CR_OBL_LAUNCH);
    vela_hal_flash_lock();
    VELA_CRITICAL_EXIT();
    // If execution gets this far, the register is read back to confirm that the bit is gone.
    if (model_flash_read(ModelFlashRegOptr) & FLASH_OPTR_PA15_PUPEN) {
        vela_crash("PA15 pull-up still enabled");
    }
}
