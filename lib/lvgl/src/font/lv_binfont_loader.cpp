// Binary font files of the font converter: head, cmap, loca, glyf and optional kern tables, each
// found at the end of the one before. Everything is copied to the heap and checked, so that a
// damaged file gives an error instead of glyphs pointing outside their data.
#include "lv_binfont_loader.h"

#include <string.h>

#include "../misc/lv_fs.h"
#include "../misc/lv_log.h"
#include "../misc/lv_types.h"
#include "../stdlib/lv_mem.h"
#include "lv_font_fmt_txt.h"
#include "lv_binfont_private.h"
#include "lv_font_fmt_txt_private.h"

namespace {

using namespace lv_binfont;

// Turns a binary font, read from a file or from memory through a Reader, into a usable lv_font_t.
// load runs the table loaders in file order, because each reports where the next table starts and
// later ones need earlier results: glyph records are cut up by the field widths from head and the
// offsets from loca. BitIn walks such a record, with positions counted in bits from the start of
// the table. All results collect in one LoadedFont, which free_loaded releases after a failure or
// when the font is destroyed.
struct BitIn {
    const uint8_t* data;
    uint64_t pos;
    uint64_t end; // bit index after the record
};

// Reads n bits, highest first, and moves on. When fewer are left it returns false and changes
// nothing. For n = 0 the value is 0, and n must not exceed 32, which load_head makes sure of for
// the field widths.
bool bits(BitIn* b, uint32_t n, uint32_t* out) {
    if (b->pos + n > b->end) {
        return false;
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; i++, b->pos++) {
        v = (v << 1) | ((b->data[b->pos >> 3] >> (7 - (b->pos & 7))) & 1);
    }
    *out = v;
    return true;
}

// Reads the low n bits as two's complement: 14 in 4 bits has its top bit set and becomes -2, while
// 5 stays 5. A full 32 bits need only the cast, and shifting by 32 would be undefined, hence the
// test.
int32_t sign_extend(uint32_t v, uint32_t n) {
    if (n == 0) {
        return 0;
    }
    if (n < 32 && (v & (1u << (n - 1)))) {
        return (int32_t)(v | ~((1u << n) - 1));
    }
    return (int32_t)v;
}

// Also takes a half-built font. The record starts out zeroed, so whatever a loader did not reach
// is still NULL, and the map lists are visited only if the map array exists.
void free_loaded(LoadedFont* lf) {
    if (lf == NULL) {
        return;
    }
    for (uint32_t i = 0; i < lf->cmap_count && lf->cmaps != NULL; i++) {
        lv_free((void*)lf->cmaps[i].unicode_list);
        lv_free((void*)lf->cmaps[i].glyph_id_ofs_list);
    }
    lv_free(lf->cmaps);
    lv_free(lf->glyphs);
    lv_free(lf->bitmap);
    lv_free(lf->kern_pairs);
    lv_free(lf->kern_classes);
    lv_free(lf->kern_a);
    lv_free(lf->kern_b);
    lv_free(lf->kern_c);
    lv_free(lf);
}

// Fills h only from the first 48 bytes; a longer table is accepted and its rest skipped, as end is
// set from the stored size. Until this returns true, h must not be used.
bool load_head(Reader* r, uint32_t* end, Head* h) {
    uint32_t size = read_label(r, 0, "head");
    if (size < 48) {
        LV_LOG_WARN("Error reading 'head' label.");
        return false;
    }
    uint8_t b[48];
    if (!rd_seek(r, 0) || !rd_read(r, b, 48)) {
        return false;
    }
    h->tables_count = le16(b + 12);
    h->font_size = le16(b + 14);
    h->ascent = le16(b + 16);
    // Signed, as the descent is negative when it lies below the baseline.
    h->descent = (int16_t)le16(b + 18);
    h->default_advance_width = le16(b + 30);
    h->kerning_scale = le16(b + 32);
    h->index_to_loc_format = b[34];
    h->glyph_id_format = b[35];
    h->advance_width_format = b[36];
    h->bits_per_pixel = b[37];
    h->xy_bits = b[38];
    h->wh_bits = b[39];
    h->advance_width_bits = b[40];
    h->compression_id = b[41];
    h->subpixels_mode = b[42];
    h->underline_position = (int16_t)le16(b + 44);
    h->underline_thickness = le16(b + 46);
    uint8_t bpp = h->bits_per_pixel;
    // The other loaders rely on these limits: bits returns at most 32 bits per field, and the loca
    // format has just two entry sizes.
    if ((bpp != 1 && bpp != 2 && bpp != 3 && bpp != 4 && bpp != 8) || h->compression_id > 2 ||
        h->xy_bits > 32 || h->wh_bits > 32 || h->advance_width_bits > 32 ||
        h->index_to_loc_format > 1) {
        LV_LOG_WARN("Unsupported font parameters");
        return false;
    }
    *end = size;
    return true;
}

// Gives the caller a heap array of glyph offsets, which the caller must free. The outputs are
// written only on success.
bool load_loca(Reader* r, uint32_t start, uint32_t* end, const Head* h, uint32_t** offsets,
               uint32_t* count) {
    uint32_t size = read_label(r, start, "loca");
    if (size < 12) {
        LV_LOG_WARN("Error reading 'loca' label.");
        return false;
    }
    uint8_t* t = read_table(r, start, size);
    if (t == NULL) {
        return false;
    }
    uint32_t n = le32(t + 8);
    uint32_t esz = h->index_to_loc_format == 0 ? 2 : 4;
    // Dividing the space left avoids an overflow that multiplying n could cause. A table of 20
    // bytes with 2-byte entries holds at most (20 - 12) / 2 = 4.
    if (n == 0 || n > 65536 || n > (size - 12) / esz) {
        lv_free(t);
        LV_LOG_WARN("Error reading 'loca' table.");
        return false;
    }
    uint32_t* o = (uint32_t*)lv_malloc(n * sizeof(uint32_t));
    if (o == NULL) {
        lv_free(t);
        return false;
    }
    for (uint32_t i = 0; i < n; i++) {
        o[i] = esz == 2 ? le16(t + 12 + i * 2) : le32(t + 12 + i * 4);
    }
    lv_free(t);
    *offsets = o;
    *count = n;
    *end = start + size;
    return true;
}

// Moves `nbits` bits starting at bit `from` of src to the start of dst.
void copy_bits(uint8_t* dst, const uint8_t* src, uint64_t from, uint64_t nbits) {
    uint64_t nbytes = (nbits + 7) / 8;
    // Cleared first, because the loop only sets ones; this also zeroes the unused low bits of the
    // last byte. For 12 bits, two bytes are written and the last four bits stay 0.
    memset(dst, 0, nbytes);
    for (uint64_t i = 0; i < nbits; i++) {
        uint64_t s = from + i;
        if ((src[s >> 3] >> (7 - (s & 7))) & 1) {
            dst[i >> 3] |= (uint8_t)(0x80 >> (i & 7));
        }
    }
}

// Parses every record twice with the same code. The first pass checks the fields and adds up the
// bitmap sizes, so that one block can be allocated; the second fills the descriptors and the
// block. On failure the arrays stay in lf for the caller to free.
bool load_glyphs(Reader* r, uint32_t start, uint32_t* end, const Head* h, const uint32_t* loca,
                 uint32_t count, LoadedFont* lf) {
    uint32_t size = read_label(r, start, "glyf");
    if (size < 8) {
        LV_LOG_WARN("Error reading 'glyf' label.");
        return false;
    }
    uint8_t* t = read_table(r, start, size);
    if (t == NULL) {
        return false;
    }
    bool ok = false;
    uint64_t total_bytes = 0;
    lf->glyphs = (lv_font_fmt_txt_glyph_dsc_t*)lv_zalloc(count * sizeof(*lf->glyphs));
    if (lf->glyphs == NULL) {
        goto done;
    }
    // First pass: sizes of the bitmaps; second: copy them byte-aligned.
    for (int pass = 0; pass < 2; pass++) {
        uint64_t cursor = 0;
        // Glyph id 0 stands for no glyph; its descriptor stays zeroed.
        for (uint32_t id = 1; id < count; id++) {
            uint32_t ofs = loca[id];
            // The last glyph has no following offset, so its record runs to the end of the table.
            uint32_t next = id + 1 < count ? loca[id + 1] : size;
            // Offsets count from the start of the table, so anything below 8 would point into its
            // size and label.
            if (ofs < 8 || ofs > size || next < ofs || next > size) {
                goto done;
            }
            BitIn b = {t, (uint64_t)ofs * 8, (uint64_t)next * 8};
            uint32_t adv = 0;
            uint32_t x = 0;
            uint32_t y = 0;
            uint32_t w = 0;
            uint32_t hh = 0;
            if (h->advance_width_bits == 0) {
                adv = h->default_advance_width;
            } else if (!bits(&b, h->advance_width_bits, &adv)) {
                goto done;
            }
            // Format 0 stores whole pixels, while descriptors count sixteenths: 9 pixels become
            // 144.
            if (h->advance_width_format == 0) {
                adv *= 16;
            }
            if (!bits(&b, h->xy_bits, &x) || !bits(&b, h->xy_bits, &y) ||
                !bits(&b, h->wh_bits, &w) || !bits(&b, h->wh_bits, &hh)) {
                goto done;
            }
            int32_t ox = sign_extend(x, h->xy_bits);
            int32_t oy = sign_extend(y, h->xy_bits);
            if (adv > 0xFFF || w > 255 || hh > 255 || ox < -128 || ox > 127 || oy < -128 ||
                oy > 127) {
                goto done; // does not fit the glyph descriptor
            }
            uint64_t npix = (uint64_t)w * hh;
            uint64_t nbits;
            // A glyph without pixels, such as a space, keeps its advance but takes no bitmap
            // bytes.
            if (npix == 0) {
                nbits = 0;
            } else if (h->compression_id == 0) {
                // The size follows from the box: 10 by 7 pixels at 4 bits are 280 bits, or 35
                // bytes. It must fit into the rest of the record.
                nbits = npix * h->bits_per_pixel;
                if (b.pos + nbits > b.end) {
                    goto done;
                }
            } else {
                // A compressed length cannot be told from the box, so the whole rest of the record
                // is taken.
                nbits = b.end - b.pos;
            }
            uint64_t nbytes = (nbits + 7) / 8;
            if (pass == 0) {
                total_bytes += nbytes;
                continue;
            }
            lv_font_fmt_txt_glyph_dsc_t* g = &lf->glyphs[id];
            g->adv_w = adv;
            g->box_w = (uint8_t)w;
            g->box_h = (uint8_t)hh;
            g->ofs_x = (int8_t)ox;
            g->ofs_y = (int8_t)oy;
            // Each bitmap starts on a whole byte, and the index fits because the total was checked
            // after the first pass.
            g->bitmap_index = (uint32_t)cursor;
            if (nbytes > 0) {
                copy_bits(lf->bitmap + cursor, t, b.pos, nbits);
            }
            // Compressed codes are decoded once here, so drawing never reads past them (an
            // empty code for a non-empty box included).
            if (npix > 0 && h->compression_id != 0) {
                // One byte per pixel, so at most 255 * 255 = 65025 bytes. The decoded pixels are
                // thrown away; only whether decoding succeeds matters.
                uint8_t* scratch = (uint8_t*)lv_malloc((size_t)npix);
                if (scratch == NULL) {
                    goto done;
                }
                bool fits =
                    lv_font_fmt_txt_rle_decode(lf->bitmap + cursor, (size_t)nbytes, scratch, w, hh,
                                               w, h->bits_per_pixel, h->compression_id == 1);
                lv_free(scratch);
                if (!fits) {
                    goto done;
                }
            }
            // Grows by the same amounts that total_bytes summed up, which keeps the copies inside
            // the allocated block.
            cursor += nbytes;
        }
        if (pass == 0) {
            if (total_bytes >= (1u << 20)) {
                goto done; // bitmap indexes have 20 bits
            }
            // Asks for at least one byte, since an allocation of 0 may return NULL and a font of
            // empty glyphs would then look like a failure.
            lf->bitmap = (uint8_t*)lv_malloc(total_bytes ? (size_t)total_bytes : 1);
            if (lf->bitmap == NULL) {
                goto done;
            }
        }
    }
    *end = start + size;
    ok = true;
done:
    // Reached on success and failure alike; the descriptors and bitmaps are copies, so the table
    // is no longer needed.
    lv_free(t);
    if (!ok) {
        LV_LOG_WARN("Error reading 'glyf' table.");
    }
    return ok;
}

// Returns the finished font, or NULL after freeing all that was built. The name is used only in
// the log message.
lv_font_t* load(Reader* r, const char* name) {
    LoadedFont* lf = (LoadedFont*)lv_zalloc(sizeof(LoadedFont));
    if (lf == NULL) {
        return NULL;
    }
    Head h;
    uint32_t* loca = NULL;
    uint32_t glyph_count = 0;
    uint32_t head_end = 0;
    uint32_t cmap_end = 0;
    uint32_t loca_end = 0;
    uint32_t glyf_end = 0;
    // The chain stops at the first failure, so no loader sees an unset header or offset.
    bool ok = load_head(r, &head_end, &h) && load_cmaps(r, head_end, &cmap_end, lf) &&
              load_loca(r, cmap_end, &loca_end, &h, &loca, &glyph_count);
    // The character maps come before loca in the file, so their glyph ids can be checked only now
    // that the number of glyphs is known.
    if (ok && !cmaps_in_range(lf, glyph_count)) {
        LV_LOG_WARN("Error reading 'cmap' table.");
        ok = false;
    }
    ok = ok && load_glyphs(r, loca_end, &glyf_end, &h, loca, glyph_count, lf);
    // The table count from head tells whether the optional kerning table follows.
    if (ok && h.tables_count >= 4) {
        ok = load_kern(r, glyf_end, &h, glyph_count, lf);
    }
    // The offsets serve only for loading and are dropped in either case.
    lv_free(loca);
    if (!ok) {
        LV_LOG_WARN("Error loading font file: %s", name);
        free_loaded(lf);
        return NULL;
    }
    // The descriptor points into arrays owned by lf, so they must live as long as the font does.
    lf->dsc.glyph_bitmap = lf->bitmap;
    lf->dsc.glyph_dsc = lf->glyphs;
    lf->dsc.cmaps = lf->cmaps;
    lf->dsc.cmap_num = (uint16_t)lf->cmap_count;
    lf->dsc.bpp = h.bits_per_pixel;
    lf->dsc.kern_scale = h.kerning_scale;
    lf->dsc.bitmap_format = h.compression_id;
    lf->dsc.stride = 0;
    lv_font_t* f = &lf->font;
    f->get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
    f->get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
    // An ascent of 16 and a descent of -4 give a line height of 20 and a base line of 4.
    f->line_height = (int32_t)h.ascent - h.descent;
    f->base_line = -h.descent;
    f->subpx = h.subpixels_mode & 3;
    f->underline_position = (int8_t)h.underline_position;
    f->underline_thickness = (int8_t)h.underline_thickness;
    // The font and its descriptor both sit inside lf, so the caller holds the whole allocation
    // through this one pointer.
    f->dsc = &lf->dsc;
    return f;
}

} // namespace

