// The build's constant tables of services and start-up hooks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <core/thread.h>

typedef enum : uint8_t {
    CorvinaInternalApplicationFlagDefault = 0,
    CorvinaInternalApplicationFlagInsomniaSafe = 1,
} CorvinaInternalApplicationFlag;

typedef struct {
    VelaThreadCallback app;
    const char* name;
    const char* appid;
    size_t stack_size;
    CorvinaInternalApplicationFlag flags;
} CorvinaInternalApplication;

typedef void (*CorvinaInternalOnStartHookCallback)(void);

typedef struct {
    CorvinaInternalOnStartHookCallback callback;
    size_t stack_size;
} CorvinaInternalOnStartHook;

// Generated at build time from the build's list of applications.
extern const CorvinaInternalApplication CORVINA_SERVICES[];
extern const size_t CORVINA_SERVICES_COUNT;

extern const CorvinaInternalOnStartHook CORVINA_ON_SYSTEM_START[];
extern const size_t CORVINA_ON_SYSTEM_START_COUNT;
