// libFuzzer entry: the resource index reader on arbitrary file contents. Reading backwards from
// the end must give the forward entries in reverse, each once, then stop; anything else (or a
// crash) is a finding.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <toolbox/update_lib/resource_index.h>

#include "fake_storage.h"
#include "kernel_test.h"

namespace {

std::string describe(const ResourceManifestEntry* e) {
    std::string out = std::to_string(e->type) + ":" + std::to_string(e->size) + ":";
    out.append(reinterpret_cast<const char*>(e->hash), sizeof(e->hash));
    return out + vela_string_get_cstr(e->name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vela_test::run([&] {
        fake_storage::reset();
        fake_storage::put("/ext/Manifest", std::string(data, data + size));
        ResourceManifestReader* reader = resource_manifest_reader_alloc(fake_storage::get());
        if (!resource_manifest_reader_open(reader, "/ext/Manifest")) {
            abort();
        }
        std::vector<std::string> forward, backward;
        while (ResourceManifestEntry* e = resource_manifest_reader_next(reader)) {
            forward.push_back(describe(e));
        }
        while (ResourceManifestEntry* e = resource_manifest_reader_previous(reader)) {
            backward.insert(backward.begin(), describe(e));
            if (backward.size() > forward.size()) {
                abort(); // the walk back does not end where the walk forward began
            }
        }
        if (backward != forward) {
            abort();
        }
        resource_manifest_reader_free(reader);
    });
    return 0;
}
