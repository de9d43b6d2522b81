// Loading calibration files through the storage client (its in-memory stand-in): a good file,
// every way a file is refused with its log line, and that refused headers allocate nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <core/memmgr.h>
#include <core/record.h>
#include <power/power_service/battery/battery.h>
#include <power/power_service/battery/calibration_file.h>

#include "fake_storage.h"
#include "kernel_test.h"
#include "test_log.h"

namespace {

// Free heap at this moment; comparing two calls shows whether the code between them kept memory.
// The other two figures are fetched only because the call returns all three.
size_t heap_free() {
    size_t total, free_bytes, minimum;
    memmgr_heap_get_figures(&total, &free_bytes, &minimum);
    return free_bytes;
}

const char* const kPath = POWER_BAT_CAL_PATH;

// The defaults describe a valid file whose curves take (4 + 4) x 2 = 16 bytes. A test changes only
// the fields it needs to reach one particular refusal.
struct Header {
    std::string signature = "kvrbcal";
    uint8_t version = 0;
    uint16_t tolerance = 5, current_range = 1000, percent_points = 4, current_points = 2;
};

void put_u16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}

// Writes the fields in the order the reader expects: 7 + 1 + 4 x 2 = 16 header bytes. The curves
// are appended unchecked, so a test can make them disagree with the header.
std::string file_of(const Header& h, const std::string& curves) {
    std::string out = h.signature.substr(0, 7);
    out += char(h.version);
    put_u16(out, h.tolerance);
    put_u16(out, h.current_range);
    put_u16(out, h.percent_points);
    put_u16(out, h.current_points);
    return out + curves;
}

// Two curves of four points: discharge 3500..3800 mV, charge 3700..4000 mV.
std::string two_curves() {
    // With four points every entry is a whole uint16 and a row has no step bytes, so plain values
    // in order are already the file's encoding.
    std::string c;
    for (uint16_t base : {3500, 3700}) {
        for (uint16_t k = 0; k < 4; k++) {
            put_u16(c, uint16_t(base + 100 * k));
        }
    }
    return c;
}

// Runs `body` with the stand-in storage published as "storage".
void with_storage(vela_test::Body body) {
    vela_test::run([&body] {
        vela_record_create(RECORD_STORAGE, fake_storage::get());
        test_log::start();
        body();
    });
}

} // namespace

// Follows one calibration from file to lookup to release, including the balance of file opens and
// closes.
TEST(BatCalibration, GoodFileLoadsAndIsUsed) {
    fake_storage::reset();
    fake_storage::put(kPath, file_of(Header{}, two_curves()));
    with_storage([] {
        PowerBatCalibration* cal = power_load_bat_calibration(kPath);
        ASSERT_NE(cal, nullptr);
        EXPECT_FALSE(cal->is_in_flash);
        EXPECT_EQ(cal->percent_points, 4);
        EXPECT_EQ(cal->current_points, 2);
        EXPECT_EQ(cal->current_range, 1000);
        EXPECT_EQ(cal->tolerance, 5);
        EXPECT_EQ(test_log::lines("PowerSoc"),
                  std::vector<std::string>{
                      "I[PowerSoc] Loaded cal: -1000mA<=I<=1000mA, Istep=1000mA, %step=25%, "
                      "tol=+/-5%"});
        // h = 1: -1000 mA is row 0, +1000 mA row 1 (2 mA and more take 10 mV off first).
        EXPECT_EQ(power_get_battery_charge(cal, 3600, -1000), 33);
        // The offset leaves 3600 mV, and the bucket 1 + 1 = 2 is clamped to row 1, which starts at
        // 3700 mV. The nearest point is therefore the first, 0 %.
        EXPECT_EQ(power_get_battery_charge(cal, 3610, 1000), 0);
        // 4000 mV after the offset is the last point of row 1.
        EXPECT_EQ(power_get_battery_charge(cal, 4010, 1000), 100);
        EXPECT_EQ(fake_storage::counts().open, 1u);
        EXPECT_EQ(fake_storage::counts().close, 1u);
        power_free_bat_calibration(cal);
        power_free_bat_calibration(power_get_crude_calibration()); // built in: left alone
        // Reading the built-in calibration after the release call shows that it is still usable.
        EXPECT_EQ(power_get_crude_calibration()->percent_points, 21);
    });
}

