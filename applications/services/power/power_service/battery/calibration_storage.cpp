// Loading the calibration file through the storage service.
#include <power/power_service/battery/calibration_file.h>

#include <core/check.h>
#include <core/log.h>
#include <core/record.h>
#include <storage/storage.h>

#define TAG "PowerSoc"

// The context is the File that power_load_bat_calibration passes along with this source.
static size_t power_bat_cal_file_read(void* context, void* buffer, size_t size) {
    return storage_file_read((File*)context, buffer, size);
}

static const PowerBatCalSource power_bat_cal_file_source = {power_bat_cal_file_read};

PowerBatCalibration* power_load_bat_calibration(const char* path) {
    vela_check(path);
    Storage* storage = (Storage*)vela_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    PowerBatCalibration* cal = NULL;
    // Both outcomes fall through to the same cleanup, so the file and the record are released on
    // failure too.
    if (storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        cal = power_bat_calibration_read(&power_bat_cal_file_source, file, path);
    } else {
        VELA_LOG_E(TAG, "Failed to open file: %s", path);
    }
    // Released before the record is closed, since the file was allocated from that storage. The
    // calibration has its own copy of the curves and outlives both.
    storage_file_free(file); // closes it
    vela_record_close(RECORD_STORAGE);
    return cal;
}
