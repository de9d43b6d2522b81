// DfuSe reader: CRC and header checks (each wrong field on its own), and the page walk with its
// task, progress and address callbacks against the flash geometry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <core/record.h>
#include <model_flash.h>
#include <toolbox/update_lib/dfu_file.h>

#include "dfuse_builder.h"
#include "fake_storage.h"
#include "kernel_test.h"
#include "test_log.h"

using dfuse_builder::Element;
using dfuse_builder::Image;
using dfuse_builder::pattern;
using dfuse_builder::Target;

namespace {

// Checks the firmware file reader by building an image, storing it in memory, opening it and
// comparing what the reader reports with expected values. with_image does the storing and opening
// and runs the test's body inside the test kernel. walk adds the usual order, headers first and
// then the targets with the count that the headers gave, while the callbacks record pages,
// progress and addresses in a Walk. Tests of single checks call the reader directly from their own
// body.
const char* const kPath = "/ext/fw.dfu";
// The same numbers that a default Image carries as vendor, product and device, so an unchanged
// image passes.
const DfuValidationParams kParams = {0x0483, 0xDF11, 0xFFFF};

// One block handed to the task callback. The bytes are copied, so they can be compared after the
// walk has ended.
struct Call {
    uint16_t page;
    std::string block;
    bool operator==(const Call&) const = default;
};

struct Walk {
    bool ok = false;
    std::vector<Call> calls;
    std::vector<int> progress;
    std::vector<uint32_t> addresses;
    std::vector<std::string> log;
    long position_after = -1;
};

// The task and address callbacks receive no context pointer, so they find their Walk here. It must
// be set before the targets are processed.
Walk* current;
// Makes task_cb answer false. The call is recorded first, so a refused block still counts.
bool refuse_task = false;

bool task_cb(uint16_t page, const uint8_t* block, uint16_t len) {
    current->calls.push_back({page, std::string(reinterpret_cast<const char*>(block), len)});
    return !refuse_task;
}

void progress_cb(uint8_t p, void* context) {
    static_cast<Walk*>(context)->progress.push_back(p);
}

// The writable range of the device: base up to (not including) the end of flash.
bool address_cb(uint32_t address) {
    current->addresses.push_back(address);
    // The range spans 0x400000 bytes, which is 512 pages of 8192. The end itself is refused, which
    // matters because the reader also asks about the address just past an element.
    return address >= 0x08000000u && address < 0x08400000u;
}

// Runs `body` with the image stored as /ext/fw.dfu and open.
template <typename Body> void with_image(const std::string& bytes, Body body) {
    fake_storage::reset();
    fake_storage::put(kPath, bytes);
    model_flash_reset();
    vela_test::run([&] {
        test_log::start();
        File* f = storage_file_alloc(fake_storage::get());
        // A failed ASSERT leaves only this lambda: body does not run and the caller's results keep
        // their starting values.
        ASSERT_TRUE(storage_file_open(f, kPath, FSAM_READ, FSOM_OPEN_EXISTING));
        body(f);
        storage_file_free(f);
    });
}

Walk walk(const Image& image, bool with_address_cb = true) {
    Walk w;
    current = &w;
    std::string bytes = dfuse_builder::build(image);
    with_image(bytes, [&](File* f) {
        uint8_t targets = dfu_file_validate_headers(f, &kParams);
        // Images passed to walk need valid headers; wrong header fields are tested apart from it.
        EXPECT_EQ(targets, image.targets.size());
        DfuUpdateTask task = {task_cb, progress_cb, with_address_cb ? address_cb : nullptr, &w};
        w.ok = dfu_file_process_targets(&task, f, targets);
        w.log = test_log::lines("DfuFile");
    });
    return w;
}

} // namespace

