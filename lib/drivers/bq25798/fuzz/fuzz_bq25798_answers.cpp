// libFuzzer entry: the charger's answers on the I2C bus. A stand-in device at the charger's
// address gives the input's bytes, one per byte read, and acknowledges every byte unless the
// input's first byte says otherwise (bit n: refuse the n-th transaction's address, n < 8); the
// driver runs its start-up, configuration and every read the power service makes. It must
// neither crash nor end in a fatal check, and its conversions must stay in their ranges.
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <core/log.h>
#include <drivers/bq25798/bq25798.h>
#include <i2c_model.h>
#include <model_gpio.h>
#include <vela_hal_i2c.h>
#include <vela_hal_resources.h>

#include "kernel_test.h"

namespace {

struct Answers {
    const uint8_t* data;
    size_t size;
    size_t at;
    uint8_t refuse;
    uint32_t transactions;
};

Answers answers;

bool on_start(void* context, bool) {
    Answers* a = static_cast<Answers*>(context);
    const uint32_t n = a->transactions++;
    return n >= 8 || !(a->refuse & (1u << n));
}

bool on_write(void*, uint8_t) {
    return true;
}

uint8_t on_read(void* context) {
    Answers* a = static_cast<Answers*>(context);
    return a->at < a->size ? a->data[a->at++] : 0;
}

void on_stop(void*) {}

const ModelI2cTargetOps kOps = {on_start, on_write, on_read, on_stop};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    answers = {data + 1, size - 1, 0, data[0], 0};
    vela_test::run(
        [] {
            if (getenv("BQ_FUZZ_LOG") == nullptr) {
                vela_log_set_level(VelaLogLevelNone);
            }
            VelaHalI2cBusHandle* bus = &vela_hal_i2c_handle_1;
            vela_hal_i2c_acquire(bus);
            if (bq25798_init(bus)) {
                bq25798_set_cfg(bus);
            }
            Bq25798ChargerStatus status;
            Bq25798ChargerFault fault;
            Bq25798AdcValues adc;
            uint32_t flags = 0;
            bq25798_get_charger_status(bus, &status);
            bq25798_get_charger_fault(bus, &fault);
            bq25798_get_charger_irq_flags(bus, &flags);
            if (bq25798_get_adc_values(bus, &adc) &&
                (isnan(adc.temp_bat_pct) || isnan(adc.temp_charger))) {
                abort();
            }
            bq25798_is_charge_enabled(bus);
            vela_hal_i2c_release(bus);
        },
        VelaThreadPriorityNormal,
        [] {
            model_gpio_reset();
            model_i2c_reset_all(&model_i2c_1);
            vela_hal_resources_init_early();
            vela_hal_i2c_init_early();
            model_i2c_attach(&model_i2c_1, 0x6B, &kOps, &answers);
        });
    return 0;
}
