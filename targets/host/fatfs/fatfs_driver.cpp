// FatFs's disk interface, routed to the linked drivers; the volume-to-partition table; the
// time stamps of files from the real-time clock.
#include <fatfs_driver.h>

#include <core/check.h>
#include <ff.h>
#include <vela_hal_rtc.h>

// Both volumes are on drive 0: the backup volume on partition 1, the main volume on partition 2.
PARTITION VolToPart[FF_VOLUMES] = {{0, 1}, {0, 2}};

// The array index is FatFs's physical drive number: each disk call below looks up the driver and
// its unit at pdrv. VolToPart puts both volumes on drive 0, so their sector calls go to the first
// link. Entries at or above count are unset or stale and must not be used.
static struct {
    const FatfsDiskDriver* drivers[FATFS_DRIVER_MAX_LINKS];
    uint8_t luns[FATFS_DRIVER_MAX_LINKS];
    uint8_t count;
} fatfs_links;

// Keeps the driver pointer without copying the table behind it, so the table must outlive the
// link.
uint8_t fatfs_link_driver(const FatfsDiskDriver* driver, char* path, uint8_t lun) {
    vela_check(driver);
    vela_check(path);
    // Refused before anything is written, so path keeps its old content when 1 is returned.
    if (fatfs_links.count >= FATFS_DRIVER_MAX_LINKS) {
        return 1;
    }
    const uint8_t index = fatfs_links.count++;
    fatfs_links.drivers[index] = driver;
    fatfs_links.luns[index] = lun;
    // One digit is enough because index stays below FATFS_DRIVER_MAX_LINKS: the second link writes
    // "1:/".
    path[0] = (char)('0' + index);
    path[1] = ':';
    path[2] = '/';
    path[3] = '\0';
    return 0;
}

uint8_t fatfs_get_attached_drivers_count(void) {
    return fatfs_links.count;
}

// The old pointers stay in the arrays, out of reach because every disk call checks count first.
void fatfs_driver_host_reset(void) {
    fatfs_links.count = 0;
}

DSTATUS disk_initialize(BYTE pdrv) {
    if (pdrv >= fatfs_links.count) {
        return STA_NOINIT;
    }
    return fatfs_links.drivers[pdrv]->disk_initialize(fatfs_links.luns[pdrv]);
}

DSTATUS disk_status(BYTE pdrv) {
    if (pdrv >= fatfs_links.count) {
        return STA_NOINIT;
    }
    return fatfs_links.drivers[pdrv]->disk_status(fatfs_links.luns[pdrv]);
}

DRESULT disk_read(BYTE pdrv, BYTE* buff, DWORD sector, UINT count) {
    if (pdrv >= fatfs_links.count) {
        return RES_PARERR;
    }
    return fatfs_links.drivers[pdrv]->disk_read(fatfs_links.luns[pdrv], buff, sector, count);
}

DRESULT disk_write(BYTE pdrv, const BYTE* buff, DWORD sector, UINT count) {
    if (pdrv >= fatfs_links.count) {
        return RES_PARERR;
    }
    return fatfs_links.drivers[pdrv]->disk_write(fatfs_links.luns[pdrv], buff, sector, count);
}

DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff) {
    if (pdrv >= fatfs_links.count) {
        return RES_PARERR;
    }
    return fatfs_links.drivers[pdrv]->disk_ioctl(fatfs_links.luns[pdrv], cmd, buff);
}

// FAT time: years since 1980 in bits 31..25, month, day, hour, minute, seconds / 2.
DWORD get_fattime(void) {
    const DateTimeMs now = vela_hal_rtc_get_datetime();
    // A clock set before 1980 counts as 1980; the unsigned subtraction would otherwise wrap.
    const uint32_t year = now.dt.date.year >= 1980 ? now.dt.date.year - 1980U : 0;
    // 2024-05-17 12:30:59 packs as 44, 5, 17, 12, 30 and 29, giving 0x58B163DD; odd seconds round
    // down.
    return (DWORD)((year << 25) | ((uint32_t)now.dt.date.month << 21) |
                   ((uint32_t)now.dt.date.dayofmonth << 16) | ((uint32_t)now.dt.time.hour << 11) |
                   ((uint32_t)now.dt.time.minute << 5) | (now.dt.time.second / 2U));
}
