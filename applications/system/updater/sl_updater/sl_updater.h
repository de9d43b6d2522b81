// The SiWx917 boot-loader updater: resets the co-processor into its UART boot loader, walks its
// menu (baud rate, image type, slot), sends one image with Kermit and waits for the verdict.
// One run is one attempt; the caller retries at lower rates. Runs on the calling thread, inside
// a private event loop, so alloc, run and free belong to one thread.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    SlUpdaterProgressPhaseUploading = 0,
    SlUpdaterProgressPhaseAwaitingInstall = 1,
    SlUpdaterProgressPhaseNone = 2,
} SlUpdaterProgressPhase;

typedef enum : uint8_t {
    SlUpdaterStatusOk = 0,
    SlUpdaterStatusFileNotFound = 1,
    SlUpdaterStatusFailure = 2,
} SlUpdaterStatus;

// Called on the running thread.
typedef void (*SlUpdaterProgressCallback)(SlUpdaterProgressPhase phase, uint8_t percent,
                                          void* context);

typedef struct SlUpdater SlUpdater;

// Rows of the baud-rate table: 0 is the fastest (921600), 5 the slowest (9600).
#define SL_UPDATER_BAUD_THROTTLE_COUNT 6U

// Opens the record "storage"; from a VelaThread, which owns the updater from then on.
SlUpdater* sl_updater_alloc(void);
void sl_updater_free(SlUpdater* updater);

void sl_updater_set_progress_callback(SlUpdater* updater, SlUpdaterProgressCallback callback,
                                      void* context);

// One attempt; blocks until it ends. The image is the network-processor one when
// `is_stack_image`, else the application one. The boot loader must report the install within
// `install_timeout_seconds` once its usual 3 s of silence have passed. The co-processor is left
// running its application in every case but a missing file, which leaves it alone.
SlUpdaterStatus sl_updater_run(SlUpdater* updater, const char* firmware_path, bool is_stack_image,
                               uint8_t install_timeout_seconds, uint8_t baud_throttle);

#ifdef __cplusplus
}
#endif
