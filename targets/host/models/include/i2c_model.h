// The STM32U5 I2C controller I2C1 as its driver sees it, in master mode: the control, timing,
// status and data registers, the 255-byte counter with reload, automatic end, acknowledge and
// STOP handling, and the reset-and-clock controller's enable and kernel-clock bits of I2C1.
//
// The bus is wired to PB8 (SCL) and PB9 (SDA). It works only while both pins are in alternate
// function 4, open drain; otherwise nothing answers and every address goes unacknowledged.
// Targets on the bus are other models (the charger) that attach at a 7-bit address.
//
// Bit times follow the timing register and the selected kernel clock; a byte takes nine SCL
// periods, a START or STOP one. While a received byte waits in RXDR, or TXDR waits for data,
// the controller stretches the clock, as the part does.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ModelI2c ModelI2c;
extern ModelI2c model_i2c_1;

typedef enum : uint8_t {
    ModelI2cRegCr1,
    ModelI2cRegCr2,
    ModelI2cRegOar1,
    ModelI2cRegOar2,
    ModelI2cRegTimingr, // written only while PE is 0
    ModelI2cRegTimeoutr,
    ModelI2cRegIsr,  // read only
    ModelI2cRegIcr,  // write only: 1 clears the flag
    ModelI2cRegRxdr, // reading takes the byte (clears RXNE)
    ModelI2cRegTxdr,
    ModelI2cRegCount,
} ModelI2cReg;

#define MODEL_I2C_CR1_PE (1U << 0)
#define MODEL_I2C_CR1_DNF_SHIFT 8U
#define MODEL_I2C_CR1_DNF_MASK (0xFU << MODEL_I2C_CR1_DNF_SHIFT)
#define MODEL_I2C_CR1_ANFOFF (1U << 12)

#define MODEL_I2C_CR2_SADD_MASK 0x3FFU
#define MODEL_I2C_CR2_RD_WRN (1U << 10)
#define MODEL_I2C_CR2_ADD10 (1U << 11)
#define MODEL_I2C_CR2_HEAD10R (1U << 12)
#define MODEL_I2C_CR2_START (1U << 13) // self-clearing
#define MODEL_I2C_CR2_STOP (1U << 14)  // self-clearing
#define MODEL_I2C_CR2_NBYTES_SHIFT 16U
#define MODEL_I2C_CR2_NBYTES_MASK (0xFFU << MODEL_I2C_CR2_NBYTES_SHIFT)
#define MODEL_I2C_CR2_RELOAD (1U << 24)
#define MODEL_I2C_CR2_AUTOEND (1U << 25)

#define MODEL_I2C_OAR1_OA1EN (1U << 15)

#define MODEL_I2C_ISR_TXE (1U << 0)
#define MODEL_I2C_ISR_TXIS (1U << 1)
#define MODEL_I2C_ISR_RXNE (1U << 2)
#define MODEL_I2C_ISR_NACKF (1U << 4)
#define MODEL_I2C_ISR_STOPF (1U << 5)
#define MODEL_I2C_ISR_TC (1U << 6)
#define MODEL_I2C_ISR_TCR (1U << 7)
#define MODEL_I2C_ISR_BUSY (1U << 15)

#define MODEL_I2C_ICR_NACKCF (1U << 4)
#define MODEL_I2C_ICR_STOPCF (1U << 5)

// Register access; with the controller's clock off reads give 0 and writes are lost.
uint32_t model_i2c_read(ModelI2c* i2c, ModelI2cReg reg);
void model_i2c_write(ModelI2c* i2c, ModelI2cReg reg, uint32_t value);

// Reset-and-clock controller: I2C1's bus clock enable and its kernel clock source
// (0 PCLK1 160 MHz, 1 SYSCLK 160 MHz, 2 HSI16 16 MHz, 3 MSIK 4 MHz).
void model_i2c_set_clock_enabled(ModelI2c* i2c, bool enabled);
bool model_i2c_clock_enabled(ModelI2c* i2c);
void model_i2c_set_kernel_clock(ModelI2c* i2c, uint8_t source);
uint8_t model_i2c_kernel_clock(ModelI2c* i2c);

// ---- Targets ------------------------------------------------------------------------------------

// A device on the bus. `start` opens a transaction addressed to it (true acknowledges); `write`
// takes one byte from the master (true acknowledges); `read` gives one byte to the master; `stop`
// ends the transaction (a STOP, or the START of the next one).
typedef struct {
    bool (*start)(void* context, bool read);
    bool (*write)(void* context, uint8_t byte);
    uint8_t (*read)(void* context);
    void (*stop)(void* context);
} ModelI2cTargetOps;

// One target per 7-bit address; attaching again replaces it, null ops detach it.
void model_i2c_attach(ModelI2c* i2c, uint8_t address_7bit, const ModelI2cTargetOps* ops,
                      void* context);

// ---- Test hooks ---------------------------------------------------------------------------------

// Another party holds the bus (BUSY reads 1, a START waits until it lets go).
void model_i2c_set_bus_held(ModelI2c* i2c, bool held);
// A target holds SCL low: the bit in progress does not end until it lets go.
void model_i2c_set_clock_held(ModelI2c* i2c, bool held);

// What went over the wire since the last reset, for tests: "S" a START (also repeated), "A.."
// the 7-bit address in hex with "r"/"w" and "+"/"-" for the acknowledge, "W.."/"R.." a data byte
// (with "-" when not acknowledged), "P" a STOP. Each programming of the byte counter shows as
// "#<n>" and its end mode: "R" reload, "A" automatic end, "S" software end. Entries are separated
// by spaces; the log keeps the last 8192 characters.
const char* model_i2c_wire_log(ModelI2c* i2c);
void model_i2c_wire_log_clear(ModelI2c* i2c);

// Power-on state: clock off, registers at reset values, targets and test hooks kept.
void model_i2c_reset(ModelI2c* i2c);
// Also drops the targets and test hooks.
void model_i2c_reset_all(ModelI2c* i2c);

#ifdef __cplusplus
}
#endif
