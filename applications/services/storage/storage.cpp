// The storage service thread: mounts the card's volumes at start, publishes the record
// "storage" and answers one message at a time until the power service announces shutdown.
#include <storage/storage_i.h>

#include <stdlib.h>

#include <core/check.h>
#include <core/log.h>
#include <core/record.h>
#include <power/power_service/power.h>
#include <storage/storage_processing.h>
#include <storage/storages/storage_ext.h>
#include <vela_hal_rtc.h>

#define TAG "Storage"

// Backup volumes above 513 MiB come from an old partition table.
#define STORAGE_BKP_MAX_BYTES 0x200FFFFFULL

// Other power events are ignored. The context is the Storage object given at subscription, which
// has to stay allocated as long as events can arrive.
static void storage_power_event_callback(const void* message, void* context) {
    vela_check(message);
    vela_check(context);
    const PowerEvent* event = (const PowerEvent*)message;
    if (event->type == PowerEventShutdown) {
        storage_common_shutdown((Storage*)context);
    }
}

// Mounts the backup volume, checks its size, then makes it read-only and mounts the main one.
static void storage_mount_volumes(Storage* app) {
    StorageData* bkp = &app->storage[ST_BKP];
    StorageData* ext = &app->storage[ST_EXT];

    // A failure at any step here is logged and ends the mounting, but the service still starts and
    // answers messages with the volumes it has.
    const int bsp = storage_ext_init_bsp();
    if (bsp != 0) {
        VELA_LOG_E(TAG, "Storage bsp init failed: %d", bsp);
        return;
    }
    // The backup volume acts as a gate: the main volume is not tried unless the backup mounts, can
    // be queried and has an accepted size.
    if (bkp->fs_api->storage.mount(bkp) != FSE_OK) {
        VELA_LOG_E(TAG, "Backup mount failed: %s", storage_data_status_text(bkp->status));
        return;
    }
    uint64_t total = 0;
    uint64_t free_space = 0;
    VelaString* root = vela_string_alloc();
    storage_volume_path(bkp, STORAGE_BKP_PATH_PREFIX, root);
    const FS_Error check =
        bkp->fs_api->common.fs_info(bkp, vela_string_get_cstr(root), &total, &free_space);
    vela_string_free(root);
    if (check != FSE_OK) {
        VELA_LOG_E(TAG, "Backup check failed: %s", storage_data_status_text(bkp->status));
        bkp->fs_api->storage.unmount(bkp);
        return;
    }
    // The limit is one byte short of 513 MiB, so a 512 MiB volume passes and one of exactly 513
    // MiB is refused, logged as 513MiB. The backup is then unmounted and the main volume left
    // alone.
    if (total > STORAGE_BKP_MAX_BYTES) {
        VELA_LOG_E(TAG, "Backup partition is too big, probably old partition table, size: %lluMiB",
                   (unsigned long long)(total >> 20));
        bkp->fs_api->storage.unmount(bkp);
        return;
    }
    // Set only after the mount and the size check, so both run with the flag still false. A failed
    // main mount below leaves the backup mounted and read-only.
    bkp->read_only = true;
    if (ext->fs_api->storage.mount(ext) != FSE_OK) {
        VELA_LOG_E(TAG, "External mount failed: %s", storage_data_status_text(ext->status));
    }
}

Storage* storage_app_alloc(void) {
    Storage* app = (Storage*)calloc(1, sizeof(Storage));
    app->message_queue =
        vela_message_queue_alloc(STORAGE_MESSAGE_QUEUE_SIZE, sizeof(StorageMessage));
    app->shutdown_gate = vela_event_flag_alloc();
    // The gate starts open; without this bit storage_srv would block before its first message.
    vela_event_flag_set(app->shutdown_gate, STORAGE_SHUTDOWN_GATE_BIT);
    app->pubsub = vela_pubsub_alloc();
    app->path_aliased = vela_string_alloc();
    app->path_storage = vela_string_alloc();

    // Waits for the power service; the volumes are mounted only after it is up.
    Power* power = (Power*)vela_record_open(RECORD_POWER);
    vela_pubsub_subscribe(power_get_pubsub(power), storage_power_event_callback, app);
    vela_record_close(RECORD_POWER);

    vela_string_reserve(app->path_aliased, STORAGE_PATH_RESERVE);
    vela_string_reserve(app->path_storage, STORAGE_PATH_RESERVE);

    const uint32_t now = (uint32_t)vela_hal_rtc_get_timestamp();
    // Gives every volume a defined state before storage_ext_init, which must come after this loop
    // or its settings would be overwritten.
    for (size_t i = 0; i < ST_MAX; i++) {
        app->storage[i].data = NULL;
        app->storage[i].status = StorageStatusNotReady;
        app->storage[i].files = NULL;
        app->storage[i].timestamp = now;
    }
    storage_ext_init(&app->storage[ST_BKP], 0);
    storage_ext_init(&app->storage[ST_EXT], 1);
    app->storage[ST_BKP].read_only = false;
    app->storage[ST_EXT].read_only = false;

    storage_mount_volumes(app);
    return app;
}

// The record is created after the mount attempt, so whoever opens it finds the volumes already
// mounted or marked with their failure.
int32_t storage_srv(void* context) {
    (void)context;
    Storage* app = storage_app_alloc();
    vela_record_create(RECORD_STORAGE, app);
    while (true) {
        // The bit is not cleared by the wait, so an open gate lets each pass through. Once it is
        // cleared elsewhere, the thread stops here before taking another message, and later ones
        // stay in the queue.
        vela_event_flag_wait(app->shutdown_gate, STORAGE_SHUTDOWN_GATE_BIT,
                             VelaFlagWaitAll | VelaFlagNoClear, VelaWaitForever);
        StorageMessage message;
        vela_check(vela_message_queue_get(app->message_queue, &message, VelaWaitForever) ==
                   VelaStatusOk);
        // Runs to completion on this thread, so two messages are never processed at once and the
        // shared path strings serve one request at a time.
        storage_process_message(app, &message);
    }
    return 0;
}
