// SiWx917 model: the boot loader's menu, its baud-rate change, image selection, the Kermit
// upload and the install.
#include "si917_model_i.h"

#include <string>

namespace {

// From the release of reset to the banner.
constexpr uint64_t kBootNs = 40ULL * 1000 * 1000;
// After the device's 'U' at the new rate: the boot loader settles before it confirms, then
// re-prints its menu once the confirmation has gone out.
constexpr uint64_t kBaudConfirmNs = 5ULL * 1000 * 1000;
constexpr uint64_t kMenuPauseNs = 20ULL * 1000 * 1000;
// Time to check and store one Kermit packet before it is answered.
constexpr uint64_t kPacketTurnaroundNs = 200ULL * 1000;
constexpr uint32_t kInstallNwpMs = 6000;
constexpr uint32_t kInstallM4Ms = 2000;

const char kBanner[] = "\r\n\r\nSiWx917 UART boot loader\r\nEnter 'U' to open the update menu\r\n";

const char kMenu[] = "\r\n"
                     "BootLoader Version 1.7.3\r\n"
                     "\r\n"
                     " 1 Load default wireless firmware\r\n"
                     " A Load wireless firmware (image no 0-f)\r\n"
                     " B Burn wireless firmware (image no 0-f)\r\n"
                     " 5 Select default wireless firmware (image no 0-f)\r\n"
                     " K Check wireless firmware integrity (image no 0-f)\r\n"
                     " 4 Burn M4 firmware (image no 1-f)\r\n"
                     " 3 Select default M4 firmware (image no 1-f)\r\n"
                     " b Change UART Baud Rate\r\n"
                     "\r\n"
                     "Enter Next Command\r\n";

// Ends with its last line, so that nothing follows once the device has picked a rate.
const char kBaudMenu[] = "\r\n"
                         "Select the UART baud rate\r\n"
                         " 0 9600\r\n"
                         " 1 38400\r\n"
                         " 2 230400\r\n"
                         " 3 460800\r\n"
                         " 4 921600\r\n"
                         " 5 115200\r\n";

const char kNextCommand[] = "\r\nEnter Next Command\r\n";

// The baud-rate menu's choices, '0' to '5'.
const uint32_t kBaudChoices[] = {9600, 38400, 230400, 460800, 921600, 115200};

// Image numbers are single lower-case hex digits from `lowest` up: with '1', '0' is refused and
// 'a' passes, while 'A' is refused either way.
bool slot_char(char c, char lowest) {
    return (c >= lowest && c <= '9') || (c >= 'a' && c <= 'f');
}

void kermit_timer_fire();

// Moves the deadline without touching an event already queued. Armed for 5000 ms at 0 s and again
// at 2 s, the deadline is 7 s; the event of 5 s finds it in the future and queues itself for the 2
// s left. 0 clears the deadline only, and the event left behind then does nothing.
void kermit_arm(uint32_t ms) {
    Si917State& s = si917::state();
    if (ms == 0) {
        s.kermit_deadline_ns = 0;
        return;
    }
    s.kermit_deadline_ns = sim_time_ns() + ms * 1000000ULL;
    if (!s.kermit_timer) {
        s.kermit_timer = true;
        si917::after_ns(ms * 1000000ULL, kermit_timer_fire);
    }
}

// One event follows the deadline, which moves with every received byte.
void kermit_timer_fire() {
    Si917State& s = si917::state();
    // Cleared first, so that a time-out armed by the receiver further down queues a new event.
    s.kermit_timer = false;
    if (s.kermit_deadline_ns == 0 || s.menu != Si917Menu::Kermit) {
        return;
    }
    const uint64_t now = sim_time_ns();
    if (now < s.kermit_deadline_ns) {
        s.kermit_timer = true;
        si917::after_ns(s.kermit_deadline_ns - now, kermit_timer_fire);
        return;
    }
    // Cleared before the call, which may arm the next deadline; clearing it afterwards would lose
    // that one.
    s.kermit_deadline_ns = 0;
    si917::menu_kermit_timeout();
}

void kermit_send(const std::vector<uint8_t>& packet) {
    Si917State& s = si917::state();
    // With a limit of 4, the answer due once the receiver counts 4 data packets is dropped. `Dead`
    // then swallows later text and input until a reset.
    if (s.config.behaviour == Si917BehaviourStall &&
        s.kermit.data_packets() >= s.config.stall_after_packets) {
        s.menu = Si917Menu::Dead;
        return;
    }
    si917::say(std::string(packet.begin(), packet.end()), 0, kPacketTurnaroundNs);
}

// Under the reject behaviour the receiver is told no as soon as it has counted
// `stall_after_packets` data packets; other behaviours accept.
bool kermit_accept() {
    const Si917State& s = si917::state();
    return s.config.behaviour != Si917BehaviourReject ||
           s.kermit.data_packets() < s.config.stall_after_packets;
}

// Runs as a delayed event, so a reset during the install drops it and the earlier image stays. A
// failed install leaves the stored image alone too.
void install_done() {
    Si917State& s = si917::state();
    if (s.config.behaviour == Si917BehaviourInstallFail) {
        s.stats.installs_failed++;
        si917::say("\r\nUpgradation Failed\r\n");
    } else {
        si917::store_image(s.kind, s.kermit.file());
        s.stats.installs++;
        si917::say("\r\nUpgradation Successful\r\n");
    }
    s.menu = Si917Menu::Main;
    si917::say(kNextCommand, kMenuPauseNs);
}

void kermit_result(Si917KermitRx::Result result) {
    Si917State& s = si917::state();
    s.stats.packets_received = s.kermit.packets();
    s.stats.naks_sent = s.kermit.naks();
    s.stats.timeouts = s.kermit.timeouts();
    // `kermit_send` may have set `Dead` within this same call; a finished transfer must then not
    // go on to the install.
    if (result == Si917KermitRx::Result::Busy || s.menu == Si917Menu::Dead) {
        return;
    }
    // The closing answer, still held back by the turnaround time, is the last chunk queued. It has
    // to be marked before other text goes in behind it, as `pump` stops the transfer clock there.
    // With the silent behaviour nothing was queued.
    if (!s.out.empty()) {
        s.out.back().ends_transfer = true;
    }
    if (result == Si917KermitRx::Result::Aborted) {
        // The menu changes before the text is queued, since `say` marks chunks as transfer traffic
        // while it is `Kermit`.
        s.menu = Si917Menu::Main;
        si917::say("\r\nUpload aborted\r\n" + std::string(kNextCommand), kMenuPauseNs);
        return;
    }
    s.stats.transfers_completed++;
    s.stats.transfer_image_bytes = s.kermit.file().size();
    s.menu = Si917Menu::Install;
    uint32_t ms = s.config.install_ms;
    if (ms == 0) {
        ms = s.kind == Si917ImageNwp ? kInstallNwpMs : kInstallM4Ms;
    }
    // Multiplied in 64 bits: 6000 ms is 6,000,000,000 ns, more than a `uint32_t` holds.
    si917::after_ns(ms * 1000000ULL, install_done);
}

void start_kermit() {
    Si917State& s = si917::state();
    s.menu = Si917Menu::Kermit;
    s.transfer_started = false;
    s.kermit.start(s.config.max_ext_packet_length,
                   Si917KermitRx::Hooks{kermit_send, kermit_arm, kermit_accept});
}

void main_command(char c) {
    Si917State& s = si917::state();
    switch (c) {
    case 'b':
        s.menu = Si917Menu::BaudMenu;
        si917::say(kBaudMenu);
        return;
    case 'B':
        s.kind = Si917ImageNwp;
        s.stats.last_image_command = c;
        s.menu = Si917Menu::Slot;
        si917::prompt("\r\nEnter Wireless Image No(0-f)\r\n");
        return;
    case '4':
        s.kind = Si917ImageM4;
        s.stats.last_image_command = c;
        s.menu = Si917Menu::Slot;
        si917::prompt("\r\nEnter M4 Image No(1-f)\r\n");
        return;
    case 'U': // the leader character: nothing to do in the menu
    case '\r':
    case '\n':
    case '\0':
        return;
    default:
        si917::say("\r\nInvalid command\r\n" + std::string(kNextCommand));
        return;
    }
}

// The range check also guards the table index: '4' gives index 4, 921600. A wrong choice goes back
// to the main menu at the old rate.
void baud_choice(char c) {
    Si917State& s = si917::state();
    if (c < '0' || c > '5') {
        s.menu = Si917Menu::Main;
        si917::say("\r\nInvalid baud rate choice\r\n" + std::string(kNextCommand));
        return;
    }
    s.stats.last_baud_choice = c;
    // Listens at the new rate at once; it confirms only once the device's 'U' arrives there.
    si917::set_baud(kBaudChoices[c - '0']);
    s.good_u = 0;
    s.menu = Si917Menu::BaudSync;
}

void baud_sync(char c) {
    Si917State& s = si917::state();
    // The count rises only on a 'U'. Further ones arriving before the confirmation are ignored, or
    // each would queue another confirmation and menu.
    if (c != 'U' || ++s.good_u > 1) {
        return;
    }
    // A 'U' back lets the device measure the rate; then the confirmation and the menu.
    si917::say("U");
    si917::after_ns(kBaudConfirmNs, [] {
        Si917State& st = si917::state();
        st.menu = Si917Menu::Main;
        si917::say("\r\nBaud Rate was updated successfully!\r\n");
        si917::say(kMenu, kMenuPauseNs);
    });
}

void slot_choice(char c) {
    Si917State& s = si917::state();
    const bool nwp = s.kind == Si917ImageNwp;
    if (!slot_char(c, nwp ? '0' : '1')) {
        s.menu = Si917Menu::Main;
        si917::say("\r\nInvalid image number\r\n" + std::string(kNextCommand));
        return;
    }
    s.stats.last_slot = c;
    // Queued while the menu is still `Slot`, so the prompt does not count as transfer traffic for
    // the noise settings.
    si917::prompt(nwp ? "\r\nSend NWP firmware(*.rps) " : "\r\nSend MCU firmware(*.rps) ");
    start_kermit();
}

void kermit_byte(uint8_t c) {
    Si917State& s = si917::state();
    // Bytes before the first 0x01, the mark that opens a Kermit packet, reach the receiver but do
    // not start the clock.
    if (!s.transfer_started && c == 0x01) {
        s.transfer_started = true;
        // The frame began one frame time (10 bits) before its stop bit was sampled.
        s.transfer_start_ns = sim_time_ns() - 10ULL * 1000000000ULL / s.baud;
        // Starts at 1 because `on_byte` counts only once the transfer has started, so it passed
        // over this mark.
        s.stats.transfer_bytes_from_device = 1;
        s.stats.transfer_bytes_to_device = 0;
        s.stats.transfer_ns = 0;
    }
    kermit_result(s.kermit.feed(c));
}

} // namespace