// Returns NULL if the file cannot be opened, measured or parsed. The caller owns the font and
// gives it back through lv_binfont_destroy.
lv_font_t* lv_binfont_create(const char* path) {
    if (path == NULL) {
        return NULL;
    }
    lv_fs_file_t file;
    if (lv_fs_open(&file, path, LV_FS_MODE_RD) != LV_FS_RES_OK) {
        return NULL;
    }
    Reader r = {&file, NULL, 0, 0};
    uint32_t size = 0;
    lv_font_t* font = NULL;
    // Moving to the end serves only to learn the file size; the table loaders work by offset from
    // the start.
    if (lv_fs_seek(&file, 0, LV_FS_SEEK_END) == LV_FS_RES_OK &&
        lv_fs_tell(&file, &size) == LV_FS_RES_OK) {
        r.size = size;
        font = load(&r, path);
    } else {
        LV_LOG_WARN("Error loading font file: %s", path);
    }
    // The file can be closed whether or not loading worked, since the font holds heap copies.
    lv_fs_close(&file);
    return font;
}

// Loads from memory through the same path, with a Reader that has a data pointer instead of a
// file. The buffer is only read, and the font does not refer to it afterwards.
lv_font_t* lv_binfont_create_from_buffer(void* buffer, uint32_t size) {
    if (buffer == NULL) {
        return NULL;
    }
    Reader r = {NULL, (const uint8_t*)buffer, size, 0};
    return load(&r, "(memory)");
}

// Accepts only fonts made by the two create functions, or NULL, which does nothing. No text may
// still use the font, because its glyphs and maps go with it.
void lv_binfont_destroy(lv_font_t* font) {
    // The font record is the first member of what the loader allocated.
    free_loaded((LoadedFont*)font);
}
