/*
 * Backs the FAT library's disk calls with image files on the host, and gives the tests shell, file
 * and clock helpers. A test first attaches or opens an image in one of four slots; the library
 * then reaches it through the disk_ functions, which look the slot up by drive number and move
 * 512-byte sectors with pread and pwrite. Write protection, read failures and the write count live
 * in the same slot, so attaching, opening or detaching clears them.
 */
#include "file_disk.h"

#include "diskio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

struct FileDisk {
    int fd = -1;
    uint32_t sectors = 0;
    bool protect = false;
    uint32_t fail_from = UINT32_MAX;
    uint64_t writes = 0;
};

FileDisk g_disks[4];

} // namespace

// Both volumes on drive 0: partition 1 is the first volume, partition 2 the second.
PARTITION VolToPart[FF_VOLUMES] = {{0, 1}, {0, 2}};

// The drive must be 0 to 3, as the index is not checked here. Without O_TRUNC an existing image
// keeps its bytes up to the new size, and any growth reads as zeros.
void file_disk_attach(uint8_t pdrv, const std::string& path, uint32_t sectors) {
    file_disk_detach(pdrv);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    // The cast widens before multiplying: 8388608 sectors times 512 is 2^32, which 32 bits cannot
    // hold.
    if (fd < 0 || ftruncate(fd, (off_t)sectors * 512) != 0) {
        throw std::runtime_error("cannot create image " + path);
    }
    g_disks[pdrv] = FileDisk{};
    g_disks[pdrv].fd = fd;
    g_disks[pdrv].sectors = sectors;
}

void file_disk_open(uint8_t pdrv, const std::string& path) {
    file_disk_detach(pdrv);
    int fd = ::open(path.c_str(), O_RDWR);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        throw std::runtime_error("cannot open image " + path);
    }
    g_disks[pdrv] = FileDisk{};
    g_disks[pdrv].fd = fd;
    // A partial last sector is dropped: 1300 bytes give 2 sectors.
    g_disks[pdrv].sectors = (uint32_t)(st.st_size / 512);
}

void file_disk_detach(uint8_t pdrv) {
    if (g_disks[pdrv].fd >= 0) {
        ::close(g_disks[pdrv].fd);
    }
    g_disks[pdrv] = FileDisk{};
}

void file_disk_set_protect(uint8_t pdrv, bool on) {
    g_disks[pdrv].protect = on;
}

void file_disk_fail_reads_from(uint8_t pdrv, uint32_t sector) {
    g_disks[pdrv].fail_from = sector;
}

uint64_t file_disk_write_count(uint8_t pdrv) {
    return g_disks[pdrv].writes;
}

extern "C" DSTATUS disk_initialize(BYTE pdrv) {
    return disk_status(pdrv);
}

extern "C" DSTATUS disk_status(BYTE pdrv) {
    if (pdrv >= 4 || g_disks[pdrv].fd < 0) {
        return STA_NOINIT | STA_NODISK;
    }
    return g_disks[pdrv].protect ? STA_PROTECT : 0;
}

extern "C" DRESULT disk_read(BYTE pdrv, BYTE* buff, DWORD sector, UINT count) {
    if (pdrv >= 4 || g_disks[pdrv].fd < 0) {
        return RES_NOTRDY;
    }
    FileDisk& d = g_disks[pdrv];
    // Widened to 64 bits so that a huge sector number cannot wrap past the limit.
    if ((uint64_t)sector + count > d.sectors) {
        return RES_PARERR;
    }
    // Fails when the last sector read reaches fail_from: with 100, reading sector 99 alone works,
    // but 99 and 100 together fail.
    if (sector + count > d.fail_from) {
        return RES_ERROR;
    }
    ssize_t n = pread(d.fd, buff, (size_t)count * 512, (off_t)sector * 512);
    return n == (ssize_t)count * 512 ? RES_OK : RES_ERROR;
}

extern "C" DRESULT disk_write(BYTE pdrv, const BYTE* buff, DWORD sector, UINT count) {
    if (pdrv >= 4 || g_disks[pdrv].fd < 0) {
        return RES_NOTRDY;
    }
    FileDisk& d = g_disks[pdrv];
    if (d.protect) {
        return RES_WRPRT;
    }
    if ((uint64_t)sector + count > d.sectors) {
        return RES_PARERR;
    }
    // Counts calls that pass the checks, not sectors, so one 8-sector write adds 1.
    d.writes++;
    ssize_t n = pwrite(d.fd, buff, (size_t)count * 512, (off_t)sector * 512);
    return n == (ssize_t)count * 512 ? RES_OK : RES_ERROR;
}

extern "C" DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff) {
    if (pdrv >= 4 || g_disks[pdrv].fd < 0) {
        return RES_NOTRDY;
    }
    switch (cmd) {
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *(DWORD*)buff = g_disks[pdrv].sectors;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *(WORD*)buff = 512;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *(DWORD*)buff = 8;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

// FAT packs seconds in steps of two, so 56 is stored as 28 and the even value survives exactly.
uint32_t test_fattime() {
    // 2024-05-17 12:34:56
    return ((uint32_t)(2024 - 1980) << 25) | (5u << 21) | (17u << 16) | (12u << 11) | (34u << 5) |
           (56u / 2);
}

extern "C" DWORD get_fattime(void) {
    return test_fattime();
}

std::string test_tmp_dir() {
    const char* env = getenv("VELA_TEST_TMP");
    std::string dir = env && *env ? env : "testtmp";
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string test_image_path(const std::string& name) {
    // The process id keeps test programs running at the same time from sharing an image.
    return test_tmp_dir() + "/fatfs_" + std::to_string(getpid()) + "_" + name;
}

// Gives -1 when the shell cannot start or dies from a signal. Reading to end of file before pclose
// keeps a talkative command from blocking on a full pipe.
int run_command(const std::string& cmd, std::string* out) {
    // The checkers live in sbin, which a plain user's PATH may lack.
    std::string full = "PATH=\"$PATH:/usr/sbin:/sbin\" " + cmd + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (!p) {
        return -1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
        text.append(buf, n);
    }
    int st = pclose(p);
    if (out) {
        *out = text;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool have_tool(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null || test -x /usr/sbin/" +
                      name + " || test -x /sbin/" + name;
    return run_command(cmd) == 0;
}

std::vector<uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void write_file_bytes(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write((const char*)data.data(), (std::streamsize)data.size());
}
