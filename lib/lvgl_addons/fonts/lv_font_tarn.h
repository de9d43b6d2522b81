// The Tarn typeface compiled in: 1 bit a pixel, no kerning, base line 2; line heights 9, 11 and
// 13 for sizes 5, 7 and 9. The same glyphs ship as "tarn_regular_<size>.font" files.
#ifndef LV_FONT_TARN_H
#define LV_FONT_TARN_H

#include "font/lv_font.h"

#ifdef __cplusplus
extern "C" {
#endif

LV_FONT_DECLARE(lv_font_tarn_regular_5)
LV_FONT_DECLARE(lv_font_tarn_regular_7)
LV_FONT_DECLARE(lv_font_tarn_regular_9)

#ifdef __cplusplus
}
#endif

#endif
