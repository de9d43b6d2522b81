// The package files on a real card: streams, the session file, package loading and the DfuSe
// walk into internal flash, through the storage service, FatFs and the card driver on the card
// model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <model_flash.h>
#include <model_otp.h>
#include <model_state.h>
#include <toolbox/stream/buffered_file_stream.h>
#include <toolbox/stream/file_stream.h>
#include <toolbox/update_lib/dfu_file.h>
#include <toolbox/update_lib/update_config.h>
#include <vela_hal_flash.h>
#include <vela_hal_version.h>

#include "dfuse_builder.h"
#include "kernel_test.h"
#include "storage_test.h"
#include "updater_session_config.h"

namespace {

using namespace storage_test;

constexpr uint64_t kCardBytes = 320ULL << 20;

class PackageOnCard : public testing::Test {
  protected:
    void SetUp() override {
        // The card has to be attached before it can be partitioned. Its image lies in the test's
        // own directory.
        attach_card(test_dir() + "/card.img", kCardBytes);
        partition_card();
        model_state_set_dir(nullptr);
        model_otp_detach();
        model_flash_detach();
        // The package test relies on this reset: it expects the byte behind its image to be still
        // erased.
        model_flash_reset();
    }
};

// Receives the pages of the image walk. It returns true for each of them; whether the bytes
// arrived is settled by comparing the flash contents afterwards.
bool flash_page(uint16_t page, const uint8_t* block, uint16_t len) {
    vela_hal_flash_program_page(page, block, len);
    return true;
}

// The range is half open: the base address is accepted and the free end address is refused.
bool in_flash(uint32_t address) {
    return address >= vela_hal_flash_get_base() && address < vela_hal_flash_get_free_end_address();
}

} // namespace

TEST_F(PackageOnCard, StreamEditsAndLines) {
    std::string edited, lines_seen;
    // Both start with the value that fails the checks after the run. An ASSERT inside the lambda
    // leaves only the lambda, so those checks still run after an early stop.
    bool scratch_left = true, past_end = true;
    size_t position = 0;
    run([&](Storage* storage) {
        ASSERT_TRUE(write_file(storage, "/ext/data.txt", "abcdef"));
        Stream* s = file_stream_alloc(storage);
        ASSERT_TRUE(file_stream_open(s, "/ext/data.txt", FSAM_READ_WRITE, FSOM_OPEN_EXISTING));
        // The file has 6 bytes, so seeking to 7 must fail, and the position is expected to stop at
        // the end, 6.
        past_end = stream_seek(s, 7, StreamOffsetFromStart);
        position = stream_tell(s);
        ASSERT_TRUE(stream_seek(s, 2, StreamOffsetFromStart));
        // Takes out "cd" at offset 2 and puts in what the callback writes to the scratch stream,
        // giving "ab" + "XYZ" + "ef".
        ASSERT_TRUE(stream_delete_and_insert(
            s, 2,
            [](Stream* scratch, const void*) {
                return stream_write(scratch, reinterpret_cast<const uint8_t*>("XYZ"), 3) == 3;
            },
            nullptr));
        // The position ends behind the inserted text: 2 + 3 = 5.
        EXPECT_EQ(stream_tell(s), 5u);
        stream_free(s);
        scratch_left = storage_file_exists(storage, "/ext/.scratch.pad");
        // Read back by path once the stream is gone, so the text compared is what the file holds
        // and not what a stream still had in memory.
        read_file(storage, "/ext/data.txt", &edited);

        // Holds CRLF line ends, an empty line and a last line without an end. The first three
        // lines take 5, 7 and 2 bytes, so the last line feed is at offset 13.
        ASSERT_TRUE(write_file(storage, "/ext/Manifest", "V:0\r\nF:one\r\n\r\nD:two"));
        Stream* b = buffered_file_stream_alloc(storage);
        ASSERT_TRUE(buffered_file_stream_open(b, "/ext/Manifest", FSAM_READ, FSOM_OPEN_EXISTING));
        VelaString* line = vela_string_alloc();
        // The unterminated last line still counts as a line; only the call after it returns false
        // and ends the loop.
        while (stream_read_line(b, line)) {
            lines_seen += std::string("[") + vela_string_get_cstr(line) + "]";
        }
        // Back from the end to the previous line feed.
        ASSERT_TRUE(stream_seek(b, 0, StreamOffsetFromEnd));
        EXPECT_TRUE(stream_seek_to_char(b, '\n', StreamDirectionBackward));
        // The stream rests on the line feed itself, not on the character behind it.
        EXPECT_EQ(stream_tell(b), 13u);
        vela_string_free(line);
        EXPECT_TRUE(buffered_file_stream_close(b));
        stream_free(b);
    });
    EXPECT_FALSE(past_end);
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(edited, "abXYZef");
    EXPECT_FALSE(scratch_left);
    // Carriage returns are dropped and line feeds kept, so the empty line shows up as a lone line
    // feed and the last line has none.
    EXPECT_EQ(lines_seen, "[V:0\n][F:one\n][\n][D:two]");
}

