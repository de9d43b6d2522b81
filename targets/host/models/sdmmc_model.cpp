// SDMMC host registers, the command path and the interrupt line.
#include "sdmmc_model_i.h"

#include <cstdio>
#include <cstdlib>

#include <model_gpio.h>
#include <sim_cpu.h>

// Holds the register file in one global object and plays commands against the card model in
// simulated time. model_sdmmc_write stores values and triggers actions: a command write with
// CPSMEN asks the card at once, works out duration and result flag, and queues command_done. That
// event publishes response and flag, and may start the data path, which shares this object. Queued
// events carry a token, and one whose token is no longer current does nothing. Changes to the
// flags or the mask reach the interrupt line through sdmmc_update_irq.
SdmmcHost sdmmc;

// Misuse of the model ends the whole process, so callers need no error path after it.
[[noreturn]] static void sdmmc_fail(const char* what) {
    fprintf(stderr, "sdmmc model: %s\n", what);
    fflush(stderr);
    exit(1);
}

uint32_t model_sdmmc_kernel_clock_hz(void) {
    return sdmmc.kernel_hz;
}

void model_sdmmc_set_kernel_clock_hz(uint32_t hz) {
    sdmmc.kernel_hz = hz;
}

uint32_t model_sdmmc_bus_clock_hz(void) {
    // Divider 0 passes the kernel clock through; otherwise it is divided by twice the field. A 200
    // MHz kernel clock with divider 4 gives 25 MHz.
    uint32_t div = sdmmc.clkcr & MODEL_SDMMC_CLKCR_CLKDIV_MASK;
    return div == 0 ? sdmmc.kernel_hz : sdmmc.kernel_hz / (2U * div);
}

uint64_t sdmmc_clocks_ns(uint64_t clocks) {
    uint64_t hz = model_sdmmc_bus_clock_hz();
    // Rounds up, so an event never comes before its last clock has ended: one clock at 48 MHz is
    // 20.83 ns and becomes 21. The bus clock must not be 0.
    return (clocks * 1000000000ULL + hz - 1) / hz;
}

uint8_t sdmmc_bus_width(void) {
    switch (sdmmc.clkcr & MODEL_SDMMC_CLKCR_WIDBUS_MASK) {
    case MODEL_SDMMC_CLKCR_WIDBUS_4:
        return 4;
    case MODEL_SDMMC_CLKCR_WIDBUS_8:
        return 8;
    default:
        return 1;
    }
}

bool sdmmc_ddr(void) {
    return (sdmmc.clkcr & MODEL_SDMMC_CLKCR_DDR) != 0;
}

void model_sdmmc_reset(void) {
    // The kernel clock is an input to the host set from outside, so it outlives the reset; the
    // other fields return to their initial values.
    uint32_t kernel_hz = sdmmc.kernel_hz;
    sdmmc = SdmmcHost();
    sdmmc.kernel_hz = kernel_hz;
    // Events still queued from before carry old tokens and find nothing to do.
    sdmmc.cmd_token = 1;
    sdmmc.data_token = 1;
    sdmmc.timeout_token = 1;
}

ModelSdmmcTransfer model_sdmmc_last_transfer(void) {
    return sdmmc.last;
}

// ---- Pins ---------------------------------------------------------------------------------------

// Pins routed to the host: alternate function 12 on the board's card pins.
static bool pin_routed(ModelGpioPort* port, uint8_t pin) {
    // Two mode bits per pin and four function bits, eight pins to a register. Pin 12 has its mode
    // in bits 24 and 25 and its function in bits 16 to 19 of the high register.
    uint32_t mode = (model_gpio_read(port, ModelGpioRegMode) >> (2 * pin)) & 3U;
    ModelGpioReg afr = pin < 8 ? ModelGpioRegAltFnLow : ModelGpioRegAltFnHigh;
    uint32_t af = (model_gpio_read(port, afr) >> (4 * (pin % 8))) & 0xFU;
    return mode == 2 && af == 12;
}

static bool command_lines_ok(void) {
    return pin_routed(&model_gpio_port_c, 12) && pin_routed(&model_gpio_port_d, 2);
}

