// Battery-backed SRAM: 2 KB that keep their contents across a reset. Kept in the state file
// "bkpsram.bin" (zeros when new: the backup supply was never present).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MODEL_BKPSRAM_ADDRESS 0x40036400U
#define MODEL_BKPSRAM_SIZE 2048U

// The memory of the backup SRAM, attached on first use.
uint8_t* model_bkpsram_memory(void);

// Drops this process's view, as a reset does; the next access reads the state file again.
void model_bkpsram_detach(void);

#ifdef __cplusplus
}
#endif
