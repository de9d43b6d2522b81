/*
 * Builds binary and counting semaphores on kernel semaphores whose control block lies in the same
 * heap block as the event loop link. Acquire and release choose the interrupt or the thread form
 * of the kernel call, and after a success they notify the link: a taken token leaves room (Out), a
 * given token can be taken (In). The contract gives an event loop that link and a way to read the
 * current level through an untyped object pointer.
 */
#include <core/semaphore.h>

#include <FreeRTOS.h>
#include <semphr.h>
#include <stdlib.h>

#include <core/check.h>
#include <vela_hal_cortex.h>

struct VelaSemaphore {
    StaticSemaphore_t container;
    VelaEventLoopLink event_loop_link;
    uint32_t max_count; // the kernel offers no interrupt-safe query of free slots
};

// Static creation returns the address of the caller's storage as the handle, so no handle is
// stored. Alloc checks that this holds.
static SemaphoreHandle_t vela_semaphore_handle(VelaSemaphore* semaphore) {
    return (SemaphoreHandle_t)&semaphore->container;
}

VelaSemaphore* vela_semaphore_alloc(uint32_t max_count, uint32_t initial_count) {
    vela_check(!vela_hal_cortex_is_isr());
    vela_check(max_count > 0U);
    vela_check(initial_count <= max_count);
    VelaSemaphore* semaphore = (VelaSemaphore*)calloc(1, sizeof(VelaSemaphore));
    semaphore->max_count = max_count;
    SemaphoreHandle_t handle = NULL;
    // The kernel creates a binary semaphore empty, so its first token has to be given separately.
    // A counting one takes its start value directly: alloc(5, 2) begins with two tokens and three
    // free slots.
    if (max_count == 1U) {
        handle = xSemaphoreCreateBinaryStatic(&semaphore->container);
        vela_check(handle == vela_semaphore_handle(semaphore));
        if (initial_count) {
            xSemaphoreGive(handle);
        }
    } else {
        handle = xSemaphoreCreateCountingStatic(max_count, initial_count, &semaphore->container);
        vela_check(handle == vela_semaphore_handle(semaphore));
    }
    return semaphore;
}

void vela_semaphore_free(VelaSemaphore* semaphore) {
    vela_check(!vela_hal_cortex_is_isr());
    vela_check(semaphore);
    // The link is part of this block, so it has to be empty before the memory is freed.
    vela_check(vela_event_loop_link_is_empty(&semaphore->event_loop_link));
    vSemaphoreDelete(vela_semaphore_handle(semaphore));
    free(semaphore);
}

VelaStatus vela_semaphore_acquire(VelaSemaphore* semaphore, uint32_t timeout) {
    vela_check(semaphore);
    SemaphoreHandle_t handle = vela_semaphore_handle(semaphore);
    if (vela_hal_cortex_is_isr()) {
        // An interrupt cannot block, so a wait is refused before the semaphore is touched.
        if (timeout != 0U) {
            return VelaStatusErrorParameter;
        }
        BaseType_t woken = pdFALSE;
        if (xSemaphoreTakeFromISR(handle, &woken) != pdPASS) {
            return VelaStatusErrorResource;
        }
        vela_event_loop_link_notify(&semaphore->event_loop_link, VelaEventLoopEventOut);
        // Requests a task switch on leaving the interrupt if the take unblocked a task of higher
        // priority.
        portYIELD_FROM_ISR(woken);
        return VelaStatusOk;
    }
    if (xSemaphoreTake(handle, timeout) != pdPASS) {
        // With a zero timeout nothing was waited for, so the failure is a missing token and not an
        // expired wait.
        return timeout ? VelaStatusErrorTimeout : VelaStatusErrorResource;
    }
    vela_event_loop_link_notify(&semaphore->event_loop_link, VelaEventLoopEventOut);
    return VelaStatusOk;
}

VelaStatus vela_semaphore_release(VelaSemaphore* semaphore) {
    vela_check(semaphore);
    SemaphoreHandle_t handle = vela_semaphore_handle(semaphore);
    if (vela_hal_cortex_is_isr()) {
        BaseType_t woken = pdFALSE;
        // The give fails when the count is already at its maximum, and then no event is sent.
        if (xSemaphoreGiveFromISR(handle, &woken) != pdPASS) {
            return VelaStatusErrorResource;
        }
        vela_event_loop_link_notify(&semaphore->event_loop_link, VelaEventLoopEventIn);
        portYIELD_FROM_ISR(woken);
        return VelaStatusOk;
    }
    if (xSemaphoreGive(handle) != pdPASS) {
        return VelaStatusErrorResource;
    }
    vela_event_loop_link_notify(&semaphore->event_loop_link, VelaEventLoopEventIn);
    return VelaStatusOk;
}

uint32_t vela_semaphore_get_count(VelaSemaphore* semaphore) {
    vela_check(semaphore);
    SemaphoreHandle_t handle = vela_semaphore_handle(semaphore);
    if (vela_hal_cortex_is_isr()) {
        return (uint32_t)uxSemaphoreGetCountFromISR(handle);
    }
    return (uint32_t)uxSemaphoreGetCount(handle);
}

uint32_t vela_semaphore_get_space(VelaSemaphore* semaphore) {
    vela_check(semaphore);
    if (vela_hal_cortex_is_isr()) {
        // With max_count 5 and two tokens left, three slots are free.
        return semaphore->max_count -
               (uint32_t)uxSemaphoreGetCountFromISR(vela_semaphore_handle(semaphore));
    }
    // A semaphore is a queue of max_count empty items: free slots are the missing tokens.
    return (uint32_t)uxQueueSpacesAvailable((QueueHandle_t)vela_semaphore_handle(semaphore));
}

static VelaEventLoopLink* vela_semaphore_get_link(void* object) {
    return &((VelaSemaphore*)object)->event_loop_link;
}

static bool vela_semaphore_get_level(void* object, VelaEventLoopEvent event) {
    VelaSemaphore* semaphore = (VelaSemaphore*)object;
    if (event == VelaEventLoopEventIn) {
        return vela_semaphore_get_count(semaphore) > 0U;
    }
    if (event == VelaEventLoopEventOut) {
        return vela_semaphore_get_space(semaphore) > 0U;
    }
    // The event must be exactly In or Out; a combination of both matches neither test and ends
    // here.
    vela_crash(VELA_CRASH_MESSAGE_NONE);
}

const VelaEventLoopContract vela_semaphore_event_loop_contract = {
    .get_link = vela_semaphore_get_link,
    .get_level = vela_semaphore_get_level,
};
