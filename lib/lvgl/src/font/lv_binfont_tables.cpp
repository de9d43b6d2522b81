// Binary font tables shared by the loader: the byte reader, the character maps and kerning.
#include <string.h>

#include "../misc/lv_log.h"
#include "../stdlib/lv_mem.h"
#include "lv_binfont_private.h"

namespace lv_binfont {

// Reads font tables from a file or a memory block through one seek and read pair, and turns them
// into the heap structures that glyph lookup works on. Both table loaders take the size from
// read_label, a temporary copy from read_table, and check bounds before they copy lists out. What
// they allocate hangs on the LoadedFont, so after a failure the partial result stays there for its
// owner to release. cmaps_in_range inspects the maps that load_cmaps stored and therefore has to
// run after it.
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
    // rd_seek keeps pos at or below size, so this subtraction cannot wrap, while pos + n could.
    // With size 100 and pos 96, n = 4 passes and n = 5 fails.
    if (n > r->size - r->pos) {
        return false;
    }
    memcpy(buf, r->mem + r->pos, n);
    r->pos += n;
    return true;
}

// Builds the value byte by byte, so p needs no alignment and the host byte order does not matter:
// 0x34 0x12 gives 0x1234.
uint16_t le16(const uint8_t* p) {
    return (uint16_t)(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t* p) {
    // The casts come before the shifts because a top byte of 0x80 or more shifted by 24 would not
    // fit a signed int.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint32_t read_label(Reader* r, uint32_t start, const char* label) {
    uint8_t hdr[8];
    if (!rd_seek(r, start) || !rd_read(r, hdr, 8) || memcmp(hdr + 4, label, 4) != 0) {
        return 0;
    }
    uint32_t size = le32(hdr);
    // The size counts the 8 header bytes too. The seek above already proved start <= r->size, so
    // the subtraction cannot wrap.
    if (size < 8 || size > r->size - start) {
        return 0;
    }
    return size;
}

// The copy keeps the header, so offsets counted from the table start index it directly. The caller
// frees it with lv_free.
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
    // The count must also fit the table: 12 bytes precede the 16-byte records, so a size of 60
    // allows at most (60 - 12) / 16 = 3 maps.
    if (n == 0 || n > 511 || n > (size - 12) / 16) { // cmap_num is a 9-bit field
        goto done;
    }
    lf->cmaps = (lv_font_fmt_txt_cmap_t*)lv_zalloc(n * sizeof(lv_font_fmt_txt_cmap_t));
    if (lf->cmaps == NULL) {
        goto done;
    }
    // Set before the records are filled. The array is zeroed, so after an early exit the maps not
    // reached yet still have NULL lists.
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
        // Bytes of list data per type: one offset byte per entry, a 2-byte code, or a 2-byte code
        // plus a 2-byte offset. Ten SPARSE_FULL entries need 40 bytes, with the offsets starting
        // at byte 20.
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
        // data_offset is compared first so that size - data_offset cannot wrap.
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
            // The list is not attached to the map yet, so a failure inside this loop has to free
            // it here. Equal neighbours are refused as well as descending ones.
            for (uint32_t k = 0; k < entries; k++) {
                list[k] = le16(d + k * 2);
                if (k > 0 && list[k] <= list[k - 1]) {
                    lv_free(list);
                    goto done; // the lookup needs ascending codes
                }
            }
            // Attached before the second allocation, so if that one fails the code list is still
            // reachable through lf.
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

// Works out the highest id of each map and compares it with the glyph count, because lookup
// indexes the glyph array with these ids unchecked.
bool cmaps_in_range(const LoadedFont* lf, uint32_t glyph_count) {
    for (uint32_t i = 0; i < lf->cmap_count; i++) {
        const lv_font_fmt_txt_cmap_t* cm = &lf->cmaps[i];
        uint32_t max = 0;
        switch (cm->type) {
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
            // Start 1 and length 95 give a highest id of 95, so at least 96 glyphs are needed. The
            // zero-length case is split off so that the - 1u cannot wrap.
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

// Format 0 stores glyph pairs with one value each, format 3 stores class maps plus a value matrix.
// dsc.kern_dsc is set only once the chosen form is completely filled in.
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
        // A pair takes two ids and one value byte, so 100 pairs with 2-byte ids need 500 bytes
        // after the 16-byte header. The product is 64-bit because it can pass 32 bits, and the
        // limit on n keeps the n * idsz * 2 below within 32 bits.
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
        // kern_value picks the id width from this flag: 0 means 8-bit ids, 1 means 16-bit ids.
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
        // Left map, right map and matrix lie back to back. A map length of 100 with 10 left and 8
        // right classes needs 200 + 80 = 280 bytes.
        if ((uint64_t)map_len * 2 + lcnt * rcnt > size - 16) {
            goto done;
        }
        // Lookups index the maps by glyph id: cover every glyph, missing ones in no class.
        uint32_t len = map_len > glyph_count ? map_len : glyph_count;
        lf->kern_classes = (lv_font_fmt_txt_kern_classes_t*)lv_zalloc(sizeof(*lf->kern_classes));
        // Zeroed because class 0 means no kerning, which is what glyphs past map_len must get.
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
        // Classes count from 1, so a value equal to the class count is still valid. With 10 left
        // and 8 right classes the largest matrix index is 9 * 8 + 7 = 79, the last of 80 values.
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
        // Tells kern_value which structure kern_dsc points to, so the two fields must change
        // together.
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

} // namespace lv_binfont
