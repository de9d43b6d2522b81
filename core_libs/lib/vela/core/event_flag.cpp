/*
 * Wraps a statically placed FreeRTOS event group and tells a linked event loop about changes. Set
 * and clear work from threads and interrupts, and keep the change and its notification in one
 * critical section; alloc, free and wait are refused in an interrupt. A set reports In, while a
 * clear or a satisfied wait reports Out.
 */
#include <core/event_flag.h>

#include <FreeRTOS.h>
#include <event_groups.h>
#include <stdlib.h>

#include <core/check.h>
#include <core/critical.h>
#include <core/event_loop_link.h>
#include <vela_hal_cortex.h>

// The kernel keeps its own control bits above these.
#define VELA_EVENT_FLAG_INVALID_BITS 0xFF000000U

struct VelaEventFlag {
    StaticEventGroup_t container;
    VelaEventLoopLink event_loop_link;
};

static EventGroupHandle_t vela_event_flag_handle(VelaEventFlag* flag) {
    return (EventGroupHandle_t)&flag->container;
}

VelaEventFlag* vela_event_flag_alloc(void) {
    vela_check(!vela_hal_cortex_is_isr());
    VelaEventFlag* flag = (VelaEventFlag*)calloc(1, sizeof(VelaEventFlag));
    EventGroupHandle_t handle = xEventGroupCreateStatic(&flag->container);
    // The kernel returns the address of the storage it was given, which is what lets
    // vela_event_flag_handle derive the handle by a cast instead of storing it.
    vela_check(handle == vela_event_flag_handle(flag));
    return flag;
}

void vela_event_flag_free(VelaEventFlag* flag) {
    vela_check(!vela_hal_cortex_is_isr());
    vela_check(flag);
    // A loop still subscribed would keep an item that points at freed memory.
    vela_check(vela_event_loop_link_is_empty(&flag->event_loop_link));
    vEventGroupDelete(vela_event_flag_handle(flag));
    free(flag);
}

uint32_t vela_event_flag_set(VelaEventFlag* flag, uint32_t flags) {
    vela_check(flag);
    vela_check((flags & VELA_EVENT_FLAG_INVALID_BITS) == 0U);
    EventGroupHandle_t handle = vela_event_flag_handle(flag);
    uint32_t rflags;
    VELA_CRITICAL_ENTER();
    if (vela_hal_cortex_is_isr()) {
        BaseType_t woken = pdFALSE;
        if (xEventGroupSetBitsFromISR(handle, flags, &woken) == pdFAIL) {
            rflags = VelaFlagErrorResource;
        } else {
            rflags = flags;
            portYIELD_FROM_ISR(woken);
        }
    } else {
        rflags = (uint32_t)xEventGroupSetBits(handle, flags);
    }
    // A waiter released by this set may already have had the bits cleared for it; the result then
    // lacks them and no In is reported.
    if (rflags & flags) {
        vela_event_loop_link_notify(&flag->event_loop_link, VelaEventLoopEventIn);
    }
    VELA_CRITICAL_EXIT();
    return rflags;
}

uint32_t vela_event_flag_clear(VelaEventFlag* flag, uint32_t flags) {
    vela_check(flag);
    vela_check((flags & VELA_EVENT_FLAG_INVALID_BITS) == 0U);
    EventGroupHandle_t handle = vela_event_flag_handle(flag);
    uint32_t rflags;
    VELA_CRITICAL_ENTER();
    if (vela_hal_cortex_is_isr()) {
        // The deferred clear returns only whether it was queued, so the bits are read beforehand
        // to have a result.
        rflags = (uint32_t)xEventGroupGetBitsFromISR(handle);
        if (xEventGroupClearBitsFromISR(handle, flags) == pdFAIL) {
            rflags = VelaFlagErrorResource;
        }
    } else {
        rflags = (uint32_t)xEventGroupClearBits(handle, flags);
    }
    // Out is reported only if a requested bit was set before: with bits 0x05, clearing 0x02 gives
    // 0 here and notifies nobody.
    if (rflags & flags) {
        vela_event_loop_link_notify(&flag->event_loop_link, VelaEventLoopEventOut);
    }
    VELA_CRITICAL_EXIT();
    return rflags;
}

uint32_t vela_event_flag_wait(VelaEventFlag* flag, uint32_t flags, uint32_t options,
                              uint32_t timeout) {
    vela_check(!vela_hal_cortex_is_isr());
    vela_check(flag);
    vela_check((flags & VELA_EVENT_FLAG_INVALID_BITS) == 0U);
    const BaseType_t wait_all = (options & VelaFlagWaitAll) ? pdTRUE : pdFALSE;
    const BaseType_t clear = (options & VelaFlagNoClear) ? pdFALSE : pdTRUE;
    uint32_t rflags = (uint32_t)xEventGroupWaitBits(vela_event_flag_handle(flag), flags, clear,
                                                    wait_all, timeout);
    // The kernel returns the current bits on a timeout too, so the condition is tested again. With
    // flags 0x03 and bits 0x01, a wait for any is satisfied and a wait for all is not.
    const bool satisfied = wait_all ? (rflags & flags) == flags : (rflags & flags) != 0U;
    if (!satisfied) {
        // A zero timeout is a poll, and its failure is told apart from a wait that ran out.
        return timeout ? VelaFlagErrorTimeout : VelaFlagErrorResource;
    }
    vela_event_loop_link_notify(&flag->event_loop_link, VelaEventLoopEventOut);
    return rflags;
}
