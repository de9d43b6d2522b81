// Internal flash: geometry, erase and programming over the controller model (bursts, quad words,
// banks, cache invalidation, persistence), the fatal paths, the controller's sequence rules and
// the start-up option-byte correction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <model_flash.h>
#include <model_state.h>
#include <sim_cpu.h>
#include <vela_hal_flash.h>

#include "kernel_test.h"
#include "support/hal_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is the seed plus 7 times i, modulo 256: seed 3 gives 3, 10, 17. As 7 is odd, the values
// repeat only after 256 bytes, so data shifted by a burst or a quad word does not compare equal.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        b[i] = uint8_t(seed + i * 7);
    }
    return b;
}

// Flash as the processor reads it, at its device address.
const uint8_t* at(uint32_t address) {
    // Works because the model maps its flash into this process at the device's own addresses,
    // which the persistence test checks.
    return reinterpret_cast<const uint8_t*>(uintptr_t{address});
}

// Copies the bytes, so the result stays valid after the flash is changed or detached. The whole
// range must lie inside the mapped flash.
Bytes read(uint32_t address, size_t n) {
    return Bytes(at(address), at(address) + n);
}

// A folder of its own per test; the same name in a death test's child, which runs the test again.
std::string fresh_dir(const char* name) {
    const char* root = getenv("VELA_TEST_TMP");
    std::filesystem::path dir =
        std::filesystem::path(root ? root : "/tmp") / (std::string("flash_") + name);
    // Clears what an earlier run left. Only the parent is created again, so the folder itself does
    // not exist yet when the model is pointed at it.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir.parent_path());
    return dir.string();
}

// A new board with memory-backed flash.
void fresh_board() {
    // The old mapping goes first, so that the next access maps the memory-backed flash and not a
    // file from an earlier state folder.
    model_flash_detach();
    model_state_set_dir(nullptr);
    model_flash_reset();
}

void run(vela_test::Body body) {
    vela_test::run(std::move(body));
}

} // namespace

// The size word counts KiB: 2048 puts the end at 0x08200000, and 4096 puts it at 0x08400000. The
// blank values 0 and 0xFFFF are taken as 4096. A page number is the offset from 0x08000000 divided
// by 8192, so 0x083FFFFF is page 511; addresses outside the range give -1.
TEST(Flash, GeometryFollowsTheSizeWord) {
    struct Case {
        uint16_t size_word;
        uint32_t free_end;
        std::vector<std::pair<uint32_t, int16_t>> pages;
    };
    const Case cases[] = {
        {4096,
         0x08400000,
         {{0x07FFFFFF, -1}, {0x08000000, 0}, {0x08002000, 1}, {0x083FFFFF, 511}, {0x08400000, -1}}},
        {0, 0x08400000, {{0x083FFFFF, 511}, {0x08400000, -1}}},
        {0xFFFF, 0x08400000, {{0x08200000, 256}, {0x083FFFFF, 511}}},
        {2048, 0x08200000, {{0x081FFFFF, 255}, {0x08200000, -1}}},
    };
    fresh_board();
    for (const Case& c : cases) {
        model_flash_set_size_word(c.size_word);
        EXPECT_EQ(vela_hal_flash_get_free_end_address(), c.free_end) << c.size_word;
        for (auto [address, page] : c.pages) {
            EXPECT_EQ(vela_hal_flash_get_page_number(address), page)
                << std::hex << address << " with size word " << std::dec << c.size_word;
        }
    }
    EXPECT_EQ(vela_hal_flash_get_base(), 0x08000000u);
    EXPECT_EQ(vela_hal_flash_get_page_size(), 8192u);
}

