// The backup record: repair, migration, the Debug flag, and its life across resets in the state
// folder, byte for byte as the device's other images read it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <core/log.h>
#include <model_bkpsram.h>
#include <model_state.h>
#include <vela_hal_cortex.h>
#include <vela_hal_nvm.h>

#include "kernel_test.h"
#include "support/hal_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds 28-byte backup records by hand, places them in the modelled backup memory, starts the
// storage layer and compares the result byte for byte. Numbers are stored low byte first, so
// 0xB00B0005 becomes 05 00 0B B0. The early step runs before the scheduler and the late one in a
// thread, and what they log and set is returned for checking. The backing memory outlives a single
// start, so a test either loads its own record or switches to a state folder and detaches around
// it.
void put32(Bytes& b, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; i++) {
        b[offset + i] = uint8_t(v >> (8 * i));
    }
}

// A record as another image of the device would leave it.
Bytes record(uint32_t magic, uint32_t version, uint32_t flags, uint8_t boot_mode,
             uint32_t fault = 0, uint32_t switch_pos = 0, uint32_t image = 0) {
    // Starting from zeros matters: the boot mode is one byte at offset 12, and bytes 13 to 15 stay
    // zero and take part in the comparison.
    Bytes b(28, 0);
    put32(b, 0, magic);
    put32(b, 4, version);
    put32(b, 8, flags);
    b[12] = boot_mode;
    put32(b, 16, fault);
    put32(b, 20, switch_pos);
    put32(b, 24, image);
    return b;
}

// Writes into the model's memory behind the storage layer's back, so no validation or repair
// happens until the next start.
void load(const Bytes& b) {
    memcpy(model_bkpsram_memory(), b.data(), b.size());
}

// Returns a copy, so later changes to the backup memory do not alter a result already taken.
Bytes stored() {
    const uint8_t* m = model_bkpsram_memory();
    return Bytes(m, m + 28);
}

// The log holds the lines of both parts, while the level and the debug port state are sampled
// straight after the early part, before any thread runs.
struct Boot {
    std::vector<std::string> log;
    VelaLogLevel level;
    bool debug_port;
};

// One start of the device: early part before the scheduler, late part in a task.
Boot boot() {
    Boot result{};
    vela_test::run(
        [&] {
            vela_hal_nvm_init();
            result.log = hal_test::log_lines({"VelaHalNvm"});
        },
        VelaThreadPriorityNormal,
        [&] {
            hal_test::log_capture_start();
            vela_hal_nvm_init_early();
            result.level = vela_log_get_level();
            result.debug_port = vela_hal_debug_is_enabled();
        });
    return result;
}

// The warning is the only difference between the two expected logs, so it tells a discarded record
// from a kept one.
const std::vector<std::string> kResetLog = {"W[VelaHalNvm] Data was reset",
                                            "I[VelaHalNvm] Init OK"};
const std::vector<std::string> kKeptLog = {"I[VelaHalNvm] Init OK"};

// The process id keeps parallel runs apart. Leftovers are deleted and only the parent is created,
// so the returned folder does not exist yet.
std::string fresh_dir(const char* name) {
    const char* root = getenv("VELA_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(root ? root : "/tmp") /
                                (std::string("hal_nvm_") + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir.parent_path());
    return dir.string();
}

} // namespace

TEST(Nvm, InvalidRecordsAreReset) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes noise(28);
    for (size_t i = 0; i < noise.size(); i++) {
        // Fixed noise, the same on every run: byte 0 is 0x5A and byte 1 is 0x5A ^ 0x25 = 0x7F.
        noise[i] = uint8_t(0x5A ^ (i * 37));
    }
    const Case cases[] = {
        {"zeros after backup power loss", Bytes(28, 0)},
        {"noise", noise},
        {"magic with version 0", record(0xB00B0005, 0, 0xF, 1, 7, 9)},
        {"magic of another layout", record(0xB00B0004, 2, 0xF, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.bytes);
        Boot b = boot();
        // The flags, boot mode and fault word that some cases carry must all be gone: a record
        // with a bad magic or version is replaced as a whole, not patched.
        EXPECT_EQ(stored(), record(0xB00B0005, 2, 0, 0, 0, 0, VELA_HAL_NVM_HOST_VERSION_ADDRESS));
        EXPECT_EQ(b.log, kResetLog);
        EXPECT_EQ(b.level, VelaLogLevelInfo);
        EXPECT_FALSE(b.debug_port);
        EXPECT_EQ(vela_hal_nvm_get_boot_mode(), VelaHalNvmBootModeNormal);
    }
}