// The newly partitioned card holds no session file, so loading has to create one. Its text is read
// between the load and the delete, the only time it exists.
TEST_F(PackageOnCard, SessionFileCreatedThenDeleted) {
    std::string text;
    UpdaterSessionConfig flags{};
    bool loaded = false, deleted = false, gone = false;
    run([&](Storage* storage) {
        loaded = updater_session_config_load(&flags);
        read_file(storage, UPDATER_SESSION_CONFIG_PATH, &text);
        deleted = updater_session_config_delete();
        gone = !storage_file_exists(storage, UPDATER_SESSION_CONFIG_PATH);
    });
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(flags.do_update_u5_firmware && flags.do_update_917_firmware &&
                flags.do_update_917_radio_stack && flags.do_update_resources);
    // The comparison is exact: tabs for indentation and after each colon, and no line feed behind
    // the closing brace.
    EXPECT_EQ(text,
              "{\n\t\"do_update_u5_firmware\":\ttrue,\n\t\"do_update_917_firmware\":\ttrue,"
              "\n\t\"do_update_917_radio_stack\":\ttrue,\n\t\"do_update_resources\":\ttrue\n}");
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(gone);
}

// Follows the whole chain: the pointer file names the manifest, the manifest names the image, and
// the image's elements are programmed into flash. Each step uses the result of the one before, so
// the order is fixed.
TEST_F(PackageOnCard, PackageLoadsAndItsImageReachesFlash) {
    // The two elements differ in length and pattern and lie far apart, so a swapped or misplaced
    // one shows up in the comparison.
    std::string firmware = dfuse_builder::pattern(20000, 42);
    std::string tail = dfuse_builder::pattern(300, 7);
    std::string image = dfuse_builder::build(dfuse_builder::Image{
        {dfuse_builder::Target{{{0x08010000, firmware}, {0x08200000, tail}}}}});
    const std::string stage = "stage";
    UpdateConfigValidation result = UpdateConfigValidationUnspecifiedError;
    bool crc = false, walked = false;
    uint8_t targets = 0;
    run([&](Storage* storage) {
        vela_hal_version_init();
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/pkg"));
        ASSERT_TRUE(write_file(storage, "/ext/.sys_update.txt", "/ext/pkg/manifest.json"));
        ASSERT_TRUE(write_file(storage, "/ext/pkg/stage.bin", stage));
        ASSERT_TRUE(write_file(storage, "/ext/pkg/fw.dfu", image));
        // The checksum is computed from the same bytes that went into stage.bin, so the two cannot
        // drift apart. The file names are bare because the files lie beside the manifest in
        // /ext/pkg.
        std::string manifest = "{\"version\": 1, \"target\": 21, \"updater_stage\": \"stage.bin\", "
                               "\"updater_stage_crc32\": " +
                               std::to_string(dfuse_builder::crc32(stage)) +
                               ", \"updater_dfu\": \"fw.dfu\"}";
        ASSERT_TRUE(write_file(storage, "/ext/pkg/manifest.json", manifest));

        VelaString* path = vela_string_alloc();
        ASSERT_TRUE(update_config_read_pointer_file(storage, path));
        UpdateConfig* config = update_config_alloc();
        result = update_config_load(config, vela_string_get_cstr(path));
        VelaString* dfu =
            updater_manifest_get_path(update_config_get_manifest(config), UpdateManifestPathDfu);
        // The image is opened on the config's own file handle, which the validation and the walk
        // below then share.
        ASSERT_TRUE(storage_file_open(config->file, vela_string_get_cstr(dfu), FSAM_READ,
                                      FSOM_OPEN_EXISTING));
        crc = dfu_file_validate_crc(config->file, nullptr, nullptr);
        DfuValidationParams params = {0x0483, 0xDF11, 0xFFFF};
        // The returned count tells the walk how many targets to process. The image has one target
        // with two elements, so 1 is expected, not 2.
        targets = dfu_file_validate_headers(config->file, &params);
        DfuUpdateTask task = {flash_page, nullptr, in_flash, nullptr};
        walked = dfu_file_process_targets(&task, config->file, targets);
        // The handle belongs to the config, so it is closed before the config is freed.
        storage_file_close(config->file);
        update_config_free(config);
        vela_string_free(path);
    });
    EXPECT_EQ(result, UpdateConfigValidationOK);
    EXPECT_TRUE(crc);
    EXPECT_EQ(targets, 1);
    EXPECT_TRUE(walked);
    const uint8_t* flash = model_flash_memory();
    // Offsets into the model's memory count from 0x08000000, so the element at 0x08010000 is found
    // at 0x10000 and the one at 0x08200000 at 0x200000.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(flash) + 0x10000, firmware.size()),
              firmware);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(flash) + 0x200000, tail.size()), tail);
    // The tail is 300 bytes long, at offsets 0 to 299. The next byte must still read as erased, so
    // the short last block brought no stray data with it.
    EXPECT_EQ(flash[0x200000 + 300], 0xFF);
}
