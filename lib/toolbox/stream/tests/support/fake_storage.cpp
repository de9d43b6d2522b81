/*
 * Implements the storage client functions over byte vectors in memory, all held in one global
 * state. A successful open enters the File pointer into a table with its path, access and
 * position; read, write, seek and truncate look that entry up, then find the bytes by path. Each
 * request is counted before it is checked, so refused requests show in the counts too. Faults and
 * write limits are keyed by path and stay in force until they are replaced or the state is reset.
 * Nothing here takes a lock.
 */
#include "fake_storage.h"

#include <cstdlib>
#include <cstring>

namespace {

// Holds the path and not the bytes, so two files open on the same path share contents while each
// keeps its own position.
struct OpenFile {
    std::string path;
    uint8_t access = 0;
    uint64_t position = 0;
};

struct State {
    // The map is ordered by name, which is why paths() returns a sorted list that tests can
    // compare directly.
    std::map<std::string, std::vector<uint8_t>> files;
    std::map<const File*, OpenFile> open;
    fake_storage::Counts counts;
    // Bytes that may still be written to a path; a path without an entry has no limit.
    std::map<std::string, size_t> write_budget;
    std::map<std::string, FS_Error> open_faults;
    std::map<std::string, FS_Error> read_faults;
    uint32_t next_id = 1;
};

State state;
char storage_instance; // the Storage pointer only has to be distinct

// Gives null for a file that was not opened, failed to open or has been closed. The pointer stays
// valid until that entry is erased, since std::map does not move its elements.
OpenFile* open_of(File* file) {
    auto it = state.open.find(file);
    return it == state.open.end() ? nullptr : &it->second;
}

bool is_volume(const std::string& path) {
    return path == "/ext" || path == "/bkp";
}

bool is_directory(const std::string& path) {
    if (is_volume(path)) {
        return true;
    }
    // Directories are not stored but follow from the file names: "/ext/a/b.txt" makes "/ext/a" a
    // directory. The added slash keeps "/ext/ab.txt" from doing the same.
    std::string prefix = path + "/";
    for (const auto& [name, bytes] : state.files) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

namespace fake_storage {

void reset() {
    // This drops the open entries too, so a File opened before the reset is afterwards refused by
    // read and write, although its own type field still says open.
    state = State{};
}

Storage* get() {
    return reinterpret_cast<Storage*>(&storage_instance);
}

void put(const std::string& path, const std::string& contents) {
    state.files[path] = std::vector<uint8_t>(contents.begin(), contents.end());
}

bool exists(const std::string& path) {
    return state.files.count(path) != 0;
}

std::string contents(const std::string& path) {
    auto it = state.files.find(path);
    return it == state.files.end() ? std::string()
                                   : std::string(it->second.begin(), it->second.end());
}

std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : state.files) {
        out.push_back(name);
    }
    return out;
}

Counts& counts() {
    return state.counts;
}

void fail_writes_after(const std::string& path, size_t bytes) {
    state.write_budget[path] = bytes;
}

void fail_open(const std::string& path, FS_Error error) {
    state.open_faults[path] = error;
}

void fail_reads(const std::string& path, FS_Error error) {
    state.read_faults[path] = error;
}

} // namespace fake_storage