bool sdmmc_data_lines_ok(void) {
    bool ok = pin_routed(&model_gpio_port_c, 8);
    // A 1-bit bus needs only the first data pin, so the others may serve another purpose until the
    // width is raised.
    if (sdmmc_bus_width() >= 4) {
        ok = ok && pin_routed(&model_gpio_port_c, 9) && pin_routed(&model_gpio_port_c, 10) &&
             pin_routed(&model_gpio_port_c, 11);
    }
    return ok;
}

// ---- Interrupt ----------------------------------------------------------------------------------

void sdmmc_update_irq(void) {
    // A level line: pending while an unmasked flag is set.
    if (sdmmc.sta & sdmmc.mask) {
        sim_nvic_set_pending(MODEL_SDMMC_IRQ);
    } else {
        sim_nvic_clear_pending(MODEL_SDMMC_IRQ);
    }
}

// ---- Command path -------------------------------------------------------------------------------

static void command_done(void* context) {
    // command_send gave this event the token current at that time; after a reset it no longer
    // belongs to a command.
    if ((uintptr_t)context != sdmmc.cmd_token) {
        return;
    }
    sdmmc.cmd_active = false;
    const CardResponse& r = sdmmc.cmd_response;
    // After a time-out or a command without response the old response registers stay as they were.
    if (sdmmc.cmd_flag & (MODEL_SDMMC_STA_CMDREND | MODEL_SDMMC_STA_CCRCFAIL)) {
        // These two response kinds carry no command index, so the register reads all ones.
        bool no_index = r.kind == CardRespR2 || r.kind == CardRespR3;
        sdmmc.respcmd = no_index ? 0x3FU : (sdmmc.cmd & MODEL_SDMMC_CMD_INDEX_MASK);
        for (int i = 0; i < 4; i++) {
            // Only an R2 fills four words; the others use the first and clear the rest.
            sdmmc.resp[i] = r.kind == CardRespR2 || i == 0 ? r.value[i] : 0;
        }
    }
    sdmmc.sta |= sdmmc.cmd_flag;
    // The data path already stopped when the command was sent, but the abort flag appears only
    // now, with the command's end.
    if (sdmmc.cmd_aborted_data) {
        sdmmc.sta |= MODEL_SDMMC_STA_DABORT;
    }
    // The command flag is already set at this point, so a data path that ends at once adds its
    // flag to it.
    if (sdmmc.cmd_trans) {
        sdmmc_data_start();
    }
    sdmmc_update_irq();
}

static bool card_reachable(void) {
    if ((sdmmc.power & 3U) != MODEL_SDMMC_POWER_ON || !command_lines_ok()) {
        return false;
    }
    // The card ignores commands until it has seen its power-up clocks.
    return sim_time_ns() - sdmmc.power_on_ns >= sdmmc_clocks_ns(SDMMC_POWER_UP_CLOCKS);
}