TEST(DfuFile, CrcCoversTheWholeFile) {
    Image image{{Target{{{0x08000000, pattern(3000, 1)}}}}};
    std::string good = dfuse_builder::build(image);
    std::vector<std::pair<std::string, bool>> cases = {{good, true}};
    std::string flipped = good;
    // The element's data starts at 293 (11 bytes of prefix, 274 of target header, 8 of element
    // header), so this flips one bit in data byte 207.
    flipped[500] ^= 0x01;
    cases.push_back({flipped, false});
    // Here the contents are right and the stored checksum is off by one bit.
    image.crc_xor = 0x00010000;
    cases.push_back({dfuse_builder::build(image), false});
    for (const auto& [bytes, valid] : cases) {
        // Starts as the wrong answer, so a check that never ran cannot pass.
        bool result = !valid;
        std::vector<int> progress;
        with_image(bytes, [&](File* f) {
            result = dfu_file_validate_crc(
                f, [](uint8_t p, void* c) { static_cast<std::vector<int>*>(c)->push_back(p); },
                &progress);
        });
        EXPECT_EQ(result, valid);
        EXPECT_FALSE(progress.empty());
    }
}

TEST(DfuFile, EachWrongHeaderFieldIsRefused) {
    Target t{{{0x08000000, pattern(100, 2)}}};
    struct Case {
        const char* what;
        void (*change)(Image&);
    };
    // Each entry changes one field. The size delta of 16 is the length of the suffix, which the
    // image size must leave out.
    const Case cases[] = {
        {"signature", [](Image& i) { i.signature = "DfuSf"; }},
        {"version", [](Image& i) { i.version = 2; }},
        {"image size one short", [](Image& i) { i.image_size_delta = -1; }},
        {"image size with the suffix", [](Image& i) { i.image_size_delta = 16; }},
        {"bcdDFU 0x0100", [](Image& i) { i.bcd_dfu = 0x0100; }},
        {"bLength 15", [](Image& i) { i.suffix_length = 15; }},
        {"vendor", [](Image& i) { i.vendor = 0x0484; }},
        {"product", [](Image& i) { i.product = 0xDF12; }},
        {"device 0x0000", [](Image& i) { i.device = 0x0000; }},
        {"device 0x0200", [](Image& i) { i.device = 0x0200; }},
        {"no targets", [](Image& i) { i.declared_targets = 0; }},
    };
    // Two targets, so the expected result is a real count of 2 and differs from a bare yes.
    Image good{{t, t}};
    uint8_t n = 0;
    with_image(dfuse_builder::build(good),
               [&](File* f) { n = dfu_file_validate_headers(f, &kParams); });
    EXPECT_EQ(n, 2);
    for (const Case& c : cases) {
        Image image = good;
        c.change(image);
        // 99 is neither a refusal nor the right count, so it shows when the call did not happen.
        uint8_t targets = 99;
        bool crc = false;
        with_image(dfuse_builder::build(image), [&](File* f) {
            // The builder computes the checksum after the field was changed, so it matches and the
            // refusal must come from the header check.
            crc = dfu_file_validate_crc(f, nullptr, nullptr);
            targets = dfu_file_validate_headers(f, &kParams);
        });
        EXPECT_TRUE(crc) << c.what << ": the CRC is right, only the field is wrong";
        EXPECT_EQ(targets, 0) << c.what;
    }
    // Unchecked fields: the suffix's "UFD" signature.
    Image other = good;
    other.suffix_signature = "XYZ";
    with_image(dfuse_builder::build(other),
               [&](File* f) { n = dfu_file_validate_headers(f, &kParams); });
    EXPECT_EQ(n, 2);
    // Too short to hold a prefix and a suffix.
    with_image("DfuSe\x01", [&](File* f) { n = dfu_file_validate_headers(f, &kParams); });
    // The variable still held 2, so 0 shows that the six bytes were refused; prefix and suffix
    // alone take 11 + 16.
    EXPECT_EQ(n, 0);
}

TEST(DfuFile, ElementIsSplitIntoPages) {
    std::string data = pattern(20000, 3);
    // 0x08010000 lies 0x10000 past the base, which is page 8 at 8192 bytes a page. The 20000 bytes
    // split into 8192, 8192 and 3616.
    Walk w = walk(Image{{Target{{{0x08010000, data}}}}});
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.calls, (std::vector<Call>{{8, data.substr(0, 8192)},
                                          {9, data.substr(8192, 8192)},
                                          {10, data.substr(16384)}}));
    // Percentages are rounded down: 8192 of 20000 is 40.96 and 16384 is 81.92.
    EXPECT_EQ(w.progress, (std::vector<int>{0, 40, 81, 100}));
    EXPECT_EQ(w.addresses, (std::vector<uint32_t>{0x08010000, 0x08010000 + 20000}));
    EXPECT_TRUE(w.log.empty());
}

