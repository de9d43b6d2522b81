// Pins over the pin model: the board's pin table, modes, levels, and the external-interrupt
// lines with their edge callbacks and line conflicts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sim_cpu.h>

#include <core/log.h>
#include <model_gpio.h>
#include <vela_hal_cortex.h>
#include <vela_hal_gpio.h>
#include <vela_hal_resources.h>

#include "kernel_test.h"
#include "support/hal_test.h"

namespace {

// The pin field holds a bit mask, not a number, so the driver's own conversion gives the index: 1
// << 6 becomes 6.
uint8_t pin_of(const GpioPin& p) {
    return vela_hal_gpio_get_pin_num(&p);
}

// Cuts one pin's field out of a port register whose fields are `width` bits each. The mode of pin
// 4 is (reg >> 8) & 3. The pin must have exactly one bit set: an empty mask gives number 16, and a
// two-bit field would then be shifted by 32, the full width of the register.
uint32_t field(const GpioPin& p, ModelGpioReg reg, uint32_t width) {
    uint8_t n = pin_of(p);
    if (reg == ModelGpioRegAltFnHigh || reg == ModelGpioRegAltFnLow) {
        // The alternate functions are split over two registers of eight pins with four bits each.
        // Pin 9 is slot 1 of the high one, bits 4 to 7; without the modulo the shift would be 36.
        n %= 8;
    }
    return (model_gpio_read(p.port, reg) >> (n * width)) & ((1U << width) - 1);
}

bool bit(const GpioPin& p, ModelGpioReg reg) {
    return field(p, reg, 1);
}

// Each callback notes the level it saw and whether it ran in interrupt context.
struct Edges {
    // Must be the pin the callback is registered for, since its level is what gets recorded. Not
    // owned.
    const GpioPin* pin;
    std::vector<std::string> seen;
};

// Samples the level when it runs rather than being told the edge, so "high" followed by "low" also
// shows that each callback ran before the next level change of the pulse.
void on_edge(void* context) {
    auto* e = static_cast<Edges*>(context);
    e->seen.push_back(std::string(vela_hal_cortex_is_isr() ? "isr:" : "thread:") +
                      (model_gpio_get_level(e->pin->port, pin_of(*e->pin)) ? "high" : "low"));
}

// Runs `body` in a task on a board whose pins and external-interrupt lines are up.
void on_board(vela_test::Body body) {
    // The model is cleared first and the board set-up comes last; the other way round the reset
    // would wipe the pins just configured.
    vela_test::run(std::move(body), VelaThreadPriorityNormal, [] {
        model_gpio_reset();
        vela_hal_gpio_reset();
        vela_hal_resources_init_early();
    });
}

// One rising and one falling edge, driven from outside the chip. It ends low, so a following pulse
// starts with a rising edge again.
void pulse(const GpioPin& p) {
    model_gpio_drive(p.port, pin_of(p), true);
    model_gpio_drive(p.port, pin_of(p), false);
}

} // namespace

TEST(Gpio, PinTableOfTheBoard) {
    struct Case {
        const GpioPin* pin;
        // The port letter is turned into an index by distance from 'A', so 'H' is expected to be
        // port index 7.
        char port;
        uint8_t number;
    };
    const Case cases[] = {
        {&gpio_audio_en, 'H', 3},
        {&gpio_i2s_sd, 'A', 10},
        {&gpio_i2s_sck, 'A', 8},
        {&gpio_i2s_fs, 'A', 9},
        {&gpio_front_display_dclk_ospi_clk, 'B', 10},
        {&gpio_front_display_le_ospi_d1, 'B', 0},
        {&gpio_front_display_sdi_ospi_d0, 'B', 1},
        {&gpio_front_display_gclk, 'B', 2},
        {&gpio_front_display_scan_latch, 'A', 1},
        {&gpio_front_display_scan_clk, 'B', 13},
        {&gpio_front_display_scan_sdi, 'C', 1},
        {&gpio_front_display_power_en, 'B', 12},
        {&gpio_i2c_sda, 'B', 9},
        {&gpio_i2c_scl, 'B', 8},
        {&gpio_back_display_vcc_en, 'C', 0},
        {&gpio_back_display_fr, 'C', 5},
        {&gpio_back_display_dc, 'C', 4},
        {&gpio_back_display_cs, 'A', 6},
        {&gpio_back_display_spi_sclk, 'A', 5},
        {&gpio_back_display_spi_sdin, 'A', 7},
        {&gpio_ucpd_cc2, 'B', 15},
        {&gpio_ucpd_cc1, 'A', 15},
        {&gpio_usb_dp, 'A', 12},
        {&gpio_usb_dm, 'A', 11},
        {&gpio_sd_card_cmd, 'D', 2},
        {&gpio_sd_card_ck, 'C', 12},
        {&gpio_sd_card_d3, 'C', 11},
        {&gpio_sd_card_d2, 'C', 10},
        {&gpio_sd_card_d1, 'C', 9},
        {&gpio_sd_card_d0, 'C', 8},
        {&gpio_bq25798_irq, 'C', 6},
        {&gpio_917_swo, 'C', 7},
        {&gpio_917_rst, 'A', 4},
        {&gpio_usart2_rx, 'A', 3},
        {&gpio_usart2_tx, 'A', 2},
        {&gpio_usart1_cts, 'B', 4},
        {&gpio_usart1_rts, 'B', 3},
        {&gpio_usart1_rx, 'B', 7},
        {&gpio_usart1_tx, 'B', 6},
        {&gpio_log_usart_rx, 'C', 2},
        {&gpio_log_usart_tx, 'C', 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model_gpio_port_index(c.pin->port), c.port - 'A') << c.port << int(c.number);
        // The table lists pin numbers while GpioPin stores masks: number 10 must be stored as 1 <<
        // 10, or 1024.
        EXPECT_EQ(c.pin->pin, 1U << c.number) << c.port << int(c.number);
    }
}

