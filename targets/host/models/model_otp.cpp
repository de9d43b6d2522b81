/*
 * Serves a one-time-programmable area from memory mapped on first use, handing out pointers for
 * reads and refusing to program a quad-word that isn't blank.
 */
#include "model_otp.h"

#include <cstring>

#include "model_state.h"

static constexpr uint32_t quad_word = 16;
static uint8_t* otp;

static uint8_t* otp_memory(void) {
    if (!otp) {
        otp = model_state_map("otp.bin", MODEL_OTP_SIZE, 0xFF);
    }
    return otp;
}

static bool otp_range_ok(uint32_t address, size_t length) {
    // Length is checked first, so the subtraction below can't wrap as address + length could.
    return address >= MODEL_OTP_ADDRESS && length <= MODEL_OTP_SIZE &&
           address - MODEL_OTP_ADDRESS <= MODEL_OTP_SIZE - length;
}

const uint8_t* model_otp_at(uint32_t address, size_t length) {
    if (!otp_range_ok(address, length)) {
        return nullptr;
    }
    return otp_memory() + (address - MODEL_OTP_ADDRESS);
}

bool model_otp_program(uint32_t address, const void* data, size_t length) {
    if (!otp_range_ok(address, length) || length == 0) {
        return false;
    }
    uint8_t* memory = otp_memory();
    uint32_t offset = address - MODEL_OTP_ADDRESS;
    // Ten bytes at offset 20 check 16 to 31: one used neighbour refuses the whole write before
    // anything is copied.
    uint32_t first = offset / quad_word * quad_word;
    uint32_t end = (offset + length + quad_word - 1) / quad_word * quad_word;
    for (uint32_t i = first; i < end; i++) {
        if (memory[i] != 0xFF) {
            return false;
        }
    }
    memcpy(memory + offset, data, length);
    return true;
}

void model_otp_detach(void) {
    model_state_unmap(otp, MODEL_OTP_SIZE);
    // The next access maps the area again.
    otp = nullptr;
}
