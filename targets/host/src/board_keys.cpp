/*
 * Turns scripted and typed keys into GUI input events. The script parser yields timed down and up
 * edges; a kernel thread merges them with typed keys, runs them through the decoder and posts the
 * resulting events. The decoder has no clock of its own: the caller must first advance it to the
 * time of an edge and then hand it that edge, or a long press that was due is lost. Typed keys
 * come from a separate host thread through a queue guarded by a mutex.
 */
#include "board_keys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <termios.h>
#include <unistd.h>

#include <core/kernel.h>
#include <core/record.h>
#include <core/thread.h>
#include <gui.h>

namespace {

// Held 500 ms, a key gives Long at 300 and one Repeat at 450; the next would be due at 600, after
// the release.
constexpr uint32_t kScriptLongHoldMs = 500;
constexpr uint32_t kTerminalPollMs = 10;

// Indexed by InputKey, so the order must follow the enum, and every key needs a name because
// parse_key compares each entry.
const char* const kKeyNames[InputKeyMAX] = {"up",    "down", "right",  "left", "ok",   "back",
                                            "start", "tarn", "custom", "off",  "apps", "settings"};

bool parse_key(const std::string& name, InputKey* key) {
    for (int i = 0; i < InputKeyMAX; i++) {
        if (strcasecmp(name.c_str(), kKeyNames[i]) == 0) {
            *key = (InputKey)i;
            return true;
        }
    }
    return false;
}

void emit(std::vector<SimKeyEvent>* out, uint64_t time, InputKey key, InputType type,
          uint32_t sequence) {
    SimKeyEvent e;
    e.time_ms = time;
    e.event.key = key;
    e.event.type = type;
    e.event.sequence_source = 0;
    e.event.sequence_number = sequence;
    out->push_back(e);
}

// Keys typed into the terminal, handed from the reading thread to the board's thread.
std::mutex typed_lock;
std::deque<InputKey> typed;
// Global because the atexit handler takes no arguments.
struct termios saved_terminal;

void restore_terminal() {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

// Decodes bytes with a small state: 0 is plain input, 1 follows an Escape byte, 2 follows Escape
// and "[". An Up arrow arrives as Escape, "[", "A" and takes the state through 1 and 2 back to 0.
// InputKeyMAX means that the byte completes no key, so nothing is queued. The loop ends when read
// fails or reaches the end of input.
void read_terminal() {
    int escape = 0;
    unsigned char c;
    while (read(STDIN_FILENO, &c, 1) == 1) {
        InputKey key = InputKeyMAX;
        if (escape == 0 && c == 0x1b) {
            escape = 1;
        } else if (escape == 1) {
            // Any byte other than "[" ends the sequence and is itself dropped.
            escape = c == '[' ? 2 : 0;
        } else if (escape == 2) {
            escape = 0;
            key = c == 'A'   ? InputKeyUp
                  : c == 'B' ? InputKeyDown
                  : c == 'C' ? InputKeyRight
                  : c == 'D' ? InputKeyLeft
                             : InputKeyMAX;
        } else if (c == '\r' || c == '\n') {
            // Enter may arrive as either character, depending on the terminal's input translation.
            key = InputKeyOk;
        } else if (c == 0x7f || c == 0x08) {
            // Terminals differ in which of these two codes Backspace sends.
            key = InputKeyBack;
        }
        if (key != InputKeyMAX) {
            std::lock_guard<std::mutex> guard(typed_lock);
            typed.push_back(key);
        }
    }
}

bool start_terminal() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        return false;
    }
    struct termios raw = saved_terminal;
    // Without ICANON each key arrives at once instead of after Enter. ISIG is left alone, so
    // Ctrl-C still interrupts the program.
    raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO); // output stays as it is: it carries the log
    // read blocks until there is at least one byte, with no timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    // The settings belong to the terminal and would outlast the process, so they are put back at
    // exit.
    atexit(restore_terminal);
    // The reader spends its time blocked in read and nothing asks it to stop, so it is detached
    // rather than joined.
    std::thread(read_terminal).detach();
    return true;
}

