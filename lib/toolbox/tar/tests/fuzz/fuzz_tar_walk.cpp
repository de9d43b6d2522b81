// libFuzzer entry: the tar walk over one byte source (TAR_FUZZ_SOURCE: 0 plain, 1 gzip,
// 2 heatshrink), on the in-memory storage stand-in. The input is the tar archive; the compressed
// entries wrap it (gzip by zlib, heatshrink as literals), or take it as it is when it already
// starts with the format's magic, so both the tar records and the decoders get explored. Any
// crash, fatal check or write outside the destination is a finding.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <zlib.h>

#include <core/log.h>
#include <toolbox/tar/tar_archive.h>

#include "fake_storage.h"
#include "kernel_test.h"

#ifndef TAR_FUZZ_SOURCE
#define TAR_FUZZ_SOURCE 0
#endif

// The stand-in has no folders of its own: every folder exists once a file lies in it.
extern "C" bool storage_simply_mkdir(Storage* storage, const char* path) {
    FS_Error error = storage_common_mkdir(storage, path);
    return error == FSE_OK || error == FSE_EXIST;
}

extern "C" bool storage_simply_mkpath(Storage* storage, const char* path) {
    return strncmp(path, "/ext", 4) == 0 && storage_simply_mkdir(storage, path);
}

namespace {

using Bytes = std::vector<uint8_t>;

Bytes gzip_of(const uint8_t* data, size_t size) {
    z_stream zs = {};
    deflateInit2(&zs, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&zs, size) + 32);
    zs.next_in = const_cast<uint8_t*>(data);
    zs.avail_in = (uInt)size;
    zs.next_out = out.data();
    zs.avail_out = (uInt)out.size();
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// A valid heatshrink stream of literals only (a 1 tag bit, then the byte), in the container.
Bytes heatshrink_of(const uint8_t* data, size_t size) {
    Bytes out = {'H', 'S', 'D', 'S', 1, 8, 4};
    uint32_t bits = 0;
    unsigned count = 0;
    for (size_t i = 0; i < size; i++) {
        bits = (bits << 9) | 0x100 | data[i];
        count += 9;
        while (count >= 8) {
            out.push_back((uint8_t)(bits >> (count - 8)));
            count -= 8;
        }
    }
    if (count > 0) {
        out.push_back((uint8_t)(bits << (8 - count)));
    }
    return out;
}

Bytes archive_of(const uint8_t* data, size_t size) {
    const bool raw_gzip = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
    const bool raw_hs = size >= 4 && memcmp(data, "HSDS", 4) == 0;
    switch (TAR_FUZZ_SOURCE) {
    case 1:
        return raw_gzip ? Bytes(data, data + size) : gzip_of(data, size);
    case 2:
        return raw_hs ? Bytes(data, data + size) : heatshrink_of(data, size);
    default:
        return Bytes(data, data + size);
    }
}

const TarOpenMode kModes[] = {TarOpenModeRead, TarOpenModeReadGzip, TarOpenModeReadHeatshrink};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Bytes archive = archive_of(data, size);
    vela_test::run([&] {
        vela_log_set_level(VelaLogLevelNone);
        fake_storage::reset();
        fake_storage::put("/ext/a.tar", std::string(archive.begin(), archive.end()));
        Storage* storage = fake_storage::get();
        TarArchive* tar = tar_archive_alloc(storage);
        if (tar_archive_open(tar, "/ext/a.tar", kModes[TAR_FUZZ_SOURCE])) {
            int32_t processed = 0, total = 0;
            tar_archive_get_read_progress(tar, &processed, &total);
            tar_archive_unpack_to(tar, "/ext/out", nullptr);
        }
        tar_archive_free(tar);
        for (const std::string& path : fake_storage::paths()) {
            if (path != "/ext/a.tar" && path.rfind("/ext/out/", 0) != 0) {
                abort(); // written outside the destination
            }
        }
    });
    return 0;
}
