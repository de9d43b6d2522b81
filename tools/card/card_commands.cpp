/*
 * Carries out card commands by running the device's storage service against a card image. Each
 * command attaches a card to the model and then hands boot a lambda, in which the storage calls
 * are made and whose result becomes the exit status. command_format creates its image, while the
 * other commands here go through attach_existing and need one that is already there. Those that
 * change the card call release_backup in each boot before their first change. A put notes what it
 * creates in a Made list, so that a failure can be undone while the same boot is still running.
 */
#include "card_commands.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <vector>

#include <card_model.h>
#include <storage/storage_i.h>

#include "card_board.h"

namespace card_tool {

namespace {

// 65536 bytes, so the copy loops hold it in a vector and not on the stack of the tool thread.
constexpr size_t kCopyChunk = 1U << 16;

// Returns 1, the exit status of a failed command, so callers can print the message and set their
// result in one expression.
int fail(const std::string& what, const char* why) {
    fprintf(stderr, "corvina-card: %s: %s\n", what.c_str(), why);
    return 1;
}

// Suits commands whose only argument is a path. Both structures live on this stack frame and the
// answer is read straight after the call, so this relies on storage_message_send having the reply
// in place when it returns.
FS_Error send(Storage* storage, StorageCommand command, const char* path) {
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    memset(&answer, 0, sizeof(answer));
    data.path.path = path;
    data.path.thread_id = vela_thread_get_current_id();
    storage_message_send(storage, command, &data, &answer);
    return answer.error_value;
}

// What the device's normal firmware does before it changes the backup volume.
void release_backup(Storage* storage, const std::string& path) {
    // Only the first four characters are compared, so the volume itself and the paths below it
    // both match, while a path on the other volume returns without a message being sent.
    if (path.compare(0, 4, STORAGE_BKP_PATH_PREFIX) != 0) {
        return;
    }
    SAData data;
    SAReturn answer;
    memset(&data, 0, sizeof(data));
    data.readonly.readonly = false;
    storage_message_send(storage, StorageCommandBackupReadOnly, &data, &answer);
}

// Gives "/ext/a" for "/ext/a/b". A path with no slash, or with its only slash in front such as
// "/ext", comes back unchanged, and callers take parent == path as the sign that there is nothing
// further up.
std::string parent_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? path : path.substr(0, slash);
}

const char* fs_type_name(SDFsType type) {
    switch (type) {
    case FST_FAT12:
        return "FAT12";
    case FST_FAT16:
        return "FAT16";
    case FST_FAT32:
        return "FAT32";
    case FST_EXFAT:
        return "exFAT";
    default:
        return "unknown";
    }
}

} // namespace

// An existing image, kept at its size.
bool attach_existing(const std::string& image) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(image, ec)) {
        fail(image, "no such card image (make one with format)");
        return false;
    }
    // An empty or odd-sized file is no card (the model would make a default one of it).
    const uint64_t size = std::filesystem::file_size(image, ec);
    // The error code is tested before the size is judged, because file_size returns no usable size
    // when it fails.
    if (const char* problem =
            ec ? "cannot read its size" : model_card_size_problem(ModelCardKindEmmc, size)) {
        fail(image, (std::to_string(size) + " bytes is no card image (" + problem +
                     "; make one with format)")
                        .c_str());
        return false;
    }
    ModelCardConfig config = {};
    config.kind = ModelCardKindEmmc;
    config.image_path = image.c_str();
    model_card_attach(&config);
    return true;
}

bool parse_size(const std::string& text, uint64_t* bytes) {
    // strtoull would itself accept leading spaces and a sign, and turn "-1" into a huge value, so
    // the text has to start with a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = strtoull(text.c_str(), &end, 10);
    if (errno != 0) {
        return false;
    }
    unsigned shift = 0;
    // Takes all that follows the digits, so "1GB" leaves "GB", matches no unit and is refused.
    const std::string suffix(end);
    if (suffix == "K" || suffix == "k") {
        shift = 10;
    } else if (suffix == "M" || suffix == "m") {
        shift = 20;
    } else if (suffix == "G" || suffix == "g") {
        shift = 30;
    } else if (!suffix.empty()) {
        return false;
    }
    // Refuses a value whose shift would lose high bits. With G the shift is 30 and the limit is
    // 17179869183, so "17179869184G" is turned down here instead of wrapping to 0. *bytes is
    // written only after this test.
    if (value > (UINT64_MAX >> shift)) {
        return false;
    }
    *bytes = (uint64_t)value << shift;
    return true;
}

