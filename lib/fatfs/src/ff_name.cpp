// Path segments: UTF-8 decoding, long names, short (8.3) names and their tails, name hashes.
#include "ff_internal.h"

// Decodes one code point and moves *p past it. Malformed input returns 0xFFFFFFFF and leaves *p
// where it was. A terminator inside a sequence fails the continuation test, so nothing beyond it
// is read.
DWORD ff_utf8_get(const TCHAR** p) {
    const BYTE* s = (const BYTE*)*p;
    DWORD c = *s++;
    UINT n = 0;
    DWORD min = 0;
    if (c >= 0x80) {
        if ((c & 0xE0) == 0xC0) {
            c &= 0x1F, n = 1, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F, n = 2, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07, n = 3, min = 0x10000;
        } else {
            return 0xFFFFFFFF;
        }
        while (n--) {
            if ((*s & 0xC0) != 0x80) {
                return 0xFFFFFFFF;
            }
            c = (c << 6) | (*s++ & 0x3F);
        }
        // min rejects overlong forms: C0 AF would decode to 0x2F, a '/', but a two-byte sequence
        // must give at least 0x80. Surrogates and values above 0x10FFFF are refused as well.
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return 0xFFFFFFFF;
        }
    }
    *p = (const TCHAR*)s;
    return c;
}

// Returns the number of bytes written, or 0 when the whole sequence does not fit. Nothing is
// written in that case, so a character is not cut in half.
UINT ff_utf8_put(DWORD uc, TCHAR* out, UINT room) {
    BYTE* o = (BYTE*)out;
    if (uc < 0x80) {
        if (room < 1) {
            return 0;
        }
        o[0] = (BYTE)uc;
        return 1;
    }
    if (uc < 0x800) {
        if (room < 2) {
            return 0;
        }
        o[0] = (BYTE)(0xC0 | (uc >> 6));
        o[1] = (BYTE)(0x80 | (uc & 0x3F));
        return 2;
    }
    if (uc < 0x10000) {
        if (room < 3) {
            return 0;
        }
        o[0] = (BYTE)(0xE0 | (uc >> 12));
        o[1] = (BYTE)(0x80 | ((uc >> 6) & 0x3F));
        o[2] = (BYTE)(0x80 | (uc & 0x3F));
        return 3;
    }
    if (room < 4) {
        return 0;
    }
    o[0] = (BYTE)(0xF0 | (uc >> 18));
    o[1] = (BYTE)(0x80 | ((uc >> 12) & 0x3F));
    o[2] = (BYTE)(0x80 | ((uc >> 6) & 0x3F));
    o[3] = (BYTE)(0x80 | (uc & 0x3F));
    return 4;
}

