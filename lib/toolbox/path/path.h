// Path strings: trimming, the folder part, joining. The only toolbox helpers that allocate
// (through VelaString).
#pragma once

#include <core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

// Trims "  \n\r\t" from both ends, then removes every trailing "/".
void path_cleanup(VelaString* path);

// The cleaned path cut before its last "/" (the whole cleaned path when it has none).
void path_extract_dirname(const char* path, VelaString* dirname);

// Cleans `path`, then appends "/" and the suffix trimmed of white space and of "/" at both ends.
void path_append(VelaString* path, const char* suffix);

// `out_path` = `path` with `suffix` appended as by path_append.
void path_concat(const char* path, const char* suffix, VelaString* out_path);

#ifdef __cplusplus
}
#endif
