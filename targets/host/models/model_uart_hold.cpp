// USART model: the transmitter's and the peer's events held by the UART itself, for a transmit
// loop that runs them in order while nothing else happens (see model_uart_hold_events).
#include "model_uart_i.h"

using namespace uart_model;

bool model_uart_hold_events(ModelUart* uart) {
    ModelUart* u = uart;
    if (u->holding) {
        return false;
    }
    uint64_t cycle;
    if (u->tx_event != 0 && (!sim_event_take(u->tx_event, &cycle) || cycle != u->tx_end_cycle)) {
        fault(u, "the transmitter's event is not where it was scheduled");
    }
    if (u->peer_event != 0 &&
        (!sim_event_take(u->peer_event, &cycle) || cycle != u->peer_event_cycle)) {
        fault(u, "the peer's event is not where it was scheduled");
    }
    u->holding = true;
    return true;
}

// Of the two held events, the earlier, and at the same cycle the one scheduled first, as the
// queue would order them.
static bool tx_first(const ModelUart* u) {
    if (u->peer_event == 0 || u->tx_event == 0) {
        return u->tx_event != 0;
    }
    return u->tx_end_cycle != u->peer_event_cycle ? u->tx_end_cycle < u->peer_event_cycle
                                                  : u->tx_event < u->peer_event;
}

bool model_uart_next_held(const ModelUart* uart, uint64_t* cycle) {
    const ModelUart* u = uart;
    if (!u->holding || (u->tx_event == 0 && u->peer_event == 0)) {
        return false;
    }
    *cycle = tx_first(u) ? u->tx_end_cycle : u->peer_event_cycle;
    return true;
}

void model_uart_run_held(ModelUart* uart) {
    ModelUart* u = uart;
    if (!u->holding || (u->tx_event == 0 && u->peer_event == 0)) {
        return;
    }
    if (tx_first(u)) {
        sim_event_run_held(u->tx_end_cycle, tx_done, u);
    } else {
        sim_event_run_held(u->peer_event_cycle, peer_sample, u);
    }
}

void model_uart_release_events(ModelUart* uart) {
    ModelUart* u = uart;
    if (!u->holding) {
        return;
    }
    u->holding = false;
    if (u->tx_event != 0) {
        sim_event_put(u->tx_event, u->tx_end_cycle, tx_done, u);
    }
    if (u->peer_event != 0) {
        sim_event_put(u->peer_event, u->peer_event_cycle, peer_sample, u);
    }
}
