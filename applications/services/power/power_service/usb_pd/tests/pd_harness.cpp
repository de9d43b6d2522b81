/*
 * Runs the USB-PD sink against the hardware models on a simulated kernel, with a minimal power
 * service around it. One event loop serves two queues: the sink's own, and the one that
 * power_on_usb_pd_update fills with reported levels. on_update drains the second into the board's
 * report list and may send a 9 V request back to the sink. A script thread of lower priority
 * drives the cable and checks the results, and its return stops the loop. The remaining functions
 * turn the source model's state and the captured log into values that tests can compare.
 */
#include "pd_harness.h"

#include <core/check.h>
#include <core/event_loop.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/message_queue.h>
#include <core/record.h>
#include <core/thread.h>
#include <gpdma_model.h>
#include <model_gpio.h>
#include <ucpd_model.h>
#include <vela_hal_dma.h>
#include <vela_hal_interrupt.h>
#include <vela_hal_resources.h>

#include "hal_test.h"
#include "kernel_test.h"
#include "power_usb_pd_i.h"

namespace pd_test {

namespace {

// Published under the power record in place of the real Power object. power_on_usb_pd_update casts
// the pointer back, so nothing may use it as a real Power.
struct FakePower {
    VelaMessageQueue* updates;
};

FakePower fake_power;
Board* board;

// The queue's element: on_update must read the same type that power_on_usb_pd_update puts in, as
// the queue is allocated with this size.
struct Update {
    uint32_t mv;
    uint32_t ma;
};

// The power service's handling of an update, reduced to what the sink relies on.
void on_update(void* object, void* context) {
    Board* b = static_cast<Board*>(context);
    Update u;
    // No wait is needed, since the loop calls this when a message is there; an empty queue is an
    // error.
    vela_check(vela_message_queue_get(static_cast<VelaMessageQueue*>(object), &u, 0) ==
               VelaStatusOk);
    b->reports.push_back(Report{vela_get_tick(), u.mv, u.ma});
    // The 9000 mV report that follows does not match 5000, so the request is not repeated. A
    // fall-back to 5 V with no capabilities left asks for nothing, while a new 5 V contract after
    // a hard reset asks again.
    if (b->follow_up_9v && u.mv == 5000 && b->caps().cap_number > 1) {
        power_usb_pd_request_power(b->pd, 9000, 0);
    }
}

} // namespace

Options::Options() {
    pd_source_config_default(&source);
}

PowerUsbPdCapability Board::caps() const {
    PowerUsbPdCapability c;
    power_usb_pd_get_capabilities(pd, &c);
    return c;
}

void run(const Options& options, std::function<void(Board&)> script) {
    // Both threads hold references to this local object, so it has to outlive them.
    Board b;
    board = &b;
    vela_test::run(
        [&] {
            VelaEventLoop* loop = vela_event_loop_alloc();
            VelaMessageQueue* pd_queue = nullptr;
            b.pd = power_usb_pd_alloc(&pd_queue);
            vela_event_loop_subscribe_message_queue(loop, pd_queue, VelaEventLoopEventIn,
                                                    power_usb_pd_msg_handler, b.pd);
            fake_power.updates = vela_message_queue_alloc(8, sizeof(Update));
            vela_event_loop_subscribe_message_queue(loop, fake_power.updates, VelaEventLoopEventIn,
                                                    on_update, &b);
            // Comes after the queue exists and before the sink starts, because a report can arrive
            // as soon as the sink runs.
            vela_record_create(RECORD_POWER, &fake_power);
            if (options.start) {
                power_usb_pd_start(b.pd);
            }
            // One step below the loop's priority, so pending sink work and updates are handled
            // before the script goes on.
            vela_test::spawn("Script", (VelaThreadPriority)(VelaThreadPriorityNormal - 1), [&] {
                if (options.start) {
                    // Lets the start-up run before the script looks at anything.
                    vela_delay_ms(1);
                }
                script(b);
                vela_event_loop_stop(loop);
            });
            vela_event_loop_run(loop);
        },
        VelaThreadPriorityNormal,
        [&] {
            // The models go back to power-on state before the hardware layer is set up on them.
            // The source is plugged in last, as a model reset would undo it.
            model_gpio_reset();
            model_gpdma_reset();
            ucpd_model_reset();
            pd_source_reset();
            vela_hal_resources_init_early();
            vela_hal_dma_init_early();
            // The hardware layer's tables outlive a run: several runs share one process.
            for (uint32_t ch = 0; ch < VELA_HAL_GPDMA_CHANNEL_COUNT; ch++) {
                vela_hal_dma_free_gpdma_channel(ch);
            }
            // Removes the handler of the previous run, whose context belonged to that run's sink.
            vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdUCPD1, VelaHalInterruptPriorityNormal,
                                          nullptr, nullptr);
            vela_log_set_level(VelaLogLevelDebug);
            hal_test::log_capture_start();
            if (options.attach_at_boot) {
                pd_source_attach(&options.source);
            }
        });
    board = nullptr;
}

void wait_ms(uint32_t ms) {
    vela_delay_ms(ms);
}

std::vector<PdSourceMessage> sink_messages() {
    std::vector<PdSourceMessage> out;
    PdSourceMessage m;
    for (uint32_t i = 0; pd_source_message(i, &m); i++) {
        out.push_back(m);
    }
    return out;
}

uint8_t type_of(const PdSourceMessage& m) {
    // For example, header 0x2044 gives type 4 here, object count 2 from bits 12 to 14 and revision
    // 1 from bits 6 and 7.
    return m.header & 0x1FU;
}

uint8_t count_of(const PdSourceMessage& m) {
    return (m.header >> 12) & 7U;
}

uint8_t revision_of(const PdSourceMessage& m) {
    return (m.header >> 6) & 3U;
}

std::vector<PdSourceMessage> sink_messages_of(uint8_t type, bool data) {
    std::vector<PdSourceMessage> out;
    for (const PdSourceMessage& m : sink_messages()) {
        // Data and control messages share type numbers: type 4 is Sink_Capabilities with objects
        // and Reject without, so the object count has to decide.
        if (type_of(m) == type && (count_of(m) > 0) == data) {
            out.push_back(m);
        }
    }
    return out;
}

PdSourceStatus source_status() {
    PdSourceStatus st;
    pd_source_status(&st);
    return st;
}

std::vector<std::string> pd_log() {
    return hal_test::log_lines({"UsbPD"});
}

} // namespace pd_test

// The power service's entry for the sink's reports: queued to its own loop, as the service does.
void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    auto* fake = reinterpret_cast<pd_test::FakePower*>(power);
    pd_test::Update u{voltage_mv, current_ma};
    // Blocks while eight updates are already waiting. Queueing also keeps on_update, and the
    // request it may make, out of the sink's own call.
    vela_check(vela_message_queue_put(fake->updates, &u, VelaWaitForever) == VelaStatusOk);
}
