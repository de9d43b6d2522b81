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
#include "lv_font_fmt_txt_private.h"

namespace {

// Source of the bytes: an open file or a memory block.
struct Reader {
    lv_fs_file_t* file;
    const uint8_t* mem;
    uint32_t size; // of the file or the block
    uint32_t pos;  // memory only
};

bool rd_seek(Reader* r, uint32_t pos) {
    if (pos > r->size) {
        return false;
    }
    if (r->file != NULL) {
        return lv_fs_seek(r->file, pos, LV_FS_SEEK_SET) == LV_FS_RES_OK;
    }
    r->pos = pos;
    return true;
}

bool rd_read(Reader* r, void* buf, uint32_t n) {
    if (r->file != NULL) {
        uint32_t got = 0;
        return lv_fs_read(r->file, buf, n, &got) == LV_FS_RES_OK && got == n;
    }
    if (n > r->size - r->pos) {
        return false;
    }
    memcpy(buf, r->mem + r->pos, n);
    r->pos += n;
    return true;
}

uint16_t le16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Reads the size and label of the table at `start`; returns its size (0 = bad label or size).
uint32_t read_label(Reader* r, uint32_t start, const char* label) {
    uint8_t hdr[8];
    if (!rd_seek(r, start) || !rd_read(r, hdr, 8) || memcmp(hdr + 4, label, 4) != 0) {
        return 0;
    }
    uint32_t size = le32(hdr);
    if (size < 8 || size > r->size - start) {
        return 0;
    }
    return size;
}

// Reads a whole table (size bytes from start) into a new buffer.
uint8_t* read_table(Reader* r, uint32_t start, uint32_t size) {
    uint8_t* buf = (uint8_t*)lv_malloc(size);
    if (buf == NULL) {
        return NULL;
    }
    if (!rd_seek(r, start) || !rd_read(r, buf, size)) {
        lv_free(buf);
        return NULL;
    }
    return buf;
}

struct BitIn {
    const uint8_t* data;
    uint64_t pos;
    uint64_t end; // bit index after the record
};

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

int32_t sign_extend(uint32_t v, uint32_t n) {
    if (n == 0) {
        return 0;
    }
    if (n < 32 && (v & (1u << (n - 1)))) {
        return (int32_t)(v | ~((1u << n) - 1));
    }
    return (int32_t)v;
}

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
    if ((bpp != 1 && bpp != 2 && bpp != 3 && bpp != 4 && bpp != 8) || h->compression_id > 2 ||
        h->xy_bits > 32 || h->wh_bits > 32 || h->advance_width_bits > 32 ||
        h->index_to_loc_format > 1) {
        LV_LOG_WARN("Unsupported font parameters");
        return false;
    }
    *end = size;
    return true;
}

bool load_cmaps(Reader* r, uint32_t start, uint32_t* end, LoadedFont* lf) {
    uint32_t size = read_label(r, start, "cmap");
    if (size < 12) {
        LV_LOG_WARN("Error reading 'cmap' label.");
        return false;
    }
    uint8_t* t = read_table(r, start, size);
    if (t == NULL) {
        return false;
    }
    bool ok = false;
    uint32_t n = le32(t + 8);
    if (n == 0 || n > 511 || n > (size - 12) / 16) { // cmap_num is a 9-bit field
        goto done;
    }
    lf->cmaps = (lv_font_fmt_txt_cmap_t*)lv_zalloc(n * sizeof(lv_font_fmt_txt_cmap_t));
    if (lf->cmaps == NULL) {
        goto done;
    }
    lf->cmap_count = n;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t* s = t + 12 + i * 16;
        uint32_t data_offset = le32(s);
        lv_font_fmt_txt_cmap_t* cm = &lf->cmaps[i];
        cm->range_start = le32(s + 4);
        cm->range_length = le16(s + 8);
        cm->glyph_id_start = le16(s + 10);
        uint32_t entries = le16(s + 12);
        uint8_t type = s[14];
        if (type > LV_FONT_FMT_TXT_CMAP_SPARSE_TINY) {
            goto done;
        }
        cm->type = (lv_font_fmt_txt_cmap_type_t)type;
        cm->list_length = (uint16_t)entries;
        uint32_t need = 0;
        switch (cm->type) {
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL:
            need = entries;
            break;
        case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY:
            need = entries * 2;
            break;
        case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL:
            need = entries * 4;
            break;
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
            need = 0;
            break;
        }
        if (need > 0 && (data_offset > size || need > size - data_offset)) {
            goto done;
        }
        const uint8_t* d = t + data_offset;
        if (cm->type == LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL) {
            // Every code of the range is looked up in the list.
            if (entries < cm->range_length) {
                goto done;
            }
            uint8_t* ofs = (uint8_t*)lv_malloc(entries ? entries : 1);
            if (ofs == NULL) {
                goto done;
            }
            memcpy(ofs, d, entries);
            cm->glyph_id_ofs_list = ofs;
        } else if (cm->type == LV_FONT_FMT_TXT_CMAP_SPARSE_TINY ||
                   cm->type == LV_FONT_FMT_TXT_CMAP_SPARSE_FULL) {
            uint16_t* list = (uint16_t*)lv_malloc(entries ? entries * 2 : 2);
            if (list == NULL) {
                goto done;
            }
            for (uint32_t k = 0; k < entries; k++) {
                list[k] = le16(d + k * 2);
                if (k > 0 && list[k] <= list[k - 1]) {
                    lv_free(list);
                    goto done; // the lookup needs ascending codes
                }
            }
            cm->unicode_list = list;
            if (cm->type == LV_FONT_FMT_TXT_CMAP_SPARSE_FULL) {
                uint16_t* ofs = (uint16_t*)lv_malloc(entries ? entries * 2 : 2);
                if (ofs == NULL) {
                    goto done;
                }
                for (uint32_t k = 0; k < entries; k++) {
                    ofs[k] = le16(d + entries * 2 + k * 2);
                }
                cm->glyph_id_ofs_list = ofs;
            }
        }
    }
    *end = start + size;
    ok = true;
