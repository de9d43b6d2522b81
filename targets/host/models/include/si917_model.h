// The SiWx917 co-processor as the updater sees it: a chip on USART2 whose reset (PA4) and
// boot-select (PC7) lines come from the pin model. Released from reset with boot-select low it
// runs its UART boot loader: a text menu driven by single characters, a baud-rate change
// confirmed by 'U' frames, image type and slot selection, a Kermit receiver and the install
// verdict. Otherwise it runs its application, which stays silent on the UART.
//
// The images it installed are kept as "si917-nwp.bin" and "si917-m4.bin" in the state folder
// (model_state_get_dir), or in memory without one. Behaviours for tests and for the simulator's
// options are chosen with Si917Config; line noise is seeded, so a run is repeatable.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    Si917BehaviourNormal = 0,      // installs what it received
    Si917BehaviourInstallFail = 1, // receives the image, then reports "Upgradation Failed"
    Si917BehaviourSilent = 2,      // the boot loader never says a word
    Si917BehaviourStall = 3,       // stops answering after `stall_after_packets` data packets
    Si917BehaviourSlow = 4,        // every answer leaves `slow_ms` late
    Si917BehaviourReject = 5,      // answers data packet `stall_after_packets` + 1 with an error
} Si917Behaviour;

typedef struct {
    Si917Behaviour behaviour;
    uint32_t stall_after_packets;
    uint32_t slow_ms;
    // Byte error rates (0 to 1): a hit flips one bit of the byte.
    double noise_to_bootloader; // on the line from the device to the boot loader
    double noise_to_device;     // on the line from the boot loader to the device
    uint64_t noise_seed;
    // Noise only on what belongs to a Kermit transfer (packets and their answers).
    bool noise_in_transfer_only;
    // A pause in the middle of every prompt, so it reaches the device in two pieces (0: none).
    uint32_t prompt_gap_ms;
    // From the end of the transfer to the verdict (0: 6000 ms for NWP images, 2000 for M4).
    uint32_t install_ms;
    // Long-packet length offered in the Kermit send-init answer (10 to 9024).
    uint16_t max_ext_packet_length;
} Si917Config;

// Normal behaviour, no noise, seed 1, 4096-byte long packets.
void si917_config_default(Si917Config* config);
// Parses a behaviour name ("normal", "install-fail", "silent", "stall", "slow", "reject");
// false if unknown.
bool si917_behaviour_parse(const char* name, Si917Behaviour* behaviour);

// Becomes USART2's peer and watches the two pins; the chip starts in the state its pins give
// (running its application when nothing drives them). Loads the images kept in the state
// folder. Call after model_gpio_reset and model_uart_reset.
void si917_model_attach(const Si917Config* config);
// The configuration for what follows (noise generators restart from the seed).
void si917_model_set_config(const Si917Config* config);
void si917_model_detach(void);

typedef enum : uint8_t {
    Si917ModeReset = 0,       // held in reset
    Si917ModeApplication = 1, // running its application
    Si917ModeBootLoader = 2,  // in its UART boot loader
} Si917Mode;

typedef enum : uint8_t {
    Si917ImageNwp = 0, // network processor, written by menu command 'B'
    Si917ImageM4 = 1,  // application core, written by menu command '4'
} Si917Image;

typedef struct {
    Si917Mode mode;
    uint32_t resets;              // releases from reset
    uint32_t boot_loader_entries; // of them into the boot loader
    uint32_t baud;                // the boot loader's line rate
    char last_baud_choice;        // the last baud-rate menu choice received (0: none)
    char last_image_command;      // 'B' or '4' (0: none)
    char last_slot;               // image slot chosen (0: none)
    uint32_t packets_received;    // good Kermit packets
    uint32_t naks_sent;
    uint32_t timeouts; // Kermit receive time-outs
    uint32_t transfers_completed;
    uint32_t installs;        // successful installs
    uint32_t installs_failed; // "Upgradation Failed" verdicts
    uint64_t noise_hits_to_bootloader;
    uint64_t noise_hits_to_bootloader_in_menu; // of them outside a Kermit transfer
    uint64_t noise_hits_to_device;
    // The last Kermit transfer, from the first byte of the send-init packet to the end of the
    // acknowledgement of the break packet: bytes on each line and the device time it took.
    uint64_t transfer_bytes_from_device;
    uint64_t transfer_bytes_to_device;
    uint64_t transfer_ns;
    uint64_t transfer_image_bytes;
} Si917Stats;

void si917_model_get_stats(Si917Stats* stats);

// The image last installed of a kind (false if none). Valid until the next install or detach.
bool si917_model_get_image(Si917Image image, const uint8_t** data, size_t* size);

#ifdef __cplusplus
}
#endif