TEST(Nvm, VersionOneIsMigratedKeepingItsContents) {
    // Debug is bit 0 and the storage format flag is bit 2, which gives the flag word 0x5 expected
    // below. Migration changes only the version, from 1 to 2, and the image address.
    load(record(0xB00B0005, 1,
                (1U << VelaHalNvmFlagDebug) | (1U << VelaHalNvmFlagStorageFormatInternal),
                VelaHalNvmBootModeUpdate, 0x08001234, 0x55, 0));
    Boot b = boot();
    EXPECT_EQ(stored(),
              record(0xB00B0005, 2, 0x5, 1, 0x08001234, 0x55, VELA_HAL_NVM_HOST_VERSION_ADDRESS));
    EXPECT_EQ(b.log, kKeptLog);
    EXPECT_EQ(vela_hal_nvm_get_boot_mode(), VelaHalNvmBootModeUpdate);
    EXPECT_TRUE(vela_hal_nvm_is_flag_set(VelaHalNvmFlagDebug));
    EXPECT_FALSE(vela_hal_nvm_is_flag_set(VelaHalNvmFlagDetailedFilename));
    EXPECT_TRUE(vela_hal_nvm_is_flag_set(VelaHalNvmFlagStorageFormatInternal));
}

TEST(Nvm, DebugFlagChoosesLogLevelAndDebugPort) {
    struct Case {
        uint32_t flags;
        VelaLogLevel level;
        bool debug_port;
    };
    const Case cases[] = {
        {0, VelaLogLevelInfo, false},
        {1U << VelaHalNvmFlagDebug, VelaLogLevelDebug, true},
        {~1U, VelaLogLevelInfo, false}, // every other flag
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The image address differs from the host's own, so the comparison below proves that a
        // start rewrites it even when the record is valid.
        load(record(0xB00B0005, 2, c.flags, 0, 0, 0, 0x20001000));
        Boot b = boot();
        EXPECT_EQ(b.level, c.level);
        EXPECT_EQ(b.debug_port, c.debug_port);
        EXPECT_EQ(b.log, kKeptLog);
        // The running image's record replaces the last one's; flags stay as they were.
        EXPECT_EQ(stored(),
                  record(0xB00B0005, 2, c.flags, 0, 0, 0, VELA_HAL_NVM_HOST_VERSION_ADDRESS));
    }
}

TEST(Nvm, FlagIndicesAndFaultWord) {
    // Bits 0 and 31 are the two ends of the flag word. Indices 32 and 255 lie outside it and must
    // read as clear, not wrap round to bit 0 or 31.
    load(record(0xB00B0005, 2, 0x80000001, 0));
    EXPECT_TRUE(vela_hal_nvm_is_flag_set(VelaHalNvmFlagDebug));
    EXPECT_TRUE(vela_hal_nvm_is_flag_set((VelaHalNvmFlag)31));
    EXPECT_FALSE(vela_hal_nvm_is_flag_set((VelaHalNvmFlag)30));
    EXPECT_FALSE(vela_hal_nvm_is_flag_set((VelaHalNvmFlag)32));
    EXPECT_FALSE(vela_hal_nvm_is_flag_set((VelaHalNvmFlag)255));
    vela_hal_nvm_set_fault_data(0xA1B2C3D4);
    EXPECT_EQ(vela_hal_nvm_get_fault_data(), 0xA1B2C3D4u);
    // No start has run in this test, so the image address is still the zero that was loaded and
    // only the fault word has changed.
    EXPECT_EQ(stored(), record(0xB00B0005, 2, 0x80000001, 0, 0xA1B2C3D4));
}

TEST(NvmDeath, MigratingFromVersionZeroIsACheckFailure) {
    EXPECT_EXIT(hal_test::before_scheduler([] { vela_hal_nvm_migrate(0); }),
                testing::ExitedWithCode(2), "vela_check failed");
}

TEST(Nvm, RecordSurvivesARebootInTheStateFile) {
    std::string dir = fresh_dir("reboot");
    ASSERT_TRUE(model_state_set_dir(dir.c_str()));
    // Drops the memory used by earlier tests, so that the next access takes its contents from the
    // new folder.
    model_bkpsram_detach();

    Boot first = boot(); // a new state folder: no backup power so far
    EXPECT_EQ(first.log, kResetLog);
    vela_hal_nvm_set_fault_data(0x20000100); // as the crash path leaves it
    model_bkpsram_detach();                  // the process ends

    std::ifstream file(dir + "/bkpsram.bin", std::ios::binary);
    Bytes on_disk((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An assertion that stops the test, because the code below indexes into these bytes.
    ASSERT_EQ(on_disk.size(), 2048u);
    EXPECT_EQ(Bytes(on_disk.begin(), on_disk.begin() + 28),
              record(0xB00B0005, 2, 0, 0, 0x20000100, 0, VELA_HAL_NVM_HOST_VERSION_ADDRESS));

    // Another image sets the Debug flag and the update boot mode before the next start.
    on_disk[8] = 1;
    on_disk[12] = 1;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the next start reads it.
    std::ofstream(dir + "/bkpsram.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(on_disk.data()), on_disk.size());

    Boot second = boot();
    EXPECT_EQ(second.log, kKeptLog);
    EXPECT_EQ(second.level, VelaLogLevelDebug);
    EXPECT_EQ(vela_hal_nvm_get_boot_mode(), VelaHalNvmBootModeUpdate);
    EXPECT_EQ(vela_hal_nvm_get_fault_data(), 0x20000100u);
    // Detach before clearing the folder, so that later tests neither keep this memory nor write
    // into this folder.
    model_bkpsram_detach();
    model_state_set_dir(nullptr);
}
