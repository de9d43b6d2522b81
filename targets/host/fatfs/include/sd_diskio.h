// The card driver as a FatFs disk: 512-byte blocks through vela_hal_sdmmc with a 10 s limit per
// transfer.
#pragma once

#include <fatfs_driver.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SD_DISKIO_TIMEOUT_MS 10000U

extern const FatfsDiskDriver sd_fatfs_driver;

#ifdef __cplusplus
}
#endif
