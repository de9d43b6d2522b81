// The graphics library's file-system driver on the storage service: drive 'C', the library's
// default drive, so paths such as "/ext/apps_assets/shared/fonts/tarn_regular_7.font" reach it
// unchanged. The library keeps a 5120-byte read cache per open file.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define LV_STORAGE_FS_LETTER 'C'
#define LV_STORAGE_FS_CACHE_SIZE 5120

// Opens the "storage" record and registers the driver. Call once, after lv_init.
void lv_storage_driver_init(void);

#ifdef __cplusplus
}
#endif
