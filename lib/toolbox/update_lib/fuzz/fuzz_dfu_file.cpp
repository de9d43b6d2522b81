// libFuzzer entry: the DfuSe reader on arbitrary file contents. The CRC and header checks are
// compared with a plain re-reading of the bytes, and the page walk (run twice, as the update task
// does) with a reference walk: the same blocks for the same pages, the same progress, the same
// result. Every block handed on must lie inside the writable range the address callback allows.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <core/log.h>
#include <model_flash.h>
#include <toolbox/update_lib/dfu_file.h>
#include <vela_hal_flash.h>

#include "fake_storage.h"
#include "kernel_test.h"

namespace {

const char* const kPath = "/ext/fw.dfu";
const DfuValidationParams kParams = {0x0483, 0xDF11, 0xFFFF};
constexpr uint32_t kBase = 0x08000000u;
constexpr uint32_t kPage = 8192u;
constexpr uint32_t kFlashBytes = 4u << 20;
// The callback allows the first bank only, so that an element running past its end can be told
// from one running past the end of flash.
constexpr uint32_t kWritableEnd = kBase + kFlashBytes / 2;

// One walk as a list of events: progress values and task calls (page, length, block checksum).
using Events = std::vector<uint64_t>;

uint64_t progress_event(uint8_t p) {
    return 1ull << 63 | p;
}

uint64_t task_event(uint32_t page, uint32_t len, uint32_t sum) {
    return uint64_t(page) << 48 | uint64_t(len) << 32 | sum;
}

uint32_t checksum(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

Events* events;

bool task_cb(uint16_t page, const uint8_t* block, uint16_t len) {
    uint64_t start = kBase + uint64_t(page) * kPage;
    if (len == 0 || len > kPage || start + len > kWritableEnd) {
        abort(); // a block outside the range the address callback allowed
    }
    events->push_back(task_event(page, len, checksum(block, len)));
    return true;
}

void progress_cb(uint8_t p, void* context) {
    static_cast<Events*>(context)->push_back(progress_event(p));
}

bool address_cb(uint32_t address) {
    return address >= kBase && address < kWritableEnd;
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t crc_bitwise(const uint8_t* p, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int b = 0; b < 8; b++) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0);
        }
    }
    return ~crc;
}

uint8_t reference_targets(const uint8_t* d, size_t n) {
    if (n < 27 || std::string(reinterpret_cast<const char*>(d), 5) != "DfuSe" || d[5] != 1 ||
        le32(d + 6) != n - 16) {
        return 0;
    }
    const uint8_t* s = d + n - 16;
    if (s[11] != 16 || le16(s + 6) != 0x011A || le16(s + 4) != kParams.vendor ||
        le16(s + 2) != kParams.product || le16(s) != kParams.device) {
        return 0;
    }
    return d[10];
}

// The walk as the reader is meant to do it, over the bytes in memory.
bool reference_walk(const uint8_t* d, size_t n, uint8_t targets, Events& out) {
    size_t pos = n < 11 ? n : 11; // a seek past the end of a read-only file stops at its end
    auto take = [&](size_t want) {
        size_t got = want < n - pos ? want : n - pos;
        pos += got;
        return got;
    };
    for (unsigned t = 0; t < targets; t++) {
        size_t at = pos;
        if (take(274) != 274) {
            return false;
        }
        uint32_t elements = le32(d + at + 270);
        for (uint32_t e = 0; e < elements; e++) {
            at = pos;
            if (take(8) != 8) {
                return false;
            }
            uint32_t address = le32(d + at), size = le32(d + at + 4);
            out.push_back(progress_event(0));
            if (address % kPage != 0) {
                return false;
            }
            // An end beyond 4 GiB counts as outside the range (it would wrap to a low address).
            if (uint64_t(address) + size > UINT32_MAX || !address_cb(address) ||
                !address_cb(address + size)) {
                take(size);
                out.push_back(progress_event(100));
                continue;
            }
            uint32_t offset = 0;
            while (offset < size) {
                uint32_t want = size - offset < kPage ? size - offset : kPage;
                at = pos;
                size_t got = take(want);
                uint32_t a = address + offset;
                if (got == 0 || a < kBase || a - kBase >= kFlashBytes) {
                    break;
                }
                out.push_back(
                    task_event((a - kBase) / kPage, uint32_t(got), checksum(d + at, got)));
                offset += uint32_t(got);
                out.push_back(progress_event(uint8_t(uint64_t(offset) * 100 / size)));
            }
            if (offset != size) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fake_storage::reset();
    fake_storage::put(kPath, std::string(data, data + size));
    model_flash_reset();
    vela_test::run([&] {
        if (getenv("PKG_FUZZ_LOG") == nullptr) {
            vela_log_set_level(VelaLogLevelNone);
        }
        File* f = storage_file_alloc(fake_storage::get());
        if (!storage_file_open(f, kPath, FSAM_READ, FSOM_OPEN_EXISTING)) {
            abort();
        }
        Events crc_progress;
        bool crc_ok = dfu_file_validate_crc(f, progress_cb, &crc_progress);
        if (crc_ok != (crc_bitwise(data, size) == 0xFFFFFFFFu)) {
            abort();
        }
        for (size_t i = 0; i < crc_progress.size(); i++) {
            uint8_t p = uint8_t(crc_progress[i]);
            if (p > 100 || (i > 0 && p < uint8_t(crc_progress[i - 1]))) {
                abort();
            }
        }
        uint8_t targets = dfu_file_validate_headers(f, &kParams);
        if (targets != reference_targets(data, size)) {
            abort();
        }
        // A rejected header still gets walked, by its declared count, so the walk sees every
        // input.
        uint8_t walk_targets = targets ? targets : (size > 10 ? data[10] : 0);
        Events expected;
        bool expected_ok = reference_walk(data, size, walk_targets, expected);
        DfuUpdateTask task = {task_cb, progress_cb, address_cb, nullptr};
        for (int pass = 0; pass < 2; pass++) {
            Events seen;
            events = &seen;
            task.context = &seen;
            bool ok = dfu_file_process_targets(&task, f, walk_targets);
            if (ok != expected_ok || seen != expected) {
                abort();
            }
        }
        storage_file_free(f);
    });
    return 0;
}
