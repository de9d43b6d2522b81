// I2C transactions: pieces of at most 255 bytes on the controller's counter, polled flags, one
// precise timer for the whole transaction.
#include <vela_hal_i2c.h>

#include <core/check.h>
#include <toolbox/timers/precise_timer.h>

#include "vela_hal_i2c_i.h"

// Waits until all of `bits` are set in ISR; false at the deadline, or at once on a missing
// acknowledge when `nack_ends` is set.
static bool i2c_wait_set(ModelI2c* i2c, uint32_t bits, bool nack_ends, PreciseTimer deadline) {
    for (;;) {
        uint32_t isr = i2c_reg_read(i2c, ModelI2cRegIsr);
        bool expired = precise_timer_is_expired(deadline);
        // A missing acknowledge is tested before the awaited bits, so it fails the wait even when
        // they are set too. Bits seen only once the deadline has passed also count as a failure.
        if (nack_ends && (isr & I2C_ISR_NACKF) != 0) {
            return false;
        }
        if ((isr & bits) == bits && !expired) {
            return true;
        }
        if (expired) {
            return false;
        }
    }
}

static bool i2c_wait_bus_free(ModelI2c* i2c, PreciseTimer deadline) {
    for (;;) {
        bool free = (i2c_reg_read(i2c, ModelI2cRegIsr) & I2C_ISR_BUSY) == 0;
        bool expired = precise_timer_is_expired(deadline);
        // A bus found free only after the deadline still fails, in line with i2c_wait_set.
        if (free && !expired) {
            return true;
        }
        if (expired) {
            return false;
        }
    }
}

static uint32_t i2c_piece_cr2(uint16_t address, bool ten_bit, bool read, size_t piece,
                              VelaHalI2cEnd end) {
    // Built from zero for each piece, so no start or end bits carry over from the one before. The
    // address goes in unshifted: a 7-bit address must already sit in bits 7 to 1, where the
    // controller reads it.
    uint32_t cr2 =
        ((uint32_t)address & I2C_CR2_SADD_MASK) | ((uint32_t)piece << I2C_CR2_NBYTES_SHIFT);
    if (ten_bit) {
        cr2 |= I2C_CR2_ADD10;
    }
    if (read) {
        cr2 |= I2C_CR2_RD_WRN;
    }
    // Chooses what the controller does when its byte counter runs out: RELOAD holds the bus for
    // another piece, AUTOEND sends a STOP, and neither leaves the bus held for a restart.
    if (end == VelaHalI2cEndPause) {
        cr2 |= I2C_CR2_RELOAD;
    } else if (end == VelaHalI2cEndStop) {
        cr2 |= I2C_CR2_AUTOEND;
    }
    return cr2;
}

// Moves the bytes of one piece; false when the controller stopped early or the deadline passed.
static bool i2c_move_piece(ModelI2c* i2c, bool read, uint8_t* rx, const uint8_t* tx, size_t piece,
                           PreciseTimer deadline) {
    size_t moved = 0;
    while (moved < piece) {
        uint32_t isr = i2c_reg_read(i2c, ModelI2cRegIsr);
        // Data flags come before the abort flags because the STOP may already be flagged while the
        // last received byte still waits to be read. The deadline is looked at only when no byte
        // can move.
        if (read && (isr & I2C_ISR_RXNE)) {
            rx[moved++] = (uint8_t)i2c_reg_read(i2c, ModelI2cRegRxdr);
        } else if (!read && (isr & I2C_ISR_TXIS)) {
            i2c_reg_write(i2c, ModelI2cRegTxdr, tx[moved++]);
        } else if (isr & (I2C_ISR_NACKF | I2C_ISR_STOPF)) {
            return false; // aborted: the controller stopped without completing
        } else if (precise_timer_is_expired(deadline)) {
            return false;
        }
    }
    return true;
}

