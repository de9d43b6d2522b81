// The sink's test board: UCPD and GPDMA models with a USB-PD source on the cable, and a small
// stand-in for the power service that runs the sink's queue on its event loop, records every
// level the sink reports and, like the power service, asks for 9 V after a 5 V report when the
// source offers more than one capability.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <pd_source.h>
#include <power_usb_pd.h>

namespace pd_test {

struct Report {
    uint32_t tick;
    uint32_t mv;
    uint32_t ma;
};

struct Board {
    PowerUsbPd* pd = nullptr;
    std::vector<Report> reports;
    bool follow_up_9v = true;

    PowerUsbPdCapability caps() const;
};

struct Options {
    bool attach_at_boot = true; // the source is plugged in before the sink starts
    bool start = true;          // the script begins after power_usb_pd_start
    PdSourceConfig source;

    Options();
};

// A fresh board per call: models at power-on, DMA clocks on, log at debug level and captured.
// "PowerSrv" (priority 16) runs the sink; `script` runs in "Script" (priority 15); the run ends
// when the script returns.
void run(const Options& options, std::function<void(Board&)> script);

// The script waits in device time.
void wait_ms(uint32_t ms);

// What the source received from the sink, in order (GoodCRC excluded).
std::vector<PdSourceMessage> sink_messages();
// Type and object count from a message's header.
uint8_t type_of(const PdSourceMessage& m);
uint8_t count_of(const PdSourceMessage& m);
uint8_t revision_of(const PdSourceMessage& m);
// The sink's messages of one data type (count > 0) or control type (count 0).
std::vector<PdSourceMessage> sink_messages_of(uint8_t type, bool data);

PdSourceStatus source_status();

// The sink's log lines as "L[UsbPD] message".
std::vector<std::string> pd_log();

// Message types the tests use.
constexpr uint8_t kCtrlGoodCrc = 1;
constexpr uint8_t kCtrlReject = 4;
constexpr uint8_t kCtrlPing = 5;
constexpr uint8_t kCtrlGetSinkCap = 8;
constexpr uint8_t kCtrlNotSupported = 16;
constexpr uint8_t kDataRequest = 2;
constexpr uint8_t kDataSinkCaps = 4;
constexpr uint8_t kDataVendor = 15;

} // namespace pd_test
