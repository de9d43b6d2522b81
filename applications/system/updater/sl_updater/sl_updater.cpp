// The updater's run: image file, UART, co-processor reset, the event loop with its receive path,
// watchdog and progress tick, and the Kermit sender's transport.
#include "sl_updater_i.h"

#include <stdlib.h>

#include <core/check.h>
#include <core/event_loop_tick.h>
#include <core/log.h>
#include <core/record.h>
#include <vela_hal_power917.h>
#include <vela_hal_serial_control.h>

// Carries an attempt from opening the image to releasing the UART, with everything after the setup
// driven by a private event loop. The receive interrupt fills a stream buffer, the loop moves its
// bytes into rx_string, and the dialog step reads them there. The dialog feeds the Kermit sender,
// whose callbacks here supply image bytes and transmit packets. The attempt lasts until
// sl_updater_stop is called, and bootloader_state then decides the result. One updater can run
// several attempts in turn, but cannot be freed or run again while serial_handle is set.
#define SL_UPDATER_RX_BUFFER_SIZE 512U
#define SL_UPDATER_WATCHDOG_MS 3000U
#define SL_UPDATER_TICK_MS 100U
#define SL_UPDATER_BOOT_BAUD 115200U

// The index is the throttle, the string the key of the boot loader's own menu, and the two are not
// in the same order: index 3 is key 5, 115200 baud. Reordering the rows changes what each throttle
// means to callers.
const SlUpdaterBaudeRate sl_updater_baud_rates[SL_UPDATER_BAUD_THROTTLE_COUNT] = {
    {"4", 921600}, {"3", 460800}, {"2", 230400}, {"5", 115200}, {"1", 38400}, {"0", 9600},
};

// ---- Kermit transport ---------------------------------------------------------------------------

static int32_t sl_updater_file_read(void* context, uint8_t* buffer, size_t size) {
    SlUpdater* updater = (SlUpdater*)context;
    size_t got = storage_file_read(updater->firmware_file, buffer, size);
    // A failed read must not pass for the end of the image: the rest would never be sent.
    if (storage_file_get_error(updater->firmware_file) != FSE_OK) {
        vela_log_print_format(
            VelaLogLevelError, SL_UPDATER_TAG, "Firmware read failed: %s",
            storage_error_get_desc(storage_file_get_error(updater->firmware_file)));
        return -1;
    }
    if (got > 0) {
        updater->firmware_position += got;
        // The extra one in the divisor keeps the figure below 100 even after the last byte: for a
        // 3000-byte image, 300000 / 3001 gives 99.
        sl_updater_report(
            updater, SlUpdaterProgressPhaseUploading,
            (uint8_t)(updater->firmware_position * 100 / (updater->firmware_size + 1)));
    }
    return (int32_t)got;
}

static int32_t sl_updater_comms_send(void* context, const uint8_t* buffer, size_t size) {
    SlUpdater* updater = (SlUpdater*)context;
    vela_log_print_format(VelaLogLevelTrace, SL_UPDATER_TAG, "Sending %d bytes", (int)size);
    vela_hal_serial_tx(updater->serial_handle, buffer, size, VelaWaitForever);
    return (int32_t)size;
}

// ---- Receive path, watchdog, tick ---------------------------------------------------------------

static void sl_updater_serial_irq_callback(VelaHalSerialHandle* handle, VelaHalSerialRxEvent events,
                                           void* context) {
    SlUpdater* updater = (SlUpdater*)context;
    if ((events & VelaHalSerialRxEventData) == 0) {
        return;
    }
    // Bytes are queued in groups of up to 16, with a zero timeout because an interrupt must not
    // wait. Twenty pending bytes make one full group inside the loop and a group of four after it.
    uint8_t bytes[16];
    size_t count = 0;
    while (vela_hal_serial_rx_available(handle)) {
        bytes[count++] = vela_hal_serial_rx(handle);
        if (count == sizeof(bytes)) {
            if (vela_stream_buffer_send(updater->rx_buffer, bytes, count, 0) != count) {
                updater->rx_overflow = true;
            }
            count = 0;
        }
    }
    // Bytes that do not fit are dropped; the loop ends the attempt when it sees the flag.
    if (count > 0 && vela_stream_buffer_send(updater->rx_buffer, bytes, count, 0) != count) {
        updater->rx_overflow = true;
    }
}