struct KeysThread {
    std::vector<SimKeyEdge> script;
    bool terminal;
};

// Each round takes in typed keys, decodes everything due up to now, posts the events and sleeps
// until the next due time. Without a terminal the thread ends once the script is used up and no
// key is down; a scripted press with no release keeps it repeating.
int32_t keys_thread(void* context) {
    KeysThread* self = (KeysThread*)context;
    Gui* gui = (Gui*)vela_record_open(RECORD_GUI);
    SimKeysDecoder decoder;
    std::vector<SimKeyEdge> pending = self->script;
    size_t next_edge = 0;
    std::vector<SimKeyEvent> out;
    for (;;) {
        uint64_t now = vela_get_tick();
        if (self->terminal) {
            std::lock_guard<std::mutex> guard(typed_lock);
            for (InputKey key : typed) {
                // A terminal reports no key release, so a typed key becomes a press now and a
                // release 50 ms later.
                pending.push_back({now, key, true});
                pending.push_back({now + kSimKeysShortHoldMs, key, false});
            }
            typed.clear();
            // Only the part not yet replayed is sorted; the edges before next_edge are done and
            // must keep their places. Stable order keeps edges of equal time as they were queued.
            std::stable_sort(
                pending.begin() + (long)next_edge, pending.end(),
                [](const SimKeyEdge& a, const SimKeyEdge& b) { return a.time_ms < b.time_ms; });
        }
        out.clear();
        for (;;) {
            uint64_t due = sim_keys_decoder_next_due(&decoder);
            uint64_t edge_at = next_edge < pending.size() ? pending[next_edge].time_ms : UINT64_MAX;
            if (std::min(due, edge_at) > now) {
                break;
            }
            // On a tie the decoder goes first, so a key released exactly 300 ms after its press
            // still counts as a long press.
            if (due <= edge_at) {
                sim_keys_decoder_advance(&decoder, due, &out);
            } else {
                sim_keys_decoder_edge(&decoder, pending[next_edge++], &out);
            }
        }
        for (const SimKeyEvent& e : out) {
            // A script may press faster than the GUI takes events; wait for room rather than
            // lose one.
            while (!gui_send_input(gui, &e.event)) {
                vela_delay_ms(1);
            }
        }
        // Posting may have waited for room, so the time is read again before the sleep is worked
        // out.
        now = vela_get_tick();
        uint64_t due = sim_keys_decoder_next_due(&decoder);
        uint64_t edge_at = next_edge < pending.size() ? pending[next_edge].time_ms : UINT64_MAX;
        uint64_t wake = std::min(due, edge_at);
        if (self->terminal) {
            // Typed keys do not wake this thread, so with a terminal it looks at the queue at
            // least every 10 ms.
            wake = std::min(wake, now + kTerminalPollMs);
        }
        // Nothing is pending and no key is held, and without a terminal no more can come.
        if (wake == UINT64_MAX) {
            break;
        }
        if (wake > now) {
            vela_delay_ms((uint32_t)(wake - now));
        }
    }
    vela_record_close(RECORD_GUI);
    return 0;
}

} // namespace