int command_format(const std::string& image, uint64_t size_bytes, CardKind kind, bool fat) {
    if (size_bytes % 512 != 0) {
        return fail(image, "the card size must be a whole number of 512-byte blocks");
    }
    // The limit is 259 MiB, or 271581184 bytes, so a --size of 256M (268435456 bytes) stops here.
    if (size_bytes < kMinCardBytes) {
        char why[128];
        snprintf(why, sizeof(why),
                 "a card of %" PRIu64
                 " bytes is too small for the two partitions (at least %" PRIu64 " bytes)",
                 size_bytes, kMinCardBytes);
        return fail(image, why);
    }
    const ModelCardKind model_kind = kind == CardKind::Sd ? ModelCardKindSd : ModelCardKindEmmc;
    if (const char* problem = model_card_size_problem(model_kind, size_bytes)) {
        return fail(
            image, (std::string("no card has ") + std::to_string(size_bytes) + " bytes: " + problem)
                       .c_str());
    }
    std::error_code ec;
    // Reached only after the size checks have passed, so a refused size leaves an existing image
    // as it was. The error code is not looked at, since there may be no old image to remove.
    std::filesystem::remove(image, ec);
    ModelCardConfig config = {};
    config.kind = kind == CardKind::Sd ? ModelCardKindSd : ModelCardKindEmmc;
    config.size_bytes = size_bytes;
    config.image_path = image.c_str();
    model_card_attach(&config);

    // The blank card's failed mounts at start are expected here: keep them out of the way.
    set_log_quiet(true);
    // Partitioning gets a boot of its own. The second boot for --fat works on the same attached
    // card, without another attach, and starts the storage service again on volumes that now
    // exist.
    int status = boot([&image](Storage* storage) {
        release_backup(storage, STORAGE_BKP_PATH_PREFIX);
        const FS_Error error = send(storage, StorageCommandSDMakePartitions, "/");
        return error == FSE_OK ? 0 : fail(image + ": partitioning", storage_error_get_desc(error));
    });
    set_log_quiet(false);
    if (status == 0 && fat) {
        // Both volumes again, each as FatFs chooses for its size, with the label.
        status = boot([&image](Storage* storage) {
            release_backup(storage, STORAGE_BKP_PATH_PREFIX);
            for (const char* volume : {STORAGE_BKP_PATH_PREFIX, STORAGE_EXT_PATH_PREFIX}) {
                const FS_Error error = send(storage, StorageCommandSDFormat, volume);
                if (error != FSE_OK) {
                    return fail(image + ": formatting " + volume, storage_error_get_desc(error));
                }
            }
            return 0;
        });
    }
    if (status != 0) {
        std::filesystem::remove(image, ec); // a half-made card is of no use
    }
    return status;
}

int command_ls(const std::string& image, const std::string& path) {
    if (!attach_existing(image)) {
        return 1;
    }
    return boot([&path](Storage* storage) {
        File* dir = storage_file_alloc(storage);
        int status = 0;
        if (!storage_dir_open(dir, path.c_str())) {
            status = fail("ls " + path, storage_error_get_desc(storage_file_get_error(dir)));
        } else {
            FileInfo info;
            // A long name holds 255 UTF-16 units: up to 765 bytes of UTF-8.
            char name[1024];
            while (storage_dir_read(dir, &info, name, sizeof(name))) {
                if (file_info_is_dir(&info)) {
                    printf("%12s  %s/\n", "-", name);
                } else {
                    printf("%12" PRIu64 "  %s\n", info.size, name);
                }
            }
            // The read loop ends both at the end of the folder and on an error. FSE_NOT_EXIST is
            // the normal end, and any other value means that the listing is incomplete.
            if (storage_file_get_error(dir) != FSE_NOT_EXIST) {
                status = fail("ls " + path, storage_error_get_desc(storage_file_get_error(dir)));
            }
        }
        storage_file_free(dir);
        fflush(stdout);
        return status;
    });
}

