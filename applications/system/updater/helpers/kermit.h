// Minimal Kermit sender: one file, one-character checksums, control prefixing and long data
// packets. Transport-neutral: the owner supplies the file reader and the byte sender, pushes
// received bytes in, and decides about time-outs.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    // Reads up to size file bytes; returns the count read, 0 at the end, negative on failure.
    int32_t (*src_file_read)(void* context, uint8_t* buffer, size_t size);
    // Writes size bytes to the receiver; returns the count written.
    int32_t (*comms_send)(void* context, const uint8_t* buffer, size_t size);
} KermitIo;

typedef struct Kermit Kermit;

// io must not be null and must outlive the sender.
Kermit* kermit_alloc(const KermitIo* io, void* io_context);
void kermit_free(Kermit* kermit);

// Back to Idle with the default lengths; drops any partly received or kept packet.
void kermit_reset_state(Kermit* kermit);

// Sends the send-init packet. Only in Idle; the transfer counts as started even if the send fails.
bool kermit_start(Kermit* kermit, uint8_t timeout_seconds);

// Received bytes. False means the transfer cannot go on; the owner aborts it.
bool kermit_feed_serial_data(Kermit* kermit, const uint8_t* data, size_t length);
bool kermit_feed_byte(Kermit* kermit, uint8_t c);

// True until the receiver has acknowledged the end of the transfer.
bool kermit_is_active(Kermit* kermit);

#ifdef __cplusplus
}
#endif