static void sl_updater_rx_buffer_callback(void* object, void* context) {
    SlUpdater* updater = (SlUpdater*)context;
    (void)object;
    // Each chunk restarts the period in force, whether that is the 3 s one or the install timeout,
    // so the watchdog measures silence and not the length of the attempt.
    sl_updater_watchdog_start(updater, updater->watchdog_period_ms);
    uint8_t bytes[64];
    size_t got;
    while ((got = vela_stream_buffer_receive(updater->rx_buffer, bytes, sizeof(bytes), 0)) > 0) {
        for (size_t i = 0; i < got; i++) {
            vela_string_push_back(updater->rx_string, (char)bytes[i]);
        }
    }
    // With bytes lost, a prompt or packet may have a gap, so the dialog does not get to see this
    // text. The state stays as it was, and an unfinished attempt therefore ends as a failure.
    if (updater->rx_overflow) {
        vela_log_print_format(VelaLogLevelError, SL_UPDATER_TAG, "Receive queue overflow");
        updater->rx_overflow = false;
        sl_updater_stop(updater);
        return;
    }
    sl_updater_handle_rx(updater);
}

static void sl_update_idle_timer_callback(void* context) {
    SlUpdater* updater = (SlUpdater*)context;
    const uint32_t install_ms = updater->install_timeout_seconds * 1000U;
    // The first silence after the upload is not fatal: it swaps the 3 s period for the install
    // timeout. With 30 s, the first expiry starts a 30000 ms period and the second finds that
    // period already set and stops the loop. A timeout of 0 or 3 s gets no such extension, since
    // the condition fails at the first expiry.
    if (updater->bootloader_state == Si917BootloaderStateWaitInstall && install_ms != 0 &&
        updater->watchdog_period_ms != install_ms) {
        sl_updater_watchdog_start(updater, install_ms);
        vela_log_print_format(VelaLogLevelInfo, SL_UPDATER_TAG,
                              "Setting install timeout to %d seconds",
                              (int)updater->install_timeout_seconds);
        return;
    }
    vela_log_print_format(VelaLogLevelWarn, SL_UPDATER_TAG, "Watchdog expired");
    sl_updater_stop(updater);
}

static void sl_updater_tick(void* context) {
    SlUpdater* updater = (SlUpdater*)context;
    const uint32_t period = vela_event_loop_timer_get_interval(updater->idle_timer);
    // An interval equal to the install timeout is what marks the waiting phase here. The test for
    // zero also protects the division below. With a 30000 ms period and 22500 ms remaining, the
    // report is 7500 * 100 / 30000 = 25 percent. A received chunk restarts the timer, so the
    // figure can fall back.
    if (updater->progress_callback == NULL || period == 0 ||
        period != updater->install_timeout_seconds * 1000U ||
        !vela_event_loop_timer_is_running(updater->idle_timer)) {
        return;
    }
    const uint32_t remaining = vela_event_loop_timer_get_remaining_time(updater->idle_timer);
    sl_updater_report(updater, SlUpdaterProgressPhaseAwaitingInstall,
                      (uint8_t)((uint64_t)(period - remaining) * 100 / period));
}

void sl_updater_watchdog_start(SlUpdater* updater, uint32_t period_ms) {
    // A restart with the period asked for, not the one applied last: a chunk that arrives
    // before the loop has applied a new period must not bring back the old one.
    updater->watchdog_period_ms = period_ms;
    vela_event_loop_timer_start(updater->idle_timer, period_ms);
}

