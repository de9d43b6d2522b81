// Unpacking: one reader callback per entry; directories, regular files, everything else skipped.
#include "tar_archive_i.h"

#include <stdlib.h>
#include <string.h>

#include <core/check.h>
#include <core/kernel.h>
#include <core/log.h>
#include <toolbox/path/path.h>

#define TAR_COPY_BUFFER_SIZE 16384U
// Each failed open is followed by the delay, so a path that stays busy costs 10 * 25 = 250 ms of
// waiting before the entry fails.
#define TAR_OPEN_ATTEMPTS 10
#define TAR_OPEN_RETRY_DELAY_MS 25U
// GNU tar stores a name longer than the header's field as the data of a 'L' entry before it.
#define TAR_GNU_LONG_NAME 'L'
// Bounds the allocation in read_long_name, whose size comes from the archive.
#define TAR_LONG_NAME_MAX 1024U

// State of one walk over the archive. The strings are reused from entry to entry, so each step
// resets or sets them before use; long_name and its flag carry over on purpose, from a long-name
// entry to the one after it.
typedef struct {
    TarArchive* archive;
    const char* destination;
    TarArchiveNameConverter converter;
    VelaString* name;      // the entry's name, ustar prefix included
    VelaString* path;      // where it goes
    VelaString* long_name; // GNU long name for the next entry
    bool has_long_name;
    VelaString* relative; // the name as a path below the destination
    bool check_only;      // apply every refusal, write nothing, ignore the filter
} UnpackContext;

// A ".." component would leave the destination. The volume also splits on backslashes.
static bool name_stays_inside(const char* name) {
    const char* component = name;
    for (const char* c = name;; c++) {
        // The terminator counts as a separator, so a trailing ".." is caught as well. Only a
        // component of exactly two dots is refused: "a/../b" fails, "..a" passes.
        if (*c == '/' || *c == '\\' || *c == '\0') {
            if (c - component == 2 && component[0] == '.' && component[1] == '.') {
                return false;
            }
            if (*c == '\0') {
                return true;
            }
            component = c + 1;
        }
    }
}

// `name` without empty and "." components, so "/a", "./a" and "a//" all name "a" (and "./"
// the destination itself); false for a name that would leave the destination.
static bool entry_relative_path(const char* name, VelaString* out) {
    // Emptied first, so a refused name leaves no path from the previous entry behind.
    vela_string_reset(out);
    if (!name_stays_inside(name)) {
        return false;
    }
    // For "./a//b" the pass drops ".", takes "a", drops the empty part and takes "b", which gives
    // "a/b".
    for (const char* c = name; *c;) {
        const char* end = strchr(c, '/');
        if (!end) {
            end = c + strlen(c);
        }
        const int length = (int)(end - c);
        if (length > 0 && !(length == 1 && c[0] == '.')) {
            // The slash is added only when something precedes it, so "/a" comes out as the
            // relative "a".
            vela_string_cat_printf(out, vela_string_empty(out) ? "%.*s" : "/%.*s", length, c);
        }
        // At the last component end is the terminator, which must not be stepped over or the loop
        // would run past the string.
        c = *end ? end + 1 : end;
    }
    return true;
}

// Returns an error, not a skip, so a name that leads outside ends the walk.
static int refuse_entry(const char* name) {
    VELA_LOG_E(TAR_LOG_TAG, "Refusing entry \"%s\": outside the destination", name);
    return MTAR_EFAILURE;
}