// Data goes out in bursts of 128 bytes, the rest in quad words of 16, the last one padded. For 200
// bytes that is one burst and 72 bytes left, so five quad words with 8 bytes of padding. For 8191
// it is 63 bursts and 127 bytes left, so eight quad words with one byte of padding.
TEST(Flash, ProgramWritesBurstsThenPaddedQuadWords) {
    struct Case {
        uint16_t length;
        uint32_t bursts;
        uint32_t quad_words;
    };
    const Case cases[] = {{200, 1, 5}, {8192, 64, 0}, {1, 0, 1}, {128, 1, 0}, {8191, 63, 8}};
    fresh_board();
    for (const Case& c : cases) {
        const uint32_t page = 3;
        const uint32_t start = 0x08000000 + page * 8192;
        Bytes data = pattern(c.length, uint8_t(c.length));
        ModelFlashCounters before{}, after{};
        // Starts as true, so the check below passes only if the body really ran and found the
        // cache fresh.
        bool stale = true;
        run([&] {
            // Fills the page first, so that a correct result afterwards depends on the erase. The
            // counters are read after this step, which keeps its operations out of the
            // differences.
            vela_hal_flash_program_page(page, pattern(8192, 1).data(), 8192); // old contents
            before = model_flash_counters();
            vela_hal_flash_program_page(page, data.data(), c.length);
            after = model_flash_counters();
            stale = model_icache_is_stale();
        });
        EXPECT_EQ(after.page_erases - before.page_erases, 1u) << c.length;
        EXPECT_EQ(after.bursts - before.bursts, c.bursts) << c.length;
        EXPECT_EQ(after.quad_words - before.quad_words, c.quad_words) << c.length;
        EXPECT_EQ(after.icache_invalidations - before.icache_invalidations, 1u);
        EXPECT_FALSE(stale) << "instruction cache not invalidated after programming";
        EXPECT_EQ(read(start, c.length), data) << c.length;
        // The padding has the erased value, so padded bytes and bytes never written look the same.
        EXPECT_EQ(read(start + c.length, 8192 - c.length), Bytes(8192 - c.length, 0xFF))
            << "rest of the page erased, padding 0xFF, length " << c.length;
    }
}

// Page 44 and page 300 have the same number within their banks, as 300 is 256 plus 44. A wrong
// bank selection would therefore hit the other one.
TEST(Flash, SecondBankPagesAndNeighboursUntouched) {
    fresh_board();
    Bytes a = pattern(8192, 3), b = pattern(4000, 9);
    run([&] {
        vela_hal_flash_program_page(44, a.data(), 8192);
        vela_hal_flash_program_page(256 + 44, b.data(), 4000);
        vela_hal_flash_program_page(511, b.data(), 16);
    });
    EXPECT_EQ(read(0x08000000 + 44 * 8192, 8192), a);
    EXPECT_EQ(read(0x08000000 + 300 * 8192, 4000), b);
    EXPECT_EQ(read(0x08000000 + 511 * 8192, 16), Bytes(b.begin(), b.begin() + 16));
    // The pages on either side of 44 must still be blank, which an erase or a write reaching too
    // far would spoil.
    EXPECT_EQ(read(0x08000000 + 43 * 8192, 8192), Bytes(8192, 0xFF));
    EXPECT_EQ(read(0x08000000 + 45 * 8192, 8192), Bytes(8192, 0xFF));

    // Erasing the second bank's page leaves the first bank's page of the same number.
    run([&] { vela_hal_flash_erase(300); });
    EXPECT_EQ(read(0x08000000 + 300 * 8192, 8192), Bytes(8192, 0xFF));
    EXPECT_EQ(read(0x08000000 + 44 * 8192, 8192), a);
}

