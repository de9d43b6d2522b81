// The pin model, the state folder and the two memories kept in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <model_bkpsram.h>
#include <model_gpio.h>
#include <model_otp.h>
#include <model_state.h>

// The models run without the core runtime; a kernel assertion just ends the test program.
extern "C" [[noreturn]] void __vela_crash_implementation(const char* message) {
    fprintf(stderr, "crash: %s\n", message);
    // Abort ends the process by signal, so a crash cannot pass for the exit code 1 that the
    // wrong-size test expects.
    abort();
}

namespace {

// The process id in the name keeps parallel runs apart. Leftovers are removed and only the parent
// is created, so the returned folder does not exist yet and model_state_set_dir has to make it.
std::string fresh_dir(const char* name) {
    const char* root = getenv("VELA_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") /
                                (std::string("models_") + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir.parent_path());
    return dir.string();
}

// Passed as the context of both callbacks. It lives on a test's stack, so a test ends its watch or
// clears the interrupt output before returning.
struct Seen {
    std::vector<std::pair<int, bool>> changes;
    std::vector<uint32_t> irqs;
};

void on_change(ModelGpioPort*, uint8_t pin, bool level, void* context) {
    static_cast<Seen*>(context)->changes.push_back({pin, level});
}

void on_irq(uint32_t irq, void* context) {
    static_cast<Seen*>(context)->irqs.push_back(irq);
}

// Each pin has two mode bits, so the read-modify-write keeps the other 15 pins. For pin 6 and mode
// 0 it clears bits 12 and 13. The mode must be 0 to 3, or it spills into the next pin.
void set_mode(ModelGpioPort* port, uint8_t pin, uint32_t mode) {
    uint32_t v = model_gpio_read(port, ModelGpioRegMode);
    v = (v & ~(3U << (pin * 2))) | (mode << (pin * 2));
    model_gpio_write(port, ModelGpioRegMode, v);
}

} // namespace

// The steps build on each other: pin drive and register values set early are still in force
// further down.
TEST(GpioModel, LevelsFollowModePullDriveAndOutput) {
    model_gpio_reset();
    ModelGpioPort* c = &model_gpio_port_c;
    EXPECT_EQ(model_gpio_port_index(c), 2);
    EXPECT_EQ(model_gpio_port_index(reinterpret_cast<const ModelGpioPort*>("not a port")), -1);

    // Analog after reset: reads low even when driven.
    model_gpio_drive(c, 6, true);
    EXPECT_FALSE(model_gpio_get_level(c, 6));
    set_mode(c, 6, 0);
    EXPECT_TRUE(model_gpio_get_level(c, 6));
    model_gpio_release(c, 6);
    EXPECT_FALSE(model_gpio_get_level(c, 6)); // floating reads low
    // Pull settings also take two bits per pin, so bit 12 is value 1 for pin 6.
    model_gpio_write(c, ModelGpioRegPull, 1U << 12);
    EXPECT_TRUE(model_gpio_get_level(c, 6)); // pull-up
    EXPECT_EQ(model_gpio_read(c, ModelGpioRegInputData), 1U << 6);

    // Push-pull output: the output bit wins over the outside world.
    set_mode(c, 4, 1);
    model_gpio_drive(c, 4, false);
    model_gpio_write(c, ModelGpioRegBitSetReset, 1U << 4);
    EXPECT_TRUE(model_gpio_get_level(c, 4));
    EXPECT_TRUE(model_gpio_is_driving(c, 4));
    // The upper half of the register clears output bits: bit 20 clears pin 4.
    model_gpio_write(c, ModelGpioRegBitSetReset, (1U << 4) << 16);
    EXPECT_FALSE(model_gpio_get_level(c, 4));

    // Open drain: high releases the line to whoever else drives it.
    model_gpio_write(c, ModelGpioRegOutputType, 1U << 4);
    model_gpio_write(c, ModelGpioRegBitSetReset, 1U << 4);
    EXPECT_FALSE(model_gpio_is_driving(c, 4));
    // Low because the outside drive set to false above is still there; only the next call turns it
    // high.
    EXPECT_FALSE(model_gpio_get_level(c, 4));
    model_gpio_drive(c, 4, true);
    EXPECT_TRUE(model_gpio_get_level(c, 4));
}

TEST(GpioModel, WatchesSeeEveryChangeOnce) {
    model_gpio_reset();
    Seen seen;
    ModelGpioPort* a = &model_gpio_port_a;
    int w = model_gpio_watch(a, 4, on_change, &seen);
    ASSERT_GE(w, 0);
    // The output bit is still 0, so becoming an output leaves the level low and must not be
    // reported.
    set_mode(a, 4, 1);
    model_gpio_write(a, ModelGpioRegBitSetReset, 1U << 4);
    model_gpio_write(a, ModelGpioRegBitSetReset, 1U << 4); // no change, no report
    model_gpio_write(a, ModelGpioRegBitSetReset, 1U << 20);
    model_gpio_write(&model_gpio_port_b, ModelGpioRegBitSetReset, 1U << 4); // another port
    model_gpio_unwatch(w);
    // Raises the pin again after the watch has ended; a watch still alive would add a third entry
    // to the list.
    model_gpio_write(a, ModelGpioRegBitSetReset, 1U << 4);
    EXPECT_EQ(seen.changes, (std::vector<std::pair<int, bool>>{{4, true}, {4, false}}));
}

