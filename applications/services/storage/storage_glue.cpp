// The open-file registry of each storage, and the storage status texts.
#include <storage/storage_i.h>

#include <stdlib.h>

#include <core/check.h>

// Keeps a linked list of open handles for each storage, used to detect conflicting opens and to
// find the volume layer's object behind a handle. A push stamps the entry's identity into the
// handle, lookups walk the list for that number, and a pop unlinks the entry and clears the
// number. The list has no lock, since it belongs to the service thread. The status texts are
// independent of it.
const char* storage_data_status_text(StorageStatus status) {
    switch (status) {
    case StorageStatusOK:
        return "ok";
    case StorageStatusNotReady:
        return "not ready";
    case StorageStatusNotMounted:
        return "not mounted";
    case StorageStatusNoFS:
        return "no filesystem";
    case StorageStatusNotAccessible:
        return "not accessible";
    case StorageStatusErrorInternal:
        return "internal";
    default:
        return "unknown";
    }
}

// An entry's identity is its address (unique among live entries); 0 means "no entry".
static uint32_t storage_file_identity(const StorageFile* entry) {
    return (uint32_t)(uintptr_t)entry;
}

bool storage_path_already_open(VelaString* path, FS_AccessMode access_mode, StorageData* storage) {
    vela_check(path);
    vela_check(storage);
    for (StorageFile* entry = storage->files; entry; entry = entry->next) {
        // Two plain reads may share a path; a read beside a write may not. A directory's mode is
        // 0, never FSAM_READ, so it conflicts with any other handle on its path.
        if (vela_string_cmp(entry->path, path) == 0 &&
            !(entry->access_mode == FSAM_READ && access_mode == FSAM_READ)) {
            return true;
        }
    }
    return false;
}

void storage_push_storage_file(File* file, VelaString* path, FS_AccessMode access_mode,
                               StorageData* storage) {
    vela_check(file);
    vela_check(path);
    vela_check(storage);
    StorageFile* entry = (StorageFile*)calloc(1, sizeof(StorageFile));
    entry->file = file;
    entry->file_data = NULL;
    // The entry owns this copy until the pop, so the caller may reuse its string.
    entry->path = vela_string_alloc_set_str(vela_string_get_cstr(path));
    entry->access_mode = access_mode;
    entry->next = storage->files;
    storage->files = entry;
    file->file_id = storage_file_identity(entry);
    vela_assert(file->file_id != 0);
}

bool storage_pop_storage_file(File* file, StorageData* storage) {
    vela_check(file);
    vela_check(storage);
    // `link` addresses the pointer that leads to the entry, so the head and later entries are
    // unlinked in the same way.
    StorageFile** link = &storage->files;
    while (*link) {
        StorageFile* entry = *link;
        if (file->file_id != 0 && storage_file_identity(entry) == file->file_id) {
            *link = entry->next;
            vela_string_free(entry->path);
            // `file_data` is not freed here; it has to be dealt with before the entry goes.
            free(entry);
            // A closed handle must never match an entry made later at the same address.
            file->file_id = 0;
            return true;
        }
        link = &entry->next;
    }
    return false;
}

StorageFile* storage_get_file(File* file, StorageData* storage) {
    vela_check(file);
    vela_check(storage);
    // Covers handles never opened or already popped.
    if (file->file_id == 0) {
        return NULL;
    }
    for (StorageFile* entry = storage->files; entry; entry = entry->next) {
        if (storage_file_identity(entry) == file->file_id) {
            return entry;
        }
    }
    return NULL;
}

bool storage_has_file(File* file, StorageData* storage) {
    return storage_get_file(file, storage) != NULL;
}

void* storage_get_storage_file_data(File* file, StorageData* storage) {
    StorageFile* entry = storage_get_file(file, storage);
    // The handle must have an entry in this very storage; storage_has_file can tell beforehand.
    vela_assert(entry);
    // Null between the push and the first storage_set_storage_file_data.
    return entry->file_data;
}

void storage_set_storage_file_data(File* file, void* file_data, StorageData* storage) {
    // The handle must have been pushed first, as the object is stored in its entry.
    StorageFile* entry = storage_get_file(file, storage);
    vela_assert(entry);
    entry->file_data = file_data;
}