TEST(DfuFile, ElementsAcrossTargetsAndBothBanks) {
    std::string a = pattern(100, 4), b = pattern(8192, 5), c = pattern(0, 6);
    // 0x08200000 is page 256 and 0x083FC000 is page 510. The third element has no data.
    Walk w = walk(Image{{Target{{{0x08200000, a}, {0x083FC000, b}}}, Target{{{0x08002000, c}}}}});
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.calls, (std::vector<Call>{{256, a}, {510, b}}));
    // Progress starts again at 0 for each element; the empty one reports 0 but no 100 and causes
    // no task call.
    EXPECT_EQ(w.progress, (std::vector<int>{0, 100, 0, 100, 0}));
}

TEST(DfuFile, OutOfRangeElementsAreSkipped) {
    std::string low = pattern(300, 7), last = pattern(8192, 8), next = pattern(50, 9);
    // The first element lies a page below the base. The second fits exactly, but its end,
    // 0x08400000, is refused by address_cb.
    Walk w = walk(Image{{Target{{{0x07FFE000, low}, {0x083FE000, last}, {0x08004000, next}}}}});
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.calls, (std::vector<Call>{{2, next}})) << "the third element is still processed";
    // Skipped elements report 0 and 100 as well, so progress alone does not prove that data was
    // written.
    EXPECT_EQ(w.progress, (std::vector<int>{0, 100, 0, 100, 0, 100}));
    EXPECT_EQ(w.log, (std::vector<std::string>{
                         "W[DfuFile] Update task address callback failed for element at "
                         "0x07FFE000, size 300, skipping",
                         "W[DfuFile] Update task address callback failed for element at "
                         "0x083FE000, size 8192, skipping",
                     }));
    // Without an address callback the element at the end of flash is written.
    w = walk(Image{{Target{{{0x083FE000, last}}}}}, false);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.calls, (std::vector<Call>{{511, last}}));
}

TEST(DfuFile, BadElementsFailTheWalk) {
    struct Case {
        const char* what;
        Image image;
        size_t calls;
    };
    Target missing{{{0x08000000, pattern(10, 1)}}};
    // The header promises two elements but one is present, so one block is delivered before the
    // walk fails.
    missing.declared_elements = 2;
    // The first 8192 bytes fill page 511, the last one; the other 1808 would need page 512.
    Target beyond{{{0x083FE000, pattern(10000, 1)}}}; // runs past the end of flash
    const Case cases[] = {
        {"unaligned element", Image{{Target{{{0x08001000, pattern(10, 1)}}}}}, 0},
        {"declared element missing", Image{{missing}}, 1},
        {"element past the end of flash", Image{{beyond}}, 1},
    };
    for (const Case& c : cases) {
        // No address callback here: it would refuse the element past the end, and a skipped
        // element does not fail the walk.
        Walk w = walk(c.image, false);
        EXPECT_FALSE(w.ok) << c.what;
        EXPECT_EQ(w.calls.size(), c.calls) << c.what;
    }
    // A task that refuses ends the walk.
    refuse_task = true;
    // Without the refusal this would take three calls: two for the 9000 bytes and one for the
    // second element.
    Walk w = walk(Image{{Target{{{0x08000000, pattern(9000, 1)}, {0x08004000, pattern(9, 1)}}}}});
    // The flag is global, so it has to be cleared before other walks run.
    refuse_task = false;
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.calls.size(), 1u);
    // A declared target that is not in the file.
    Image image{{Target{{{0x08000000, pattern(10, 1)}}}}};
    std::string bytes = dfuse_builder::build(image);
    bool ok = true;
    Walk none;
    current = &none;
    with_image(bytes, [&](File* f) {
        DfuUpdateTask task = {task_cb, progress_cb, nullptr, &none};
        // Passes 2 by hand although the image holds one target; the header check would have given
        // 1.
        ok = dfu_file_process_targets(&task, f, 2);
    });
    EXPECT_FALSE(ok);
}

// The check ends the process with code 2, so the call runs in a child process that the test can
// outlive.
TEST(DfuFileDeath, NullReferenceIsACheckFailure) {
    EXPECT_EXIT(with_image("DfuSe", [](File* f) { dfu_file_validate_headers(f, nullptr); }),
                testing::ExitedWithCode(2), "vela_check failed");
}
