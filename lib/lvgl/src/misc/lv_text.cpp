// Text measuring and line breaking over the glyph widths of a font, and UTF-8 helpers.
#include "lv_text.h"

#include <string.h>

#include "../font/lv_font.h"
#include "lv_types.h"

namespace {

// Marks "no overflow yet" in next_word. Zero cannot serve, because it is a real break index when
// the very first letter is too wide.
constexpr uint32_t kNoBreak = UINT32_MAX;

bool is_break_char(uint32_t letter) {
    for (const char* p = LV_TXT_BREAK_CHARS; *p; p++) {
        if ((uint32_t)(uint8_t)*p == letter) {
            return true;
        }
    }
    return false;
}

// Judges by the lead byte alone. The bytes after it are not looked at, so a caller that skips by
// this size must watch for the terminator itself, as utf8_get_byte_id does.
uint8_t utf8_size(const char* str) {
    uint8_t c = (uint8_t)str[0];
    if ((c & 0x80) == 0) {
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        return 2;
    }
    if ((c & 0xF0) == 0xE0) {
        return 3;
    }
    if ((c & 0xF8) == 0xF0) {
        return 4;
    }
    return 1; // a stray continuation byte counts as one character
}

// Returns the encoded bytes in memory order inside a word, padded with zeros: 0x20AC gives the
// bytes E2 82 AC 00. Values from 0x110000 up match no branch and give 0.
uint32_t unicode_to_utf8(uint32_t letter_uni) {
    if (letter_uni < 128) {
        return letter_uni;
    }
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (letter_uni < 0x0800) {
        bytes[0] = (uint8_t)(((letter_uni >> 6) & 0x1F) | 0xC0);
        bytes[1] = (uint8_t)(((letter_uni >> 0) & 0x3F) | 0x80);
    } else if (letter_uni < 0x010000) {
        bytes[0] = (uint8_t)(((letter_uni >> 12) & 0x0F) | 0xE0);
        bytes[1] = (uint8_t)(((letter_uni >> 6) & 0x3F) | 0x80);
        bytes[2] = (uint8_t)(((letter_uni >> 0) & 0x3F) | 0x80);
    } else if (letter_uni < 0x110000) {
        bytes[0] = (uint8_t)(((letter_uni >> 18) & 0x07) | 0xF0);
        bytes[1] = (uint8_t)(((letter_uni >> 12) & 0x3F) | 0x80);
        bytes[2] = (uint8_t)(((letter_uni >> 6) & 0x3F) | 0x80);
        bytes[3] = (uint8_t)(((letter_uni >> 0) & 0x3F) | 0x80);
    }
    uint32_t r;
    memcpy(&r, bytes, 4);
    return r;
}

uint32_t utf8_conv_wc(uint32_t c) {
    // Swaps the bytes of a character packed little-endian into a word by the compiler.
    if ((c & 0x80) != 0) {
        uint32_t swapped;
        uint8_t c8[4];
        memcpy(c8, &c, 4);
        swapped = (uint32_t)(c8[0] << 24) + (c8[1] << 16) + (c8[2] << 8) + (c8[3]);
        uint8_t i;
        // Drops the zero bytes that shorter characters leave at the low end: 0xC3A90000 ends as
        // 0xC3A9. The result is still the encoded form, not a code point.
        for (i = 0; i < 4; i++) {
            if ((swapped & 0xFF) == 0) {
                swapped = (swapped >> 8);
            }
        }
        c = swapped;
    }
    return c;
}

// The terminator is not a continuation byte, so the left-to-right checks in utf8_next stop there
// and do not read beyond it.
bool is_cont(char c) {
    return ((uint8_t)c & 0xC0) == 0x80;
}

// Decodes the character at txt[*i] and advances *i; invalid sequences give 0 and step one byte.
uint32_t utf8_next(const char* txt, uint32_t* i) {
    uint32_t local = 0;
    if (i == NULL) {
        i = &local;
    }
    const uint8_t* s = (const uint8_t*)txt;
    uint32_t result = 0;
    uint8_t c = s[*i];
    if ((c & 0x80) == 0) {
        (*i)++;
        return c;
    }
    if ((c & 0xE0) == 0xC0) {
        if (!is_cont((char)s[*i + 1])) {
            (*i)++;
            return 0;
        }
        result = (uint32_t)(c & 0x1F) << 6 | (s[*i + 1] & 0x3F);
        *i += 2;
        return result;
    }
    if ((c & 0xF0) == 0xE0) {
        if (!is_cont((char)s[*i + 1]) || !is_cont((char)s[*i + 2])) {
            (*i)++;
            return 0;
        }
        result =
            (uint32_t)(c & 0x0F) << 12 | (uint32_t)(s[*i + 1] & 0x3F) << 6 | (s[*i + 2] & 0x3F);
        *i += 3;
        return result;
    }
    if ((c & 0xF8) == 0xF0) {
        if (!is_cont((char)s[*i + 1]) || !is_cont((char)s[*i + 2]) || !is_cont((char)s[*i + 3])) {
            (*i)++;
            return 0;
        }
        result = (uint32_t)(c & 0x07) << 18 | (uint32_t)(s[*i + 1] & 0x3F) << 12 |
                 (uint32_t)(s[*i + 2] & 0x3F) << 6 | (s[*i + 3] & 0x3F);
        *i += 4;
        return result;
    }
    (*i)++;
    return 0;
}

// Steps back over continuation bytes, four bytes at most, then decodes forward from there. With
// "aé" and *i = 3 it passes A9, stops at C3 and leaves *i at 1.
uint32_t utf8_prev(const char* txt, uint32_t* i) {
    if (*i == 0) {
        return 0;
    }
    uint32_t start = *i;
    uint32_t back = 0;
    do {
        start--;
        back++;
    } while (start > 0 && back < 4 && is_cont(txt[start]));
    uint32_t j = start;
    uint32_t letter = utf8_next(txt, &j);
    *i = start;
    return letter;
}

// An index past the end yields the position of the terminator, which lets lv_text_ins append and
// lv_text_cut stop at the end. In "aéb", character 2 is at byte 3.
uint32_t utf8_get_byte_id(const char* txt, uint32_t utf8_id) {
    uint32_t byte_cnt = 0;
    for (uint32_t i = 0; i < utf8_id && txt[byte_cnt] != '\0'; i++) {
        uint8_t c_size = utf8_size(&txt[byte_cnt]);
        // Stop at a terminator inside a malformed sequence.
        for (uint8_t k = 1; k < c_size; k++) {
            if (txt[byte_cnt + k] == '\0') {
                return byte_cnt + k;
            }
        }
        byte_cnt += c_size;
    }
    return byte_cnt;
}

// A byte index inside a character counts that character too: in "aé", byte 2 gives 2.
uint32_t utf8_get_char_id(const char* txt, uint32_t byte_id) {
    uint32_t i = 0;
    uint32_t char_cnt = 0;
    while (i < byte_id && txt[i] != '\0') {
        utf8_next(txt, &i);
        char_cnt++;
    }
    return char_cnt;
}

uint32_t utf8_get_length(const char* txt) {
    uint32_t len = 0;
    uint32_t i = 0;
    while (txt[i] != '\0') {
        utf8_next(txt, &i);
        len++;
    }
    return len;
}

// Length in bytes of the next word of txt (break characters end a word and are words of their
// own) and its width. A word that does not fit max_width is cut at the letter that overflows when
// `force` (the first word of a line), else 0 is returned.
uint32_t next_word(const char* txt, uint32_t len, const lv_font_t* font, int32_t letter_space,
                   int32_t max_width, lv_text_flag_t flag, int32_t* word_w_ptr, bool force) {
    if (txt == NULL || txt[0] == '\0' || len == 0) {
        return 0;
    }
    uint32_t i = 0;
    uint32_t i_next = 0;
    uint32_t letter = utf8_next(txt, &i_next);
    // The three offsets are those of the current letter, the next one and the one after it. The
    // lookahead is needed because a glyph's width may depend on its neighbour (kerning).
    uint32_t i_next_next = i_next;
    int32_t cur_w = 0;
    uint32_t word_len = 0;
    uint32_t break_index = kNoBreak;
    if (word_w_ptr) {
        *word_w_ptr = 0;
    }
    while (i < len && txt[i] != '\0') {
        uint32_t letter_next = i_next < len ? utf8_next(txt, &i_next_next) : 0;
        word_len++;
        int32_t letter_w = lv_font_get_glyph_width(font, letter, letter_next);
        cur_w += letter_w;
        if (letter_w > 0) {
            cur_w += letter_space;
        }
        // The space after the last letter does not count against the limit. With glyphs of 8, a
        // space of 1 and max_width 20, cur_w runs 9, 18, 27; 27 - 1 exceeds 20, so the third
        // letter's offset is kept.
        if (break_index == kNoBreak && (cur_w - letter_space) > max_width) {
            break_index = i;
        }
        // With BREAK_ALL each letter is a word of its own. A break character after other letters
        // ends the word before itself and is left for the next call.
        if (letter == '\n' || letter == '\r' || is_break_char(letter) ||
            (flag & LV_TEXT_FLAG_BREAK_ALL)) {
            if (i == 0 && break_index == kNoBreak && word_w_ptr) {
                *word_w_ptr = cur_w;
            }
            if (i == 0) {
                // The break character itself is the word; "\r\n" is one break.
                if (letter == '\r' && letter_next == '\n') {
                    i_next = i_next_next;
                }
                if (break_index == kNoBreak) {
                    return i_next;
                }
            }
            break;
        }
        // Frozen at the first overflow, so the width matches the letters before break_index.
        if (word_w_ptr && break_index == kNoBreak) {
            *word_w_ptr = cur_w;
        }
        i = i_next;
        i_next = i_next_next;
        letter = letter_next;
    }
    if (break_index == kNoBreak) {
        return i;
    }
    if (force) {
        return break_index;
    }
    // The zero width keeps the caller's totals unchanged; the word is tried again at the start of
    // the next line.
    if (word_w_ptr) {
        *word_w_ptr = 0;
    }
    return 0;
}

} // namespace

