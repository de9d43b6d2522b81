// SiWx917 model: the chip's pins, its line on USART2, the images it keeps, and the public calls.
#include "si917_model_i.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "model_gpio.h"
#include "model_state.h"
#include "model_uart.h"

namespace {

// The chip's reset and boot-select inputs have pull-ups of their own: undriven, they read high.
constexpr uint8_t kResetPin = 4; // PA4
constexpr uint8_t kBootPin = 7;  // PC7
constexpr uint32_t kBootBaud = 115200;

// Indexed by `Si917Image`, so the order must follow that enum.
const char* const kImageFiles[2] = {"si917-nwp.bin", "si917-m4.bin"};

Si917State g_state;

ModelUart* uart() {
    return &model_uart_usart2;
}

bool input_high(ModelGpioPort* port, uint8_t pin) {
    return !model_gpio_is_driving(port, pin) || model_gpio_get_level(port, pin);
}

std::string image_path(Si917Image kind) {
    const char* dir = model_state_get_dir();
    return dir ? std::string(dir) + "/" + kImageFiles[kind] : std::string();
}

void load_images() {
    Si917State& s = g_state;
    for (int k = 0; k < 2; k++) {
        s.images[k].clear();
        s.have_image[k] = false;
        const std::string path = image_path((Si917Image)k);
        if (path.empty()) {
            continue;
        }
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) {
            continue;
        }
        uint8_t buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) {
            s.images[k].insert(s.images[k].end(), buffer, buffer + n);
        }
        fclose(f);
        s.have_image[k] = true;
    }
}

void pending_run(void* context) {
    Si917State& s = g_state;
    for (auto it = s.pending.begin(); it != s.pending.end(); ++it) {
        // `context` is the address of the list entry, which `std::list` keeps fixed while others
        // come and go.
        if (&*it == context) {
            // The callback is moved out and its entry erased before it runs, as it may queue new
            // events or bring on a reset that clears the list.
            std::function<void()> run = std::move(it->run);
            const bool current = it->generation == s.generation;
            s.pending.erase(it);
            if (current) {
                run();
            }
            return;
        }
    }
}

// The flags must go down with the events they stand for: with `pumping` left true, `say` would not
// start the queue again, and with `kermit_timer` left true no time-out would be queued.
void cancel_all() {
    Si917State& s = g_state;
    for (auto& p : s.pending) {
        sim_event_cancel(p.id);
    }
    s.pending.clear();
    s.out.clear();
    s.pumping = false;
    s.kermit_timer = false;
    s.generation++;
}

void pump();

void pump_next() {
    Si917State& s = g_state;
    if (s.out.empty()) {
        s.pumping = false;
        return;
    }
    const Si917Chunk& next = s.out.front();
    const uint64_t line_free = model_uart_peer_send_end(uart()) * 1000 / SIM_CPU_CYCLES_PER_US;
    uint64_t at = line_free + next.gap_ns;
    // The later of the two limits wins: line free at 100 ms with a 20 ms gap and ready at 115 ms
    // gives 120 ms. A time already past becomes a delay of 0, still run as an event and not as a
    // direct call.
    if (at < next.ready_ns) {
        at = next.ready_ns;
    }
    const uint64_t now = sim_time_ns();
    si917::after_ns(at > now ? at - now : 0, pump);
}

// Puts the head of the queue on the line.
void pump() {
    Si917State& s = g_state;
    if (s.out.empty()) {
        s.pumping = false;
        return;
    }
    Si917Chunk chunk = std::move(s.out.front());
    s.out.pop_front();
    std::string bytes = chunk.bytes;
    // Goes by the flag stored when the chunk was queued, since the menu may have moved on by now.
    if (chunk.in_transfer || !s.config.noise_in_transfer_only) {
        for (char& c : bytes) {
            c = (char)s.noise_to_device.apply((uint8_t)c, &s.stats.noise_hits_to_device);
        }
    }
    if (s.transfer_started) {
        s.stats.transfer_bytes_to_device += bytes.size();
    }
    model_uart_peer_send(uart(), (const uint8_t*)bytes.data(), bytes.size());
    // The transfer ends when its final answer has left the line, not when the answer is handed
    // over. Clearing the flag keeps later menu text out of the byte counts.
    if (chunk.ends_transfer && s.transfer_started) {
        const uint64_t end = model_uart_peer_send_end(uart()) * 1000 / SIM_CPU_CYCLES_PER_US;
        s.stats.transfer_ns = end - s.transfer_start_ns;
        s.transfer_started = false;
    }
    pump_next();
}

void reset_asserted() {
    Si917State& s = g_state;
    cancel_all();
    s.mode = Si917ModeReset;
    s.menu = Si917Menu::Booting;
    s.transfer_started = false;
}

