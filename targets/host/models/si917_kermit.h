// The boot loader's Kermit receiver: normal and long packets with one-character block checks,
// control-prefix decoding, its own send-init answer, ACKs, NAKs on bad checks and on time-outs,
// and an error packet when the sender cannot be brought back in step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Si917KermitRx {
  public:
    enum class Result : uint8_t {
        Busy,    // the transfer goes on
        Done,    // the break packet was acknowledged
        Aborted, // an error packet ended it
    };

    struct Hooks {
        // A packet to the sender.
        std::function<void(const std::vector<uint8_t>&)> send;
        // (Re)arms the receive time-out; 0 disarms it.
        std::function<void(uint32_t ms)> arm_timeout;
        // Whether the data of the next data packet can be stored (null: always).
        std::function<bool()> accept_data;
    };

    // A fresh transfer; `max_ext` is the long-packet length offered to the sender.
    void start(uint16_t max_ext, Hooks hooks);
    Result feed(uint8_t c);
    // The time-out armed last has passed.
    Result timeout();

    const std::vector<uint8_t>& file() const {
        return file_;
    }
    uint32_t data_packets() const {
        return data_packets_;
    }
    uint32_t packets() const {
        return packets_;
    }
    uint32_t naks() const {
        return naks_;
    }
    uint32_t timeouts() const {
        return timeouts_;
    }

  private:
    enum class State : uint8_t { Mark, Len, Seq, Type, Lx1, Lx2, HeaderCheck, Data, Check };

    Result bad_packet();
    Result packet();
    Result retry();
    Result abort(const char* reason);
    void send_packet(uint8_t seq, uint8_t type, const std::vector<uint8_t>& data);
    bool decode(std::vector<uint8_t>* out) const;

    Hooks hooks_;
    uint16_t max_ext_ = 0;
    uint32_t timeout_ms_ = 0;
    State state_ = State::Mark;
    bool ext_ = false;
    uint32_t sum_ = 0;
    uint32_t len_ = 0; // data bytes expected
    uint8_t seq_ = 0;
    uint8_t type_ = 0;
    uint8_t lx1_ = 0;
    std::vector<uint8_t> data_;
    uint8_t expected_ = 0;
    bool have_last_ = false;
    std::vector<uint8_t> last_answer_;
    uint32_t retries_ = 0;
    std::vector<uint8_t> file_;
    uint32_t data_packets_ = 0;
    uint32_t packets_ = 0;
    uint32_t naks_ = 0;
    uint32_t timeouts_ = 0;
};