void sl_updater_stop(SlUpdater* updater) {
    vela_log_print_format(VelaLogLevelInfo, SL_UPDATER_TAG, "Stopping event loop, state: %d",
                          (int)updater->bootloader_state);
    // The callers run inside callbacks of this loop, so sl_updater_run_mode resumes only after the
    // current callback has returned. Code following a call to this function still executes.
    vela_event_loop_stop(updater->event_loop);
}

void sl_updater_send_byte(SlUpdater* updater, char c) {
    const uint8_t byte = (uint8_t)c;
    vela_hal_serial_tx(updater->serial_handle, &byte, 1, VelaWaitForever);
}

void sl_updater_report(SlUpdater* updater, SlUpdaterProgressPhase phase, uint8_t percent) {
    if (updater->progress_callback) {
        updater->progress_callback(phase, percent, updater->progress_callback_context);
    }
}

// ---- Life cycle ---------------------------------------------------------------------------------

SlUpdater* sl_updater_alloc(void) {
    vela_log_print_format(VelaLogLevelInfo, SL_UPDATER_TAG, "Starting");
    // The zeroed memory matters: a null serial_handle means that no attempt is running, which both
    // run and free check, and a null progress_callback means that nobody wants reports.
    SlUpdater* updater = (SlUpdater*)calloc(1, sizeof(SlUpdater));
    updater->storage = (Storage*)vela_record_open(RECORD_STORAGE);
    updater->event_loop = vela_event_loop_alloc();
    updater->rx_buffer = vela_stream_buffer_alloc(SL_UPDATER_RX_BUFFER_SIZE, 1);
    updater->rx_string = vela_string_alloc();
    updater->bootloader_version = vela_string_alloc();
    // Both callbacks are filled in before the sender is created. The updater passed along with
    // them is the context they cast back.
    updater->kermit_io.src_file_read = sl_updater_file_read;
    updater->kermit_io.comms_send = sl_updater_comms_send;
    updater->kermit = kermit_alloc(&updater->kermit_io, updater);
    updater->firmware_file = storage_file_alloc(updater->storage);
    updater->idle_timer =
        vela_event_loop_timer_alloc(updater->event_loop, sl_update_idle_timer_callback,
                                    VelaEventLoopTimerTypePeriodic, updater);
    vela_event_loop_subscribe_stream_buffer(updater->event_loop, updater->rx_buffer,
                                            VelaEventLoopEventIn, sl_updater_rx_buffer_callback,
                                            updater);
    vela_event_loop_tick_set(updater->event_loop, SL_UPDATER_TICK_MS, sl_updater_tick, updater);
    updater->install_timeout_seconds = 1;
    return updater;
}

void sl_updater_free(SlUpdater* updater) {
    vela_check(updater);
    // A set handle means an attempt is still in progress, with the interrupt and the loop using
    // what is released below.
    vela_check(updater->serial_handle == NULL);
    // The tick, the buffer subscription and the timer are detached before the loop they belong to
    // is freed, and the stream buffer goes only after the loop no longer watches it.
    vela_event_loop_tick_set(updater->event_loop, 0, NULL, NULL);
    vela_event_loop_unsubscribe(updater->event_loop, updater->rx_buffer);
    vela_event_loop_timer_free(updater->idle_timer);
    vela_event_loop_free(updater->event_loop);
    vela_stream_buffer_free(updater->rx_buffer);
    vela_string_free(updater->rx_string);
    vela_string_free(updater->bootloader_version);
    kermit_free(updater->kermit);
    storage_file_free(updater->firmware_file);
    vela_record_close(RECORD_STORAGE);
    vela_log_print_format(VelaLogLevelInfo, SL_UPDATER_TAG, "Stopped");
    free(updater);
}

void sl_updater_set_progress_callback(SlUpdater* updater, SlUpdaterProgressCallback callback,
                                      void* context) {
    vela_check(updater);
    updater->progress_callback = callback;
    updater->progress_callback_context = context;
}

// Left over from an earlier attempt: bytes in the queue and text not yet matched.
static void sl_updater_drain(SlUpdater* updater) {
    uint8_t bytes[64];
    while (vela_stream_buffer_receive(updater->rx_buffer, bytes, sizeof(bytes), 0) > 0) {
    }
    vela_string_reset(updater->rx_string);
    updater->rx_overflow = false;
}