// The boot-select pin is read only here: low enters the boot loader, high the application, and
// later changes to it count at the next release.
void reset_released() {
    Si917State& s = g_state;
    s.stats.resets++;
    s.baud = kBootBaud;
    si917::set_baud(kBootBaud);
    if (input_high(&model_gpio_port_c, kBootPin)) {
        s.mode = Si917ModeApplication;
        return;
    }
    s.mode = Si917ModeBootLoader;
    s.stats.boot_loader_entries++;
    si917::menu_boot();
}

// Both pin watches end up here, but only a change of the reset line acts; a change of boot select
// alone returns early.
void pins_changed() {
    Si917State& s = g_state;
    const bool in_reset = !input_high(&model_gpio_port_a, kResetPin);
    if (in_reset == s.in_reset) {
        return;
    }
    s.in_reset = in_reset;
    if (in_reset) {
        reset_asserted();
    } else {
        reset_released();
    }
}

void on_pin(ModelGpioPort* port, uint8_t pin, bool level, void* context) {
    (void)port, (void)pin, (void)level, (void)context;
    pins_changed();
}

void on_byte(ModelUart* u, uint16_t data, uint8_t errors, void* context) {
    (void)u, (void)context;
    Si917State& s = g_state;
    if (s.mode != Si917ModeBootLoader) {
        return;
    }
    const bool in_transfer = s.menu == Si917Menu::Kermit;
    uint8_t byte = (uint8_t)data;
    if (in_transfer || !s.config.noise_in_transfer_only) {
        const uint64_t hits = s.stats.noise_hits_to_bootloader;
        byte = s.noise_to_bootloader.apply(byte, &s.stats.noise_hits_to_bootloader);
        if (s.stats.noise_hits_to_bootloader != hits && !in_transfer) {
            s.stats.noise_hits_to_bootloader_in_menu++;
        }
    }
    // Counted before the framing check, so a frame dropped below still adds to the transfer's
    // bytes.
    if (s.transfer_started) {
        s.stats.transfer_bytes_from_device++;
    }
    // The boot loader's UART driver drops frames whose stop bit was missing.
    if ((errors & ModelUartErrorFraming) != 0) {
        return;
    }
    si917::menu_receive(byte);
}

// Also restarts both noise generators, so a run with the same seed repeats. They get separate
// seeds: 1 gives 3 and 4, 2 gives 5 and 6. The packet length is held within 10 to 9024.
void apply_config(const Si917Config* config) {
    Si917State& s = g_state;
    s.config = *config;
    if (s.config.max_ext_packet_length < 10) {
        s.config.max_ext_packet_length = 10;
    }
    if (s.config.max_ext_packet_length > 9024) {
        s.config.max_ext_packet_length = 9024;
    }
    s.noise_to_bootloader = Si917Noise{config->noise_seed * 2 + 1, config->noise_to_bootloader};
    s.noise_to_device = Si917Noise{config->noise_seed * 2 + 2, config->noise_to_device};
}

} // namespace

uint64_t Si917Noise::next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

uint8_t Si917Noise::apply(uint8_t byte, uint64_t* hits) {
    if (rate <= 0) {
        return byte;
    }
    // The top 53 bits scaled by 2^-53 give a draw from 0 up to but not including 1, so a rate of 1
    // hits every byte.
    const double draw = (double)(next() >> 11) * (1.0 / 9007199254740992.0);
    if (draw >= rate) {
        return byte;
    }
    (*hits)++;
    // Flips exactly one bit, so a hit byte always differs: 0x41 with bit 1 flipped becomes 0x43.
    return (uint8_t)(byte ^ (1U << (next() % 8)));
}

