// Result codes, timeouts and flag constants shared by every core-runtime module.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : int32_t {
    VelaStatusOk = 0,
    VelaStatusError = -1,
    VelaStatusErrorTimeout = -2,
    VelaStatusErrorResource = -3,
    VelaStatusErrorParameter = -4,
    VelaStatusErrorNoMemory = -5,
    VelaStatusErrorISR = -6,
    VelaStatusReserved = 0x7FFFFFFF,
} VelaStatus;

// Timeouts are kernel ticks of 1 ms.
#define VelaWaitForever 0xFFFFFFFFU

// Options and error results of event flags and thread flags.
typedef enum : uint32_t {
    VelaFlagWaitAny = 0x00000000U,
    VelaFlagWaitAll = 0x00000001U,
    VelaFlagNoClear = 0x00000002U,
} VelaFlag;

// Any flags result with bit 31 set is an error.
#define VelaFlagError 0x80000000U
#define VelaFlagErrorUnknown 0xFFFFFFFFU
#define VelaFlagErrorTimeout 0xFFFFFFFEU
#define VelaFlagErrorResource 0xFFFFFFFDU
#define VelaFlagErrorParameter 0xFFFFFFFCU
#define VelaFlagErrorISR 0xFFFFFFFAU

#ifdef __cplusplus
}
#endif
