// Inside the I2C layer: the controller's register bits and access.
#pragma once

#include <stdint.h>

#include <i2c_model.h>

#define I2C_CR1_PE (1U << 0)
#define I2C_CR1_DNF_MASK (0xFU << 8)
#define I2C_CR1_ANFOFF (1U << 12)

#define I2C_CR2_SADD_MASK 0x3FFU
#define I2C_CR2_RD_WRN (1U << 10)
#define I2C_CR2_ADD10 (1U << 11)
#define I2C_CR2_HEAD10R (1U << 12)
#define I2C_CR2_START (1U << 13)
#define I2C_CR2_STOP (1U << 14)
// The count of bytes starts at bit 16, so a piece of 90 bytes is written as 90 << 16.
#define I2C_CR2_NBYTES_SHIFT 16U
// Keeps a transfer open past one piece: TCR then asks for the next count. For example, 600 bytes
// go as 255, 255 and 90, with RELOAD clear on the last.
#define I2C_CR2_RELOAD (1U << 24)
#define I2C_CR2_AUTOEND (1U << 25)

#define I2C_OAR1_OA1EN (1U << 15)

#define I2C_ISR_TXIS (1U << 1)
#define I2C_ISR_RXNE (1U << 2)
#define I2C_ISR_NACKF (1U << 4)
#define I2C_ISR_STOPF (1U << 5)
#define I2C_ISR_TC (1U << 6)
#define I2C_ISR_TCR (1U << 7)
#define I2C_ISR_BUSY (1U << 15)

// Each clear bit sits at the position of its flag in ISR.
#define I2C_ICR_NACKCF (1U << 4)
#define I2C_ICR_STOPCF (1U << 5)

// The byte counter's width.
#define I2C_MAX_PIECE 255U

static inline uint32_t i2c_reg_read(ModelI2c* i2c, ModelI2cReg reg) {
    return model_i2c_read(i2c, reg);
}

static inline void i2c_reg_write(ModelI2c* i2c, ModelI2cReg reg, uint32_t value) {
    model_i2c_write(i2c, reg, value);
}
