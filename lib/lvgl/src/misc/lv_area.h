// Points, areas, alignments and the special coordinate encoding (percentages, content size).
#ifndef LV_AREA_H
#define LV_AREA_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int32_t x;
    int32_t y;
} lv_point_t;

// Has the same integer fields as lv_point_t, so it holds no fractions in this configuration.
typedef struct {
    int32_t x;
    int32_t y;
} lv_point_precise_t;

// Corners inclusive: width = x2 - x1 + 1.
typedef struct {
    // An area is empty when x2 < x1 or y2 < y1; nothing in the type prevents that state, and the
    // helpers can produce it.
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
} lv_area_t;

typedef enum {
    // Zero behaves like LV_ALIGN_TOP_LEFT in lv_area_align.
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,
    // From here on the area is placed outside the base. The first word after OUT names the side,
    // the second the position along that side.
    LV_ALIGN_OUT_TOP_LEFT,
    LV_ALIGN_OUT_TOP_MID,
    LV_ALIGN_OUT_TOP_RIGHT,
    LV_ALIGN_OUT_BOTTOM_LEFT,
    LV_ALIGN_OUT_BOTTOM_MID,
    LV_ALIGN_OUT_BOTTOM_RIGHT,
    LV_ALIGN_OUT_LEFT_TOP,
    LV_ALIGN_OUT_LEFT_MID,
    LV_ALIGN_OUT_LEFT_BOTTOM,
    LV_ALIGN_OUT_RIGHT_TOP,
    LV_ALIGN_OUT_RIGHT_MID,
    LV_ALIGN_OUT_RIGHT_BOTTOM,
} lv_align_t;

// Bit flags that can be combined with |: horizontal is 3, vertical is 12 and all four are 15.
typedef enum {
    LV_DIR_NONE = 0x00,
    LV_DIR_LEFT = (1 << 0),
    LV_DIR_RIGHT = (1 << 1),
    LV_DIR_TOP = (1 << 2),
    LV_DIR_BOTTOM = (1 << 3),
    LV_DIR_HOR = LV_DIR_LEFT | LV_DIR_RIGHT,
    LV_DIR_VER = LV_DIR_TOP | LV_DIR_BOTTOM,
    LV_DIR_ALL = LV_DIR_HOR | LV_DIR_VER,
} lv_dir_t;

// Special coordinates: bits 29-30 tag the value; plain negative numbers carry tag 3.
#define LV_COORD_TYPE_SHIFT (29U)
// Equals 0x60000000. The sign bit is left out, so the tag is read from bits 29 and 30 alone.
#define LV_COORD_TYPE_MASK (3 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE(x) ((x)&LV_COORD_TYPE_MASK)
#define LV_COORD_PLAIN(x) ((x) & ~LV_COORD_TYPE_MASK)
#define LV_COORD_TYPE_PX (0 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE_SPEC (1 << LV_COORD_TYPE_SHIFT)
// Two's complement sets both tag bits for small negative numbers, so -1 reads as tag 3 and needs
// no encoding. This holds down to -2^29; plain pixel values must therefore stay within
// LV_COORD_MIN..LV_COORD_MAX.
#define LV_COORD_TYPE_PX_NEG (3 << LV_COORD_TYPE_SHIFT)
// Evaluates x twice, like several macros below, so the argument should have no side effects.
#define LV_COORD_IS_PX(x)                                                                          \
    (LV_COORD_TYPE(x) == LV_COORD_TYPE_PX || LV_COORD_TYPE(x) == LV_COORD_TYPE_PX_NEG)
