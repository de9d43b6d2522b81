// The source's configuration: defaults, the option text of the simulator and tests, and the
// power data objects it sends.
#include "pd_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns option text into a PdSourceConfig and encodes the supplies it holds into 32-bit power data
// objects. pd_source_config_parse starts from the defaults and splits the text at commas. Each
// item goes first to parse_pdo and then to the words table, whose entries each set one field. The
// work happens on a local copy, so the caller's config changes only when the whole text was
// accepted. pd_source_pdo_encode works on its own, from one supply.
PdSourcePdo fixed(uint32_t mv, uint32_t ma) {
    return PdSourcePdo{PdSourcePdoFixed, mv, mv, ma, 0};
}

// Succeeds only if the whole string is a number that fits 32 bits: "5000" passes, while "5000x"
// stops at the x and fails. On failure *value keeps what it held.
bool parse_u32(const std::string& text, uint32_t* value, int base = 10) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    unsigned long v = strtoul(text.c_str(), &end, base);
    if (*end != '\0' || v > 0xFFFFFFFFUL) {
        return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

// False means both "not a supply" and "a malformed supply"; the caller then tries the item as a
// word and reports it as unknown. *pdo is written only on success.
bool parse_pdo(const std::string& item, PdSourcePdo* pdo) {
    uint32_t a = 0, b = 0, c = 0;
    if (item.rfind("fixed:", 0) == 0) {
        size_t colon = item.find(':', 6);
        if (colon == std::string::npos || !parse_u32(item.substr(6, colon - 6), &a) ||
            !parse_u32(item.substr(colon + 1), &c)) {
            return false;
        }
        *pdo = fixed(a, c);
        return true;
    }
    if (item.rfind("pps:", 0) == 0) {
        size_t dash = item.find('-', 4);
        size_t colon = item.find(':', 4);
        // A dash behind the colon must be refused here, or the length colon - dash - 1 below would
        // wrap around. "pps:3300-11000:3000" gives a = 3300, b = 11000 and c = 3000.
        if (dash == std::string::npos || colon == std::string::npos || dash > colon ||
            !parse_u32(item.substr(4, dash - 4), &a) ||
            !parse_u32(item.substr(dash + 1, colon - dash - 1), &b) ||
            !parse_u32(item.substr(colon + 1), &c) || a > b) {
            return false;
        }
        *pdo = PdSourcePdo{PdSourcePdoPps, a, b, c, 0};
        return true;
    }
    if (item.rfind("raw:", 0) == 0) {
        std::string hex = item.substr(4);
        if (hex.rfind("0x", 0) == 0) {
            hex = hex.substr(2);
        }
        if (!parse_u32(hex, &a, 16)) {
            return false;
        }
        *pdo = PdSourcePdo{PdSourcePdoRaw, 0, 0, 0, a};
        return true;
    }
    return false;
}

struct Word {
    const char* name;
    void (*apply)(PdSourceConfig* config);
};

// Words are applied in text order, so of two that set the same field the later one wins: "cc1,cc2"
// ends with cc_line 2.
const Word words[] = {
    {"cc1", [](PdSourceConfig* c) { c->cc_line = 1; }},
    {"cc2", [](PdSourceConfig* c) { c->cc_line = 2; }},
    {"cc-both", [](PdSourceConfig* c) { c->cc_line = PD_SOURCE_CC_BOTH; }},
    {"rp-usb", [](PdSourceConfig* c) { c->rp_level = 1; }},
    {"rp-1.5", [](PdSourceConfig* c) { c->rp_level = 2; }},
    {"rp-3.0", [](PdSourceConfig* c) { c->rp_level = 3; }},
    {"pd2", [](PdSourceConfig* c) { c->revision = 1; }},
    {"pd3", [](PdSourceConfig* c) { c->revision = 2; }},
    {"normal", [](PdSourceConfig* c) { c->behaviour = PdSourceBehaviourNormal; }},
    {"ignore", [](PdSourceConfig* c) { c->behaviour = PdSourceBehaviourIgnoreRequests; }},
    {"reject", [](PdSourceConfig* c) { c->behaviour = PdSourceBehaviourRejectRequests; }},
    {"hard-reset", [](PdSourceConfig* c) { c->behaviour = PdSourceBehaviourHardResetRequests; }},
    {"no-pd", [](PdSourceConfig* c) { c->behaviour = PdSourceBehaviourNoPd; }},
};

} // namespace

void pd_source_config_default(PdSourceConfig* config) {
    // Clears the unused entries of pdos too, as only the first two are filled below.
    memset(config, 0, sizeof(*config));
    config->cc_line = 1;
    config->rp_level = 3;
    config->revision = 2;
    config->pdo_count = 2;
    config->pdos[0] = fixed(5000, 3000);
    config->pdos[1] = fixed(9000, 2000);
    config->behaviour = PdSourceBehaviourNormal;
}

bool pd_source_config_parse(const char* text, PdSourceConfig* config, char* error,
                            size_t error_size) {
    PdSourceConfig result;
    pd_source_config_default(&result);
    bool own_list = false;
    std::string all = text ? text : "";
    size_t start = 0;
    // The bound includes size() so that an empty text or a trailing comma gives one last empty
    // item, which is skipped. With "cc1," start becomes 4, equal to the size, and then 5, which
    // ends the loop.
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        std::string item =
            all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? all.size() + 1 : comma + 1;
        if (item.empty()) {
            continue;
        }
        PdSourcePdo pdo;
        if (parse_pdo(item, &pdo)) {
            // The first supply in the text drops the two default ones; later supplies append. A
            // text with words alone keeps the defaults.
            if (!own_list) {
                own_list = true;
                result.pdo_count = 0;
            }
            if (result.pdo_count == PD_SOURCE_MAX_PDOS) {
                snprintf(error, error_size, "more than %u supplies", PD_SOURCE_MAX_PDOS);
                return false;
            }
            result.pdos[result.pdo_count++] = pdo;
            continue;
        }
        bool known = false;
        for (const Word& w : words) {
            if (item == w.name) {
                w.apply(&result);
                known = true;
            }
        }
        if (!known) {
            snprintf(error, error_size, "unknown item \"%s\"", item.c_str());
            return false;
        }
    }
    *config = result;
    return true;
}

uint32_t pd_source_pdo_encode(const PdSourcePdo* pdo) {
    switch (pdo->kind) {
    case PdSourcePdoFixed: {
        // Units are 50 mV and 10 mA, rounded down. 9000 mV at 2000 mA gives 180 << 10 | 200 =
        // 0x2D0C8. Too large a current is clamped to its field, while the voltage is masked.
        uint32_t ma = pdo->current_ma / 10U;
        return ((pdo->max_mv / 50U) & 0x3FFU) << 10 | (ma > 0x3FFU ? 0x3FFU : ma);
    }
    case PdSourcePdoPps: {
        // Units here are 50 mA and 100 mV. 3300 to 11000 mV at 3000 mA gives 60, 33 and 110 in
        // their fields, together 0xC0DC213C.
        uint32_t ma = pdo->current_ma / 50U;
        return 3U << 30 | ((pdo->max_mv / 100U) & 0xFFU) << 17 |
               ((pdo->min_mv / 100U) & 0xFFU) << 8 | (ma > 0x7FU ? 0x7FU : ma);
    }
    default:
        return pdo->raw;
    }
}