TEST(GpioModel, ExtiPendsRoutedEdgesAndRaisesWhenUnmasked) {
    model_gpio_reset();
    Seen seen;
    model_exti_set_irq_output(on_irq, &seen);
    ModelGpioPort* c = &model_gpio_port_c;
    set_mode(c, 6, 0);
    model_exti_write(ModelExtiRegPortSelect2, 2U << 16); // line 6 from port C
    model_exti_write(ModelExtiRegFallingTrigger, 1U << 6);

    model_gpio_drive(&model_gpio_port_b, 6, true); // port B is not routed
    set_mode(&model_gpio_port_b, 6, 0);
    model_gpio_drive(c, 6, true); // rising: no rising trigger
    EXPECT_EQ(model_exti_read(ModelExtiRegFallingPending) |
                  model_exti_read(ModelExtiRegRisingPending),
              0U);
    model_gpio_drive(c, 6, false); // falling, line still masked
    // The mask holds back the interrupt only; the edge is still recorded as pending.
    EXPECT_EQ(model_exti_read(ModelExtiRegFallingPending), 1U << 6);
    EXPECT_TRUE(seen.irqs.empty());
    model_exti_write(ModelExtiRegInterruptMask, 1U << 6); // unmasking a pending line raises it
    EXPECT_EQ(seen.irqs, std::vector<uint32_t>{MODEL_EXTI_IRQ_BASE + 6});
    model_exti_write(ModelExtiRegFallingPending, 1U << 6);
    EXPECT_EQ(model_exti_read(ModelExtiRegFallingPending), 0U);
    model_gpio_drive(c, 6, true);
    model_gpio_drive(c, 6, false);
    // Of the two edges just made, only the falling one has a trigger, so one interrupt joins the
    // first.
    EXPECT_EQ(seen.irqs.size(), 2u);
    // The output still points at the local record, which is about to go out of scope.
    model_exti_set_irq_output(nullptr, nullptr);
}

TEST(StateModels, MemoriesSurviveDetachThroughTheStateFolder) {
    std::string dir = fresh_dir("persist");
    ASSERT_TRUE(model_state_set_dir(dir.c_str()));
    uint8_t* sram = model_bkpsram_memory();
    EXPECT_EQ(sram[0], 0x00);
    sram[5] = 0x5A;
    uint8_t block[4] = {0x13, 0x37, 0x01, 0x02};
    EXPECT_TRUE(model_otp_program(MODEL_OTP_ADDRESS + 0x80, block, 4));
    // Detaching must put the contents into the folder; the next access then attaches again and
    // reads them back from there.
    model_bkpsram_detach();
    model_otp_detach();

    EXPECT_EQ(std::filesystem::file_size(dir + "/bkpsram.bin"), MODEL_BKPSRAM_SIZE);
    EXPECT_EQ(model_bkpsram_memory()[5], 0x5A);
    const uint8_t* otp = model_otp_at(MODEL_OTP_ADDRESS + 0x80, 16);
    ASSERT_NE(otp, nullptr);
    EXPECT_EQ(otp[1], 0x37);
    // Byte 4 lies in the same quad word but was not programmed, so it keeps the erased value 0xFF.
    EXPECT_EQ(otp[4], 0xFF);
    model_bkpsram_detach();
    model_otp_detach();
    // Leaves the folder, so that later tests do not pick up these files.
    model_state_set_dir(nullptr);
}

TEST(StateModels, OtpIsWriteOncePerQuadWordAndBounded) {
    model_state_set_dir(nullptr);
    // Drops whatever an earlier test left attached, so the write-once checks start from blank
    // memory.
    model_otp_detach();
    uint8_t one = 0x00;
    EXPECT_TRUE(model_otp_program(MODEL_OTP_ADDRESS + 3, &one, 1));
    // A quad word is 16 bytes: offsets 3 and 15 share the first one, which a single programmed
    // byte has used up, while offset 16 starts the next.
    EXPECT_FALSE(model_otp_program(MODEL_OTP_ADDRESS + 15, &one, 1)); // same quad word
    EXPECT_TRUE(model_otp_program(MODEL_OTP_ADDRESS + 16, &one, 1));
    // Starts on the last valid byte but runs one past the end, so the whole request is refused.
    EXPECT_FALSE(model_otp_program(MODEL_OTP_ADDRESS + MODEL_OTP_SIZE - 1, &one, 2));
    EXPECT_EQ(model_otp_at(MODEL_OTP_ADDRESS - 1, 1), nullptr);
    EXPECT_EQ(model_otp_at(MODEL_OTP_ADDRESS + MODEL_OTP_SIZE, 1), nullptr);
    EXPECT_NE(model_otp_at(MODEL_OTP_ADDRESS + MODEL_OTP_SIZE - 1, 1), nullptr);
    model_otp_detach();
}

TEST(StateModels, StateFileOfTheWrongSizeIsRefusedUntouched) {
    std::string dir = fresh_dir("badsize");
    ASSERT_TRUE(model_state_set_dir(dir.c_str()));
    { std::ofstream(dir + "/bkpsram.bin") << "short"; }
    // The death test runs the call in a child process, so the exit does not end this program and
    // the file can be checked afterwards.
    EXPECT_EXIT(model_bkpsram_memory(), testing::ExitedWithCode(1),
                "bkpsram.bin: has 5 bytes, expected 2048");
    EXPECT_EQ(std::filesystem::file_size(dir + "/bkpsram.bin"), 5u);
    model_state_set_dir(nullptr);
}