TEST(Gpio, ModesPullsAndLevels) {
    // Register checks need no task and no interrupt delivery, so this test resets the model and
    // runs directly in the test body.
    model_gpio_reset();
    // Outputs: the model sees what the driver writes.
    vela_hal_gpio_init(&gpio_917_rst, GpioModeOutputPushPull, GpioPullNo, GpioSpeedHigh);
    EXPECT_EQ(field(gpio_917_rst, ModelGpioRegMode, 2), 1u);
    EXPECT_FALSE(bit(gpio_917_rst, ModelGpioRegOutputType));
    // The speed field reads 0 for low, 2 for high and 3 for very high, as the checks in this test
    // show.
    EXPECT_EQ(field(gpio_917_rst, ModelGpioRegSpeed, 2), 2u);
    vela_hal_gpio_write(&gpio_917_rst, true);
    EXPECT_TRUE(model_gpio_get_level(GPIOA, 4));
    EXPECT_TRUE(vela_hal_gpio_read(&gpio_917_rst));
    vela_hal_gpio_write(&gpio_917_rst, false);
    EXPECT_FALSE(model_gpio_get_level(GPIOA, 4));
    // A low level alone could also come from an undriven pin, so check that the output stage is
    // still on while writing false.
    EXPECT_TRUE(model_gpio_is_driving(GPIOA, 4));

    vela_hal_gpio_init_simple(&gpio_front_display_power_en, GpioModeOutputOpenDrain);
    EXPECT_TRUE(bit(gpio_front_display_power_en, ModelGpioRegOutputType));
    // The simple form takes neither pull nor speed; the pin ends up at low speed.
    EXPECT_EQ(field(gpio_front_display_power_en, ModelGpioRegSpeed, 2), 0u);

    // Inputs read what the outside drives, or the pull; the standby pull follows.
    vela_hal_gpio_init(&gpio_bq25798_irq, GpioModeInput, GpioPullUp, GpioSpeedLow);
    EXPECT_EQ(field(gpio_bq25798_irq, ModelGpioRegPull, 2), 1u);
    EXPECT_TRUE(bit(gpio_bq25798_irq, ModelGpioRegStandbyPullUp));
    EXPECT_FALSE(bit(gpio_bq25798_irq, ModelGpioRegStandbyPullDown));
    // Nothing drives the pin yet, so the high level comes from the pull-up alone.
    EXPECT_TRUE(vela_hal_gpio_read(&gpio_bq25798_irq));
    // An outside driver wins over the pull, so the same pin now reads low.
    model_gpio_drive(GPIOC, 6, false);
    EXPECT_FALSE(vela_hal_gpio_read(&gpio_bq25798_irq));
    // Changing direction has to clear the old standby bit as well as set the new one, or both
    // pulls would be on in standby.
    vela_hal_gpio_init(&gpio_bq25798_irq, GpioModeInput, GpioPullDown, GpioSpeedLow);
    EXPECT_FALSE(bit(gpio_bq25798_irq, ModelGpioRegStandbyPullUp));
    EXPECT_TRUE(bit(gpio_bq25798_irq, ModelGpioRegStandbyPullDown));
    vela_hal_gpio_init(&gpio_bq25798_irq, GpioModeInput, GpioPullNo, GpioSpeedLow);
    EXPECT_FALSE(bit(gpio_bq25798_irq, ModelGpioRegStandbyPullUp));
    EXPECT_FALSE(bit(gpio_bq25798_irq, ModelGpioRegStandbyPullDown));

    // Alternate functions in the low and high registers; neighbours keep theirs.
    vela_hal_gpio_init_ex(&gpio_usart1_tx, GpioModeAltFunctionPushPull, GpioPullNo,
                          GpioSpeedVeryHigh, GpioAltFn7USART1);
    vela_hal_gpio_init_ex(&gpio_usart1_rx, GpioModeAltFunctionPushPull, GpioPullUp,
                          GpioSpeedVeryHigh, GpioAltFn7USART1);
    // Pins 6 and 7 sit in the low register at bits 24 to 31, while pin 9 lands in the high
    // register at bits 4 to 7.
    vela_hal_gpio_init_ex(&gpio_i2c_sda, GpioModeAltFunctionOpenDrain, GpioPullNo, GpioSpeedLow,
                          GpioAltFn4I2C1);
    EXPECT_EQ(field(gpio_usart1_tx, ModelGpioRegMode, 2), 2u);
    // Read after the receive pin was set up too, so a write that overwrote the whole register
    // would show here as a lost 7.
    EXPECT_EQ(field(gpio_usart1_tx, ModelGpioRegAltFnLow, 4), 7u);
    EXPECT_EQ(field(gpio_usart1_rx, ModelGpioRegAltFnLow, 4), 7u);
    EXPECT_EQ(field(gpio_i2c_sda, ModelGpioRegAltFnHigh, 4), 4u);
    EXPECT_TRUE(bit(gpio_i2c_sda, ModelGpioRegOutputType));
    EXPECT_EQ(field(gpio_usart1_tx, ModelGpioRegSpeed, 2), 3u);

    vela_hal_gpio_init_simple(&gpio_usart1_tx, GpioModeAnalog);
    EXPECT_EQ(field(gpio_usart1_tx, ModelGpioRegMode, 2), 3u);
    // Pin 7 is next to pin 6 in the mode register and must stay an alternate function when pin 6
    // goes analog.
    EXPECT_EQ(field(gpio_usart1_rx, ModelGpioRegMode, 2), 2u);

    // With no bit set there is no pin to name; the answer is 16, one past the last pin of a port.
    GpioPin empty = {GPIOA, 0};
    EXPECT_EQ(vela_hal_gpio_get_pin_num(&empty), 16);
}