// Writes the data of the reader's current entry to the given path, replacing an existing file.
// Everything allocated here is released at the one exit, whichever step failed.
static bool archive_extract_current_file(TarArchive* archive, const char* path) {
    File* out = storage_file_alloc(archive->storage);
    uint8_t* buffer = (uint8_t*)malloc(TAR_COPY_BUFFER_SIZE);
    VelaString* parent = vela_string_alloc();
    path_extract_dirname(path, parent);

    bool opened = false;
    for (int attempt = 1; attempt <= TAR_OPEN_ATTEMPTS && !opened; attempt++) {
        const int left = TAR_OPEN_ATTEMPTS - attempt;
        // An archive may list a file without an entry for its folder, so the parent is created
        // here. A failure uses up an attempt but, unlike a failed open, doesn't wait.
        if (!storage_simply_mkpath(archive->storage, vela_string_get_cstr(parent))) {
            VELA_LOG_W(TAR_LOG_TAG, "Failed to create parent path '%s', retries: %d",
                       vela_string_get_cstr(parent), left);
            continue;
        }
        // Not the waiting open: a path held open elsewhere must fail so the retries run.
        opened = storage_file_open(out, path, FSAM_WRITE,
                                   (FS_OpenMode)(FSOM_CREATE_ALWAYS | FSOM_NONBLOCKING));
        if (!opened) {
            VELA_LOG_W(TAR_LOG_TAG, "Failed to open '%s', retries: %d", path, left);
            // The handle is closed after a failed open so that the next attempt can use it again.
            storage_file_close(out);
            vela_delay_ms(TAR_OPEN_RETRY_DELAY_MS);
        }
    }

    bool ok = opened;
    mtar_t* tar = &archive->tar;
    // An entry without data skips the loop and leaves an empty file. Inside the loop more data is
    // due, so a read of 0 bytes is as much a failure as an error code.
    while (ok && !mtar_eof_data(tar)) {
        int got = mtar_read_data(tar, buffer, TAR_COPY_BUFFER_SIZE);
        // A short write is a full or failing volume: the file would be silently cut.
        ok = got > 0 && storage_file_write(out, buffer, (size_t)got) == (size_t)got;
    }
    // Closing writes the file's last data; a failure there loses it as well.
    if (opened && !storage_file_close(out)) {
        ok = false;
    }
    if (opened && !ok) {
        VELA_LOG_E(TAR_LOG_TAG, "Failed to extract '%s'", path);
    }
    storage_file_free(out);
    free(buffer);
    vela_string_free(parent);
    return ok;
}

// The next entry's full name; the header's field would cut it at 100 characters.
static int read_long_name(UnpackContext* ctx, mtar_t* tar, const mtar_header_t* header) {
    // Checked before the allocation: 1024 bytes are accepted, 0 and 1025 are refused.
    if (header->size == 0 || header->size > TAR_LONG_NAME_MAX) {
        VELA_LOG_E(TAR_LOG_TAG, "Long name of %u bytes", (unsigned)header->size);
        return MTAR_EFAILURE;
    }
    // On the heap: the worker's stack is small.
    char* buffer = (char*)malloc(header->size);
    uint32_t size = 0;
    int result = MTAR_ESUCCESS;
    while (size < header->size) {
        int got = mtar_read_data(tar, buffer + size, header->size - size);
        if (got <= 0) {
            // An early end has no error code of its own and becomes a read error, so a cut-off
            // name is never used.
            result = got < 0 ? got : MTAR_EREADFAIL;
            break;
        }
        size += (uint32_t)got;
    }
    if (result == MTAR_ESUCCESS) {
        // GNU tar counts a closing NUL in the size, so a 120-character name arrives as 121 bytes
        // and is cut back to 120. The bound covers data without a NUL.
        vela_string_set_strn(ctx->long_name, buffer, strnlen(buffer, size));
        ctx->has_long_name = true;
    }
    free(buffer);
    return result;
}

// Builds the full name in the given string. A pending long name takes the place of both header
// fields.
static void entry_name(UnpackContext* ctx, const mtar_header_t* header, VelaString* name) {
    vela_string_reset(name);
    if (ctx->has_long_name) {
        // Cleared at once, so the long name applies to a single entry.
        ctx->has_long_name = false;
        vela_string_set(name, ctx->long_name);
        return;
    }
    // The ustar format splits long paths in two: prefix "a/b" and name "c.txt" make "a/b/c.txt".
    if (header->prefix[0] != '\0') {
        vela_string_cat_str(name, header->prefix);
        vela_string_push_back(name, '/');
    }
    vela_string_cat_str(name, header->name);
}

static int unpack_directory(UnpackContext* ctx, const char* name) {
    if (!entry_relative_path(name, ctx->relative)) {
        return refuse_entry(name);
    }
    // Comes after the refusal above, so a check rejects the same directory names as an unpack.
    if (vela_string_empty(ctx->relative) || ctx->check_only) {
        return MTAR_ESUCCESS; // "/" or "./": the destination itself
    }
    path_concat(ctx->destination, vela_string_get_cstr(ctx->relative), ctx->path);
    if (!storage_simply_mkpath(ctx->archive->storage, vela_string_get_cstr(ctx->path))) {
        VELA_LOG_E(TAR_LOG_TAG, "Failed to create directory '%s'", vela_string_get_cstr(ctx->path));
        return MTAR_EFAILURE;
    }
    return MTAR_ESUCCESS;
}

