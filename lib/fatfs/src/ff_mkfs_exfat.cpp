// exFAT volume creation: boot regions, FAT, allocation bitmap, up-case table and root directory.
#include "ff_mkfs.h"

static DWORD boot_sum(DWORD sum, const BYTE* sect, bool first) {
    for (UINT i = 0; i < SS; i++) {
        if (first && (i == 106 || i == 107 || i == 112)) {
            continue; // volume flags and percent in use change without a new checksum
        }
        sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + sect[i];
    }
    return sum;
}

// The up-case table in its compressed form: runs of characters that map to themselves are
// written as 0xFFFF and the run length. emit is called for every 16-bit unit in order.
typedef struct {
    MkfsCtx* c;
    DWORD sect; // next sector to write, 0 while only measuring
    UINT fill;  // bytes in the buffer
    DWORD size; // bytes of table so far
    DWORD sum;  // table checksum
    FRESULT res;
} UpcaseOut;

static void up_emit(UpcaseOut* o, WORD v) {
    BYTE b[2] = {(BYTE)v, (BYTE)(v >> 8)};
    for (int i = 0; i < 2; i++) {
        o->sum = ((o->sum & 1) ? 0x80000000u : 0) + (o->sum >> 1) + b[i];
        o->size++;
        if (o->sect) {
            o->c->buf[o->fill++] = b[i];
            if (o->fill == SS) {
                if (o->res == FR_OK) {
                    o->res = mkfs_write(o->c, o->c->buf, o->sect, 1);
                }
                o->sect++;
                o->fill = 0;
            }
        }
    }
}

static void upcase_table(UpcaseOut* o) {
    DWORD ch = 0;
    while (ch < 0x10000) {
        DWORD run = 0;
        while (ch + run < 0x10000 && ff_wtoupper(ch + run) == ch + run) {
            run++;
        }
        if (run >= 3) {
            up_emit(o, 0xFFFF);
            up_emit(o, (WORD)(run > 0xFFFF ? 0xFFFF : run));
            ch += run > 0xFFFF ? 0xFFFF : run;
            continue;
        }
        up_emit(o, (WORD)ff_wtoupper(ch));
        ch++;
    }
    if (o->sect && o->fill) {
        memset(o->c->buf + o->fill, 0, SS - o->fill);
        if (o->res == FR_OK) {
            o->res = mkfs_write(o->c, o->c->buf, o->sect, 1);
        }
    }
}