uint8_t (*const lv_text_encoded_size)(const char*) = utf8_size;
uint32_t (*const lv_text_unicode_to_encoded)(uint32_t) = unicode_to_utf8;
uint32_t (*const lv_text_encoded_conv_wc)(uint32_t) = utf8_conv_wc;
uint32_t (*const lv_text_encoded_next)(const char*, uint32_t*) = utf8_next;
uint32_t (*const lv_text_encoded_prev)(const char*, uint32_t*) = utf8_prev;
uint32_t (*const lv_text_encoded_get_byte_id)(const char*, uint32_t) = utf8_get_byte_id;
uint32_t (*const lv_text_encoded_get_char_id)(const char*, uint32_t) = utf8_get_char_id;
uint32_t (*const lv_text_get_encoded_length)(const char*) = utf8_get_length;

// Adds words until one does not fit, taking each width off max_width. With glyphs of 10, no letter
// space and max_width 40, "ab cd" takes "ab" (20 left) and the space (10 left); "cd" needs 20, so
// 3 is returned and used_width is 30.
uint32_t lv_text_get_next_line(const char* txt, uint32_t len, const lv_font_t* font,
                               int32_t letter_space, int32_t max_width, int32_t* used_width,
                               lv_text_flag_t flag) {
    if (used_width) {
        *used_width = 0;
    }
    if (txt == NULL || txt[0] == '\0' || font == NULL) {
        return 0;
    }
    if (flag & LV_TEXT_FLAG_EXPAND) {
        max_width = LV_COORD_MAX;
    }
    int32_t line_w = 0;
    uint32_t i = 0;
    while (i < len && txt[i] != '\0' && max_width > 0) {
        int32_t word_w = 0;
        uint32_t advance =
            next_word(&txt[i], len - i, font, letter_space, max_width, flag, &word_w, i == 0);
        max_width -= word_w;
        line_w += word_w;
        if (advance == 0) {
            break;
        }
        i += advance;
        if (txt[i - 1] == '\n' || txt[i - 1] == '\r') {
            break;
        }
        // Takes the line break now, before the loop tests max_width again. Otherwise a word that
        // exactly fills the line would leave its '\n' behind as an extra empty line.
        if (i < len && (txt[i] == '\n' || txt[i] == '\r')) {
            i++;
            if (txt[i - 1] == '\r' && i < len && txt[i] == '\n') {
                i++;
            }
            break;
        }
    }
    // Always make progress, even when not even one letter fits.
    if (i == 0) {
        // lv_text_get_size adds the returned length to its position, so a result of 0 on non-empty
        // text would keep it looping forever.
        uint32_t letter = utf8_next(txt, &i);
        line_w = lv_font_get_glyph_width(font, letter, 0) + letter_space;
    }
    if (used_width) {
        *used_width = line_w > 0 ? line_w - letter_space : 0;
        if (*used_width < 0) {
            *used_width = 0;
        }
    }
    return i;
}