done:
    lv_free(t);
    if (!ok) {
        LV_LOG_WARN("Error reading 'cmap' table.");
    }
    return ok;
}

// Every glyph id a map can give must exist.
bool cmaps_in_range(const LoadedFont* lf, uint32_t glyph_count) {
    for (uint32_t i = 0; i < lf->cmap_count; i++) {
        const lv_font_fmt_txt_cmap_t* cm = &lf->cmaps[i];
        uint32_t max = 0;
        switch (cm->type) {
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
            max = cm->range_length ? cm->glyph_id_start + cm->range_length - 1u : 0;
            break;
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL:
            for (uint32_t k = 0; k < cm->range_length; k++) {
                uint32_t id = cm->glyph_id_start + ((const uint8_t*)cm->glyph_id_ofs_list)[k];
                max = id > max ? id : max;
            }
            break;
        case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY:
            max = cm->list_length ? cm->glyph_id_start + cm->list_length - 1u : 0;
            break;
        case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL:
            for (uint32_t k = 0; k < cm->list_length; k++) {
                uint32_t id = cm->glyph_id_start + ((const uint16_t*)cm->glyph_id_ofs_list)[k];
                max = id > max ? id : max;
            }
            break;
        }
        if (max >= glyph_count) {
            return false;
        }
    }
    return true;
}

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
    memset(dst, 0, nbytes);
    for (uint64_t i = 0; i < nbits; i++) {
        uint64_t s = from + i;
        if ((src[s >> 3] >> (7 - (s & 7))) & 1) {
            dst[i >> 3] |= (uint8_t)(0x80 >> (i & 7));
        }
    }
}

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
        for (uint32_t id = 1; id < count; id++) {
            uint32_t ofs = loca[id];
            uint32_t next = id + 1 < count ? loca[id + 1] : size;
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
            if (npix == 0) {
                nbits = 0;
            } else if (h->compression_id == 0) {
                nbits = npix * h->bits_per_pixel;
                if (b.pos + nbits > b.end) {
                    goto done;
                }
            } else {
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
            g->bitmap_index = (uint32_t)cursor;
            if (nbytes > 0) {
                copy_bits(lf->bitmap + cursor, t, b.pos, nbits);
            }
            // Compressed codes are decoded once here, so drawing never reads past them (an
            // empty code for a non-empty box included).
            if (npix > 0 && h->compression_id != 0) {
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
            cursor += nbytes;
        }
        if (pass == 0) {
            if (total_bytes >= (1u << 20)) {
                goto done; // bitmap indexes have 20 bits
            }
            lf->bitmap = (uint8_t*)lv_malloc(total_bytes ? (size_t)total_bytes : 1);
            if (lf->bitmap == NULL) {
                goto done;
            }
        }
    }
    *end = start + size;
    ok = true;
done:
    lv_free(t);
    if (!ok) {
        LV_LOG_WARN("Error reading 'glyf' table.");
    }
    return ok;
}