FRESULT mkfs_exfat(MkfsCtx* c, DWORD spc) {
    if (spc == 0 || spc > 32768 || c->sz_vol < 0x1000) {
        return c->sz_vol < 0x1000 ? FR_MKFS_ABORTED : FR_INVALID_PARAMETER;
    }
    BYTE* buf = c->buf;
    DWORD blk = c->sz_blk;
    DWORD fatoff = mkfs_align(c->b_vol + 32, blk) - c->b_vol;
    DWORD nclst = c->sz_vol / spc, fatlen = 0, heap = 0;
    for (int pass = 0; pass < 3; pass++) {
        fatlen = ((nclst + 2) * 4 + SS - 1) / SS;
        heap = mkfs_align(c->b_vol + fatoff + fatlen, blk) - c->b_vol;
        if (heap >= c->sz_vol) {
            return FR_MKFS_ABORTED;
        }
        nclst = (c->sz_vol - heap) / spc;
    }
    if (nclst < 16 || nclst > MAX_EXFAT) {
        return FR_MKFS_ABORTED;
    }
    DWORD bcs = spc * SS;
    DWORD bm_bytes = (nclst + 7) / 8;
    DWORD bm_cl = (bm_bytes + bcs - 1) / bcs;
    UpcaseOut up = {c, 0, 0, 0, 0, FR_OK};
    upcase_table(&up);
    DWORD up_bytes = up.size;
    DWORD up_cl = (up_bytes + bcs - 1) / bcs;
    DWORD root_cl = 2 + bm_cl + up_cl;
    DWORD used = bm_cl + up_cl + 1;
    if (used >= nclst) {
        return FR_MKFS_ABORTED;
    }
    DWORD sheap = c->b_vol + heap;
    FRESULT res;

    // Allocation bitmap: the first 'used' clusters are taken.
    for (DWORD s = 0; s < bm_cl * spc; s++) {
        memset(buf, 0, SS);
        for (DWORD i = s * SS * 8; i < (s + 1) * SS * 8 && i < used; i++) {
            buf[i / 8 % SS] |= (BYTE)(1u << (i % 8));
        }
        if ((res = mkfs_write(c, buf, sheap + s, 1)) != FR_OK) {
            return res;
        }
    }
    // Up-case table, then zeros to the end of its clusters.
    up = {c, sheap + bm_cl * spc, 0, 0, 0, FR_OK};
    upcase_table(&up);
    if (up.res != FR_OK) {
        return up.res;
    }
    DWORD up_sects = (up_bytes + SS - 1) / SS;
    if ((res = mkfs_zero(c, sheap + bm_cl * spc + up_sects, up_cl * spc - up_sects)) != FR_OK) {
        return res;
    }
    // FAT: media entries, then the chains of the bitmap, the up-case table and the root.
    DWORD sfat = c->b_vol + fatoff;
    DWORD ent = 0;
    for (DWORD s = 0; s < fatlen; s++) {
        memset(buf, 0, SS);
        for (UINT k = 0; k < SS / 4; k++, ent++) {
            DWORD v = 0;
            if (ent == 0) {
                v = 0xFFFFFFF8;
            } else if (ent == 1) {
                v = 0xFFFFFFFF;
            } else if (ent < 2 + bm_cl) {
                v = ent + 1 == 2 + bm_cl ? 0xFFFFFFFF : ent + 1;
            } else if (ent < root_cl) {
                v = ent + 1 == root_cl ? 0xFFFFFFFF : ent + 1;
            } else if (ent == root_cl) {
                v = 0xFFFFFFFF;
            }
            st32(buf + k * 4, v);
        }
        if ((res = mkfs_write(c, buf, sfat + s, 1)) != FR_OK) {
            return res;
        }
    }
    // Root directory: label (none), bitmap and up-case entries.
    DWORD sroot = sheap + (root_cl - 2) * spc;
    if ((res = mkfs_zero(c, sroot + 1, spc - 1)) != FR_OK) {
        return res;
    }
    memset(buf, 0, SS);
    buf[0] = ET_VLABEL;
    buf[SZDIRE] = ET_BITMAP;
    st32(buf + SZDIRE + 20, 2);
    st64(buf + SZDIRE + 24, bm_bytes);
    buf[2 * SZDIRE] = ET_UPCASE;
    st32(buf + 2 * SZDIRE + 4, up.sum);
    st32(buf + 2 * SZDIRE + 20, 2 + bm_cl);
    st64(buf + 2 * SZDIRE + 24, up_bytes);
    if ((res = mkfs_write(c, buf, sroot, 1)) != FR_OK) {
        return res;
    }
    // Main and backup boot regions.
    DWORD vsn = mkfs_serial();
    for (DWORD base = c->b_vol; base < c->b_vol + 24; base += 12) {
        DWORD sum = 0;
        memset(buf, 0, SS);
        buf[0] = 0xEB, buf[1] = 0x76, buf[2] = 0x90;
        memcpy(buf + 3, "EXFAT   ", 8);
        st64(buf + 64, c->b_vol);
        st64(buf + 72, c->sz_vol);
        st32(buf + 80, fatoff);
        st32(buf + 84, fatlen);
        st32(buf + 88, heap);
        st32(buf + 92, nclst);
        st32(buf + 96, root_cl);
        st32(buf + 100, vsn);
        st16(buf + 104, 0x0100);
        buf[108] = 9;
        for (DWORD v = spc; v > 1; v >>= 1) {
            buf[109]++;
        }
        buf[110] = 1;
        buf[111] = 0x80;
        buf[112] = 0xFF;
        memset(buf + 120, 0xF4, 390); // boot code: halt
        st16(buf + 510, 0xAA55);
        sum = boot_sum(sum, buf, true);
        if ((res = mkfs_write(c, buf, base, 1)) != FR_OK) {
            return res;
        }
        for (UINT s = 1; s < 11; s++) {
            memset(buf, 0, SS);
            if (s <= 8) {
                st32(buf + 508, 0xAA550000); // extended boot sector signature
            }
            sum = boot_sum(sum, buf, false);
            if ((res = mkfs_write(c, buf, base + s, 1)) != FR_OK) {
                return res;
            }
        }
        for (UINT k = 0; k < SS / 4; k++) {
            st32(buf + k * 4, sum);
        }
        if ((res = mkfs_write(c, buf, base + 11, 1)) != FR_OK) {
            return res;
        }
    }
    return FR_OK;
}