// Writes the whole flash before comparing any of it, so a page that lands on another's address is
// found even when the later write did the damage.
TEST(Flash, EveryPageOfBothBanksRoundTrips) {
    fresh_board();
    uint64_t device_ns = 0;
    run([&] {
        // Simulated time, not the time the test takes on the host.
        uint64_t t0 = sim_time_ns();
        for (uint32_t page = 0; page < 512; page++) {
            Bytes data = pattern(8192, uint8_t(page));
            // The seed is only the low byte of the page number, so pages 1 and 257 would hold the
            // same data. Storing the high part in the first byte tells the banks apart.
            data[0] = uint8_t(page >> 8);
            vela_hal_flash_program_page(page, data.data(), 8192);
        }
        device_ns = sim_time_ns() - t0;
    });
    for (uint32_t page = 0; page < 512; page++) {
        Bytes data = pattern(8192, uint8_t(page));
        data[0] = uint8_t(page >> 8);
        ASSERT_EQ(read(0x08000000 + page * 8192, 8192), data) << "page " << page;
    }
    // 512 pages of one erase and 64 bursts each: about 11.8 s of device time.
    EXPECT_NEAR(double(device_ns) / 1e9, 512 * (1.5e-3 + 64 * 338e-6), 0.1);
}

// Programming a page erases it first even if it is already blank, so the second measurement holds
// a full erase as well: 1.5 ms plus 64 times 338 us, 23.132 ms together.
TEST(Flash, OperationsTakeThePartsTimes) {
    fresh_board();
    uint64_t erase_ns = 0, program_ns = 0;
    Bytes data = pattern(8192, 5);
    run([&] {
        uint64_t t0 = sim_time_ns();
        vela_hal_flash_erase(7);
        uint64_t t1 = sim_time_ns();
        vela_hal_flash_program_page(7, data.data(), 8192);
        erase_ns = t1 - t0;
        program_ns = sim_time_ns() - t1;
    });
    // One page erase of 1.5 ms; erase plus 64 bursts of 338 us, give or take polling.
    EXPECT_GE(erase_ns, 1500000u);
    EXPECT_LT(erase_ns, 1510000u);
    EXPECT_GE(program_ns, 1500000u + 64 * 338000u);
    // The margin leaves 100 us for polling over 65 operations, far less than one extra burst would
    // add.
    EXPECT_LT(program_ns, 1500000u + 64 * 338000u + 100000u);
}

// Page 257 lies in the second bank, so the saved file must hold more than the first half of the
// flash.
TEST(Flash, ContentsPersistInTheStateFolder) {
    std::string dir = fresh_dir("persist");
    model_flash_detach();
    ASSERT_TRUE(model_state_set_dir(dir.c_str()));
    model_flash_reset();
    Bytes data = pattern(300, 11);
    run([&] { vela_hal_flash_program_page(257, data.data(), 300); });
    model_flash_detach(); // as at a reset: the next access maps the file again
    // Asking for the memory maps the file again. It has to come back at the device address,
    // because the reads below go through raw addresses.
    ASSERT_EQ(model_flash_memory(), at(0x08000000));
    EXPECT_EQ(read(0x08000000 + 257 * 8192, 300), data);
    // 300 bytes are two bursts and 44 bytes more, which take three quad words and end at 304.
    // Bytes 300 to 303 are padding; from 304 on nothing was programmed.
    EXPECT_EQ(read(0x08000000 + 257 * 8192 + 304, 100), Bytes(100, 0xFF));
    // The file holds the whole 4 MiB, not just the pages that were written.
    EXPECT_EQ(std::filesystem::file_size(dir + "/flash.bin"), 4u * 1024 * 1024);
    EXPECT_EQ(*at(0x08000000), 0xFF);
    EXPECT_EQ(*at(0x083FFFFF), 0xFF);
    // Goes back to memory-backed flash, so that later tests do not write into this folder.
    model_flash_detach();
    model_state_set_dir(nullptr);
}

TEST(FlashDeath, BadArgumentsAreCheckFailures) {
    fresh_board();
    // Static so that the lambdas can use it without a capture and still convert to plain function
    // pointers. It has 8193 bytes so that the over-long case fails for its length and not for
    // reading past the array.
    static uint8_t data[8193];
    const std::vector<std::pair<const char*, void (*)()>> cases = {
        {"length 0", [] { vela_hal_flash_program_page(0, data, 0); }},
        {"length 8193", [] { vela_hal_flash_program_page(0, data, 8193); }},
        {"null data", [] { vela_hal_flash_program_page(0, nullptr, 16); }},
        {"page 512", [] { vela_hal_flash_program_page(512, data, 16); }},
        {"erase page 512", [] { vela_hal_flash_erase(512); }},
        {"unlock twice",
         [] {
             // A second unlock is an error in the caller's sequence, not a harmless repeat.
             vela_hal_flash_unlock();
             vela_hal_flash_unlock();
         }},
        {"option unlock while locked", [] { vela_hal_flash_ob_unlock(); }},
    };
    for (const auto& [what, call] : cases) {
        EXPECT_EXIT(hal_test::in_thread(call), testing::ExitedWithCode(2), "vela_check failed")
            << what;
    }
}

