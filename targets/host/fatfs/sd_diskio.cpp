// The card as a FatFs disk. The card is brought up by the storage start-up, not here.
#include <sd_diskio.h>

#include <vela_hal_sdmmc.h>

// Turns FatFs's disk calls into vela_hal_sdmmc calls and their results into FatFs codes. The
// functions ignore lun and keep no state. They are reached through the sd_fatfs_driver table, once
// it is given to fatfs_link_driver. Initialising succeeds without asking the card, so an absent
// card shows up only in the later calls.
static DSTATUS driver_initialize(BYTE lun) {
    (void)lun;
    return 0;
}

static DSTATUS driver_status(BYTE lun) {
    (void)lun;
    return vela_hal_sd_alive() ? 0 : STA_NOINIT;
}

static DRESULT driver_read(BYTE lun, BYTE* buff, DWORD sector, UINT count) {
    (void)lun;
    const VelaHalSdError error =
        vela_hal_sdmmc_read_blocks(buff, sector, count, SD_DISKIO_TIMEOUT_MS);
    return error == VelaHalSdErrorNone ? RES_OK : RES_ERROR;
}

static DRESULT driver_write(BYTE lun, const BYTE* buff, DWORD sector, UINT count) {
    (void)lun;
    const VelaHalSdError error =
        vela_hal_sdmmc_write_blocks(buff, sector, count, SD_DISKIO_TIMEOUT_MS);
    return error == VelaHalSdErrorNone ? RES_OK : RES_ERROR;
}

static DRESULT driver_ioctl(BYTE lun, BYTE cmd, void* buff) {
    (void)lun;
    // Tested before the command, so without a live card even an unknown command gets RES_NOTRDY,
    // not RES_PARERR.
    if (!vela_hal_sd_alive()) {
        return RES_NOTRDY;
    }
    VelaHalSdInfo info;
    switch (cmd) {
    // driver_write holds no data back, so nothing is left to flush here.
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        if (vela_hal_sdmmc_get_card_info(&info) != VelaHalSdErrorNone) {
            return RES_NOTRDY;
        }
        *(DWORD*)buff = info.logical_block_count;
        return RES_OK;
    case GET_SECTOR_SIZE:
        if (vela_hal_sdmmc_get_card_info(&info) != VelaHalSdErrorNone) {
            return RES_NOTRDY;
        }
        *(WORD*)buff = (WORD)info.logical_block_size;
        return RES_OK;
    case GET_BLOCK_SIZE:
        if (vela_hal_sdmmc_get_card_info(&info) != VelaHalSdErrorNone) {
            return RES_NOTRDY;
        }
        *(DWORD*)buff = info.logical_block_size;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

// Filled by position, so the order must follow FatfsDiskDriver; swapping the first two would still
// compile.
const FatfsDiskDriver sd_fatfs_driver = {
    driver_initialize, driver_status, driver_read, driver_write, driver_ioctl,
};
