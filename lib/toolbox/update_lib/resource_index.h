// The resource index "/ext/Manifest": one entry per line (version, timestamp, directory, file
// with digest and size), read forwards and backwards.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <core/string.h>
#include <storage/storage.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum : uint8_t {
    ResourceManifestEntryTypeUnknown = 0,
    ResourceManifestEntryTypeVersion = 1,
    ResourceManifestEntryTypeTimestamp = 2,
    ResourceManifestEntryTypeDirectory = 3,
    ResourceManifestEntryTypeFile = 4,
} ResourceManifestEntryType;

typedef struct {
    ResourceManifestEntryType type;
    VelaString* name; // version or timestamp text, or a path relative to "/ext"
    uint32_t size;
    uint8_t hash[16]; // a digest of the file, not checked here
} ResourceManifestEntry;

typedef struct ResourceManifestReader ResourceManifestReader;

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage);
void resource_manifest_reader_free(ResourceManifestReader* reader);

bool resource_manifest_reader_open(ResourceManifestReader* reader, const char* filename);

// The entry after the current one, or null at the end of the index (the end of the file, or a
// file line whose size is not a 32-bit number). The entry stays valid until the next call.
ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* reader);

// The nearest entry before the current one (the last one after reading to the end), or null at
// the beginning. Lines that reading forwards skips are skipped here as well.
ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* reader);

// Back to the start of the file.
void resource_manifest_rewind(ResourceManifestReader* reader);

#ifdef __cplusplus
}
#endif