// Makes one operation of a page programming fail and matches the message of the step that notices
// it. Operations count from 0: with 512 bytes the erase is 0 and the bursts are 1 to 4, so an
// after of 2 hits the second burst. With 144 bytes the erase is 0, the burst 1 and the quad word
// 2.
TEST(FlashDeath, ControllerErrorsAndTimeoutsAreFatal) {
    struct Case {
        const char* what;
        ModelFlashFault fault;
        uint32_t after; // operations before the faulty one: erase, then bursts, then quad words
        uint16_t length;
        const char* message;
    };
    const Case cases[] = {
        {"erase ends with an operation error", ModelFlashFaultOperationError, 0, 16, "erase error"},
        {"erase of a protected page", ModelFlashFaultWriteProtected, 0, 16, "erase error"},
        {"erase never ends", ModelFlashFaultStuckBusy, 0, 16, "erase timeout"},
        {"burst on a page the erase left alone", ModelFlashFaultEraseIgnored, 0, 256,
         "error: Burst write"},
        {"quad word on a page the erase left alone", ModelFlashFaultEraseIgnored, 0, 16,
         "error: QW write"},
        {"second burst write-protected", ModelFlashFaultWriteProtected, 2, 512,
         "error: Burst write"},
        {"burst never ends", ModelFlashFaultStuckBusy, 1, 128, "BSY clear timeout: Burst write"},
        {"quad word never ends", ModelFlashFaultStuckBusy, 2, 144, "BSY clear timeout: QW write"},
        {"quad word operation error", ModelFlashFaultOperationError, 1, 32, "error: QW write"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                fresh_board();
                static Case current;
                current = c;
                hal_test::in_thread([] {
                    // Old contents of zeros make an ignored erase visible: the new pattern is not
                    // zero, and writing it over programmed bytes is an error.
                    Bytes old(8192, 0x00);
                    vela_hal_flash_program_page(9, old.data(), 8192);
                    // Injected after the first programming, so the count starts with the erase of
                    // the second one.
                    model_flash_inject_fault(current.fault, current.after);
                    Bytes data = pattern(current.length, 1);
                    vela_hal_flash_program_page(9, data.data(), current.length);
                });
            },
            testing::ExitedWithCode(2), c.message)
            << c.what;
    }
}