int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font,
                          int32_t letter_space) {
    return lv_text_get_width_with_flags(txt, length, font, letter_space, LV_TEXT_FLAG_NONE);
}

// Line breaks do not stop the measuring, and glyphs without width add no letter space. Two glyphs
// of 8 with a space of 1 give 9 + 9 - 1 = 17.
int32_t lv_text_get_width_with_flags(const char* txt, uint32_t length, const lv_font_t* font,
                                     int32_t letter_space, lv_text_flag_t flags) {
    LV_UNUSED(flags);
    if (txt == NULL || font == NULL || txt[0] == '\0') {
        return 0;
    }
    uint32_t i = 0;
    int32_t width = 0;
    while (i < length && txt[i] != '\0') {
        uint32_t letter = utf8_next(txt, &i);
        uint32_t j = i;
        uint32_t letter_next = i < length ? utf8_next(txt, &j) : 0;
        int32_t char_width = lv_font_get_glyph_width(font, letter, letter_next);
        if (char_width > 0) {
            width += char_width + letter_space;
        }
    }
    if (width > 0) {
        width -= letter_space; // the last letter has no space after it
    }
    return width;
}

// Each line adds its height plus line_space, and one line_space comes off at the end: "a\n" with
// height 16 and spacing 4 gives 20 + 20 - 4 = 36. size_res is written before any check, so it must
// not be null.
void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font,
                      int32_t letter_space, int32_t line_space, int32_t max_width,
                      lv_text_flag_t flag) {
    size_res->x = 0;
    size_res->y = 0;
    if (text == NULL || font == NULL) {
        return;
    }
    if (flag & LV_TEXT_FLAG_EXPAND) {
        max_width = LV_COORD_MAX;
    }
    int32_t letter_height = lv_font_get_line_height(font);
    uint32_t line_start = 0;
    while (text[line_start] != '\0') {
        uint32_t n = lv_text_get_next_line(&text[line_start], LV_TEXT_LEN_MAX, font, letter_space,
                                           max_width, NULL, flag);
        // Summed in 64 bits so that the test itself cannot overflow. Text that is too tall keeps
        // the size of the lines counted so far.
        if ((int64_t)size_res->y + letter_height + line_space > INT32_MAX) {
            break;
        }
        size_res->y += letter_height + line_space;
        int32_t w = lv_text_get_width_with_flags(&text[line_start], n, font, letter_space, flag);
        size_res->x = LV_MAX(w, size_res->x);
        line_start += n;
    }
    // A trailing line break opens one more (empty) line.
    if (line_start != 0 && (text[line_start - 1] == '\n' || text[line_start - 1] == '\r')) {
        size_res->y += letter_height + line_space;
    }
    if (size_res->y == 0) {
        size_res->y = letter_height;
    } else {
        size_res->y -= line_space;
    }
}