bool ff_utf16_to_utf8(const WCHAR* in, UINT len, TCHAR* out, UINT room) {
    UINT o = 0;
    for (UINT i = 0; i < len; i++) {
        DWORD c = in[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && in[i + 1] >= 0xDC00 &&
            in[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // unpaired surrogate on the volume
        }
        // One byte is held back for the terminator; the comparison catches the wrap of the
        // subtraction when room is 0.
        UINT n = ff_utf8_put(c, out + o, room - o - 1 > room ? 0 : room - o - 1);
        if (!n) {
            out[0] = 0;
            return false;
        }
        o += n;
    }
    out[o] = 0;
    return true;
}

static bool in_set(DWORD c, const char* set) {
    for (; *set; set++) {
        if ((BYTE)*set == c) {
            return true;
        }
    }
    return false;
}

// Builds the short name of the long name in lfn (length n) into fn; returns the NS_ flags.
static BYTE make_sfn(const WCHAR* lfn, UINT n, BYTE* fn) {
    BYTE cf = 0;
    memset(fn, ' ', 11);
    UINT si = 0;
    while (si < n && (lfn[si] == ' ' || lfn[si] == '.')) {
        si++;
    }
    if (si > 0) {
        cf |= NS_LOSS | NS_LFN;
    }
    UINT dot = n; // index of the last dot (the extension separator)
    for (UINT k = n; k > si; k--) {
        if (lfn[k - 1] == '.') {
            dot = k - 1;
            break;
        }
    }
    BYTE caseb = 0; // bit0 ext upper, bit1 ext lower, bit2 body upper, bit3 body lower
    UINT pos = 0, lim = 8;
    // "My.file.txt" becomes body MYFILE and extension TXT: the inner dot is dropped as a loss, and
    // only the last dot moves pos on to 8.
    for (UINT k = si; k < n; k++) {
        DWORD wc = lfn[k];
        if (k == dot) {
            pos = 8, lim = 11;
            continue;
        }
        if (wc == ' ' || (wc == '.' && k != dot)) {
            cf |= NS_LOSS | NS_LFN;
            continue;
        }
        // "longfilename.text" fills the body with LONGFILE, skips to the dot, then stops after
        // TEX; both cuts set NS_LOSS.
        if (pos >= lim) {
            cf |= NS_LOSS | NS_LFN;
            if (lim == 11) {
                break;
            }
            continue; // rest of the body is dropped, the extension follows
        }
        BYTE b;
        if (wc >= 0x80) {
            cf |= NS_LFN;
            // Half of a surrogate pair cannot be converted alone, so each half turns into '_' and
            // counts as a loss.
            if (wc >= 0xD800 && wc <= 0xDFFF) {
                wc = 0;
            } else {
                wc = ff_uni2oem(ff_wtoupper(wc), FF_CODE_PAGE);
            }
            if (!wc) {
                cf |= NS_LOSS;
                wc = '_';
            }
            b = (BYTE)wc;
        } else if (in_set(wc, "+,;=[]")) {
            cf |= NS_LOSS | NS_LFN;
            b = '_';
        } else {
            b = (BYTE)wc;
            if (b >= 'A' && b <= 'Z') {
                caseb |= pos < 8 ? 4 : 1;
            } else if (b >= 'a' && b <= 'z') {
                caseb |= pos < 8 ? 8 : 2;
                b -= 0x20;
            }
        }
        fn[pos++] = b;
    }
    if (fn[0] == ' ') {
        cf |= NS_LOSS | NS_LFN; // nothing left for the body
        fn[0] = '_';
    }
    // DDEM in the first byte would mark the entry as deleted, so 0x05 stands in for it;
    // ff_sfn_to_utf16 reverses this.
    if (fn[0] == DDEM) {
        fn[0] = 0x05;
    }
    // Mixed case within the body or within the extension needs a long name. One case per part fits
    // in flags: "readme.TXT" sets caseb to 8 | 1, which yields NS_BODY alone.
    if ((caseb & 0x0C) == 0x0C || (caseb & 0x03) == 0x03) {
        cf |= NS_LFN;
    }
    if (!(cf & NS_LFN)) {
        if (caseb & 0x08) {
            cf |= NS_BODY;
        }
        if (caseb & 0x02) {
            cf |= NS_EXT;
        }
    }
    return cf;
}

// Takes one segment off *path: the long name goes to lfnbuf, the short form and flags to dp->fn.
// ff_call_begin must have supplied the buffer. NS_LAST tells the caller that no segment follows.
FRESULT ff_name_parse(DIR* dp, const TCHAR** path) {
    WCHAR* lfn = dp->obj.fs->lfnbuf;
    const TCHAR* p = *path;
    UINT n = 0;
    // A control character ends the path, as the terminator does: a name read from a text
    // file may still carry its line end.
    for (;;) {
        if ((BYTE)*p < 0x20 || *p == '/' || *p == '\\') {
            break;
        }
        DWORD uc = ff_utf8_get(&p);
        if (uc == 0xFFFFFFFF || (uc < 0x80 && in_set(uc, "\"*:<>?|\x7F"))) {
            return FR_INVALID_NAME;
        }
        if (uc >= 0x10000) {
            if (n + 2 > FF_MAX_LFN) {
                return FR_INVALID_NAME;
            }
            uc -= 0x10000;
            lfn[n++] = (WCHAR)(0xD800 + (uc >> 10));
            lfn[n++] = (WCHAR)(0xDC00 + (uc & 0x3FF));
        } else {
            if (n + 1 > FF_MAX_LFN) {
                return FR_INVALID_NAME;
            }
            lfn[n++] = (WCHAR)uc;
        }
    }
    // A run of separators counts as one, and a trailing one is absorbed: "a//b" has two segments,
    // and "a/" already sets NS_LAST on a.
    while (*p == '/' || *p == '\\') {
        p++;
    }
    *path = p;
    BYTE cf = (BYTE)*p < 0x20 ? NS_LAST : 0;
    while (n > 0 && (lfn[n - 1] == ' ' || lfn[n - 1] == '.')) {
        n--; // trailing spaces and dots are not part of a name
    }
    // Trimming leaves nothing of "." and "..", so both are refused as path segments.
    if (n == 0) {
        return FR_INVALID_NAME;
    }
    // The length checks hold n to FF_MAX_LFN, the last index of CallBuffers.lfn, so the terminator
    // fits.
    lfn[n] = 0;
    dp->fn[NSFLAG] = cf | make_sfn(lfn, n, dp->fn);
    return FR_OK;
}

// Rotates the sum right by one bit before adding each of the 11 bytes, so 0x01 becomes 0x80.
// Long-name entries carry this value to tie them to their short entry.
BYTE ff_sfn_sum(const BYTE* sfn) {
    BYTE sum = 0;
    for (UINT i = 0; i < 11; i++) {
        sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + sfn[i]);
    }
    return sum;
}