extern "C" {

File* storage_file_alloc(Storage* storage) {
    if (!storage) {
        abort();
    }
    // The zeroed memory also sets error_id to FSE_OK and file_id to 0.
    File* file = static_cast<File*>(calloc(1, sizeof(File)));
    file->type = FileTypeClosed;
    file->storage = storage;
    return file;
}

void storage_file_free(File* file) {
    if (storage_file_is_open(file)) {
        storage_file_close(file);
    }
    free(file);
}

bool storage_file_is_open(File* file) {
    return file->type != FileTypeClosed;
}

bool storage_file_is_dir(File* file) {
    return file->type == FileTypeOpenDir;
}

FS_Error storage_file_get_error(File* file) {
    return file->error_id;
}

const char* storage_error_get_desc(FS_Error error_id) {
    // The texts are indexed by the FS_Error value, so their order must follow the enum; values
    // from 10 on give "unknown error".
    static const char* const texts[] = {
        "OK",
        "filesystem not ready",
        "file/dir already exist",
        "file/dir not exist",
        "invalid parameter",
        "access denied",
        "invalid name/path",
        "internal error",
        "function not implemented",
        "file is already open",
    };
    return error_id < sizeof(texts) / sizeof(texts[0]) ? texts[error_id] : "unknown error";
}

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode,
                       FS_OpenMode open_mode) {
    state.counts.open++;
    // The type is set before the checks and stays set when the open fails, so storage_file_is_open
    // then returns true and storage_file_free still sends a close.
    file->type = FileTypeOpenFile;
    std::string p = path;
    auto fault = state.open_faults.find(p);
    FS_Error error = FSE_OK;
    bool present = state.files.count(p) != 0;
    uint8_t mode = open_mode & ~FSOM_NONBLOCKING;
    // The order decides which error wins: an injected fault comes before everything else, and
    // "/ext" itself fails the prefix test, so it gives FSE_INVALID_NAME and not FSE_DENIED.
    if (fault != state.open_faults.end()) {
        error = fault->second;
    } else if (p.rfind("/ext/", 0) != 0 && p.rfind("/bkp/", 0) != 0) {
        error = FSE_INVALID_NAME;
    } else if (is_directory(p)) {
        error = FSE_DENIED;
    } else if (!present && mode == FSOM_OPEN_EXISTING) {
        error = FSE_NOT_EXIST;
    } else if (present && mode == FSOM_CREATE_NEW) {
        error = FSE_EXIST;
    }
    file->error_id = error;
    if (error != FSE_OK) {
        return false;
    }
    // Every mode that got this far creates a missing file; an existing one is emptied only by
    // FSOM_CREATE_ALWAYS.
    if (!present || mode == FSOM_CREATE_ALWAYS) {
        state.files[p].clear();
    }
    OpenFile open{p, access_mode, 0};
    // Append sets only the starting position; later writes go wherever the position is then.
    if (mode == FSOM_OPEN_APPEND) {
        open.position = state.files[p].size();
    }
    state.open[file] = open;
    file->file_id = state.next_id++;
    return true;
}

bool storage_file_close(File* file) {
    state.counts.close++;
    if (!state.open.erase(file)) {
        file->error_id = FSE_INVALID_PARAMETER;
        return false;
    }
    file->type = FileTypeClosed;
    file->error_id = FSE_OK;
    return true;
}

size_t storage_file_read(File* file, void* buff, size_t bytes_to_read) {
    // An empty read is not a request: it is not counted and leaves the last error as it was.
    if (bytes_to_read == 0) {
        return 0;
    }
    state.counts.read++;
    OpenFile* open = open_of(file);
    if (!open || !(open->access & FSAM_READ)) {
        file->error_id = open ? FSE_DENIED : FSE_INVALID_PARAMETER;
        return 0;
    }
    auto fault = state.read_faults.find(open->path);
    if (fault != state.read_faults.end()) {
        file->error_id = fault->second;
        return 0;
    }
    std::vector<uint8_t>& bytes = state.files[open->path];
    // The position can lie past the end when another open file has truncated the same path; the
    // comparison keeps the unsigned subtraction from wrapping.
    size_t n = open->position >= bytes.size() ? 0 : bytes.size() - open->position;
    n = n < bytes_to_read ? n : bytes_to_read;
    if (n > 0) {
        memcpy(buff, bytes.data() + open->position, n);
    }
    open->position += n;
    file->error_id = FSE_OK;
    return n;
}

size_t storage_file_write(File* file, const void* buff, size_t bytes_to_write) {
    if (bytes_to_write == 0) {
        return 0;
    }
    state.counts.write++;
    // Records the size asked for, before access and limit are checked, so short and refused writes
    // appear at full size.
    state.counts.write_sizes.push_back(bytes_to_write);
    OpenFile* open = open_of(file);
    if (!open || !(open->access & FSAM_WRITE)) {
        file->error_id = open ? FSE_DENIED : FSE_INVALID_PARAMETER;
        return 0;
    }
    size_t n = bytes_to_write;
    file->error_id = FSE_OK;
    auto budget = state.write_budget.find(open->path);
    if (budget != state.write_budget.end()) {
        // With 100 bytes left, a write of 1024 stores 100, sets FSE_INTERNAL and leaves 0, so
        // later writes store nothing. A write of exactly the remaining amount still succeeds.
        if (budget->second < n) {
            n = budget->second;
            file->error_id = FSE_INTERNAL;
        }
        budget->second -= n;
    }
    std::vector<uint8_t>& bytes = state.files[open->path];
    if (bytes.size() < open->position + n) {
        bytes.resize(open->position + n);
    }
    if (n > 0) {
        memcpy(bytes.data() + open->position, buff, n);
    }
    open->position += n;
    return n;
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    state.counts.seek++;
    OpenFile* open = open_of(file);
    if (!open) {
        file->error_id = FSE_INVALID_PARAMETER;
        return false;
    }
    // The offset is unsigned, so a relative seek can only go forward; going back needs from_start.
    // The sum is formed in 64 bits and does not wrap at 4 GiB.
    uint64_t target = from_start ? offset : open->position + offset;
    std::vector<uint8_t>& bytes = state.files[open->path];
    if (target > bytes.size()) {
        // A read-only file stops at its end; a writable one grows.
        if (open->access & FSAM_WRITE) {
            bytes.resize(target);
        } else {
            target = bytes.size();
        }
    }
    open->position = target;
    file->error_id = FSE_OK;
    return true;
}