bool sim_keys_parse(const std::string& text, std::vector<SimKeyEdge>* edges, std::string* error) {
    edges->clear();
    size_t start = 0;
    // The <= lets an empty text or a trailing comma produce one empty item, which is then refused.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string item = text.substr(start, end - start);
        start = end + 1;
        size_t a = item.find(':');
        size_t b = a == std::string::npos ? a : item.find(':', a + 1);
        if (b == std::string::npos || item.find(':', b + 1) != std::string::npos) {
            *error = "a key is written T:KEY:TYPE: " + item;
            return false;
        }
        std::string time_text = item.substr(0, a);
        char* stop = nullptr;
        unsigned long long time = strtoull(time_text.c_str(), &stop, 10);
        // strtoull accepts a minus sign and wraps the value, so the sign is refused separately.
        // *stop is nonzero when characters follow the number.
        if (time_text.empty() || time_text[0] == '-' || *stop || time > UINT32_MAX) {
            *error = "not a time in milliseconds: " + item;
            return false;
        }
        InputKey key;
        if (!parse_key(item.substr(a + 1, b - a - 1), &key)) {
            *error = "unknown key: " + item;
            return false;
        }
        std::string type = item.substr(b + 1);
        if (type == "press") {
            edges->push_back({time, key, true});
        } else if (type == "release") {
            edges->push_back({time, key, false});
        } else if (type == "short" || type == "long") {
            uint64_t hold = type == "short" ? kSimKeysShortHoldMs : kScriptLongHoldMs;
            edges->push_back({time, key, true});
            edges->push_back({time + hold, key, false});
        } else {
            *error = "the type is press, release, short or long: " + item;
            return false;
        }
        if (end == text.size()) {
            break;
        }
    }
    // Items may be written in any order and their holds may overlap. Stable sorting keeps the
    // written order at equal times, so a release followed by a press of the same key in the same
    // millisecond works.
    std::stable_sort(edges->begin(), edges->end(), [](const SimKeyEdge& x, const SimKeyEdge& y) {
        return x.time_ms < y.time_ms;
    });
    return true;
}

void sim_keys_decoder_edge(SimKeysDecoder* decoder, const SimKeyEdge& edge,
                           std::vector<SimKeyEvent>* out) {
    SimKeysDecoder::Held& held = decoder->keys[edge.key];
    if (edge.down == held.down) {
        return;
    }
    held.down = edge.down;
    if (edge.down) {
        // The number is taken at the press and reused up to the release, which lets a receiver
        // group the events of one gesture.
        held.sequence = decoder->next_sequence++;
        held.long_sent = false;
        held.next_ms = edge.time_ms + kSimKeysLongMs;
        emit(out, edge.time_ms, edge.key, InputTypePress, held.sequence);
        return;
    }
    emit(out, edge.time_ms, edge.key, InputTypeRelease, held.sequence);
    if (!held.long_sent) {
        emit(out, edge.time_ms, edge.key, InputTypeShort, held.sequence);
    }
}

// Each round emits the earliest event due, so the output stays in time order across several held
// keys; at equal times the lower key index goes first. Events carry their due time, not now_ms: a
// key down since 0 and advanced to 700 gives Long at 300 and Repeats at 450 and 600.
void sim_keys_decoder_advance(SimKeysDecoder* decoder, uint64_t now_ms,
                              std::vector<SimKeyEvent>* out) {
    for (;;) {
        int first = -1;
        for (int k = 0; k < InputKeyMAX; k++) {
            const SimKeysDecoder::Held& held = decoder->keys[k];
            if (held.down && held.next_ms <= now_ms &&
                (first < 0 || held.next_ms < decoder->keys[first].next_ms)) {
                first = k;
            }
        }
        if (first < 0) {
            return;
        }
        SimKeysDecoder::Held& held = decoder->keys[first];
        emit(out, held.next_ms, (InputKey)first, held.long_sent ? InputTypeRepeat : InputTypeLong,
             held.sequence);
        held.long_sent = true;
        held.next_ms += kSimKeysRepeatMs;
    }
}

uint64_t sim_keys_decoder_next_due(const SimKeysDecoder* decoder) {
    uint64_t due = UINT64_MAX;
    for (const SimKeysDecoder::Held& held : decoder->keys) {
        if (held.down) {
            due = std::min(due, held.next_ms);
        }
    }
    return due;
}

void sim_board_keys_start(const std::vector<SimKeyEdge>& script, bool terminal) {
    // The terminal is switched to raw input only when asked for, and a standard input that is no
    // terminal leaves just the script.
    bool typed_keys = terminal && start_terminal();
    if (script.empty() && !typed_keys) {
        return;
    }
    // Allocated on the heap because the thread goes on using it after this function returns.
    KeysThread* self = new KeysThread{script, typed_keys};
    VelaThread* thread = vela_thread_alloc_ex("SimKeys", 2048, keys_thread, self);
    vela_thread_set_priority(thread, VelaThreadPriorityNormal);
    vela_thread_start(thread);
}