// Hashes the upper-cased units, low byte before high byte, so names that differ only in case get
// the same value, as exFAT requires.
WORD ff_xname_hash(const WCHAR* name, UINT len) {
    WORD h = 0;
    for (UINT i = 0; i < len; i++) {
        WORD c = (WORD)ff_wtoupper(name[i]);
        h = (WORD)(((h & 1) ? 0x8000 : 0) + (h >> 1) + (c & 0xFF));
        h = (WORD)(((h & 1) ? 0x8000 : 0) + (h >> 1) + (c >> 8));
    }
    return h;
}

// Both strings must be terminated. Names of different length part at the shorter one's terminator,
// so no separate length check is needed.
bool ff_lfn_equal(const WCHAR* a, const WCHAR* b) {
    for (;; a++, b++) {
        if (ff_wtoupper(*a) != ff_wtoupper(*b)) {
            return false;
        }
        if (!*a) {
            return true;
        }
    }
}

// Puts a "~" tail on the short name for attempt seq, keeping the extension. LONGFILE with seq 1
// becomes LONGFI~1, and AB becomes AB~1 padded with spaces.
void ff_sfn_tail(BYTE* dst, const BYTE* sfn, const WCHAR* lfn, DWORD seq) {
    memcpy(dst, sfn, 11);
    DWORD num = seq;
    if (seq > 4) {
        // Past the first few tails, spread the numbers by the long name so that
        // names sharing a stem do not probe the same sequence.
        DWORD h = seq;
        for (const WCHAR* w = lfn; *w; w++) {
            h = h * 31 + *w;
        }
        num = (h ^ (h >> 16)) & 0xFFFF;
    }
    char tail[9];
    UINT t = 8;
    tail[t] = 0;
    do {
        // Hashed tails are hexadecimal. For the long name "A" and seq 5, h is 5 * 31 + 65 = 220,
        // so the tail is ~DC. Sixteen bits give at most four digits, which leaves three body
        // characters.
        DWORD d = seq > 4 ? num % 16 : num % 10;
        tail[--t] = (char)(d < 10 ? '0' + d : 'A' + d - 10);
        num = seq > 4 ? num / 16 : num / 10;
    } while (num && t > 1);
    tail[--t] = '~';
    UINT tl = 8 - t;
    UINT body = 0;
    while (body < 8 - tl && dst[body] != ' ') {
        body++;
    }
    memcpy(dst + body, tail + t, tl);
    for (UINT k = body + tl; k < 8; k++) {
        dst[k] = ' ';
    }
}

// Writes at most 12 units and a terminator, so out needs room for 13. Bits 0x08 and 0x10 of ntres
// lower the body and the extension: "README  TXT" with 0x18 gives readme.txt.
UINT ff_sfn_to_utf16(const BYTE* sfn, BYTE ntres, WCHAR* out) {
    UINT n = 0;
    bool dot = false;
    for (UINT i = 0; i < 11; i++) {
        BYTE c = sfn[i];
        if (c == ' ') {
            continue;
        }
        // The dot is written only when an extension character turns up, so a name without an
        // extension gets none.
        if (i >= 8 && !dot) {
            out[n++] = '.';
            dot = true;
        }
        if (i == 0 && c == 0x05) {
            c = DDEM;
        }
        if (c >= 'A' && c <= 'Z' && (ntres & (i < 8 ? 0x08 : 0x10))) {
            c += 0x20;
        }
        WCHAR w = ff_oem2uni(c, FF_CODE_PAGE);
        out[n++] = w ? w : '?';
    }
    out[n] = 0;
    return n;
}