uint64_t storage_file_tell(File* file) {
    state.counts.tell++;
    OpenFile* open = open_of(file);
    return open ? open->position : 0;
}

bool storage_file_truncate(File* file) {
    state.counts.truncate++;
    OpenFile* open = open_of(file);
    if (!open || !(open->access & FSAM_WRITE)) {
        file->error_id = open ? FSE_DENIED : FSE_INVALID_PARAMETER;
        return false;
    }
    // Cuts at the current position, so a caller has to seek to the wanted size first.
    state.files[open->path].resize(open->position);
    file->error_id = FSE_OK;
    return true;
}

uint64_t storage_file_size(File* file) {
    state.counts.size++;
    OpenFile* open = open_of(file);
    return open ? state.files[open->path].size() : 0;
}

bool storage_file_eof(File* file) {
    state.counts.eof++;
    OpenFile* open = open_of(file);
    return !open || open->position >= state.files[open->path].size();
}

FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo) {
    (void)storage;
    state.counts.stat++;
    std::string p = path;
    if (is_directory(p)) {
        if (fileinfo) {
            fileinfo->flags = FSF_DIRECTORY;
            fileinfo->size = 0;
        }
        return FSE_OK;
    }
    auto it = state.files.find(p);
    if (it == state.files.end()) {
        return FSE_NOT_EXIST;
    }
    if (fileinfo) {
        fileinfo->flags = 0;
        fileinfo->size = it->second.size();
    }
    return FSE_OK;
}

bool storage_file_exists(Storage* storage, const char* path) {
    FileInfo info;
    // `info` is filled in only when the stat succeeds, so the result must be tested before the
    // flags are read.
    return storage_common_stat(storage, path, &info) == FSE_OK && !(info.flags & FSF_DIRECTORY);
}

FS_Error storage_common_remove(Storage* storage, const char* path) {
    (void)storage;
    state.counts.remove++;
    std::string p = path;
    // A file that is still open cannot be removed, so a scratch file has to be closed before its
    // removal.
    for (const auto& [file, open] : state.open) {
        if (open.path == p) {
            return FSE_DENIED;
        }
    }
    return state.files.erase(p) ? FSE_OK : FSE_NOT_EXIST;
}

FS_Error storage_common_mkdir(Storage* storage, const char* path) {
    (void)storage;
    // Nothing is recorded on success: the directory becomes visible to stat only once a file is
    // put below it.
    return is_directory(path) ? FSE_EXIST : FSE_OK;
}

void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, VelaString* nextfilename,
                               uint8_t max_len) {
    VelaString* path = vela_string_alloc_printf("%s/%s%s", dirname, filename, fileextension);
    int n = 0;
    // With "/ext/.scratch.pad" present, the first probe succeeds, n becomes 1 and
    // "/ext/.scratch1.pad" is free, so the name returned is ".scratch1". Every probe counts as a
    // stat request.
    while (storage_common_stat(storage, vela_string_get_cstr(path), nullptr) == FSE_OK) {
        n++;
        vela_string_printf(path, "%s/%s%d%s", dirname, filename, n, fileextension);
    }
    if (n > 0 && strlen(filename) < max_len) {
        vela_string_printf(nextfilename, "%s%d", filename, n);
    } else {
        vela_string_printf(nextfilename, "%s", filename);
    }
    vela_string_free(path);
}

} // extern "C"
