// Inside the SiWx917 updater: its state and the dialog step.
#pragma once

#include "sl_updater.h"

#include <core/event_loop.h>
#include <core/event_loop_timer.h>
#include <core/stream_buffer.h>
#include <core/string.h>
#include <kermit.h>
#include <storage/storage.h>
#include <vela_hal_serial.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SL_UPDATER_TAG "SlUpdater"

typedef enum : uint8_t {
    Si917BootloaderStateInit = 0,
    Si917BootloaderStateBoot = 1,
    Si917BootloaderStateChangeBaudRate = 2,
    Si917BootloaderStateChangeBaudRateNewLeader = 3,
    Si917BootloaderStateChangeBaudRateSuccess = 4, // declared; the dialog goes on to SetImageType
    Si917BootloaderStateSetImageType = 5,
    Si917BootloaderStateSetImageSlot = 6,
    Si917BootloaderStateKermitInit = 7,
    Si917BootloaderStateKermitSend = 8,
    Si917BootloaderStateWaitInstall = 9,
    Si917BootloaderStateInstallSuccess = 10,
    Si917BootloaderStateInstallFail = 11,
} Si917BootloaderState;

typedef enum : uint8_t {
    Si917BootloaderModeDefault = 0, // update
    Si917BootloaderModeProbe = 1,   // only read the boot loader's version
} Si917BootloaderMode;

typedef struct {
    const char* choice; // menu character sent to the boot loader
    uint32_t baudrate;  // the rate then used locally
} SlUpdaterBaudeRate;

extern const SlUpdaterBaudeRate sl_updater_baud_rates[SL_UPDATER_BAUD_THROTTLE_COUNT];

struct SlUpdater {
    VelaEventLoop* event_loop;
    VelaStreamBuffer* rx_buffer;
    VelaString* rx_string;
    VelaString* bootloader_version;
    VelaHalSerialHandle* serial_handle;
    VelaEventLoopTimer* idle_timer;
    uint8_t install_timeout_seconds;
    bool is_stack_image;
    uint8_t baud_throttle;
    Si917BootloaderState bootloader_state;
    Si917BootloaderMode bootloader_mode;
    Storage* storage;
    File* firmware_file;
    Kermit* kermit;
    KermitIo kermit_io;
    SlUpdaterProgressCallback progress_callback;
    void* progress_callback_context;

    // The watchdog's period as last asked for; the timer shows a new one only once the loop
    // has applied it.
    uint32_t watchdog_period_ms;
    uint64_t firmware_size;
    uint64_t firmware_position;
    // Set by the receive interrupt when a byte did not fit into rx_buffer.
    volatile bool rx_overflow;
};

// One attempt in the given mode (sl_updater_run uses the default one).
SlUpdaterStatus sl_updater_run_mode(SlUpdater* updater, const char* firmware_path,
                                    bool is_stack_image, uint8_t install_timeout_seconds,
                                    uint8_t baud_throttle, Si917BootloaderMode mode);

// The dialog step on what rx_string holds.
void sl_updater_handle_rx(SlUpdater* updater);
// Logs the state and stops the loop.
void sl_updater_stop(SlUpdater* updater);
// Restarts the watchdog with the given period (ms).
void sl_updater_watchdog_start(SlUpdater* updater, uint32_t period_ms);
void sl_updater_send_byte(SlUpdater* updater, char c);
void sl_updater_report(SlUpdater* updater, SlUpdaterProgressPhase phase, uint8_t percent);

#ifdef __cplusplus
}
#endif
