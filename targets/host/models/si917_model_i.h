// Inside the SiWx917 model: the chip's state, and what its parts (pins and line, boot-loader
// menu) call in each other.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include <sim_cpu.h>

#include "si917_kermit.h"
#include "si917_model.h"

// Where the boot loader is in its menu.
enum class Si917Menu : uint8_t {
    Booting,  // banner not printed yet
    WaitU,    // banner printed, waiting for 'U'
    Main,     // main menu, waiting for a command
    BaudMenu, // baud-rate list printed, waiting for a choice
    BaudSync, // at the new rate, waiting for the device's 'U'
    Slot,     // waiting for an image number
    Kermit,   // receiving an image
    Install,  // writing it
    Dead,     // stopped answering
};

// Seeded generator for line noise (splitmix64).
struct Si917Noise {
    uint64_t state = 0;
    double rate = 0;

    uint64_t next();
    // The byte as the far end receives it; `hits` counts corrupted bytes.
    uint8_t apply(uint8_t byte, uint64_t* hits);
};

struct Si917Chunk {
    std::string bytes;
    uint64_t ready_ns;          // not before (slow answers)
    uint64_t gap_ns;            // silence on the line before it (split prompts)
    bool in_transfer = false;   // queued during a Kermit transfer
    bool ends_transfer = false; // the last answer of a Kermit transfer
};

struct Si917State {
    bool attached = false;
    Si917Config config = {};
    int watch_reset = -1;
    int watch_boot = -1;
    bool in_reset = false;

    Si917Mode mode = Si917ModeReset;
    Si917Menu menu = Si917Menu::Booting;
    Si917Image kind = Si917ImageNwp;
    uint32_t baud = 115200;
    uint32_t good_u = 0;
    Si917KermitRx kermit;
    bool transfer_started = false;
    uint64_t transfer_start_ns = 0;

    // Every reset starts a new generation; events of an older one do nothing.
    uint32_t generation = 0;
    struct Pending {
        SimEventId id;
        uint32_t generation;
        std::function<void()> run;
    };
    std::list<Pending> pending;

    // Output towards the device, in order.
    std::deque<Si917Chunk> out;
    bool pumping = false;

    // Kermit receive time-out: one event, moved on lazily.
    uint64_t kermit_deadline_ns = 0;
    bool kermit_timer = false;

    Si917Noise noise_to_bootloader;
    Si917Noise noise_to_device;

    std::vector<uint8_t> images[2];
    bool have_image[2] = {false, false};
    Si917Stats stats = {};
};

namespace si917 {

Si917State& state();

// Runs `run` after `ns` unless the chip is reset first.
void after_ns(uint64_t ns, std::function<void()> run);
// Text to the device behind what is queued: `gap_ns` of silence on the line before it, and not
// before `delay_ns` (plus the slow behaviour's delay) from now.
void say(const std::string& text, uint64_t gap_ns = 0, uint64_t delay_ns = 0);
// A prompt, split in two by the configured gap.
void prompt(const std::string& text);
// The line rate the boot loader listens and talks at.
void set_baud(uint32_t baud);
// The install of the received image is over.
void store_image(Si917Image kind, const std::vector<uint8_t>& data);

// Menu side.
void menu_boot();
void menu_receive(uint8_t byte);
void menu_kermit_timeout();

} // namespace si917
