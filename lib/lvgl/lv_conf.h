// Build configuration of the graphics library (same option names as the upstream lv_conf.h).
#ifndef LV_CONF_H
#define LV_CONF_H

#include <stdint.h>

// Option values the settings below refer to.
#define LV_OS_NONE 0
#define LV_OS_PTHREAD 1
#define LV_OS_FREERTOS 2
#define LV_OS_CUSTOM 255
#define LV_STDLIB_BUILTIN 0
#define LV_STDLIB_CLIB 1
#define LV_STDLIB_CUSTOM 255
#define LV_LOG_LEVEL_TRACE 0
#define LV_LOG_LEVEL_INFO 1
#define LV_LOG_LEVEL_WARN 2
#define LV_LOG_LEVEL_ERROR 3
#define LV_LOG_LEVEL_USER 4
#define LV_LOG_LEVEL_NONE 5

// Colours: 24-bit native; the displays pick RGB888 or L8 themselves.
#define LV_COLOR_DEPTH 24

// Memory: plain malloc/free, so the firmware's heap serves the library.
#define LV_USE_STDLIB_MALLOC LV_STDLIB_CLIB

// Operating system: the system supplies the threads, mutexes and syncs.
#define LV_USE_OS LV_OS_CUSTOM
#ifndef LV_OS_CUSTOM_INCLUDE
#define LV_OS_CUSTOM_INCLUDE "osal/lv_os_custom.h"
#endif

// Rendering.
#define LV_DRAW_SW_DRAW_UNIT_CNT 1
#define LV_DRAW_THREAD_PRIO LV_THREAD_PRIO_HIGH
#define LV_DRAW_THREAD_STACK_SIZE 4096
#define LV_DRAW_BUF_STRIDE_ALIGN 1
#define LV_DRAW_BUF_ALIGN 4
#define LV_GRADIENT_MAX_STOPS 2

// Refresh and input periods (ms) and the screen density.
#define LV_DEF_REFR_PERIOD 16
#define LV_DPI_DEF 130

// Log: warnings and up, with time stamps and the source position.
#define LV_USE_LOG 1
#define LV_LOG_LEVEL LV_LOG_LEVEL_WARN
#define LV_LOG_PRINTF 0
#define LV_LOG_USE_TIMESTAMP 1
#define LV_LOG_USE_FILE_LINE 1

// Assertions on null pointers and allocation failures.
#define LV_USE_ASSERT_NULL 1
#define LV_USE_ASSERT_MALLOC 1

// File system: paths without a drive prefix go to drive 'C' (the storage driver).
#define LV_FS_DEFAULT_DRIVER_LETTER 'C'

// Widgets and extras.
#define LV_WIDGETS_HAS_DEFAULT_VALUE 1
#define LV_USE_LABEL 1
#define LV_LABEL_TEXT_SELECTION 0
#define LV_LABEL_LONG_TXT_HINT 0
#define LV_LABEL_WAIT_CHAR_COUNT 3
#define LV_USE_IMAGE 1
#define LV_USE_CANVAS 1
#define LV_USE_BAR 1
#define LV_USE_QRCODE 1
#define LV_USE_FLEX 1
#define LV_USE_GRID 0

// No built-in theme: the system brings one per display.
#define LV_USE_THEME_DEFAULT 0
#define LV_USE_THEME_SIMPLE 0
#define LV_USE_THEME_MONO 0

// Fonts: none compiled in by default; the system supplies its own.
#define LV_FONT_DEFAULT NULL

// Images.
#define LV_BIN_DECODER_RAM_LOAD 0
#define LV_USE_RLE 0
#define LV_USE_LZ4 0

// ---- Draw and asset options (renderer, fonts, images, file system) ----
// Fonts: missing glyphs drawn as a frame; compressed glyph bitmaps decoded.
#define LV_USE_FONT_PLACEHOLDER 1
#define LV_USE_FONT_COMPRESSED 1
#define LV_FONT_FMT_TXT_LARGE 0
#define LV_ATTRIBUTE_LARGE_CONST
// Text: characters after which a line may wrap.
#define LV_TXT_BREAK_CHARS " ,.;:-_)]}"
// Images: file suffix the built-in binary decoder takes (a system may register its own variant).
#define LV_BIN_DECODER_FILE_EXT "bin"

#endif // LV_CONF_H
