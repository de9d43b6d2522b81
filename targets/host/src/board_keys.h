// The device's buttons on the simulated board: key edges from a script (--keys) or from the
// terminal (--realtime) become the button events the GUI takes (press, release, short, long
// after the hold time, repeat while held), posted to the GUI's input queue.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include <input.h>

constexpr uint32_t kSimKeysLongMs = 300;     // held this long: a long press
constexpr uint32_t kSimKeysRepeatMs = 150;   // then a repeat this often while held
constexpr uint32_t kSimKeysShortHoldMs = 50; // how long a scripted or typed short press is held

struct SimKeyEdge {
    uint64_t time_ms; // device time
    InputKey key;
    bool down;
};

struct SimKeyEvent {
    uint64_t time_ms;
    InputEvent event;
};

// "T:KEY:TYPE,…": KEY up, down, left, right, ok, back, start, tarn, custom, off, apps or
// settings; TYPE press or release (one edge), short (held 50 ms) or long (held 500 ms: a long
// press and one repeat). Edges come out in time order. False with `error` set on bad text.
bool sim_keys_parse(const std::string& text, std::vector<SimKeyEdge>* edges, std::string* error);

// Turns edges into button events; one instance per board.
struct SimKeysDecoder {
    struct Held {
        bool down = false;
        bool long_sent = false;
        uint64_t next_ms = 0; // when the long press or the next repeat is due
        uint32_t sequence = 0;
    };
    Held keys[InputKeyMAX];
    uint32_t next_sequence = 1;
};

// An edge at its time: Press on the way down; Release, then Short when no long press came, on
// the way up. A press of a key already down and a release of one already up change nothing.
void sim_keys_decoder_edge(SimKeysDecoder* decoder, const SimKeyEdge& edge,
                           std::vector<SimKeyEvent>* out);
// The long presses and repeats due up to `now_ms`.
void sim_keys_decoder_advance(SimKeysDecoder* decoder, uint64_t now_ms,
                              std::vector<SimKeyEvent>* out);
// When the next long press or repeat is due; UINT64_MAX when no key is down.
uint64_t sim_keys_decoder_next_due(const SimKeysDecoder* decoder);

// Starts the button thread once the kernel is set up: it replays `script` and, when `terminal`
// is set and standard input is a terminal, the arrow keys, Enter (Ok) and Backspace (Back).
void sim_board_keys_start(const std::vector<SimKeyEdge>& script, bool terminal);