static bool i2c_transaction(VelaHalI2cBusHandle* handle, uint16_t address, bool ten_bit, bool read,
                            uint8_t* rx, const uint8_t* tx, size_t size, VelaHalI2cBegin begin,
                            VelaHalI2cEnd end, uint32_t timeout_ms) {
    // The handle must be the bus's current one, so the bus has to be acquired through it before
    // any transfer.
    vela_check(handle && handle->bus && handle->bus->current_handle == handle);
    vela_check(size == 0 || rx || tx);
    vela_check(begin <= VelaHalI2cBeginResume && end <= VelaHalI2cEndPause);
    ModelI2c* i2c = handle->bus->i2c;
    // Keeps the conversion to microseconds within 32 bits: 4294967 ms is the largest value
    // accepted.
    vela_check(timeout_ms <= 0xFFFFFFFFU / 1000U);
    PreciseTimer deadline;
    precise_timer_create(&deadline, timeout_ms * 1000U);

    // Only a fresh start waits for a free bus. A restart or resume continues a transfer that still
    // holds it, so waiting would run into the deadline.
    bool ok = begin != VelaHalI2cBeginStart || i2c_wait_bus_free(i2c, deadline);
    size_t done = 0;
    bool first = true;
    // `first` lets a size of zero through once, which sends the address with no data and shows
    // whether a device acknowledges it.
    while (ok && (first || done < size)) {
        size_t piece = size - done > I2C_MAX_PIECE ? I2C_MAX_PIECE : size - done;
        // Every piece but the last ends in a pause, whatever end the caller asked for. 600 bytes
        // go as 255, 255 and 90, and only the 90 use `end`.
        VelaHalI2cEnd piece_end = done + piece < size ? VelaHalI2cEndPause : end;
        uint32_t cr2 = i2c_piece_cr2(address, ten_bit, read, piece, piece_end);
        // START belongs to the first piece alone; later pieces, and a resumed transfer, just
        // refill the counter.
        if (first && begin != VelaHalI2cBeginResume) {
            cr2 |= I2C_CR2_START;
            // After a restart the device has already been given its full ten-bit address, so the
            // read repeats only the header.
            if (begin == VelaHalI2cBeginRestart && ten_bit && read) {
                cr2 |= I2C_CR2_HEAD10R;
            }
        }
        i2c_reg_write(i2c, ModelI2cRegCr2, cr2);

        ok = i2c_move_piece(i2c, read, rx ? rx + done : NULL, tx ? tx + done : NULL, piece,
                            deadline);
        if (ok) {
            // Each kind of end raises its own flag: STOPF after the automatic STOP, TC when the
            // bus is held for a restart, TCR when the counter waits for a reload. Waiting for it
            // makes sure the controller is ready for the next step.
            uint32_t until = piece_end == VelaHalI2cEndStop           ? I2C_ISR_STOPF
                             : piece_end == VelaHalI2cEndAwaitRestart ? I2C_ISR_TC
                                                                      : I2C_ISR_TCR;
            ok = i2c_wait_set(i2c, until, true, deadline);
        }
        done += piece;
        first = false;
    }

    if (!ok && (i2c_reg_read(i2c, ModelI2cRegIsr) & I2C_ISR_NACKF)) {
        // The controller sends its STOP after a missing acknowledge; let it land so the next
        // transaction does not start on a busy bus or a stale stop flag.
        i2c_wait_set(i2c, I2C_ISR_STOPF, false, deadline);
    }
    // Cleared on success and failure alike, since a leftover flag would make i2c_move_piece abort
    // the next transaction.
    i2c_reg_write(i2c, ModelI2cRegIcr, I2C_ICR_STOPCF | I2C_ICR_NACKCF);
    return ok;
}

bool vela_hal_i2c_tx_ext(VelaHalI2cBusHandle* handle, uint16_t address, bool ten_bit,
                         const uint8_t* data, size_t size, VelaHalI2cBegin begin, VelaHalI2cEnd end,
                         uint32_t timeout_ms) {
    return i2c_transaction(handle, address, ten_bit, false, NULL, data, size, begin, end,
                           timeout_ms);
}

bool vela_hal_i2c_rx_ext(VelaHalI2cBusHandle* handle, uint16_t address, bool ten_bit, uint8_t* data,
                         size_t size, VelaHalI2cBegin begin, VelaHalI2cEnd end,
                         uint32_t timeout_ms) {
    return i2c_transaction(handle, address, ten_bit, true, data, NULL, size, begin, end,
                           timeout_ms);
}

bool vela_hal_i2c_tx(VelaHalI2cBusHandle* handle, uint8_t address, const uint8_t* data, size_t size,
                     uint32_t timeout_ms) {
    // The _ext functions accept a timeout of zero; this one, and the helpers built on it, do not.
    vela_check(timeout_ms > 0);
    return vela_hal_i2c_tx_ext(handle, address, false, data, size, VelaHalI2cBeginStart,
                               VelaHalI2cEndStop, timeout_ms);
}

bool vela_hal_i2c_trx(VelaHalI2cBusHandle* handle, uint8_t address, const uint8_t* tx_data,
                      size_t tx_size, uint8_t* rx_data, size_t rx_size, uint32_t timeout_ms) {
    // The write ends in a STOP and the read begins with a new START, so the bus is released in
    // between. Each half gets the full timeout, so the call can take about twice `timeout_ms`. If
    // the write fails, the read is not tried and `rx_data` stays untouched.
    if (!vela_hal_i2c_tx(handle, address, tx_data, tx_size, timeout_ms)) {
        return false;
    }
    return vela_hal_i2c_rx_ext(handle, address, false, rx_data, rx_size, VelaHalI2cBeginStart,
                               VelaHalI2cEndStop, timeout_ms);
}

bool vela_hal_i2c_read_reg_8(VelaHalI2cBusHandle* handle, uint8_t address, uint8_t reg,
                             uint8_t* data, uint32_t timeout_ms) {
    return vela_hal_i2c_trx(handle, address, &reg, 1, data, 1, timeout_ms);
}

bool vela_hal_i2c_read_mem(VelaHalI2cBusHandle* handle, uint8_t address, uint8_t reg, uint8_t* data,
                           size_t len, uint32_t timeout_ms) {
    // The register number is sent once, and all `len` bytes are then read in one transaction,
    // split into pieces when longer than 255.
    return vela_hal_i2c_trx(handle, address, &reg, 1, data, len, timeout_ms);
}

bool vela_hal_i2c_write_reg_8(VelaHalI2cBusHandle* handle, uint8_t address, uint8_t reg,
                              uint8_t data, uint32_t timeout_ms) {
    // Register and value share one buffer so that they leave in a single transaction, with no STOP
    // between them.
    const uint8_t bytes[2] = {reg, data};
    return vela_hal_i2c_tx(handle, address, bytes, sizeof(bytes), timeout_ms);
}

bool vela_hal_i2c_write_reg_16(VelaHalI2cBusHandle* handle, uint8_t address, uint8_t reg,
                               uint16_t data, uint32_t timeout_ms) {
    // The high byte goes first whatever the CPU's byte order: 0x1234 is sent as 0x12, 0x34 after
    // the register number.
    const uint8_t bytes[3] = {reg, (uint8_t)(data >> 8), (uint8_t)data};
    return vela_hal_i2c_tx(handle, address, bytes, sizeof(bytes), timeout_ms);
}