namespace {

// A local file or folder to copy, its path below the copy's root ("" for the root).
struct LocalEntry {
    std::string rel;
    bool is_directory;
    std::string source;
};

// What a put is to copy, found before anything is created; links, devices, sockets and FIFOs
// inside a folder are refused (nothing outside the folder is copied by accident).
bool local_entries(const std::string& local, bool recursive, std::vector<LocalEntry>* entries) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // fs::status follows links, so a link named on the command line counts as what it points to.
    // Inside a folder the loop below uses symlink_status, which sees the link itself and so leads
    // to the refusal.
    const fs::file_status status = fs::status(local, ec);
    if (ec) {
        fail(local, ec.message().c_str());
        return false;
    }
    if (status.type() == fs::file_type::regular) {
        entries->push_back({"", false, local});
        return true;
    }
    if (status.type() != fs::file_type::directory) {
        fail(local, "not a plain file or a folder");
        return false;
    }
    if (!recursive) {
        fail(local, "a folder (put -r copies a folder and what it holds)");
        return false;
    }
    entries->push_back({"", true, local});
    std::vector<LocalEntry> found;
    for (auto it = fs::recursive_directory_iterator(local, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
        const fs::file_status s = it->symlink_status(ec);
        if (ec) {
            break;
        }
        // The path is taken relative to the folder and written with forward slashes: "dir/a/b"
        // below "dir" becomes "a/b", ready to be appended to the target path on the card.
        const std::string rel = it->path().lexically_relative(local).generic_string();
        if (s.type() == fs::file_type::directory) {
            found.push_back({rel, true, it->path().string()});
        } else if (s.type() == fs::file_type::regular) {
            found.push_back({rel, false, it->path().string()});
        } else {
            fail(it->path().string(), "not a plain file or a folder (links are not followed)");
            return false;
        }
    }
    // A failed increment moves the iterator to its end, so the loop can stop on an error just as
    // it does when finished. Without this test a partly read folder would pass as complete.
    if (ec) {
        fail(local, ec.message().c_str());
        return false;
    }
    // Directory iteration has no set order. Sorting by path puts a folder before what it holds, as
    // "a" sorts before "a/b", so folders are created before their contents.
    std::sort(found.begin(), found.end(),
              [](const LocalEntry& a, const LocalEntry& b) { return a.rel < b.rel; });
    entries->insert(entries->end(), found.begin(), found.end());
    return true;
}

// The folders and files a put made, removed again (newest first) when it fails.
struct Made {
    std::vector<std::string> paths;
    void undo(Storage* storage) {
        // Going backwards empties a folder before its own turn comes, as a folder is noted before
        // the entries put into it. The result of a removal is ignored, and the others are still
        // tried.
        for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
            storage_common_remove(storage, it->c_str());
        }
    }
};

// Any stat error counts as "no folder", and so does a plain file at that path. make_folders then
// tries to create it and reports the error that mkdir gives.
bool is_folder(Storage* storage, const std::string& path) {
    FileInfo info;
    return storage_common_stat(storage, path.c_str(), &info) == FSE_OK && file_info_is_dir(&info);
}

// Makes `path` and its missing parents, noting each one made.
bool make_folders(Storage* storage, const std::string& path, Made* made) {
    std::vector<std::string> missing;
    // Walks up until a folder exists or the volume root, four characters long, is reached. For
    // "/ext/a/b" on an empty volume it collects "/ext/a/b" and "/ext/a" and stops at "/ext"; the
    // second loop then creates them in reverse, parent first.
    for (std::string p = path; p.size() > 4 && !is_folder(storage, p); p = parent_of(p)) {
        missing.push_back(p);
        // A path that is its own parent would keep the loop running for good, for example a long
        // name without any slash.
        if (parent_of(p) == p) {
            break;
        }
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const FS_Error error = storage_common_mkdir(storage, it->c_str());
        if (error != FSE_OK) {
            fail("put " + *it, storage_error_get_desc(error));
            return false;
        }
        made->paths.push_back(*it);
    }
    return true;
}

