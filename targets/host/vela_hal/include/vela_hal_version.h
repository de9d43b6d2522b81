// What the device is: the factory data in the OTP blocks, and its hardware target.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELA_HAL_FLASH_OTP_MAGIC 0x3713U

typedef enum : uint8_t {
    VelaHalVersionColorUnknown = 0,
    VelaHalVersionColorWhite = 1,
} VelaHalVersionColor;

typedef enum : uint8_t {
    VelaHalVersionKeyCurveNone = 0,
    VelaHalVersionKeyCurveSecp224r1 = 1,
} VelaHalVersionKeyCurve;

// Every block starts with this header. All records are packed, little-endian.
typedef struct __attribute__((packed)) {
    uint16_t magic;
    uint8_t index; // the block number
    uint8_t version;
} VelaHalFlashOtpHeader;

typedef struct __attribute__((packed)) {
    VelaHalFlashOtpHeader header;
    uint32_t hw_timestamp;
    uint8_t u5_usb_mac[6];
    char hw_model[8]; // not terminated
    uint8_t hw_version;
    uint8_t hw_target;
    uint8_t hw_body;
    uint8_t hw_connect;
} Otp1Data;

typedef struct __attribute__((packed)) {
    VelaHalFlashOtpHeader header;
    uint32_t hw_timestamp_qc;
    uint8_t hw_color; // VelaHalVersionColor
    uint8_t hw_region;
} Otp2Data;

typedef struct __attribute__((packed)) {
    VelaHalFlashOtpHeader header;
    uint8_t hw_otp3_curve; // VelaHalVersionKeyCurve
    uint8_t hw_otp3_pkey[56];
} Otp3Data;

typedef struct __attribute__((packed)) {
    VelaHalFlashOtpHeader header;
    uint8_t hw_otp4_mcu_uid[12];
    uint8_t hw_otp1_signature[56];
    uint8_t hw_otp2_signature[56];
} Otp4Data;

static_assert(sizeof(Otp1Data) == 26 && sizeof(Otp2Data) == 10 && sizeof(Otp3Data) == 61 &&
                  sizeof(Otp4Data) == 128,
              "factory layout");

typedef struct {
    bool otp1_valid;
    bool otp2_valid;
    bool otp3_valid;
    bool otp4_valid;
} VelaHalVersionState;

// Tests the four blocks and logs which are provisioned.
void vela_hal_version_init(void);

// The provisioned flags found by vela_hal_version_init.
const VelaHalVersionState* vela_hal_version_get_state(void);

// Block 1's target when it is provisioned, else the build's target.
uint8_t vela_hal_version_get_hw_target(void);

// True on the hardware target this image is for (21).
bool vela_hal_version_check_target_match(void);

#ifdef __cplusplus
}
#endif
