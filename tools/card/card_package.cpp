// check-package: the device's own readers over a package on the card, so that a package the
// updater would refuse is found before it is staged.
#include <cstdio>
#include <cstring>
#include <string>

#include <core/log.h>

#include <toolbox/update_lib/dfu_file.h>
#include <storage/storage.h>
#include <toolbox/tar/tar_archive.h>
#include <toolbox/update_lib/update_config.h>
#include <vela_hal_flash.h>

#include "card_board.h"
#include "card_commands.h"

namespace card_tool {

namespace {

// Returns 1, so that a caller can print the reason and set the exit status in one step.
int refuse(const std::string& manifest, const std::string& why) {
    fprintf(stderr, "corvina-card: check-package %s: %s\n", manifest.c_str(), why.c_str());
    return 1;
}

const char* validation_text(UpdateConfigValidation result) {
    switch (result) {
    case UpdateConfigValidationManifestPathInvalid:
        return "the manifest cannot be opened";
    case UpdateConfigValidationManifestInvalid:
        return "the manifest cannot be read or parsed";
    case UpdateConfigValidationStageMissing:
        return "the stage file is missing";
    case UpdateConfigValidationStageIntegrityError:
        return "the stage file's CRC-32 differs from the manifest's";
    case UpdateConfigValidationTargetMismatch:
        return "the manifest is for another hardware target";
    case UpdateConfigValidationOutdatedManifestVersion:
        return "the manifest's version is not 1";
    default:
        return "the manifest is refused";
    }
}

// Set by inside_flash and read by check_dfu. It is a file-level variable because the address
// callback receives nothing but the address, with no context pointer to carry a result.
bool element_skipped = false;

// Accepts the page without writing it, so walking the image's elements changes no flash.
bool page_ok(uint16_t, const uint8_t*, uint16_t) {
    return true;
}

// The update task's bounds: an element must start and end inside the writable flash.
bool inside_flash(uint32_t address) {
    const bool inside =
        address >= vela_hal_flash_get_base() && address <= vela_hal_flash_get_free_end_address();
    // The flag stays set once an address has been outside, whatever later addresses give, so a
    // single bad element is still known after the walk.
    element_skipped = element_skipped || !inside;
    return inside;
}

// Returns an empty string when the image passes and otherwise the reason for refusing it, as the
// other check functions do. The steps run from the CRC to the headers to the elements, and the
// first failure ends the chain, so the elements are walked only with a target count that the
// header check has accepted.
std::string check_dfu(Storage* storage, const char* path) {
    File* file = storage_file_alloc(storage);
    std::string why;
    if (!storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        why = "cannot open the DfuSe image";
    } else if (!dfu_file_validate_crc(file, nullptr, nullptr)) {
        why = "the DfuSe image fails its CRC";
    } else {
        const DfuValidationParams params = {0x0483, 0xDF11, 0xFFFF};
        const uint8_t targets = dfu_file_validate_headers(file, &params);
        const DfuUpdateTask task = {page_ok, nullptr, inside_flash, nullptr};
        // Cleared before the walk, since the flag would otherwise keep the outcome of an earlier
        // one.
        element_skipped = false;
        if (targets == 0) {
            why = "the DfuSe image's headers are refused (signature, size, suffix, identifiers "
                  "or no targets)";
        } else if (!dfu_file_process_targets(&task, file, targets)) {
            why = "the DfuSe image's elements cannot be walked (an address off a page, or a "
                  "short file)";
        } else if (element_skipped) {
            // Reached when the walk itself reported success although inside_flash refused an
            // address. The flag is the only sign of that, so it needs its own test.
            why = "the DfuSe image has an element outside the writable flash";
        }
    }
    storage_file_free(file);
    return why;
}

// Tests only that the file opens and is not empty. The contents of a co-processor image are not
// examined.
std::string check_image(Storage* storage, const char* path) {
    File* file = storage_file_alloc(storage);
    std::string why;
    if (!storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        why = std::string("cannot open the co-processor image ") + path;
    } else if (storage_file_size(file) == 0) {
        why = std::string("the co-processor image ") + path + " is empty";
    }
    storage_file_free(file);
    return why;
}

bool skip_entry(const char*, bool, void* context) {
    (*static_cast<unsigned*>(context))++;
    return false; // read the headers only
}

std::string check_resources(Storage* storage, const char* path) {
    TarArchive* archive = tar_archive_alloc(storage);
    std::string why;
    unsigned entries = 0;
    if (!tar_archive_open(archive, path, TarOpenModeRead)) {
        why = "cannot open the resource archive";
    } else {
        tar_archive_set_file_callback(archive, skip_entry, &entries);
        // Every entry is skipped on purpose: its warning would only be noise.
        const VelaLogLevel level = vela_log_get_level();
        // Only the Warn level is changed. With verbose logging the level is Debug and the messages
        // stay visible, and a quiet log stays quiet instead of being raised to Error.
        if (level == VelaLogLevelWarn) {
            vela_log_set_level(VelaLogLevelError);
        }
        if (!tar_archive_unpack_to(archive, STORAGE_EXT_PATH_PREFIX, nullptr)) {
            why = "the resource archive's headers are refused";
        }
        // Puts back the level that was found, whether or not it was changed and whether or not the
        // archive was accepted.
        vela_log_set_level(level);
    }
    tar_archive_free(archive);
    return why;
}

} // namespace

int command_check_package(const std::string& image, const std::string& manifest) {
    if (!attach_existing(image)) {
        return 1;
    }
    return boot([&manifest](Storage* storage) {
        UpdateConfig* config = update_config_alloc();
        const UpdateConfigValidation result = update_config_load(config, manifest.c_str());
        int status = 0;
        // A refused manifest does not return at once. The status makes the loop below skip each
        // part, so control still reaches the single update_config_free at the end.
        if (result != UpdateConfigValidationOK) {
            status = refuse(manifest, validation_text(result));
        }
        UpdateManifest* m = update_config_get_manifest(config);
        // The text returned belongs to a string reached through the manifest, so it is used only
        // before update_config_free.
        auto path = [m](UpdateManifestPath which) {
            return vela_string_get_cstr(updater_manifest_get_path(m, which));
        };
        bool any = false;
        // Pairs each manifest field with the function that checks the file it names. A new kind of
        // part needs just a row here, provided its check returns an empty string for success.
        const struct {
            UpdateManifestPath field;
            std::string (*check)(Storage*, const char*);
        } parts[] = {
            {UpdateManifestPathDfu, check_dfu},
            {UpdateManifestPath917, check_image},
            {UpdateManifestPath917Radio, check_image},
            {UpdateManifestPathResources, check_resources},
        };
        for (const auto& part : parts) {
            // An empty path means that the package does not have this part, which is no error in
            // itself. A status already set skips the remaining parts, so only the first problem is
            // reported.
            if (status != 0 || path(part.field)[0] == '\0') {
                continue;
            }
            any = true;
            const std::string why = part.check(storage, path(part.field));
            if (!why.empty()) {
                status = refuse(manifest, why);
            }
        }
        // A manifest that loads but names none of the four parts has passed no check at all, and
        // is refused here instead of being reported as good.
        if (status == 0 && !any) {
            status = refuse(manifest, "the package has nothing to install");
        }
        update_config_free(config);
        if (status == 0) {
            printf("%s: the device takes this package\n", manifest.c_str());
            fflush(stdout);
        }
        return status;
    });
}

} // namespace card_tool
