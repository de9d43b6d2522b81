// USART model: the transmitter's and the peer's events held by the UART itself, for a transmit
// loop that runs them in order while nothing else happens (see hold_events in model_uart_i.h).
#include "model_uart_i.h"

namespace uart_model {

bool hold_events(ModelUart* u) {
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

void release_events(ModelUart* u) {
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

} // namespace uart_model
