// The boot-loader dialog: one step per received chunk, on the text gathered since the last
// matched prompt.
#include "sl_updater_i.h"

#include <core/kernel.h>
#include <core/log.h>

// Advances the boot loader's menu as a state machine, driven by the text collected in rx_string.
// Each state waits for one prompt, answers it with a key and names the next state; without a match
// it normally just waits for more text, with the watchdog limiting the silence. Once the Kermit
// prompt has come, received bytes go to the sender until the transfer ends, and after that the
// text is searched for the install verdict. The final states are set before the loop is stopped,
// because the run's result is read from them.
#define SL_UPDATER_AUTO_BAUD_TIMEOUT_MS 13000U
#define SL_UPDATER_IMAGE_TYPE_DELAY_MS 10U
#define SL_UPDATER_KERMIT_TIMEOUT_S 2U

#define SL_UPDATER_LOG_I(...) vela_log_print_format(VelaLogLevelInfo, SL_UPDATER_TAG, __VA_ARGS__)

// A match consumes everything received so far.
static bool sl_updater_match(SlUpdater* updater, const char* prompt) {
    // Text without a match is kept, so a prompt split over two chunks is found when its second
    // half arrives.
    if (vela_string_search_str(updater->rx_string, prompt, 0) == VELA_STRING_NOT_FOUND) {
        return false;
    }
    vela_string_reset(updater->rx_string);
    return true;
}

static void sl_updater_probe_version(SlUpdater* updater) {
    size_t start = vela_string_search_str(updater->rx_string, "BootLoader Version", 0);
    if (start == VELA_STRING_NOT_FOUND) {
        return;
    }
    size_t end = vela_string_search_rchar(updater->rx_string, '\r', start);
    if (end == VELA_STRING_NOT_FOUND) {
        return;
    }
    vela_string_set_strn(updater->bootloader_version,
                         vela_string_get_cstr(updater->rx_string) + start, end - start);
    SL_UPDATER_LOG_I("Probe success");
    // The loop is not stopped here. The next chunk does that in sl_updater_handle_rx, or else the
    // watchdog does, and the run reports success either way.
    updater->bootloader_state = Si917BootloaderStateInstallSuccess;
}

static void sl_updater_change_baud_rate(SlUpdater* updater) {
    const SlUpdaterBaudeRate* row = &sl_updater_baud_rates[updater->baud_throttle];
    VelaHalSerialHandle* handle = updater->serial_handle;
    // The key must go out before the local rate changes, since the boot loader is still listening
    // at the old one.
    sl_updater_send_byte(updater, row->choice[0]);
    SL_UPDATER_LOG_I("UART Baud Rate speed request sent: %s", row->choice);
    vela_hal_serial_set_baud_rate(handle, row->baudrate);
    SL_UPDATER_LOG_I("Reference baud set %ld", (long)vela_hal_serial_get_baud_rate(handle));
    // 'U' is 0x55, whose bits alternate, the same pattern the automatic rate detection below
    // expects to receive.
    sl_updater_send_byte(updater, 'U');
    if (vela_hal_serial_set_auto_baud_rate(handle, VelaHalSerialAutoBaudRateMode0x55Frame,
                                           SL_UPDATER_AUTO_BAUD_TIMEOUT_MS)) {
        SL_UPDATER_LOG_I("Baud rate auto set %ld", (long)vela_hal_serial_get_baud_rate(handle));
    } else {
        // A failed detection is only logged. The dialog moves on, and the next state repeats 'U'
        // for each chunk that does not contain the confirmation.
        vela_log_print_format(VelaLogLevelError, SL_UPDATER_TAG, "Baud rate auto set failed");
    }
    updater->bootloader_state = Si917BootloaderStateChangeBaudRateNewLeader;
}

static void sl_updater_wait_install(SlUpdater* updater) {
    if (sl_updater_match(updater, "Upgradation Successful")) {
        vela_log_print_format(VelaLogLevelWarn, SL_UPDATER_TAG, "Install success");
        updater->bootloader_state = Si917BootloaderStateInstallSuccess;
        sl_updater_stop(updater);
    } else if (sl_updater_match(updater, "Upgradation Failed")) {
        vela_log_print_format(VelaLogLevelError, SL_UPDATER_TAG, "Install failed");
        updater->bootloader_state = Si917BootloaderStateInstallFail;
        sl_updater_stop(updater);
    }
}