namespace si917 {

// Input is ignored during the 40 ms before the banner, so a 'U' sent too early has to be repeated.
void menu_boot() {
    Si917State& s = state();
    s.menu = Si917Menu::Booting;
    after_ns(kBootNs, [] {
        state().menu = Si917Menu::WaitU;
        prompt(kBanner);
    });
}

void menu_receive(uint8_t byte) {
    Si917State& s = state();
    const char c = (char)byte;
    switch (s.menu) {
    case Si917Menu::WaitU:
        if (c == 'U') {
            s.menu = Si917Menu::Main;
            say(kMenu);
        }
        return;
    case Si917Menu::Main:
        main_command(c);
        return;
    case Si917Menu::BaudMenu:
        baud_choice(c);
        return;
    case Si917Menu::BaudSync:
        baud_sync(c);
        return;
    case Si917Menu::Slot:
        slot_choice(c);
        return;
    case Si917Menu::Kermit:
        kermit_byte(byte);
        return;
    case Si917Menu::Booting:
    case Si917Menu::Install:
    case Si917Menu::Dead:
        return;
    }
}

// A time-out can end the transfer just as a byte can, so its result takes the same path.
void menu_kermit_timeout() {
    Si917State& s = state();
    kermit_result(s.kermit.timeout());
}

} // namespace si917
