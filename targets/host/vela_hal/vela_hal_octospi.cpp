// OCTOSPI1's registers go straight to the board's OCTOSPI model.
#include <vela_hal_octospi.h>

extern "C" void vela_hal_octospi_write(VelaHalOctospiReg reg, uint32_t value) {
    model_octospi_write(reg, value);
}

extern "C" uint32_t vela_hal_octospi_read(VelaHalOctospiReg reg) {
    return model_octospi_read(reg);
}

// The 1 is the access width: a single byte goes to the data register, where a 32-bit write would
// count as four.
extern "C" void vela_hal_octospi_write_byte(uint8_t value) {
    model_octospi_write_data(value, 1);
}

// Volatile, so the compiler keeps each access made through the pointer.
extern "C" volatile void* vela_hal_octospi_data_register(void) {
    return model_octospi_dr_address();
}

extern "C" void vela_hal_octospi_clock(bool enabled) {
    model_octospi_set_clock_enabled(enabled);
}