namespace si917 {

Si917State& state() {
    return g_state;
}

// The entry goes into the list first because the event needs its final address; the id is filled
// in afterwards for `cancel_all`.
void after_ns(uint64_t ns, std::function<void()> run) {
    Si917State& s = g_state;
    s.pending.push_back(Si917State::Pending{0, s.generation, std::move(run)});
    Si917State::Pending& p = s.pending.back();
    p.id = sim_event_after_ns(ns, pending_run, &p);
}

void say(const std::string& text, uint64_t gap_ns, uint64_t delay_ns) {
    Si917State& s = g_state;
    if (s.config.behaviour == Si917BehaviourSilent || s.menu == Si917Menu::Dead || text.empty()) {
        return;
    }
    const uint64_t slow = s.config.behaviour == Si917BehaviourSlow ? s.config.slow_ms : 0;
    s.out.push_back(Si917Chunk{text, sim_time_ns() + slow * 1000000ULL + delay_ns, gap_ns,
                               s.menu == Si917Menu::Kermit});
    // One chain of events empties the queue; a second could put chunks on the line before their
    // time.
    if (!s.pumping) {
        s.pumping = true;
        pump_next();
    }
}

// The second half waits for the gap after the first has left the line; 5 characters split into 2
// and 3. Below 2 characters there is nothing to split.
void prompt(const std::string& text) {
    const uint32_t gap = g_state.config.prompt_gap_ms;
    if (gap == 0 || text.size() < 2) {
        say(text);
        return;
    }
    const size_t half = text.size() / 2;
    say(text.substr(0, half));
    say(text.substr(half), gap * 1000000ULL);
}

void set_baud(uint32_t baud) {
    Si917State& s = g_state;
    s.baud = baud;
    s.stats.baud = baud;
    ModelUartLineFormat format = {baud, 8, 0, 1};
    model_uart_peer_set_format(uart(), &format);
}

void store_image(Si917Image kind, const std::vector<uint8_t>& data) {
    Si917State& s = g_state;
    // Memory comes first, so the new image can be read back even when writing the file fails.
    s.images[kind] = data;
    s.have_image[kind] = true;
    const std::string path = image_path(kind);
    if (path.empty()) {
        return;
    }
    const std::string temp = path + ".part";
    FILE* f = fopen(temp.c_str(), "wb");
    bool ok = f != nullptr && fwrite(data.data(), 1, data.size(), f) == data.size();
    // `ok` stands last so that an opened file is closed even after a short write; a failing close
    // counts as a failed write.
    ok = f != nullptr && fclose(f) == 0 && ok;
    // Replaced in one step, so an interrupted run never leaves half an image.
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "si917 model: cannot write %s\n", path.c_str());
        remove(temp.c_str());
    }
}

} // namespace si917

// Zeroed fields mean no line noise, unsplit prompts and the built-in install times.
void si917_config_default(Si917Config* config) {
    memset(config, 0, sizeof(*config));
    config->behaviour = Si917BehaviourNormal;
    config->slow_ms = 1000;
    config->stall_after_packets = 4;
    config->noise_seed = 1;
    config->max_ext_packet_length = 4096;
}

// Names match exactly, case included; an unknown one leaves `*behaviour` as it was.
bool si917_behaviour_parse(const char* name, Si917Behaviour* behaviour) {
    static const struct {
        const char* name;
        Si917Behaviour behaviour;
    } names[] = {
        {"normal", Si917BehaviourNormal}, {"install-fail", Si917BehaviourInstallFail},
        {"silent", Si917BehaviourSilent}, {"stall", Si917BehaviourStall},
        {"slow", Si917BehaviourSlow},     {"reject", Si917BehaviourReject},
    };
    for (const auto& n : names) {
        if (strcmp(name, n.name) == 0) {
            *behaviour = n.behaviour;
            return true;
        }
    }
    return false;
}

void si917_model_attach(const Si917Config* config) {
    // Old events hold addresses of list entries, so they are cancelled before the state is
    // replaced.
    si917_model_detach();
    Si917State& s = g_state;
    s = Si917State();
    apply_config(config);
    s.attached = true;
    load_images();
    model_uart_attach_peer(uart(), on_byte, nullptr);
    si917::set_baud(kBootBaud);
    s.watch_reset = model_gpio_watch(&model_gpio_port_a, kResetPin, on_pin, nullptr);
    s.watch_boot = model_gpio_watch(&model_gpio_port_c, kBootPin, on_pin, nullptr);
    // Power-on: in reset until the line reads high.
    s.in_reset = true;
    s.mode = Si917ModeReset;
    pins_changed();
}

// Works on a running model: menu and images stay, and a new packet length applies from the next
// upload.
void si917_model_set_config(const Si917Config* config) {
    apply_config(config);
}

// Does nothing when not attached, as on the first attach. Images and statistics stay readable
// until the next attach.
void si917_model_detach(void) {
    Si917State& s = g_state;
    if (!s.attached) {
        return;
    }
    cancel_all();
    model_gpio_unwatch(s.watch_reset);
    model_gpio_unwatch(s.watch_boot);
    model_uart_detach_peer(uart());
    s.attached = false;
    s.mode = Si917ModeReset;
}

void si917_model_get_stats(Si917Stats* stats) {
    Si917State& s = g_state;
    *stats = s.stats;
    stats->mode = s.mode;
}

// The pointer leads into the model's own buffer and holds until an install or an attach replaces
// the image. On false the outputs are untouched.
bool si917_model_get_image(Si917Image image, const uint8_t** data, size_t* size) {
    Si917State& s = g_state;
    if (image > Si917ImageM4 || !s.have_image[image]) {
        return false;
    }
    *data = s.images[image].data();
    *size = s.images[image].size();
    return true;
}
