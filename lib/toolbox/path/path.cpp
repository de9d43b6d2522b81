/*
 * Cleans, cuts and joins path text held in a VelaString, with path_cleanup as the shared first
 * step, so that the later cut or join meets no trailing slash.
 */
#include <toolbox/path/path.h>

#include <core/check.h>

static const char* const path_whitespace = "  \n\r\t";

void path_cleanup(VelaString* path) {
    vela_check(path);
    vela_string_trim(path, path_whitespace);
    size_t size = vela_string_size(path);
    // The size is tested first, so a path made only of slashes shrinks to empty without reading
    // before its start.
    while (size > 0 && vela_string_get_char(path, size - 1) == '/') {
        size--;
    }
    vela_string_left(path, size);
}

void path_extract_dirname(const char* path, VelaString* dirname) {
    vela_check(path);
    vela_check(dirname);
    vela_string_set_str(dirname, path);
    path_cleanup(dirname);
    const size_t slash = vela_string_search_rchar(dirname, '/', 0);
    if (slash != VELA_STRING_NOT_FOUND) {
        vela_string_left(dirname, slash);
    }
}

void path_append(VelaString* path, const char* suffix) {
    vela_check(path);
    vela_check(suffix);
    path_cleanup(path);
    // The trimming is done on a temporary copy, because the caller's suffix is const.
    VelaString* tail = vela_string_alloc_set_str(suffix);
    vela_string_trim(tail, path_whitespace);
    vela_string_trim(tail, "/");
    vela_string_cat_printf(path, "/%s", vela_string_get_cstr(tail));
    vela_string_free(tail);
}

void path_concat(const char* path, const char* suffix, VelaString* out_path) {
    vela_check(path);
    vela_check(suffix);
    vela_check(out_path);
    vela_string_set_str(out_path, path);
    path_append(out_path, suffix);
}
