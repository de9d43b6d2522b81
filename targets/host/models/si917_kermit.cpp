// The boot loader's Kermit receiver.
#include "si917_kermit.h"

#include <cstring>

namespace {

// Receives a file over Kermit, one byte at a time. feed runs a state machine over the packet
// fields and hands a packet with a correct check to packet(), which answers it and appends decoded
// data to file_. Damaged packets and time-outs go through retry(), which asks again for the
// expected sequence number or gives up. start() must come first, since it installs the hooks for
// sending and for the timer. Results stay Busy until the transfer is Done or Aborted.
constexpr uint8_t kMark = 0x01;
constexpr uint8_t kEol = 0x0D;
constexpr uint8_t kPrefix = '#';
// The largest value tochar can send as a printable character: 94 + 32 = 126.
constexpr uint32_t kMaxNormal = 94;
// Before the send-init packet names one, and when it names none.
constexpr uint32_t kDefaultTimeoutMs = 2000;
// Consecutive NAKs and time-outs for one packet before the receiver gives up.
constexpr uint32_t kMaxRetries = 10;

uint8_t tochar(uint32_t x) {
    return (uint8_t)(x + 32);
}

// Bytes below 32 wrap to large values, 0x1F to 255, so header fields are tested with printable()
// first.
uint32_t unchar(uint8_t c) {
    return (uint32_t)(uint8_t)(c - 32);
}

bool printable(uint8_t c) {
    return c >= 32 && c <= 126;
}

// Folds the top two bits of the 8-bit sum into the low six. A sum of 197 gives 197 + 3 = 200, then
// 200 & 63 = 8, sent as character 40.
uint8_t block_check(uint32_t sum) {
    sum &= 0xFF;
    return tochar((sum + (sum >> 6)) & 63);
}

} // namespace

// Clears everything from an earlier transfer, the received file included. The send and arm_timeout
// hooks are called unchecked and must be set; accept_data may be empty.
void Si917KermitRx::start(uint16_t max_ext, Hooks hooks) {
    *this = Si917KermitRx();
    hooks_ = std::move(hooks);
    max_ext_ = max_ext;
    timeout_ms_ = kDefaultTimeoutMs;
    hooks_.arm_timeout(timeout_ms_);
}

void Si917KermitRx::send_packet(uint8_t seq, uint8_t type, const std::vector<uint8_t>& data) {
    // Mark, length, sequence, type, data, check, end of line: sized once, filled in place.
    const size_t n = data.size();
    std::vector<uint8_t> p(n + 6);
    p[0] = kMark;
    // The length counts sequence, type, data and check, hence n + 3: an empty answer carries 3,
    // sent as '#'.
    p[1] = tochar((uint32_t)n + 3);
    p[2] = tochar(seq);
    p[3] = type;
    uint32_t sum = p[1] + p[2] + p[3];
    for (size_t i = 0; i < n; i++) {
        p[4 + i] = data[i];
        sum += data[i];
    }
    p[4 + n] = block_check(sum);
    p[5 + n] = kEol;
    // A NAK is not kept, so a repeated packet gets the answer it missed and not a request for
    // another one.
    if (type != 'N') {
        last_answer_ = p;
        have_last_ = true;
    }
    hooks_.send(p);
    hooks_.arm_timeout(timeout_ms_);
}

Si917KermitRx::Result Si917KermitRx::abort(const char* reason) {
    std::vector<uint8_t> text(reason, reason + strlen(reason));
    send_packet(expected_, 'E', text);
    // Must follow send_packet, which has just armed the timer again.
    hooks_.arm_timeout(0);
    return Result::Aborted;
}

// A NAK for the packet expected, unless this one has failed too often.
Si917KermitRx::Result Si917KermitRx::retry() {
    // Ten failures in a row are answered with a NAK and the eleventh aborts. Each accepted packet
    // sets the count back to 0.
    if (++retries_ > kMaxRetries) {
        return abort("Too many retries");
    }
    naks_++;
    send_packet(expected_, 'N', {});
    return Result::Busy;
}

Si917KermitRx::Result Si917KermitRx::bad_packet() {
    state_ = State::Mark;
    return retry();
}

Si917KermitRx::Result Si917KermitRx::timeout() {
    timeouts_++;
    // Drops a half-received packet, so its late bytes are ignored until the next mark.
    state_ = State::Mark;
    return retry();
}

bool Si917KermitRx::decode(std::vector<uint8_t>* out) const {
    for (size_t i = 0; i < data_.size(); i++) {
        uint8_t c = data_[i];
        if (c != kPrefix) {
            out->push_back(c);
            continue;
        }
        if (++i == data_.size()) {
            return false; // a prefix with nothing after it
        }
        c = data_[i];
        // The test ignores bit 7 and the result keeps it: "#M" gives 0x0D, and 0xCD after the
        // prefix gives 0x8D. "##" gives a plain '#'.
        const uint8_t low = c & 0x7F;
        // Prefixed control characters travel as ctl(c); anything else after the prefix
        // (the prefix itself) is taken literally.
        out->push_back((low >= 0x3F && low <= 0x5F) ? (uint8_t)(c ^ 0x40) : c);
    }
    return true;
}