TEST(Gpio, BothEdgesGiveTwoCallbacksPerPulseInInterruptContext) {
    // Declared outside the task because the callback keeps a pointer to it and the result is
    // compared after the task has ended.
    Edges edges{&gpio_bq25798_irq, {}};
    on_board([&] {
        vela_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptRiseFall, GpioPullNo, GpioSpeedLow);
        pulse(gpio_bq25798_irq); // no callback yet: the line stays masked
        // The line number equals the pin number, so PC6 is bit 6 of the mask register.
        EXPECT_EQ(model_exti_read(ModelExtiRegInterruptMask) & (1U << 6), 0u);
        vela_hal_gpio_disable_int_callback(&gpio_bq25798_irq); // drops the stale edges
        vela_hal_gpio_add_int_callback(&gpio_bq25798_irq, on_edge, &edges);
        pulse(gpio_bq25798_irq);
    });
    // Two entries, not four: the pulse sent before the callback was added must leave nothing
    // behind.
    EXPECT_EQ(edges.seen, (std::vector<std::string>{"isr:high", "isr:low"}));
}

TEST(Gpio, FallingEdgesOnlyThenMaskedByAnalogMode) {
    Edges edges{&gpio_bq25798_irq, {}};
    uint32_t triggers = 1;
    on_board([&] {
        vela_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptFall, GpioPullNo, GpioSpeedLow);
        vela_hal_gpio_add_int_callback(&gpio_bq25798_irq, on_edge, &edges);
        pulse(gpio_bq25798_irq);
        pulse(gpio_bq25798_irq);
        vela_hal_gpio_init_simple(&gpio_bq25798_irq, GpioModeAnalog);
        // Joining the three registers lets one test of bit 6 show that both triggers and the mask
        // are off for the line.
        triggers = model_exti_read(ModelExtiRegRisingTrigger) |
                   model_exti_read(ModelExtiRegFallingTrigger) |
                   model_exti_read(ModelExtiRegInterruptMask);
        // Back to input: an edge would show, but nothing is listening any more.
        vela_hal_gpio_init_simple(&gpio_bq25798_irq, GpioModeInput);
        pulse(gpio_bq25798_irq);
    });
    // One entry for each of the first two pulses; their rising edges and the whole third pulse add
    // nothing.
    EXPECT_EQ(edges.seen, (std::vector<std::string>{"isr:low", "isr:low"}));
    EXPECT_EQ(triggers & (1U << 6), 0u);
}