// Works on the registers directly, without the HAL, to pin down the rules that the HAL tests rely
// on. Every case breaks one rule and must raise exactly the flag listed.
TEST(FlashModel, SequenceRulesRaiseErrorFlags) {
    struct Case {
        const char* what;
        void (*steps)();
        uint32_t flags;
    };
    auto unlock = [] {
        model_flash_write(ModelFlashRegKeyr, MODEL_FLASH_KEY1);
        model_flash_write(ModelFlashRegKeyr, MODEL_FLASH_KEY2);
    };
    // A static pointer can be used by the lambdas in the table without a capture, which keeps them
    // convertible to plain function pointers.
    static void (*do_unlock)() = unlock;
    const Case cases[] = {
        {"store without PG", [] { model_flash_store(0x08000000, 0); }, MODEL_FLASH_SR_PGSERR},
        {"store while locked (PG cannot be set)",
         [] {
             // No unlock comes first, so this write does not take effect and the store meets a
             // controller without PG.
             model_flash_write(ModelFlashRegCr, MODEL_FLASH_CR_PG);
             model_flash_store(0x08000000, 0);
         },
         MODEL_FLASH_SR_PGSERR},
        {"store with PG and PER",
         [] {
             do_unlock();
             // Programming and page erase are both selected, so the store has no single meaning
             // and is refused.
             model_flash_write(ModelFlashRegCr, MODEL_FLASH_CR_PG | MODEL_FLASH_CR_PER);
             model_flash_store(0x08000000, 0);
         },
         MODEL_FLASH_SR_PGSERR},
        {"STRT without an erase mode",
         [] {
             do_unlock();
             model_flash_write(ModelFlashRegCr, MODEL_FLASH_CR_STRT);
         },
         MODEL_FLASH_SR_PGSERR},
        {"unaligned store",
         [] {
             do_unlock();
             model_flash_write(ModelFlashRegCr, MODEL_FLASH_CR_PG);
             // Two bytes off a word boundary.
             model_flash_store(0x08000002, 0);
         },
         MODEL_FLASH_SR_PGAERR},
        {"second word in another quad word",
         [] {
             do_unlock();
             model_flash_write(ModelFlashRegCr, MODEL_FLASH_CR_PG);
             model_flash_store(0x08000000, 0);
             // The first store opened the quad word from 0x08000000 to 0x0800000F; this address
             // already belongs to the next one.
             model_flash_store(0x08000010, 0);
         },
         MODEL_FLASH_SR_PGAERR},
        {"byte store",
         [] {
             do_unlock();
             model_flash_write(ModelFlashRegCr, MODEL_FLASH_CR_PG);
             model_flash_store_sized(0x08000000, 1);
         },
         MODEL_FLASH_SR_SIZERR},
        {"store beyond the flash",
         [] {
             do_unlock();
             model_flash_write(ModelFlashRegCr, MODEL_FLASH_CR_PG);
             // The first address after the 4 MiB of flash.
             model_flash_store(0x08400000, 0);
         },
         MODEL_FLASH_SR_PGSERR},
        {"quad word over programmed bytes",
         [] {
             do_unlock();
             model_flash_write(ModelFlashRegCr, MODEL_FLASH_CR_PG);
             // The first round programs blank bytes and is fine. The second writes the same value
             // again and still fails, because the rule looks at whether the bytes were programmed,
             // not at whether they would change.
             for (int round = 0; round < 2; round++) {
                 for (uint32_t i = 0; i < 16; i += 4) {
                     model_flash_store(0x08000000 + i, 0x12345678);
                 }
                 // The fourth word starts the programming, so the next round has to wait until the
                 // controller is idle.
                 while (model_flash_read(ModelFlashRegSr) & MODEL_FLASH_SR_BSY) {
                     sim_cpu_poll();
                 }
             }
         },
         MODEL_FLASH_SR_PROGERR},
        {"option register written without its keys",
         [] {
             do_unlock();
             // Unlocking the main control register is not enough here, since the option bytes have
             // keys of their own.
             model_flash_write(ModelFlashRegCr, MODEL_FLASH_CR_OPTSTRT);
         },
         MODEL_FLASH_SR_PGSERR},
    };
    for (const Case& c : cases) {
        uint32_t sr = 0;
        // A new board for each case, so that neither flags nor an open lock carry over from the
        // one before.
        fresh_board();
        static void (*steps)();
        steps = c.steps;
        run([&] {
            steps();
            sr = model_flash_read(ModelFlashRegSr);
        });
        // Comparing all error bits at once also catches a flag raised in addition to the expected
        // one.
        EXPECT_EQ(sr & MODEL_FLASH_SR_ERRORS, c.flags) << c.what;
    }
}