static int unpack_file(UnpackContext* ctx, const mtar_header_t* header) {
    if (!ctx->check_only) {
        VELA_LOG_D(TAR_LOG_TAG, "Extracting %u bytes to '%s'", (unsigned)header->size,
                   vela_string_get_cstr(ctx->name));
    }
    // Runs before the name is checked, so whatever the converter produces must also stay inside
    // the destination. It may change the string's storage, so the pointer is fetched only
    // afterwards.
    if (ctx->converter) {
        ctx->converter(ctx->name);
    }
    const char* name = vela_string_get_cstr(ctx->name);
    if (!entry_relative_path(name, ctx->relative)) {
        return refuse_entry(name);
    }
    // Names such as "." or "/" reduce to nothing. For a directory that means the destination, but
    // a file needs a name.
    if (vela_string_empty(ctx->relative)) {
        VELA_LOG_E(TAR_LOG_TAG, "Refusing entry \"%s\": no file name", name);
        return MTAR_EFAILURE;
    }
    if (ctx->check_only) {
        return MTAR_ESUCCESS;
    }
    path_concat(ctx->destination, vela_string_get_cstr(ctx->relative), ctx->path);
    return archive_extract_current_file(ctx->archive, vela_string_get_cstr(ctx->path))
               ? MTAR_ESUCCESS
               : MTAR_EFAILURE;
}

// Called by the reader for each entry; any result but success ends the walk. It settles the name
// first, then applies the filter, the type test and the unpacking, in that order.
static int unpack_entry(mtar_t* tar, const mtar_header_t* header, void* opaque) {
    UnpackContext* ctx = (UnpackContext*)opaque;
    TarArchive* archive = ctx->archive;
    // Handled before the filter, because it only supplies the name of the next entry and is
    // nothing to unpack itself.
    if (header->type == TAR_GNU_LONG_NAME) {
        return read_long_name(ctx, tar, header);
    }
    // Comes before the filter and the type test, so a skipped entry also uses up its long name and
    // cannot pass it on to the next one.
    entry_name(ctx, header, ctx->name);
    const char* name = vela_string_get_cstr(ctx->name);
    const bool is_directory = header->type == MTAR_TDIR;
    // Old tar formats mark a regular file with a zero type byte.
    const bool is_file = header->type == MTAR_TREG || header->type == 0;

    // The filter sees the name before conversion and before the path check. An entry it rejects is
    // thus skipped even when its name would have been refused, while a check still refuses it.
    if (!ctx->check_only && archive->unpack_cb &&
        !archive->unpack_cb(name, is_directory, archive->unpack_cb_context)) {
        VELA_LOG_W(TAR_LOG_TAG, "filter: skipping entry \"%s\"", name);
        return MTAR_ESUCCESS;
    }
    // Links, devices and other types count as success, so they don't stop the rest of the archive.
    if (!is_directory && !is_file) {
        if (ctx->check_only) {
            return MTAR_ESUCCESS;
        }
        VELA_LOG_W(TAR_LOG_TAG, "not extracting unsupported type \"%s\"", name);
        return MTAR_ESUCCESS;
    }
    return is_directory ? unpack_directory(ctx, name) : unpack_file(ctx, header);
}

static bool archive_walk(TarArchive* archive, const char* destination,
                         TarArchiveNameConverter converter, bool check_only) {
    // Filled by position, so the order must follow the fields of UnpackContext.
    UnpackContext ctx = {archive,
                         destination,
                         converter,
                         vela_string_alloc(),
                         vela_string_alloc(),
                         vela_string_alloc(),
                         false,
                         vela_string_alloc(),
                         check_only};
    // Both an unpack and a check run through this one call, which keeps their refusals the same;
    // check_only decides what is written.
    int result = mtar_foreach(&archive->tar, unpack_entry, &ctx);
    if (result != MTAR_ESUCCESS && check_only) {
        VELA_LOG_E(TAR_LOG_TAG, "Archive check failed: %s", mtar_strerror(result));
    } else if (result != MTAR_ESUCCESS) {
        VELA_LOG_E(TAR_LOG_TAG, "Restoring '%s' failed: %s", destination, mtar_strerror(result));
    }
    // Reached after success and failure alike, as the walk has no earlier return.
    vela_string_free(ctx.name);
    vela_string_free(ctx.path);
    vela_string_free(ctx.long_name);
    vela_string_free(ctx.relative);
    return result == MTAR_ESUCCESS;
}

bool tar_archive_unpack_to(TarArchive* archive, const char* destination,
                           TarArchiveNameConverter converter) {
    vela_check(archive);
    vela_check(destination);
    vela_check(archive->is_open);
    VELA_LOG_I(TAR_LOG_TAG, "Restoring '%s'", destination);
    return archive_walk(archive, destination, converter, false);
}

bool tar_archive_check(TarArchive* archive, TarArchiveNameConverter converter) {
    vela_check(archive);
    vela_check(archive->is_open);
    // The empty destination is never used: with check_only set, directories and files return
    // before a path is joined.
    return archive_walk(archive, "", converter, true);
}