TEST(Gpio, DisabledLineMissesEdgesUntilEnabled) {
    Edges edges{&gpio_back_display_fr, {}};
    on_board([&] {
        vela_hal_gpio_init(&gpio_back_display_fr, GpioModeInterruptRise, GpioPullNo, GpioSpeedLow);
        vela_hal_gpio_add_int_callback(&gpio_back_display_fr, on_edge, &edges);
        vela_hal_gpio_disable_int_callback(&gpio_back_display_fr);
        pulse(gpio_back_display_fr);
        // The second call comes after the pulse and drops the edge latched while the line was
        // masked. Enabling without it could deliver that old edge late.
        vela_hal_gpio_disable_int_callback(&gpio_back_display_fr);
        vela_hal_gpio_enable_int_callback(&gpio_back_display_fr);
        pulse(gpio_back_display_fr);
    });
    // A rise-only line gives one entry per pulse, so a single "isr:high" means the masked pulse
    // was lost and the later one arrived.
    EXPECT_EQ(edges.seen, (std::vector<std::string>{"isr:high"}));
}

// Pins with the same number on different ports share one interrupt line, and one port at a time is
// its source.
TEST(Gpio, EdgesOfAnotherPortOnTheSameLineAreIgnored) {
    Edges edges{&gpio_bq25798_irq, {}};
    on_board([&] {
        vela_hal_gpio_init(&gpio_bq25798_irq, GpioModeInterruptRise, GpioPullNo, GpioSpeedLow);
        vela_hal_gpio_add_int_callback(&gpio_bq25798_irq, on_edge, &edges);
        // Set up after PC6 has claimed the line, so this also checks that a plain input does not
        // redirect it to port B.
        vela_hal_gpio_init_simple(&gpio_usart1_tx, GpioModeInput); // PB6, line 6 too
        pulse(gpio_usart1_tx);
        pulse(gpio_bq25798_irq);
    });
    // A callback caused by PB6 would show up as a second entry.
    EXPECT_EQ(edges.seen, std::vector<std::string>{"isr:high"});
}

TEST(GpioDeath, Misuse) {
    struct Case {
        const char* what;
        // A plain function pointer accepts only lambdas without captures, which is why the shared
        // `edges` below is static.
        void (*call)();
        const char* message;
    };
    static Edges edges{&gpio_bq25798_irq, {}};
    const Case cases[] = {
        {"line 6 twice",
         [] {
             vela_hal_gpio_reset(); // the first one must succeed
             vela_hal_gpio_add_int_callback(&gpio_bq25798_irq, on_edge, &edges);
             vela_hal_gpio_add_int_callback(&gpio_usart1_tx, on_edge, &edges);
         },
         "vela_check failed"},
        {"null callback",
         [] { vela_hal_gpio_add_int_callback(&gpio_bq25798_irq, nullptr, nullptr); },
         "vela_check failed"},
        {"null pin", [] { vela_hal_gpio_add_int_callback(nullptr, on_edge, nullptr); },
         "vela_check failed"},
        {"alt function without one",
         [] {
             // This form has no parameter for the function number, so alternate modes have to go
             // through vela_hal_gpio_init_ex.
             vela_hal_gpio_init(&gpio_usart1_tx, GpioModeAltFunctionPushPull, GpioPullNo,
                                GpioSpeedLow);
         },
         "vela_check failed"},
        {"unknown port",
         [] {
             // The address of an unrelated object: not null, yet equal to none of the real ports.
             static ModelGpioPort* bogus = reinterpret_cast<ModelGpioPort*>(&edges);
             GpioPin p = {bogus, 1};
             vela_hal_gpio_init_simple(&p, GpioModeInput);
         },
         "Invalid argument"},
        {"two bits",
         [] {
             // 3 is a mask with bits 0 and 1 set, so it names two pins at once and not pin 3.
             GpioPin p = {GPIOA, 3};
             vela_hal_gpio_init_simple(&p, GpioModeInput);
         },
         "Invalid argument"},
        {"no bit",
         [] {
             GpioPin p = {GPIOA, 0};
             vela_hal_gpio_init_simple(&p, GpioModeInput);
         },
         "Invalid argument"},
        {"mode 12", [] { vela_hal_gpio_init_simple(&gpio_917_rst, (GpioMode)12); },
         "Incorrect GpioMode"},
        {"pull 3",
         [] { vela_hal_gpio_init(&gpio_917_rst, GpioModeInput, (GpioPull)3, GpioSpeedLow); },
         "Incorrect GpioPull"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs in a child process that must exit with code 2 and print the message, so a
        // fatal check does not end the loop.
        EXPECT_EXIT({ hal_test::before_scheduler(c.call); }, testing::ExitedWithCode(2), c.message);
    }
}