int copy_file(Storage* storage, const std::string& local, const std::string& path, Made* made) {
    // The source is opened first, so one that cannot be read does not lead to a target file being
    // created.
    FILE* in = fopen(local.c_str(), "rb");
    if (!in) {
        return fail(local, strerror(errno));
    }
    File* file = storage_file_alloc(storage);
    int result = 0;
    if (!storage_file_open(file, path.c_str(), FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        result = fail("put " + path, storage_error_get_desc(storage_file_get_error(file)));
    } else {
        // Noted as soon as the file is open, before any data is written, so that a failure halfway
        // through still has it on the list to undo.
        made->paths.push_back(path);
        std::vector<uint8_t> buffer(kCopyChunk);
        size_t n;
        while (result == 0 && (n = fread(buffer.data(), 1, buffer.size(), in)) > 0) {
            // A short write is a failure even when the file reports no error. That combination is
            // shown as a full volume.
            if (storage_file_write(file, buffer.data(), n) != n) {
                const FS_Error error = storage_file_get_error(file);
                result = fail("put " + path, error == FSE_OK ? "the volume is full"
                                                             : storage_error_get_desc(error));
            }
        }
        // fread returns 0 at the end of the file and also on an error, so only ferror tells a
        // complete copy from one cut short.
        if (result == 0 && ferror(in)) {
            result = fail(local, "read error");
        }
        // The close runs whatever happened before. Its failure makes the copy fail too, but is
        // reported only when no earlier error has been.
        if (!storage_file_close(file) && result == 0) {
            result = fail("put " + path, storage_error_get_desc(storage_file_get_error(file)));
        }
    }
    storage_file_free(file);
    fclose(in);
    return result;
}

} // namespace

int command_put(const std::string& image, const std::string& local, const std::string& path,
                bool recursive) {
    std::vector<LocalEntry> entries;
    // The local side is scanned before the card is attached, so a bad source ends the command
    // without a boot.
    if (!local_entries(local, recursive, &entries)) {
        return 1;
    }
    if (!attach_existing(image)) {
        return 1;
    }
    return boot([&](Storage* storage) {
        release_backup(storage, path);
        Made made;
        int result = 0;
        for (const LocalEntry& e : entries) {
            // The root entry has an empty relative path and maps to PATH itself. With PATH
            // "/ext/x", the entry "a/b" goes to "/ext/x/a/b".
            const std::string target = e.rel.empty() ? path : path + "/" + e.rel;
            if (e.is_directory) {
                result = make_folders(storage, target, &made) ? 0 : 1;
            } else {
                const std::string parent = parent_of(target);
                // A file gets its missing parent folders first. The comparison skips that step for
                // a target that has no parent to make.
                result = parent != target && !make_folders(storage, parent, &made)
                             ? 1
                             : copy_file(storage, e.source, target, &made);
            }
            if (result != 0) {
                // The undo has to happen inside this body, because the storage service is
                // available only while the boot lasts.
                made.undo(storage);
                break;
            }
        }
        return result;
    });
}

