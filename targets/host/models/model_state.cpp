/*
 * Provides the models' non-volatile memories as plain byte arrays. With a folder set, each array
 * is a shared mapping of a file there, so its contents outlast the process; without one it is
 * anonymous memory filled afresh. The folder is looked up at each mapping, so it must be set
 * before a model first maps its memory. Failures while mapping end the process, so callers get no
 * null to check.
 */
#include "model_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string state_dir;
static bool state_dir_set = false;

// Null goes back to anonymous memory. On failure the folder set earlier stays in force.
bool model_state_set_dir(const char* dir) {
    if (!dir) {
        state_dir.clear();
        state_dir_set = false;
        return true;
    }
    if (mkdir(dir, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "state folder %s: %s\n", dir, strerror(errno));
        return false;
    }
    // EEXIST also comes back for a plain file of that name, hence the second look.
    struct stat st;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        fprintf(stderr, "state folder %s: not a folder\n", dir);
        return false;
    }
    state_dir = dir;
    state_dir_set = true;
    return true;
}

const char* model_state_get_dir(void) {
    return state_dir_set ? state_dir.c_str() : nullptr;
}

[[noreturn]] static void state_fail(const std::string& path, const char* what) {
    fprintf(stderr, "state file %s: %s\n", path.c_str(), what);
    fflush(stderr);
    exit(1);
}

uint8_t* model_state_map(const char* name, size_t size, uint8_t fill) {
    if (!state_dir_set) {
        void* memory =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            state_fail(name, strerror(errno));
        }
        memset(memory, fill, size);
        return static_cast<uint8_t*>(memory);
    }
    std::string path = state_dir + "/" + name;
    int fd = open(path.c_str(), O_RDWR);
    if (fd < 0 && errno == ENOENT) {
        // A new file gets its power-on contents under another name first, so that no empty or
        // half-written file is ever left under the real one.
        const std::string part = path + ".new";
        // O_TRUNC drops what an interrupted run may have left under this name.
        int out = open(part.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0666);
        if (out < 0) {
            state_fail(part, strerror(errno));
        }
        uint8_t* blank = static_cast<uint8_t*>(malloc(size));
        memset(blank, fill, size);
        ssize_t written = pwrite(out, blank, size, 0);
        free(blank);
        // A short write counts as a failure too; the rename comes last, once the contents are
        // complete.
        if (written != static_cast<ssize_t>(size) || close(out) != 0 ||
            rename(part.c_str(), path.c_str()) != 0) {
            unlink(part.c_str());
            state_fail(path, "cannot write");
        }
        fd = open(path.c_str(), O_RDWR);
    }
    if (fd < 0) {
        state_fail(path, strerror(errno));
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        state_fail(path, strerror(errno));
    }
    // Touching pages past the end of a shorter file would raise SIGBUS.
    if (static_cast<size_t>(st.st_size) != size) {
        close(fd);
        char what[160];
        snprintf(what, sizeof(what),
                 "has %lld bytes, expected %zu; refusing to touch it (remove it for a fresh one)",
                 static_cast<long long>(st.st_size), size);
        state_fail(path, what);
    }
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid without the descriptor.
    close(fd);
    if (memory == MAP_FAILED) {
        state_fail(path, strerror(errno));
    }
    return static_cast<uint8_t*>(memory);
}

void model_state_unmap(uint8_t* memory, size_t size) {
    // Lets a model detach before it ever mapped anything.
    if (!memory) {
        return;
    }
    munmap(memory, size);
}
