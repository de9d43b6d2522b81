// Shared by the binary font loader's table readers.
#ifndef LV_BINFONT_PRIVATE_H
#define LV_BINFONT_PRIVATE_H

#include <stdint.h>

#include "../misc/lv_fs.h"
#include "lv_font_fmt_txt.h"

namespace lv_binfont {

// Source of the bytes: an open file or a memory block.
struct Reader {
    lv_fs_file_t* file;
    const uint8_t* mem;
    uint32_t size; // of the file or the block
    uint32_t pos;  // memory only
};

struct Head {
    uint16_t tables_count;
    uint16_t font_size;
    uint16_t ascent;
    int16_t descent;
    uint16_t default_advance_width;
    uint16_t kerning_scale;
    uint8_t index_to_loc_format;
    uint8_t glyph_id_format;
    uint8_t advance_width_format;
    uint8_t bits_per_pixel;
    uint8_t xy_bits;
    uint8_t wh_bits;
    uint8_t advance_width_bits;
    uint8_t compression_id;
    uint8_t subpixels_mode;
    int16_t underline_position;
    uint16_t underline_thickness;
};

// Everything a loaded font owns, freed by lv_binfont_destroy.
struct LoadedFont {
    lv_font_t font;
    lv_font_fmt_txt_dsc_t dsc;
    lv_font_fmt_txt_cmap_t* cmaps;
    uint32_t cmap_count;
    lv_font_fmt_txt_glyph_dsc_t* glyphs;
    uint8_t* bitmap;
    lv_font_fmt_txt_kern_pair_t* kern_pairs;
    lv_font_fmt_txt_kern_classes_t* kern_classes;
    void* kern_a; // ids or class values
    void* kern_b; // pair values or left map
    void* kern_c; // right map
};

bool rd_seek(Reader* r, uint32_t pos);
bool rd_read(Reader* r, void* buf, uint32_t n);
uint16_t le16(const uint8_t* p);
uint32_t le32(const uint8_t* p);
// Reads the size and label of the table at `start`; returns its size (0 = bad label or size).
uint32_t read_label(Reader* r, uint32_t start, const char* label);
// Reads a whole table (size bytes from start) into a new buffer.
uint8_t* read_table(Reader* r, uint32_t start, uint32_t size);
bool load_cmaps(Reader* r, uint32_t start, uint32_t* end, LoadedFont* lf);
// Every glyph id a map can give must exist.
bool cmaps_in_range(const LoadedFont* lf, uint32_t glyph_count);
bool load_kern(Reader* r, uint32_t start, const Head* h, uint32_t glyph_count, LoadedFont* lf);

} // namespace lv_binfont

#endif