TEST(FlashModel, KeysAndZeroOverwrite) {
    fresh_board();
    uint32_t cr_after_bad = 0, cr_after_good = 0, sr = 0;
    Bytes zeros;
    run([&] {
        // A wrong key keeps the controller locked until reset, even with the right keys after.
        model_flash_write(ModelFlashRegKeyr, 0x11111111);
        model_flash_write(ModelFlashRegKeyr, MODEL_FLASH_KEY1);
        model_flash_write(ModelFlashRegKeyr, MODEL_FLASH_KEY2);
        cr_after_bad = model_flash_read(ModelFlashRegCr);
        // Only the reset ends the lock-out; the same two keys work directly after it.
        model_flash_reset();
        model_flash_write(ModelFlashRegKeyr, MODEL_FLASH_KEY1);
        model_flash_write(ModelFlashRegKeyr, MODEL_FLASH_KEY2);
        cr_after_good = model_flash_read(ModelFlashRegCr);
        // A quad word of zeros may be written over programmed bytes.
        model_flash_write(ModelFlashRegCr, MODEL_FLASH_CR_PG);
        // The first round programs a value into blank flash, the second puts zeros over it. Status
        // is read once after both, so an error in either would show.
        for (uint32_t value : {0x12345678u, 0u}) {
            for (uint32_t i = 0; i < 16; i += 4) {
                model_flash_store(0x08000000 + i, value);
            }
            while (model_flash_read(ModelFlashRegSr) & MODEL_FLASH_SR_BSY) {
                sim_cpu_poll();
            }
        }
        sr = model_flash_read(ModelFlashRegSr);
        zeros = read(0x08000000, 16);
    });
    EXPECT_TRUE(cr_after_bad & MODEL_FLASH_CR_LOCK);
    EXPECT_FALSE(cr_after_good & MODEL_FLASH_CR_LOCK);
    EXPECT_EQ(sr & MODEL_FLASH_SR_ERRORS, 0u);
    EXPECT_EQ(zeros, Bytes(16, 0));
}

// Follows the correction over two boots. The child process finds the bit set, clears it and ends
// as a reset; the parent then starts a board from the same folder and finds the corrected value.
TEST(FlashDeath, OptionCorrectionReloadsAndResets) {
    std::string dir = fresh_dir("options");
    // A boot on the same state folder: the mapping is dropped and the controller reset, while what
    // the folder holds stays.
    auto board = [&] {
        model_flash_detach();
        ASSERT_TRUE(model_state_set_dir(dir.c_str()));
        model_flash_reset();
    };
    board();
    // Sets up the one condition that needs correcting, on top of the value expected afterwards.
    model_flash_set_option_bytes(0x0FEFF8AAu | MODEL_FLASH_OPTR_PA15_PUPEN);
    // Clearing the bit launches the option load, which resets the chip: the run ends as a reset.
    EXPECT_EXIT(
        {
            board();
            hal_test::in_thread([] { vela_hal_flash_init(); });
        },
        testing::ExitedWithCode(0), "option-byte launch resets the device");
    // The correction took place in the child, so the parent has to load the folder again to see
    // it.
    board();
    EXPECT_EQ(model_flash_get_option_bytes(), 0x0FEFF8AAu);
    // The next boot finds the bit clear and does nothing.
    ModelFlashCounters counters{};
    run([&] {
        vela_hal_flash_init();
        counters = model_flash_counters();
    });
    // Without this the device would program its option bytes and reset at every start, and never
    // get past it.
    EXPECT_EQ(counters.option_programs, 0u);

    // Later tests expect flash that is not tied to this folder.
    model_flash_detach();
    model_state_set_dir(nullptr);
}

TEST(FlashDeath, OptionWriteErrorIsFatal) {
    model_flash_detach();
    model_state_set_dir(nullptr);
    // With the bit already clear, the start-up code would write nothing and the injected fault
    // would never be met.
    model_flash_set_option_bytes(0x0FEFF8AAu | MODEL_FLASH_OPTR_PA15_PUPEN);
    EXPECT_EXIT(hal_test::in_thread([] {
                    // No operation is let through first, so the very first option write fails; it
                    // must end the run with an error, not as the reset of a successful correction.
                    model_flash_inject_fault(ModelFlashFaultOptionWrite, 0);
                    vela_hal_flash_init();
                }),
                testing::ExitedWithCode(2), "option bytes programming error");
}
