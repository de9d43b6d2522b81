// Internal flash: geometry, page erase and programming, controller locking and the start-up
// option-byte correction. Everything is synchronous on the calling thread; every timeout, error
// flag and bad argument ends in the fatal-error report.
//
// Flash contents are read directly at their address (base + page * page size).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELA_HAL_FLASH_BASE 0x08000000U
#define VELA_HAL_FLASH_PAGE_SIZE 8192U
// Programming units.
#define VELA_HAL_FLASH_BURST_SIZE 128U
#define VELA_HAL_FLASH_QUAD_WORD_SIZE 16U

// Clears the PA15 pull-up option bit when it is set (the chip then reloads its options and
// resets). Once, during hardware initialisation.
void vela_hal_flash_init(void);

uint32_t vela_hal_flash_get_page_size(void);
uint32_t vela_hal_flash_get_base(void);
// First address past the writable flash: the end of flash.
uint32_t vela_hal_flash_get_free_end_address(void);
// Page index of the address; -1 below the base or at or beyond the end of flash.
int16_t vela_hal_flash_get_page_number(uint32_t address);

// Erases one page; pages at or above the pages per bank are in the second bank.
void vela_hal_flash_erase(uint32_t page);

// Erases the page, then writes `length` bytes (1 to 8192) from its start: 128-byte bursts, then
// quad words padded with 0xFF. The rest of the page stays erased.
void vela_hal_flash_program_page(uint32_t page, const uint8_t* data, uint16_t length);

// Writes the bytes of `data` from `*written` up to `length` in quad words at the page start +
// `*written`, advancing `*written`. The controller must be unlocked.
bool vela_hal_flash_program_quad_word_remainder(uint32_t page_start_addr, uint32_t* written,
                                                const uint8_t* data, uint16_t length);

// The controller must be locked; unlocked afterwards.
void vela_hal_flash_unlock(void);
void vela_hal_flash_lock(void);
// The controller must be unlocked and the option bytes locked; unlocked afterwards.
void vela_hal_flash_ob_unlock(void);

#ifdef __cplusplus
}
#endif