// Feeds the sender only up to the end of the transfer: what follows is the boot loader's text
// and may already hold its verdict.
static void sl_updater_kermit_send(SlUpdater* updater) {
    // The pointer stays valid during the loop because the interrupt writes to rx_buffer and the
    // sender's callbacks do not touch rx_string.
    const uint8_t* text = (const uint8_t*)vela_string_get_cstr(updater->rx_string);
    const size_t size = vela_string_size(updater->rx_string);
    size_t used = 0;
    while (used < size && kermit_is_active(updater->kermit)) {
        if (!kermit_feed_byte(updater->kermit, text[used++])) {
            vela_log_print_format(VelaLogLevelError, SL_UPDATER_TAG, "Kermit error");
            vela_string_reset(updater->rx_string);
            sl_updater_stop(updater);
            return;
        }
    }
    // Drops only the bytes the sender took. If the transfer ends after 30 of 40 bytes, the last
    // ten stay as the start of the boot loader's text.
    vela_string_right(updater->rx_string, used);
    if (kermit_is_active(updater->kermit)) {
        return;
    }
    SL_UPDATER_LOG_I("Kermit upload complete");
    updater->bootloader_state = Si917BootloaderStateWaitInstall;
    sl_updater_report(updater, SlUpdaterProgressPhaseAwaitingInstall, 0);
    // The verdict may already be in the remaining text, and no further chunk might come to trigger
    // another look.
    sl_updater_wait_install(updater);
}

void sl_updater_handle_rx(SlUpdater* updater) {
    const bool nwp = updater->is_stack_image;
    // A call handles one state and does not loop on to the next; only the end of the Kermit
    // transfer goes straight on to the verdict check.
    switch (updater->bootloader_state) {
    case Si917BootloaderStateInit:
        if (sl_updater_match(updater, "Enter 'U'")) {
            sl_updater_send_byte(updater, 'U');
            SL_UPDATER_LOG_I("Leader sent: %c", 'U');
            updater->bootloader_state = Si917BootloaderStateBoot;
        }
        break;
    case Si917BootloaderStateBoot:
        if (updater->bootloader_mode == Si917BootloaderModeProbe) {
            sl_updater_probe_version(updater);
        } else if (sl_updater_match(updater, "Change UART Baud Rate\r\n")) {
            sl_updater_send_byte(updater, 'b');
            SL_UPDATER_LOG_I("UART Baud Rate change request sent: %c", 'b');
            updater->bootloader_state = Si917BootloaderStateChangeBaudRate;
        }
        break;
    case Si917BootloaderStateChangeBaudRate:
        if (sl_updater_match(updater, "5 115200\r\n")) {
            sl_updater_change_baud_rate(updater);
        }
        break;
    case Si917BootloaderStateChangeBaudRateNewLeader:
        if (sl_updater_match(updater, "Baud Rate was updated successfully!")) {
            SL_UPDATER_LOG_I("BL baud rate set to %ld",
                             (long)sl_updater_baud_rates[updater->baud_throttle].baudrate);
            updater->bootloader_state = Si917BootloaderStateSetImageType;
        } else {
            // Any chunk without the confirmation is answered with another 'U', so the boot loader
            // gets repeated chances to lock on to the new rate.
            sl_updater_send_byte(updater, 'U');
            SL_UPDATER_LOG_I("New Leader sent: %c", 'U');
        }
        break;
    case Si917BootloaderStateSetImageType:
        if (sl_updater_match(updater, "Enter Next Command")) {
            vela_delay_ms(SL_UPDATER_IMAGE_TYPE_DELAY_MS);
            const char type = nwp ? 'B' : '4';
            sl_updater_send_byte(updater, type);
            SL_UPDATER_LOG_I("Image type set to: %c", type);
            updater->bootloader_state = Si917BootloaderStateSetImageSlot;
        }
        break;
    case Si917BootloaderStateSetImageSlot:
        if (sl_updater_match(updater,
                             nwp ? "Enter Wireless Image No(0-f)" : "Enter M4 Image No(1-f)")) {
            // The slot is the lowest one each prompt offers: wireless images count from 0, M4
            // images from 1.
            const char slot = nwp ? '0' : '1';
            sl_updater_send_byte(updater, slot);
            SL_UPDATER_LOG_I("Image slot set to: %c", slot);
            updater->bootloader_state = Si917BootloaderStateKermitInit;
        }
        break;
    case Si917BootloaderStateKermitInit:
        // The search is for the exact text, so the space that ends the NWP prompt has to be
        // received as well.
        if (sl_updater_match(updater,
                             nwp ? "Send NWP firmware(*.rps) " : "Send MCU firmware(*.rps)")) {
            kermit_start(updater->kermit, SL_UPDATER_KERMIT_TIMEOUT_S);
            vela_log_print_format(VelaLogLevelWarn, SL_UPDATER_TAG, "Kermit init");
            updater->bootloader_state = Si917BootloaderStateKermitSend;
        }
        break;
    case Si917BootloaderStateKermitSend:
        sl_updater_kermit_send(updater);
        break;
    case Si917BootloaderStateWaitInstall:
        sl_updater_wait_install(updater);
        break;
    // A probe comes here with the chunk after the one that held the version, as it sets success
    // without stopping the loop.
    case Si917BootloaderStateInstallSuccess:
    case Si917BootloaderStateInstallFail:
        sl_updater_stop(updater);
        break;
    // Si917BootloaderStateChangeBaudRateSuccess has no case of its own and would end the attempt
    // here as a failure.
    default:
        vela_log_print_format(VelaLogLevelError, SL_UPDATER_TAG, "Invalid state: %d",
                              (int)updater->bootloader_state);
        sl_updater_stop(updater);
        break;
    }
}
