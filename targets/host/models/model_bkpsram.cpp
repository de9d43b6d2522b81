/*
 * Maps the backup SRAM storage on first use and returns that same pointer until detach clears it.
 */
#include "model_bkpsram.h"

#include "model_state.h"

static uint8_t* bkpsram;

uint8_t* model_bkpsram_memory(void) {
    if (!bkpsram) {
        bkpsram = model_state_map("bkpsram.bin", MODEL_BKPSRAM_SIZE, 0x00);
    }
    return bkpsram;
}

void model_bkpsram_detach(void) {
    model_state_unmap(bkpsram, MODEL_BKPSRAM_SIZE);
    bkpsram = nullptr;
}