// The buffer needs room for both texts and one terminator. ins_txt must not lie in txt_buf,
// because the tail is moved before ins_txt is copied.
void lv_text_ins(char* txt_buf, uint32_t pos, const char* ins_txt) {
    if (txt_buf == NULL || ins_txt == NULL) {
        return;
    }
    size_t old_len = strlen(txt_buf);
    size_t ins_len = strlen(ins_txt);
    if (ins_len == 0) {
        return;
    }
    size_t bpos = utf8_get_byte_id(txt_buf, pos);
    // The + 1 carries the terminator along, and memmove is needed because the ranges can overlap.
    // Inserting "x" at 2 in "aéb" moves 2 bytes from offset 3 to 4.
    memmove(txt_buf + bpos + ins_len, txt_buf + bpos, old_len - bpos + 1);
    memcpy(txt_buf + bpos, ins_txt, ins_len);
}

void lv_text_cut(char* txt, uint32_t pos, uint32_t len) {
    if (txt == NULL) {
        return;
    }
    size_t old_len = strlen(txt);
    uint32_t start = utf8_get_byte_id(txt, pos);
    // In "aéb", pos 1 and len 1 give start 1 and end 3. A len past the end stops at the
    // terminator, and then only that byte is moved.
    uint32_t end = start + utf8_get_byte_id(&txt[start], len);
    memmove(txt + start, txt + end, old_len - end + 1);
}
