/*
 * Hands out fonts by path, counts their users and keeps some unused ones loaded for reuse. Baked
 * fonts are recognised first, by path on loading and by pointer on unloading, and bypass the map,
 * the mutex and the counts. Other fonts live in a string map guarded by the mutex, where a miss
 * loads the file and stores it with one reference. After such a load and after each counted
 * unload, evict may drop one unused font. Startup must come first, as it creates the record.
 */
#include "font_registry.h"

#include <string.h>

#include <font/lv_binfont_loader.h>

#include <core/check.h>
#include <core/log.h>
#include <core/mutex.h>
#include <core/record.h>
#include <storage/storage.h>

#define STB_DS_IMPLEMENTATION
#include <stb/stb_ds.h>

#define TAG "FontRegistry"

namespace {

// A soft limit: fonts still referenced are not evicted, so the map can grow beyond it.
constexpr size_t kCacheEntries = 8;

struct FontRegistryLoadedFont {
    lv_font_t* loaded_data;
    size_t references;
    // The value of access_counter at the latest load; unloading leaves it unchanged.
    uint32_t last_access;
};

struct FontRegistryEntry {
    char* key;
    FontRegistryLoadedFont value;
};

struct FontRegistryBaked {
    const char* simulated_path;
    const lv_font_t* font;
};

const FontRegistryBaked kBaked[] = {
    {"/ext/apps_assets/shared/fonts/tarn_regular_5.font", &lv_font_tarn_regular_5},
    {"/ext/apps_assets/shared/fonts/tarn_regular_9.font", &lv_font_tarn_regular_9},
    {"/ext/apps_assets/shared/fonts/tarn_regular_7.font", &lv_font_tarn_regular_7},
};

// Also listed in kBaked, so a caller that got it as a fallback can unload it like any other font
// and the call does nothing.
const lv_font_t* const kDefaultFont = &lv_font_tarn_regular_5;

} // namespace

struct FontRegistry {
    Storage* storage;
    VelaMutex* mutex;
    FontRegistryEntry* loaded_fonts; // stb_ds string map, keys copied
    uint32_t access_counter;
};

namespace {

void lock(FontRegistry* registry) {
    vela_check(vela_mutex_acquire(registry->mutex, VelaWaitForever) == VelaStatusOk);
}

void unlock(FontRegistry* registry) {
    vela_check(vela_mutex_release(registry->mutex) == VelaStatusOk);
}

// At most one font leaves per call, the unreferenced one used longest ago.
void evict(FontRegistry* registry) {
    if ((size_t)shlen(registry->loaded_fonts) <= kCacheEntries) {
        return;
    }
    FontRegistryEntry* victim = nullptr;
    for (ptrdiff_t i = 0; i < shlen(registry->loaded_fonts); i++) {
        FontRegistryEntry* entry = &registry->loaded_fonts[i];
        // Among unreferenced fonts stamped 4 and 7, the one with 4 goes.
        if (entry->value.references == 0 &&
            (!victim || entry->value.last_access < victim->value.last_access)) {
            victim = entry;
        }
    }
    if (!victim) {
        return;
    }
    VELA_LOG_T(TAG, "Font \"%s\": evicting from cache", victim->key);
    lv_binfont_destroy(victim->value.loaded_data);
    // The map frees its own key while deleting, so look up with a copy.
    char* key = strdup(victim->key);
    // stb_ds fills the gap with the last entry, so indices and entry pointers obtained before this
    // must not be used afterwards.
    vela_check(shdel(registry->loaded_fonts, key));
    free(key);
}

} // namespace

extern "C" void font_registry_startup(void) {
    FontRegistry* registry = (FontRegistry*)malloc(sizeof(FontRegistry));
    registry->storage = (Storage*)vela_record_open(RECORD_STORAGE);
    registry->mutex = vela_mutex_alloc(VelaMutexTypeNormal);
    // The map copies its keys, so callers may free font_path after loading.
    sh_new_strdup(registry->loaded_fonts);
    registry->access_counter = 0;
    vela_record_create(RECORD_FONT_REGISTRY, registry);
}

extern "C" const lv_font_t* font_registry_load_font(FontRegistry* registry, const char* font_path) {
    vela_check(registry);
    vela_check(font_path);
    // Checked before locking, as the table is constant.
    for (const FontRegistryBaked& baked : kBaked) {
        if (strcmp(font_path, baked.simulated_path) == 0) {
            VELA_LOG_T(TAG, "Font \"%s\": baked", font_path);
            return baked.font;
        }
    }

    lock(registry);
    const lv_font_t* font;
    ptrdiff_t index = shgeti(registry->loaded_fonts, font_path);
    if (index >= 0) {
        FontRegistryLoadedFont* loaded = &registry->loaded_fonts[index].value;
        loaded->references++;
        loaded->last_access = ++registry->access_counter;
        VELA_LOG_T(TAG, "Font \"%s\": references=%zu (+1)", font_path, loaded->references);
        font = loaded->loaded_data;
    } else {
        lv_font_t* loaded_data = lv_binfont_create(font_path);
        if (!loaded_data) {
            // The failure is not stored, so the next load of this path tries the file again.
            VELA_LOG_W(TAG, "Font \"%s\" failed to load, using default", font_path);
            font = kDefaultFont;
        } else {
            registry->access_counter++;
            VELA_LOG_T(TAG, "Font \"%s\": references=1 (newly loaded)", font_path);
            FontRegistryLoadedFont value = {loaded_data, 1, registry->access_counter};
            shput(registry->loaded_fonts, font_path, value);
            // The new font already holds one reference, so this call cannot pick it; the ninth
            // entry pushes out an older unused font, if there is one.
            evict(registry);
            font = loaded_data;
        }
    }
    unlock(registry);
    return font;
}

extern "C" void font_registry_unload_font(FontRegistry* registry, const lv_font_t* font) {
    vela_check(registry);
    vela_check(font);
    for (const FontRegistryBaked& baked : kBaked) {
        if (font == baked.font) {
            return;
        }
    }

    lock(registry);
    FontRegistryEntry* found = nullptr;
    // The map is keyed by path but callers return a pointer, hence the linear search.
    for (ptrdiff_t i = 0; i < shlen(registry->loaded_fonts); i++) {
        if (registry->loaded_fonts[i].value.loaded_data == font) {
            found = &registry->loaded_fonts[i];
            break;
        }
    }
    if (!found) {
        vela_crash("Font provided to `unload` is not loaded in this FontRegistry");
    }
    // A font can stay cached with no references; unloading it once more than it was loaded stops
    // here instead of wrapping the count.
    vela_check(found->value.references > 0);
    found->value.references--;
    VELA_LOG_T(TAG, "Font \"%s\": references=%zu (-1)", found->key, found->value.references);
    // May destroy the font just released, so the caller must not use its pointer after unloading.
    evict(registry);
    unlock(registry);
}
