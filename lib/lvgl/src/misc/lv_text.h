// Text measuring, line breaking and UTF-8 helpers.
#ifndef LV_TEXT_H
#define LV_TEXT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lv_area.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _lv_font_t lv_font_t;

#ifndef LV_TXT_BREAK_CHARS
#define LV_TXT_BREAK_CHARS " ,.;:-_)]}"
#endif
#define LV_TXT_ENC_UTF8 1
#define LV_TEXT_LEN_MAX UINT32_MAX

typedef enum {
    LV_TEXT_FLAG_NONE = 0x00,
    LV_TEXT_FLAG_EXPAND = 0x01,    // no wrapping: max width ignored
    LV_TEXT_FLAG_FIT = 0x02,       // max width equals the longest line already
    LV_TEXT_FLAG_BREAK_ALL = 0x04, // break between any two characters
    LV_TEXT_FLAG_RECOLOR = 0x08,
} lv_text_flag_t;

typedef enum {
    LV_TEXT_ALIGN_AUTO = 0,
    LV_TEXT_ALIGN_LEFT,
    LV_TEXT_ALIGN_CENTER,
    LV_TEXT_ALIGN_RIGHT,
} lv_text_align_t;

// Size of a text block: the longest line and n lines of the font's height with n - 1 line
// spaces. max_width wraps lines (LV_COORD_MAX or EXPAND: no wrapping).
void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font,
                      int32_t letter_space, int32_t line_space, int32_t max_width,
                      lv_text_flag_t flag);
// Byte length of the first line of txt (at most len bytes) that fits max_width, including its
// line break; used_width (may be NULL) gets the width of what fitted.
uint32_t lv_text_get_next_line(const char* txt, uint32_t len, const lv_font_t* font,
                               int32_t letter_space, int32_t max_width, int32_t* used_width,
                               lv_text_flag_t flag);
// Width of the first `length` bytes in one line (the last letter space not counted).
int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font,
                          int32_t letter_space);
int32_t lv_text_get_width_with_flags(const char* txt, uint32_t length, const lv_font_t* font,
                                     int32_t letter_space, lv_text_flag_t flags);
// Inserts txt_buf at character position pos of txt_buf's target (buffer large enough).
void lv_text_ins(char* txt_buf, uint32_t pos, const char* ins_txt);
// Removes len characters from character position pos.
void lv_text_cut(char* txt, uint32_t pos, uint32_t len);

// UTF-8: size of the character starting at txt; next/previous code point (i is advanced or
// stepped back, in bytes); byte index <-> character index; character count.
extern uint8_t (*const lv_text_encoded_size)(const char* txt);
extern uint32_t (*const lv_text_unicode_to_encoded)(uint32_t letter_uni);
extern uint32_t (*const lv_text_encoded_conv_wc)(uint32_t c);
extern uint32_t (*const lv_text_encoded_next)(const char* txt, uint32_t* i);
extern uint32_t (*const lv_text_encoded_prev)(const char* txt, uint32_t* i_start);
extern uint32_t (*const lv_text_encoded_get_byte_id)(const char* txt, uint32_t utf8_id);
extern uint32_t (*const lv_text_encoded_get_char_id)(const char* txt, uint32_t byte_id);
extern uint32_t (*const lv_text_get_encoded_length)(const char* txt);

#ifdef __cplusplus
}
#endif

#endif
