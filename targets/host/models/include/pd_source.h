// A USB Power Delivery source at the other end of the Type-C cable, on the UCPD model's CC lines
// (ucpd_model.h). It presents Rp at a Type-C current level on one line (or, broken, on both),
// switches VBUS on, offers Source_Capabilities with fixed and programmable (PPS) supplies,
// acknowledges with GoodCRC (and retries its own messages when the sink does not), answers
// Requests with Accept and PS_RDY (or as a misbehaving source would), answers Get_Sink_Cap
// replies and Hard Resets, and keeps its PPS contract only while the sink renews it.
//
// Timing (typical values within the USB-PD limits):
//   Rp seen to VBUS on, VBUS on to first capabilities       150 ms each (tCCDebounce,
//   tFirstSourceCap) capabilities repeated without GoodCRC                   every 150 ms, 50 times
//   (nCapsCount) GoodCRC awaited                                          1 ms (tReceive), 2
//   retries in PD 3.0,
//                                                            3 in PD 2.0 (nRetryCount)
//   Request awaited after capabilities                       27 ms, then Hard Reset
//   (tSenderResponse) Accept to PS_RDY                                         30 ms, 50 ms when
//   the voltage changes PPS contract without a new Request                       15 s, then Hard
//   Reset (tPPSTimeout) Hard Reset to VBUS off, VBUS off to on, on to caps       30 ms, 800 ms, 150
//   ms
// Everything runs in simulation events; the functions below may be called from tests and from
// kernel tasks of the simulated board, never from host threads of their own.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PD_SOURCE_MAX_PDOS 7U

typedef enum : uint8_t {
    PdSourcePdoFixed = 0, // min_mv = max_mv
    PdSourcePdoPps = 1,   // programmable between min_mv and max_mv
    PdSourcePdoRaw = 2,   // `raw` sent as it is (battery, variable, other augmented kinds)
} PdSourcePdoKind;

typedef struct {
    PdSourcePdoKind kind;
    uint32_t min_mv;
    uint32_t max_mv;
    uint32_t current_ma;
    uint32_t raw;
} PdSourcePdo;

typedef enum : uint8_t {
    PdSourceBehaviourNormal = 0,
    PdSourceBehaviourIgnoreRequests = 1,    // acknowledges a Request and never answers it
    PdSourceBehaviourRejectRequests = 2,    // answers every Request with Reject
    PdSourceBehaviourHardResetRequests = 3, // answers every Request with a Hard Reset
    PdSourceBehaviourNoPd = 4, // a Type-C current source: no capabilities, no GoodCRC, no resets
} PdSourceBehaviour;

// CC line of the cable's orientation: 1, 2, or 3 for Rp on both lines (it then talks on CC1).
#define PD_SOURCE_CC_BOTH 3U

typedef struct {
    uint8_t cc_line;
    uint8_t rp_level; // 1 USB default, 2 1.5 A, 3 3.0 A
    uint8_t revision; // header revision field: 1 PD 2.0, 2 PD 3.0
    uint8_t pdo_count;
    PdSourcePdo pdos[PD_SOURCE_MAX_PDOS];
    PdSourceBehaviour behaviour;
} PdSourceConfig;

// 5 V 3 A and 9 V 2 A fixed, CC1, Rp 3.0 A, PD 3.0, normal.
void pd_source_config_default(PdSourceConfig* config);

// Comma-separated items over the default: "fixed:<mV>:<mA>", "pps:<min mV>-<max mV>:<mA>" and
// "raw:<hex>" (the first supply item replaces the default list), "cc1", "cc2", "cc-both",
// "rp-usb", "rp-1.5", "rp-3.0", "pd2", "pd3", "normal", "ignore", "reject", "hard-reset", "no-pd".
// False with a reason in `error` on a bad item.
bool pd_source_config_parse(const char* text, PdSourceConfig* config, char* error,
                            size_t error_size);

// The power data object the source sends for an entry.
uint32_t pd_source_pdo_encode(const PdSourcePdo* pdo);

// Plugs the cable in (Rp appears at once); attaching again replugs.
void pd_source_attach(const PdSourceConfig* config);
void pd_source_detach(void);
void pd_source_set_behaviour(PdSourceBehaviour behaviour);

// Sends a Hard Reset now (or when the line is next idle).
void pd_source_hard_reset(void);
// Messages from the source (queued behind any in flight; false when detached). `type` is the
// control, data or extended message type.
bool pd_source_send_control(uint8_t type);
bool pd_source_send_data(uint8_t type, const uint32_t* objects, uint8_t count);
bool pd_source_send_extended(uint8_t type, const uint8_t* data, uint8_t size);
// The next `count` frames the source sends go out with a bad CRC.
void pd_source_corrupt_next(uint32_t count);

typedef struct {
    bool attached;
    uint32_t vbus_mv;
    bool contract; // a Request was accepted and PS_RDY sent
    uint8_t contract_position;
    bool contract_pps;
    uint32_t contract_mv;
    uint32_t contract_ma;
    uint32_t caps_sent;            // Source_Capabilities frames put on the line
    uint32_t requests;             // Requests taken from the sink
    uint32_t accepts;              // Accepts sent
    uint32_t rejects;              // Rejects sent
    uint32_t ps_rdy;               // PS_RDY sent
    uint32_t hard_resets_received; // from the sink
    uint32_t hard_resets_sent;
    uint32_t retries;        // retransmissions for lack of GoodCRC
    uint32_t unacknowledged; // messages given up after the last retry
    uint32_t header_errors;  // sink headers with wrong roles or revision, or a wrong GoodCRC id
    uint32_t duplicates;     // sink messages dropped as repeats of the last MessageID
    uint32_t rd_losses;      // the sink's Rd went away while attached
    uint32_t pps_timeouts;   // PPS contracts ended for lack of renewal
    uint8_t sink_cap_count;  // objects of the last Sink_Capabilities
    uint32_t sink_caps[PD_SOURCE_MAX_PDOS];
} PdSourceStatus;

void pd_source_status(PdSourceStatus* status);

// A message the sink sent (GoodCRC and repeats excluded), oldest first.
typedef struct {
    uint64_t time_ns;
    uint16_t header;
    uint8_t count;
    uint32_t objects[PD_SOURCE_MAX_PDOS];
} PdSourceMessage;

uint32_t pd_source_message_count(void);
bool pd_source_message(uint32_t index, PdSourceMessage* message);
void pd_source_clear_messages(void);

// Called whenever VBUS or the current the source allows changes (the charger model's input).
typedef void (*PdSourceVbusCallback)(uint32_t vbus_mv, uint32_t current_ma, void* context);
void pd_source_set_vbus_callback(PdSourceVbusCallback callback, void* context);

// Detached, nothing recorded, no callback; connects to the UCPD model.
void pd_source_reset(void);

#ifdef __cplusplus
}
#endif