bool load_kern(Reader* r, uint32_t start, const Head* h, uint32_t glyph_count, LoadedFont* lf) {
    uint32_t size = read_label(r, start, "kern");
    if (size < 12) {
        LV_LOG_WARN("Error reading 'kern' label.");
        return false;
    }
    uint8_t* t = read_table(r, start, size);
    if (t == NULL) {
        return false;
    }
    bool ok = false;
    uint8_t format = t[8];
    if (format == 0) {
        if (size < 16) {
            goto done;
        }
        uint32_t n = le32(t + 12);
        uint32_t idsz = h->glyph_id_format == 0 ? 1 : 2;
        if (n >= (1u << 30) || (uint64_t)n * (idsz * 2 + 1) > size - 16) {
            goto done;
        }
        lf->kern_pairs = (lv_font_fmt_txt_kern_pair_t*)lv_zalloc(sizeof(*lf->kern_pairs));
        lf->kern_a = lv_malloc(n ? n * idsz * 2 : 1);
        lf->kern_b = lv_malloc(n ? n : 1);
        if (lf->kern_pairs == NULL || lf->kern_a == NULL || lf->kern_b == NULL) {
            goto done;
        }
        const uint8_t* p = t + 16;
        if (idsz == 1) {
            memcpy(lf->kern_a, p, n * 2);
        } else {
            uint16_t* ids = (uint16_t*)lf->kern_a;
            for (uint32_t i = 0; i < n * 2; i++) {
                ids[i] = le16(p + i * 2);
            }
        }
        memcpy(lf->kern_b, p + (size_t)n * idsz * 2, n);
        lf->kern_pairs->glyph_ids = lf->kern_a;
        lf->kern_pairs->values = (const int8_t*)lf->kern_b;
        lf->kern_pairs->pair_cnt = n;
        lf->kern_pairs->glyph_ids_size = idsz == 1 ? 0 : 1;
        lf->dsc.kern_dsc = lf->kern_pairs;
        lf->dsc.kern_classes = 0;
    } else if (format == 3) {
        if (size < 16) {
            goto done;
        }
        uint32_t map_len = le16(t + 12);
        uint32_t lcnt = t[14];
        uint32_t rcnt = t[15];
        if ((uint64_t)map_len * 2 + lcnt * rcnt > size - 16) {
            goto done;
        }
        // Lookups index the maps by glyph id: cover every glyph, missing ones in no class.
        uint32_t len = map_len > glyph_count ? map_len : glyph_count;
        lf->kern_classes = (lv_font_fmt_txt_kern_classes_t*)lv_zalloc(sizeof(*lf->kern_classes));
        lf->kern_b = lv_zalloc(len);
        lf->kern_c = lv_zalloc(len);
        lf->kern_a = lv_malloc(lcnt * rcnt > 0 ? lcnt * rcnt : 1);
        if (lf->kern_classes == NULL || lf->kern_a == NULL || lf->kern_b == NULL ||
            lf->kern_c == NULL) {
            goto done;
        }
        const uint8_t* p = t + 16;
        memcpy(lf->kern_b, p, map_len);
        memcpy(lf->kern_c, p + map_len, map_len);
        memcpy(lf->kern_a, p + map_len * 2, lcnt * rcnt);
        for (uint32_t i = 0; i < map_len; i++) {
            if (((uint8_t*)lf->kern_b)[i] > lcnt || ((uint8_t*)lf->kern_c)[i] > rcnt) {
                goto done;
            }
        }
        lf->kern_classes->class_pair_values = (const int8_t*)lf->kern_a;
        lf->kern_classes->left_class_mapping = (const uint8_t*)lf->kern_b;
        lf->kern_classes->right_class_mapping = (const uint8_t*)lf->kern_c;
        lf->kern_classes->left_class_cnt = (uint8_t)lcnt;
        lf->kern_classes->right_class_cnt = (uint8_t)rcnt;
        lf->dsc.kern_dsc = lf->kern_classes;
        lf->dsc.kern_classes = 1;
    } else {
        LV_LOG_WARN("Unknown kern format: %d", format);
        goto done;
    }
    ok = true;
done:
    lv_free(t);
    if (!ok) {
        LV_LOG_WARN("Error reading 'kern' table.");
    }
    return ok;
}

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
    bool ok = load_head(r, &head_end, &h) && load_cmaps(r, head_end, &cmap_end, lf) &&
              load_loca(r, cmap_end, &loca_end, &h, &loca, &glyph_count);
    if (ok && !cmaps_in_range(lf, glyph_count)) {
        LV_LOG_WARN("Error reading 'cmap' table.");
        ok = false;
    }
    ok = ok && load_glyphs(r, loca_end, &glyf_end, &h, loca, glyph_count, lf);
    if (ok && h.tables_count >= 4) {
        ok = load_kern(r, glyf_end, &h, glyph_count, lf);
    }
    lv_free(loca);
    if (!ok) {
        LV_LOG_WARN("Error loading font file: %s", name);
        free_loaded(lf);
        return NULL;
    }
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
    f->line_height = (int32_t)h.ascent - h.descent;
    f->base_line = -h.descent;
    f->subpx = h.subpixels_mode & 3;
    f->underline_position = (int8_t)h.underline_position;
    f->underline_thickness = (int8_t)h.underline_thickness;
    f->dsc = &lf->dsc;
    return f;
}

} // namespace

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
    if (lv_fs_seek(&file, 0, LV_FS_SEEK_END) == LV_FS_RES_OK &&
        lv_fs_tell(&file, &size) == LV_FS_RES_OK) {
        r.size = size;
        font = load(&r, path);
    } else {
        LV_LOG_WARN("Error loading font file: %s", path);
    }
    lv_fs_close(&file);
    return font;
}

lv_font_t* lv_binfont_create_from_buffer(void* buffer, uint32_t size) {
    if (buffer == NULL) {
        return NULL;
    }
    Reader r = {NULL, (const uint8_t*)buffer, size, 0};
    return load(&r, "(memory)");
}

void lv_binfont_destroy(lv_font_t* font) {
    // The font record is the first member of what the loader allocated.
    free_loaded((LoadedFont*)font);
}