static void command_send(uint32_t value) {
    if (sdmmc.cmd_active) {
        sdmmc_fail("command sent while another is in flight");
    }
    sdmmc.cmd = value;
    sdmmc.cmd_active = true;
    sdmmc.cmd_start_cycle = sim_time_cycles();
    sdmmc.cmd_aborted_data = false;
    if (value & MODEL_SDMMC_CMD_CMDSTOP) {
        // Must be read before the abort, which clears dpsm; otherwise command_done would not
        // report the abort.
        sdmmc.cmd_aborted_data = sdmmc.dpsm;
        sdmmc_data_abort();
    }
    uint8_t index = value & MODEL_SDMMC_CMD_INDEX_MASK;
    // The card acts on the command now, and only the host's view of the result is delayed. An
    // unreachable card never sees it.
    CardResponse r = card_reachable() ? card_bus_command(index, sdmmc.arg) : CardResponse{};
    uint32_t wait = value & MODEL_SDMMC_CMD_WAITRESP_MASK;
    uint64_t clocks;
    uint32_t flag;
    // Takes 48 + 8 = 56 clocks, whatever the card answered.
    if (wait == MODEL_SDMMC_CMD_WAITRESP_NONE) {
        clocks = SDMMC_COMMAND_CLOCKS + SDMMC_NCC_CLOCKS;
        flag = MODEL_SDMMC_STA_CMDSENT;
    } else if (r.kind == CardRespNone) {
        clocks = SDMMC_COMMAND_CLOCKS + SDMMC_RESPONSE_TIMEOUT;
        flag = MODEL_SDMMC_STA_CTIMEOUT;
    } else {
        bool is_long = r.kind == CardRespR2;
        // A short response ends after 48 + 8 + 48 = 104 clocks, a long one after 192. At 25 MHz
        // the short case takes 4160 ns.
        clocks = SDMMC_COMMAND_CLOCKS + SDMMC_NCR_CLOCKS + (is_long ? 136U : 48U);
        // An R3 carries no valid CRC: only a host told not to check it takes it cleanly.
        bool crc_ok = !r.crc_error && is_long == (wait == MODEL_SDMMC_CMD_WAITRESP_LONG) &&
                      !(r.kind == CardRespR3 && wait == MODEL_SDMMC_CMD_WAITRESP_SHORT);
        flag = crc_ok ? MODEL_SDMMC_STA_CMDREND : MODEL_SDMMC_STA_CCRCFAIL;
    }
    sdmmc.cmd_response = r;
    sdmmc.cmd_flag = flag;
    // Only a response time-out holds back the data phase; a CRC failure does not.
    sdmmc.cmd_trans = (value & MODEL_SDMMC_CMD_CMDTRANS) && flag != MODEL_SDMMC_STA_CTIMEOUT;
    sim_event_after_ns(sdmmc_clocks_ns(clocks), command_done, (void*)++sdmmc.cmd_token);
}

// ---- Registers ----------------------------------------------------------------------------------

static uint32_t status(void) {
    // The bits added below are levels worked out on each read. They are not stored in sta, so ICR
    // cannot clear them and they do not drive the interrupt.
    uint32_t s = sdmmc.sta;
    if (sdmmc.dpsm) {
        s |= MODEL_SDMMC_STA_DPSMACT;
    }
    if (sdmmc.cmd_active) {
        s |= MODEL_SDMMC_STA_CPSMACT;
    }
    if (sdmmc.fifo_count >= MODEL_SDMMC_FIFO_WORDS / 2) {
        s |= MODEL_SDMMC_STA_RXFIFOHF;
    }
    if (sdmmc.fifo_count == 0) {
        s |= MODEL_SDMMC_STA_RXFIFOE;
    }
    if (card_bus_busy()) {
        s |= MODEL_SDMMC_STA_BUSYD0;
    }
    return s;
}

uint64_t model_sdmmc_read(ModelSdmmcReg reg) {
    switch (reg) {
    case ModelSdmmcRegPower:
        return sdmmc.power;
    case ModelSdmmcRegClkcr:
        return sdmmc.clkcr;
    case ModelSdmmcRegArg:
        return sdmmc.arg;
    case ModelSdmmcRegCmd:
        return sdmmc.cmd;
    case ModelSdmmcRegRespCmd:
        return sdmmc.respcmd;
    case ModelSdmmcRegResp1:
    case ModelSdmmcRegResp2:
    case ModelSdmmcRegResp3:
    case ModelSdmmcRegResp4:
        // Relies on the four response registers having consecutive enum values.
        return sdmmc.resp[reg - ModelSdmmcRegResp1];
    case ModelSdmmcRegDtimer:
        return sdmmc.dtimer;
    case ModelSdmmcRegDlen:
        return sdmmc.dlen;
    case ModelSdmmcRegDctrl:
        return sdmmc.dctrl;
    case ModelSdmmcRegDcount:
        return sdmmc.dcount;
    case ModelSdmmcRegStatus:
        return status();
    case ModelSdmmcRegIcr:
        return 0;
    case ModelSdmmcRegMask:
        return sdmmc.mask;
    case ModelSdmmcRegIdmaCtrl:
        return sdmmc.idmactrl;
    case ModelSdmmcRegIdmaBase:
        return (uint64_t)(uintptr_t)sdmmc.idmabase;
    case ModelSdmmcRegFifo:
        // This read has side effects: it removes a word and can resume a stalled transfer or end a
        // finished one.
        return sdmmc_fifo_pop();
    default:
        sdmmc_fail("read of an unknown register");
    }
}