int command_get(const std::string& image, const std::string& path, const std::string& local) {
    if (!attach_existing(image)) {
        return 1;
    }
    return boot([&](Storage* storage) {
        File* file = storage_file_alloc(storage);
        int result = 0;
        if (!storage_file_open(file, path.c_str(), FSAM_READ, FSOM_OPEN_EXISTING)) {
            result = fail("get " + path, storage_error_get_desc(storage_file_get_error(file)));
        } else {
            // The local file is opened only after the card file has been, so a wrong PATH does not
            // truncate an existing local file.
            FILE* out = fopen(local.c_str(), "wb");
            if (!out) {
                result = fail(local, strerror(errno));
            } else {
                std::vector<uint8_t> buffer(kCopyChunk);
                size_t n;
                while ((n = storage_file_read(file, buffer.data(), buffer.size())) > 0) {
                    if (fwrite(buffer.data(), 1, n, out) != n) {
                        result = fail(local, strerror(errno));
                        break;
                    }
                }
                // A read of 0 bytes ends the loop at the end of the file and on an error alike,
                // and the file's error value tells which it was.
                if (result == 0 && storage_file_get_error(file) != FSE_OK) {
                    result =
                        fail("get " + path, storage_error_get_desc(storage_file_get_error(file)));
                }
                // Closing writes out what is still buffered, so a full local disk may show up only
                // here. It is called even after an earlier error, whose message then stands alone.
                if (fclose(out) != 0 && result == 0) {
                    result = fail(local, strerror(errno));
                }
                if (result != 0) {
                    remove(local.c_str()); // a partial copy is worse than none
                }
            }
        }
        storage_file_free(file);
        return result;
    });
}

int command_rm(const std::string& image, const std::string& path) {
    if (!attach_existing(image)) {
        return 1;
    }
    return boot([&path](Storage* storage) {
        release_backup(storage, path);
        const FS_Error error = storage_common_remove(storage, path.c_str());
        return error == FSE_OK ? 0 : fail("rm " + path, storage_error_get_desc(error));
    });
}

int command_mkdir(const std::string& image, const std::string& path) {
    if (!attach_existing(image)) {
        return 1;
    }
    return boot([&path](Storage* storage) {
        release_backup(storage, path);
        // storage_simply_mkpath says only whether it worked. After a failure, mkdir is called on
        // the same path for an error value that can be put into the message.
        return storage_simply_mkpath(storage, path.c_str())
                   ? 0
                   : fail("mkdir " + path,
                          storage_error_get_desc(storage_common_mkdir(storage, path.c_str())));
    });
}

int command_info(const std::string& image) {
    if (!attach_existing(image)) {
        return 1;
    }
    return boot([](Storage* storage) {
        printf("card: %" PRIu64 " blocks of 512 bytes\n", model_card_block_count());
        bool card_printed = false;
        int status = 0;
        for (const char* volume : {STORAGE_BKP_PATH_PREFIX, STORAGE_EXT_PATH_PREFIX}) {
            SDInfo info;
            SAData data;
            SAReturn answer;
            memset(&info, 0, sizeof(info));
            memset(&data, 0, sizeof(data));
            memset(&answer, 0, sizeof(answer));
            data.sdinfo.path = volume;
            data.sdinfo.info = &info;
            data.sdinfo.thread_id = vela_thread_get_current_id();
            storage_message_send(storage, StorageCommandSDInfo, &data, &answer);
            // A volume that cannot be read gets its error on its own line and sets the exit status
            // to 1, but the loop goes on, so the other one is still shown.
            if (answer.error_value != FSE_OK) {
                printf("%s: %s\n", volume, storage_error_get_desc(answer.error_value));
                status = 1;
                continue;
            }
            printf("%s: %s, label \"%s\", %" PRIu32 " KiB total, %" PRIu32
                   " KiB free, %u sectors per cluster\n",
                   volume, fs_type_name(info.fs_type), info.label, info.kb_total, info.kb_free,
                   info.cluster_size);
            // Each volume's answer carries the card identification as well. It is printed once,
            // from the first volume that answers without an error.
            if (!card_printed) {
                printf("card id: manufacturer 0x%02X, OEM \"%s\", product \"%s\" rev %u.%u, "
                       "serial 0x%08" PRIX32 ", made %u/%u\n",
                       info.manufacturer_id, info.oem_id, info.product_name,
                       info.product_revision_major, info.product_revision_minor,
                       info.product_serial_number, info.manufacturing_month,
                       info.manufacturing_year);
                card_printed = true;
            }
        }
        fflush(stdout);
        return status;
    });
}

} // namespace card_tool