Si917KermitRx::Result Si917KermitRx::packet() {
    state_ = State::Mark;
    if (seq_ != expected_) {
        // Adding 63 modulo 64 steps back by one: when 0 is expected, the previous packet is 63.
        // Repeating the answer without handling the data keeps a resent packet from being stored
        // twice.
        if (have_last_ && seq_ == (uint8_t)((expected_ + 63) % 64)) {
            // The sender did not get our answer: say it again.
            hooks_.send(last_answer_);
            hooks_.arm_timeout(timeout_ms_);
            return Result::Busy;
        }
        return retry();
    }
    std::vector<uint8_t> answer;
    switch (type_) {
    case 'S': {
        // The second byte is the sender's time-out in seconds: '*' is 42 - 32 = 10, so 10000 ms.
        // If it is absent or 0 the present value stays.
        if (data_.size() > 1 && unchar(data_[1]) > 0) {
            timeout_ms_ = unchar(data_[1]) * 1000U;
        }
        // Our parameters: normal and long lengths, time-out, no padding, CR, '#' prefix, no
        // 8-bit prefixing, one-character check, no repeats, long packets, no windows.
        answer = {tochar(kMaxNormal),
                  tochar(5),
                  tochar(0),
                  0x40,
                  tochar(kEol),
                  kPrefix,
                  'N',
                  '1',
                  tochar(0),
                  tochar(2),
                  tochar(0),
                  tochar(max_ext_ / 95),
                  tochar(max_ext_ % 95)};
        break;
    }
    case 'F':
    case 'Z':
        break;
    case 'D': {
        std::vector<uint8_t> bytes;
        if (!decode(&bytes)) {
            return retry();
        }
        // Asked before the bytes are stored, so a refused packet adds nothing to file_.
        if (hooks_.accept_data && !hooks_.accept_data()) {
            return abort("Flash write error");
        }
        file_.insert(file_.end(), bytes.begin(), bytes.end());
        data_packets_++;
        break;
    }
    case 'B':
        packets_++;
        retries_ = 0;
        send_packet(seq_, 'Y', {});
        // The timer must be stopped after the answer, because send_packet arms it.
        hooks_.arm_timeout(0);
        return Result::Done;
    case 'E':
        hooks_.arm_timeout(0);
        return Result::Aborted;
    default:
        return abort("Unexpected packet type");
    }
    packets_++;
    retries_ = 0;
    send_packet(seq_, 'Y', answer);
    // Sequence numbers run from 0 to 63 and then start again at 0.
    expected_ = (uint8_t)((expected_ + 1) % 64);
    return Result::Busy;
}

Si917KermitRx::Result Si917KermitRx::feed(uint8_t c) {
    // Any byte restarts the timer, noise included, so a time-out means silence on the line.
    hooks_.arm_timeout(timeout_ms_);
    if (c == kMark) {
        // A mark always starts a packet: it never appears inside one.
        data_.clear();
        state_ = State::Len;
        return Result::Busy;
    }
    switch (state_) {
    case State::Mark:
        return Result::Busy;
    case State::Len:
        if (!printable(c)) {
            return bad_packet();
        }
        sum_ = c;
        // A length of 0, sent as a space, announces a long packet whose real length follows in two
        // more characters.
        ext_ = unchar(c) == 0;
        if (!ext_) {
            // Sequence, type and check are always counted, so less than 3 is impossible; what
            // remains is the number of data bytes.
            if (unchar(c) < 3) {
                return bad_packet();
            }
            len_ = unchar(c) - 3;
        }
        state_ = State::Seq;
        return Result::Busy;
    case State::Seq:
        if (!printable(c) || unchar(c) > 63) {
            return bad_packet();
        }
        sum_ += c;
        seq_ = (uint8_t)unchar(c);
        state_ = State::Type;
        return Result::Busy;
    case State::Type:
        sum_ += c;
        type_ = c;
        state_ = ext_ ? State::Lx1 : (len_ > 0 ? State::Data : State::Check);
        return Result::Busy;
    case State::Lx1:
        if (!printable(c)) {
            return bad_packet();
        }
        sum_ += c;
        lx1_ = (uint8_t)unchar(c);
        state_ = State::Lx2;
        return Result::Busy;
    case State::Lx2: {
        if (!printable(c)) {
            return bad_packet();
        }
        sum_ += c;
        // Two base-95 digits: 10 and 50 give 1000, of which one is the check, leaving 999 data
        // bytes. The answer to 'S' splits max_ext_ in the same way.
        const uint32_t total = lx1_ * 95U + unchar(c);
        if (total < 1 || total - 1 > max_ext_) {
            return bad_packet();
        }
        len_ = total - 1;
        state_ = State::HeaderCheck;
        return Result::Busy;
    }
    case State::HeaderCheck:
        // Guards the long length before any data is collected by it. The header check itself then
        // counts towards the final sum.
        if (c != block_check(sum_)) {
            return bad_packet();
        }
        sum_ += c;
        state_ = len_ > 0 ? State::Data : State::Check;
        return Result::Busy;
    case State::Data:
        sum_ += c;
        data_.push_back(c);
        // len_ is above 0 here, because an empty packet goes straight to the check state.
        if (data_.size() == len_) {
            state_ = State::Check;
        }
        return Result::Busy;
    case State::Check:
        if (c != block_check(sum_)) {
            return bad_packet();
        }
        return packet();
    }
    return Result::Busy;
}
