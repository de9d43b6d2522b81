// The font registry: graphics-library fonts by file path, shared between labels. Font files are
// loaded with the library's binary font loader and reference-counted; unreferenced fonts stay
// cached until more than eight are loaded. The three sizes of the system's typeface are compiled
// in and answer their paths without touching storage.
#pragma once

#include <font/lv_font.h>
#include <lv_font_tarn.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_FONT_REGISTRY "font_registry"

typedef struct FontRegistry FontRegistry;


// Start-up hook: creates the registry and its record.
void font_registry_startup(void);

// The font of `font_path`; never null (the default font when the file cannot be loaded).
const lv_font_t* font_registry_load_font(FontRegistry* registry, const char* font_path);

// Gives back one reference of a font this registry handed out; compiled-in fonts are ignored.
void font_registry_unload_font(FontRegistry* registry, const lv_font_t* font);

#ifdef __cplusplus
}
#endif