#define LV_COORD_IS_SPEC(x) (LV_COORD_TYPE(x) == LV_COORD_TYPE_SPEC)
#define LV_COORD_SET_SPEC(x) ((x) | LV_COORD_TYPE_SPEC)
// 536870911, the largest value that leaves the tag bits clear.
#define LV_COORD_MAX ((1 << LV_COORD_TYPE_SHIFT) - 1)
#define LV_COORD_MIN (-LV_COORD_MAX)
// The special tag with every payload bit set. LV_PCT_STORED_MAX stops one below this payload,
// which keeps content size distinct from all percentages.
#define LV_SIZE_CONTENT LV_COORD_SET_SPEC(LV_COORD_MAX)
#define LV_PCT_STORED_MAX (LV_COORD_MAX - 1)
// Half of the payload range, 268435455, serves positive percentages; the part above it serves
// negative ones.
#define LV_PCT_POS_MAX (LV_PCT_STORED_MAX / 2)
// Percentages of 0 and up are stored as they are, negative ones as LV_PCT_POS_MAX plus their
// magnitude, both clamped. So -50 is stored as 268435455 + 50 = 268435505, and LV_COORD_GET_PCT
// subtracts that from 268435455 to get -50 back.
#define LV_PCT(x)                                                                                  \
    (LV_COORD_SET_SPEC(((x) < 0                                                                    \
                            ? (LV_PCT_POS_MAX + ((x) < -LV_PCT_POS_MAX ? LV_PCT_POS_MAX : -(x)))   \
                            : ((x) > LV_PCT_POS_MAX ? LV_PCT_POS_MAX : (x)))))
#define LV_COORD_IS_PCT(x) ((LV_COORD_IS_SPEC(x) && LV_COORD_PLAIN(x) <= LV_PCT_STORED_MAX))
#define LV_COORD_GET_PCT(x)                                                                        \
    (LV_COORD_PLAIN(x) > LV_PCT_POS_MAX ? LV_PCT_POS_MAX - LV_COORD_PLAIN(x) : LV_COORD_PLAIN(x))

// Function form of LV_PCT, which evaluates its argument once.
int32_t lv_pct(int32_t x);
// base is the length that 100% stands for, usually the parent's size on that axis.
int32_t lv_pct_to_px(int32_t v, int32_t base);

void lv_area_set(lv_area_t* area_p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void lv_area_copy(lv_area_t* dest, const lv_area_t* src);
int32_t lv_area_get_width(const lv_area_t* area_p);
int32_t lv_area_get_height(const lv_area_t* area_p);
void lv_area_set_width(lv_area_t* area_p, int32_t w);
void lv_area_set_height(lv_area_t* area_p, int32_t h);
// Pixel count, 0 for empty areas and capped at UINT32_MAX.
uint32_t lv_area_get_size(const lv_area_t* area_p);
void lv_area_set_pos(lv_area_t* area_p, int32_t x, int32_t y);
void lv_area_increase(lv_area_t* area, int32_t w_extra, int32_t h_extra);
void lv_area_move(lv_area_t* area, int32_t x_ofs, int32_t y_ofs);
// Intersection into res_p; false (res_p undefined) when they do not overlap.
bool lv_area_intersect(lv_area_t* res_p, const lv_area_t* a1_p, const lv_area_t* a2_p);
// Smallest area holding both.
void lv_area_join(lv_area_t* a_res_p, const lv_area_t* a1_p, const lv_area_t* a2_p);
// Edges are inside. The radius is cut to half the shorter side, so an oversized value gives fully
// rounded ends.
bool lv_area_is_point_on(const lv_area_t* a_p, const lv_point_t* p_p, int32_t radius);
bool lv_area_is_on(const lv_area_t* a1_p, const lv_area_t* a2_p);
// True when ain_p lies fully inside aholder_p (corners with the given radius excluded).
bool lv_area_is_in(const lv_area_t* ain_p, const lv_area_t* aholder_p, int32_t radius);
bool lv_area_is_out(const lv_area_t* aout_p, const lv_area_t* aholder_p, int32_t radius);
bool lv_area_is_equal(const lv_area_t* a, const lv_area_t* b);
// Places `to_align` relative to `base` (inner or outer alignments) plus the offsets.
void lv_area_align(const lv_area_t* base, lv_area_t* to_align, lv_align_t align, int32_t ofs_x,
                   int32_t ofs_y);
void lv_point_set(lv_point_t* p, int32_t x, int32_t y);

#ifdef __cplusplus
}
#endif

#endif
