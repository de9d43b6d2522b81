// The internal flash of the STM32U5 as its driver sees it: the flash controller's registers (key
// sequences, page erase, quad-word and burst programming, option bytes), the flash-size word of
// the device-information area, and the instruction cache's invalidation.
//
// The flash memory (4 MiB, two banks of 8 KiB pages) is kept in the state file "flash.bin",
// erased as 0xFF; without a state folder it lives in memory. It is readable at its device address
// 0x08000000, as on the chip; the processor's stores into it go through model_flash_store. The
// option bytes are kept in "flash_options.bin".
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_FLASH_BASE 0x08000000U
#define MODEL_FLASH_SIZE (4U * 1024U * 1024U)
#define MODEL_FLASH_PAGE_SIZE 8192U
// Device information: the flash size in KB, 16 bits.
#define MODEL_FLASH_SIZE_WORD_ADDRESS 0x0BFA07A0U

typedef enum : uint8_t {
    ModelFlashRegAcr,     // access control (latency); kept, no effect
    ModelFlashRegKeyr,    // write only: the two unlock keys of the control register
    ModelFlashRegOptKeyr, // write only: the two unlock keys of the option bytes
    ModelFlashRegSr,      // status; error flags and EOP are cleared by writing 1
    ModelFlashRegCr,      // control
    ModelFlashRegOptr,    // option bytes: the loaded value reads back, writes stage new values
    ModelFlashRegCount,
} ModelFlashReg;

// Status register.
#define MODEL_FLASH_SR_EOP (1U << 0)      // end of operation (only with EOPIE)
#define MODEL_FLASH_SR_OPERR (1U << 1)    // operation error
#define MODEL_FLASH_SR_PROGERR (1U << 3)  // quad word not erased
#define MODEL_FLASH_SR_WRPERR (1U << 4)   // write protection
#define MODEL_FLASH_SR_PGAERR (1U << 5)   // programming alignment
#define MODEL_FLASH_SR_SIZERR (1U << 6)   // store size
#define MODEL_FLASH_SR_PGSERR (1U << 7)   // programming sequence
#define MODEL_FLASH_SR_OPTWERR (1U << 13) // option write
#define MODEL_FLASH_SR_BSY (1U << 16)     // operation in progress (read only)
#define MODEL_FLASH_SR_WDW (1U << 17)     // write buffer waits for data (read only)
#define MODEL_FLASH_SR_ERRORS                                                                      \
    (MODEL_FLASH_SR_OPERR | MODEL_FLASH_SR_PROGERR | MODEL_FLASH_SR_WRPERR |                       \
     MODEL_FLASH_SR_PGAERR | MODEL_FLASH_SR_SIZERR | MODEL_FLASH_SR_PGSERR |                       \
     MODEL_FLASH_SR_OPTWERR)

// Control register.
#define MODEL_FLASH_CR_PG (1U << 0)
#define MODEL_FLASH_CR_PER (1U << 1)
#define MODEL_FLASH_CR_MER1 (1U << 2)
#define MODEL_FLASH_CR_PNB_SHIFT 3U
#define MODEL_FLASH_CR_PNB_MASK (0xFFU << MODEL_FLASH_CR_PNB_SHIFT)
#define MODEL_FLASH_CR_BKER (1U << 11)
#define MODEL_FLASH_CR_BWR (1U << 14)
#define MODEL_FLASH_CR_MER2 (1U << 15)
#define MODEL_FLASH_CR_STRT (1U << 16)
#define MODEL_FLASH_CR_OPTSTRT (1U << 17)
#define MODEL_FLASH_CR_EOPIE (1U << 24)
#define MODEL_FLASH_CR_ERRIE (1U << 25)
#define MODEL_FLASH_CR_OBL_LAUNCH (1U << 27)
#define MODEL_FLASH_CR_OPTLOCK (1U << 30)
#define MODEL_FLASH_CR_LOCK (1U << 31)

#define MODEL_FLASH_KEY1 0x45670123U
#define MODEL_FLASH_KEY2 0xCDEF89ABU
#define MODEL_FLASH_OPTKEY1 0x08192A3BU
#define MODEL_FLASH_OPTKEY2 0x4C5D6E7FU

// Option bytes: the internal pull-up of PA15.
#define MODEL_FLASH_OPTR_PA15_PUPEN (1U << 28)

uint32_t model_flash_read(ModelFlashReg reg);
void model_flash_write(ModelFlashReg reg, uint32_t value);

// A 32-bit store by the processor at a flash address: data for the programming buffer.
void model_flash_store(uint32_t address, uint32_t value);
// A store of another width (1, 2 or 8 bytes) is refused with a size error.
void model_flash_store_sized(uint32_t address, uint8_t width);

// The flash memory, read only; the same bytes as at MODEL_FLASH_BASE.
const uint8_t* model_flash_memory(void);

// The flash-size word (KB). A new chip reads 4096.
uint16_t model_flash_size_word(void);
void model_flash_set_size_word(uint16_t kb);

// Instruction cache: control (EN bit 0, CACHEINV bit 1), status (BUSYF bit 0, BSYENDF bit 1),
// flag clear (CBSYENDF bit 1).
typedef enum : uint8_t {
    ModelIcacheRegCr,
    ModelIcacheRegSr,
    ModelIcacheRegFcr,
    ModelIcacheRegCount,
} ModelIcacheReg;

#define MODEL_ICACHE_CR_EN (1U << 0)
#define MODEL_ICACHE_CR_CACHEINV (1U << 1)
#define MODEL_ICACHE_SR_BUSYF (1U << 0)
#define MODEL_ICACHE_SR_BSYENDF (1U << 1)
#define MODEL_ICACHE_FCR_CBSYENDF (1U << 1)

uint32_t model_icache_read(ModelIcacheReg reg);
void model_icache_write(ModelIcacheReg reg, uint32_t value);
// True when flash contents changed after the last completed invalidation: fetched code may be
// stale.
bool model_icache_is_stale(void);

// ---- Test side ----------------------------------------------------------------------------------

typedef struct {
    uint32_t page_erases;
    uint32_t quad_words; // quad words programmed outside bursts
    uint32_t bursts;
    uint32_t option_programs;
    uint32_t icache_invalidations;
} ModelFlashCounters;

ModelFlashCounters model_flash_counters(void);

// What goes wrong with a coming flash operation (page erase, quad word or burst, option
// programming): the one after `after` further operations have started (0: the next one).
typedef enum : uint8_t {
    ModelFlashFaultNone,
    ModelFlashFaultOperationError, // ends with OPERR, memory unchanged
    ModelFlashFaultWriteProtected, // ends with WRPERR, memory unchanged
    ModelFlashFaultStuckBusy,      // BSY never clears
    ModelFlashFaultEraseIgnored,   // an erase ends without error and changes nothing
    ModelFlashFaultOptionWrite,    // option programming ends with OPTWERR
} ModelFlashFault;

void model_flash_inject_fault(ModelFlashFault fault, uint32_t after);

// The option bytes as stored. Setting them also powers the controller on again at its next
// access, which loads them into the option register.
uint32_t model_flash_get_option_bytes(void);
void model_flash_set_option_bytes(uint32_t optr);

// Power-on state of the controller and the cache: locked, no flags, no operation, no fault, size
// word 4096, counters zero. The memory and option bytes are kept.
void model_flash_reset(void);

// Drops this process's view of the memory; the next access reads the state files again.
void model_flash_detach(void);

#ifdef __cplusplus
}
#endif