SlUpdaterStatus sl_updater_run_mode(SlUpdater* updater, const char* firmware_path,
                                    bool is_stack_image, uint8_t install_timeout_seconds,
                                    uint8_t baud_throttle, Si917BootloaderMode mode) {
    vela_check(updater);
    vela_check(firmware_path);
    vela_check(updater->serial_handle == NULL);
    vela_check(baud_throttle < SL_UPDATER_BAUD_THROTTLE_COUNT);

    updater->is_stack_image = is_stack_image;
    updater->install_timeout_seconds = install_timeout_seconds;
    // The file is opened and the UART acquired before the reset, so both early returns leave the
    // co-processor untouched.
    if (!storage_file_open(updater->firmware_file, firmware_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        vela_log_print_format(VelaLogLevelError, SL_UPDATER_TAG, "Failed to open firmware file");
        storage_file_close(updater->firmware_file);
        return SlUpdaterStatusFileNotFound;
    }
    updater->firmware_size = storage_file_size(updater->firmware_file);
    updater->firmware_position = 0;

    VelaHalSerialHandle* handle = vela_hal_serial_control_acquire(VelaHalSerialIdUsart2);
    if (handle == NULL) {
        vela_log_print_format(VelaLogLevelError, SL_UPDATER_TAG, "Co-processor UART is busy");
        storage_file_close(updater->firmware_file);
        return SlUpdaterStatusFailure;
    }

    updater->baud_throttle = baud_throttle;
    kermit_reset_state(updater->kermit);
    // Leftovers must go before reception starts: an old prompt still in rx_string would match at
    // once and put the dialog ahead of the boot loader.
    sl_updater_drain(updater);
    // Started before the loop runs, so that a boot loader which never says anything still ends the
    // attempt after 3 s.
    sl_updater_watchdog_start(updater, SL_UPDATER_WATCHDOG_MS);
    updater->bootloader_mode = mode;
    updater->bootloader_state = Si917BootloaderStateInit;

    // The handle is stored before the first byte goes out because sl_updater_send_byte reads it
    // from the updater.
    updater->serial_handle = handle;
    // Every attempt begins at 115200 baud, whatever the throttle; the dialog changes the rate
    // later.
    vela_hal_serial_init(handle, SL_UPDATER_BOOT_BAUD);
    vela_hal_serial_set_rx_callback(handle, sl_updater_serial_irq_callback, updater);
    vela_hal_serial_async_rx_start(handle, false);

    vela_hal_power_reset_917(true);
    sl_updater_send_byte(updater, 0x00);

    vela_event_loop_run(updater->event_loop);

    vela_hal_power_reset_917(false);
    vela_event_loop_timer_stop(updater->idle_timer);
    // Reception is stopped and the callback removed before the handle is given back, so no
    // interrupt reaches this updater through a released port. Clearing serial_handle then permits
    // the next run or the free.
    vela_hal_serial_async_rx_stop(handle);
    vela_hal_serial_set_rx_callback(handle, NULL, NULL);
    vela_hal_serial_control_release(handle);
    updater->serial_handle = NULL;
    storage_file_close(updater->firmware_file);

    // Success needs an explicit state. A watchdog expiry, a queue overflow or a Kermit error stops
    // the loop in some earlier state, and all of these come out as failure.
    return updater->bootloader_state == Si917BootloaderStateInstallSuccess ? SlUpdaterStatusOk
                                                                           : SlUpdaterStatusFailure;
}

SlUpdaterStatus sl_updater_run(SlUpdater* updater, const char* firmware_path, bool is_stack_image,
                               uint8_t install_timeout_seconds, uint8_t baud_throttle) {
    return sl_updater_run_mode(updater, firmware_path, is_stack_image, install_timeout_seconds,
                               baud_throttle, Si917BootloaderModeDefault);
}