// Each file gets past the checks that come before the one it is meant to fail, so the single
// expected log line identifies the check that refused it.
TEST(BatCalibration, RefusedFilesLogWhyAndLoadNothing) {
    Header bad_signature;
    // Same length as the right signature and different only in the last byte, so the comparison
    // has to cover all seven.
    bad_signature.signature = "kvrbcaX";
    Header version_1;
    version_1.version = 1;
    Header three_points;
    three_points.percent_points = 3;
    Header no_curves;
    // Zero rows would make a curve size of 0, which the size limit accepts; only the check on the
    // points refuses it.
    no_curves.current_points = 0;
    Header no_range;
    no_range.current_range = 0;
    Header huge;
    // (65535 + 4) x 65535 = 4295098365, the size expected in the log line below, which needs a
    // 64-bit size_t.
    huge.percent_points = 0xFFFF;
    huge.current_points = 0xFFFF;
    Header just_too_big; // 8193 bytes of curves
    // (2727 + 4) x 3 = 8193, one byte over the limit.
    just_too_big.percent_points = 2727;
    just_too_big.current_points = 3;

    const std::string p = kPath;
    struct Case {
        const char* what;
        std::string contents; // empty: no file
        std::string line;
    };
    const std::vector<Case> cases = {
        {"missing", "", "E[PowerSoc] Failed to open file: " + p},
        {"15 bytes", file_of(Header{}, "").substr(0, 15), "E[PowerSoc] Incomplete header: " + p},
        {"signature", file_of(bad_signature, two_curves()), "E[PowerSoc] Signature mismatch: " + p},
        {"version 1", file_of(version_1, two_curves()),
         "E[PowerSoc] Unsupported version: " + p + " declares 1, we only support 0"},
        {"short curves", file_of(Header{}, two_curves().substr(0, 15)),
         "E[PowerSoc] Incomplete curves: " + p},
        {"3 points", file_of(three_points, two_curves()),
         "E[PowerSoc] Unusable curves: " + p + " declares 3 points, 2 currents, range 1000mA"},
        {"no curves", file_of(no_curves, ""),
         "E[PowerSoc] Unusable curves: " + p + " declares 4 points, 0 currents, range 1000mA"},
        {"no range", file_of(no_range, two_curves()),
         "E[PowerSoc] Unusable curves: " + p + " declares 4 points, 2 currents, range 0mA"},
        {"huge", file_of(huge, two_curves()),
         "E[PowerSoc] Implausible curve size: " + p + " declares 4295098365 bytes, at most 8192"},
        {"8193 bytes", file_of(just_too_big, std::string(8193, '\0')),
         "E[PowerSoc] Implausible curve size: " + p + " declares 8193 bytes, at most 8192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_storage::reset();
        if (!c.contents.empty()) {
            fake_storage::put(kPath, c.contents);
        }
        // Static, so the lambda below can use it without a capture.
        static const Case* now;
        now = &c;
        with_storage([] {
            size_t free_before = heap_free();
            EXPECT_EQ(power_load_bat_calibration(kPath), nullptr);
            EXPECT_EQ(test_log::lines("PowerSoc"), std::vector<std::string>{now->line});
            EXPECT_EQ(heap_free(), free_before) << "nothing kept";
            // With no file there is nothing to close, so opens and closes are compared only when
            // one was stored.
            if (!now->contents.empty()) {
                EXPECT_EQ(fake_storage::counts().close, fake_storage::counts().open);
            }
        });
    }
}

// Watches the reader from the source's side: what it asks for after the header shows how far it
// got.
TEST(BatCalibration, ImplausibleHeaderIsRefusedBeforeAnyAllocation) {
    // Read from a buffer: the source counts the bytes asked for after the header.
    struct Buffer {
        std::string bytes;
        size_t at = 0;
        size_t asked_after_header = 0;
    };
    static Buffer buffer;
    Header huge;
    huge.percent_points = 1000;
    huge.current_points = 1000;
    buffer = Buffer{file_of(huge, two_curves())};
    // Has no captures, as it must convert to the plain function pointer in PowerBatCalSource; its
    // state arrives through the context.
    static const PowerBatCalSource source = {[](void* context, void* out, size_t size) {
        auto* b = static_cast<Buffer*>(context);
        // The position is still 0 while the header is being read, so that request is not counted.
        // Later ones count by the size asked for, even when fewer bytes are left.
        if (b->at >= POWER_BAT_CAL_HEADER_SIZE) {
            b->asked_after_header += size;
        }
        size_t n = std::min(size, b->bytes.size() - b->at);
        memcpy(out, b->bytes.data() + b->at, n);
        b->at += n;
        return n;
    }};
    vela_test::run([] {
        EXPECT_EQ(power_bat_calibration_read(&source, &buffer, "buffer"), nullptr);
        // The curves are allocated just before they are requested, so no request means the reader
        // returned at the size check: (1000 + 4) x 1000 is far above 8192.
        EXPECT_EQ(buffer.asked_after_header, 0u);

        // A fresh buffer also resets the position and the counter.
        buffer = Buffer{file_of(Header{}, two_curves())};
        PowerBatCalibration* cal = power_bat_calibration_read(&source, &buffer, "buffer");
        ASSERT_NE(cal, nullptr);
        EXPECT_EQ(buffer.asked_after_header, 16u);
        power_free_bat_calibration(cal);

        // The largest table accepted.
        Header largest;
        // (2044 + 4) x 4 = 8192, exactly the limit. All-zero curves will do, because the reader
        // checks their size and not their values.
        largest.percent_points = 2044;
        largest.current_points = 4;
        buffer = Buffer{file_of(largest, std::string(8192, '\0'))};
        cal = power_bat_calibration_read(&source, &buffer, "buffer");
        ASSERT_NE(cal, nullptr);
        EXPECT_EQ(buffer.asked_after_header, 8192u);
        power_free_bat_calibration(cal);
    });
}

// A null path is a caller's error and stops the program, unlike an unusable file, which is logged
// and gives null.
TEST(BatCalibrationDeath, NullPathIsACheckFailure) {
    EXPECT_EXIT(vela_test::run([] { power_load_bat_calibration(nullptr); }),
                testing::ExitedWithCode(2), "vela_check failed");
}