static void power_write(uint32_t value) {
    bool on = (value & 3U) == MODEL_SDMMC_POWER_ON;
    bool was_on = (sdmmc.power & 3U) == MODEL_SDMMC_POWER_ON;
    // Only the change from off to on restarts the power-up wait; writing ON again leaves the time
    // stamp alone.
    if (on && !was_on) {
        card_bus_ensure_default();
        sdmmc.power_on_ns = sim_time_ns();
    }
    if (!on && was_on) {
        sdmmc_data_abort();
    }
    sdmmc.power = value & 3U;
    card_bus_power(on);
}

void model_sdmmc_write(ModelSdmmcReg reg, uint64_t value) {
    // Most registers are 32 bits wide. The DMA base takes the full 64-bit value below, because it
    // is a host pointer.
    uint32_t v = (uint32_t)value;
    switch (reg) {
    case ModelSdmmcRegPower:
        power_write(v);
        break;
    case ModelSdmmcRegClkcr:
        sdmmc.clkcr = v;
        break;
    case ModelSdmmcRegArg:
        sdmmc.arg = v;
        break;
    case ModelSdmmcRegCmd:
        if (v & MODEL_SDMMC_CMD_CPSMEN) {
            command_send(v);
        } else {
            sdmmc.cmd = v;
        }
        break;
    case ModelSdmmcRegDtimer:
        sdmmc.dtimer = v;
        break;
    case ModelSdmmcRegDlen:
        sdmmc.dlen = v & 0x1FFFFFFU;
        break;
    case ModelSdmmcRegDctrl:
        // The enable and FIFO reset bits are triggers and are not kept, so they read back as 0.
        // The rest must be stored before sdmmc_data_start, which takes block size and direction
        // from it.
        sdmmc.dctrl = v & ~(MODEL_SDMMC_DCTRL_DTEN | MODEL_SDMMC_DCTRL_FIFORST);
        if ((v & MODEL_SDMMC_DCTRL_FIFORST) && !sdmmc.dpsm) {
            sdmmc.fifo_count = 0;
            sdmmc.fifo_head = 0;
        }
        if (v & MODEL_SDMMC_DCTRL_DTEN) {
            // With no command to start the transfer, its recorded start time is this write.
            sdmmc.cmd_start_cycle = sim_time_cycles();
            sdmmc_data_start();
        }
        break;
    case ModelSdmmcRegIcr:
        sdmmc.sta &= ~(v & MODEL_SDMMC_STA_STATIC_MASK);
        sdmmc_update_irq();
        break;
    case ModelSdmmcRegMask:
        sdmmc.mask = v;
        sdmmc_update_irq();
        break;
    case ModelSdmmcRegIdmaCtrl:
        sdmmc.idmactrl = v & MODEL_SDMMC_IDMA_EN;
        // Clearing the bit takes effect at once, whereas setting it counts only from the next
        // start of the data path.
        if (!(v & MODEL_SDMMC_IDMA_EN)) {
            // Memory is no longer touched; a running data path then under- or overruns.
            sdmmc.dma = false;
        }
        break;
    case ModelSdmmcRegIdmaBase:
        sdmmc.idmabase = (uint8_t*)(uintptr_t)value;
        break;
    case ModelSdmmcRegRespCmd:
    case ModelSdmmcRegResp1:
    case ModelSdmmcRegResp2:
    case ModelSdmmcRegResp3:
    case ModelSdmmcRegResp4:
    case ModelSdmmcRegDcount:
    case ModelSdmmcRegStatus:
    case ModelSdmmcRegFifo:
        break; // read only
    default:
        sdmmc_fail("write of an unknown register");
    }
}
