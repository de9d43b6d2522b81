// Integer helpers: mapping between ranges and 10-bit fixed-point Bezier curves.
#ifndef LV_MATH_H
#define LV_MATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LV_BEZIER_VAL_SHIFT 10
#define LV_BEZIER_VAL_MAX (1L << LV_BEZIER_VAL_SHIFT)
#define LV_BEZIER_VAL_FLOAT(f) ((int32_t)((f)*LV_BEZIER_VAL_MAX))

// x from [min_in, max_in] to [min_out, max_out], clamped; equal input bounds give max_out.
int32_t lv_map(int32_t x, int32_t min_in, int32_t max_in, int32_t min_out, int32_t max_out);
// y of the cubic Bezier from (0,0) through (x1,y1), (x2,y2) to (1024,1024) at x (0..1024).
int32_t lv_cubic_bezier(int32_t x, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Cubic Bernstein polynomial of t (0..1024) over the four control values.
int32_t lv_bezier3(int32_t t, int32_t u0, uint32_t u1, int32_t u2, int32_t u3);
int32_t lv_pow(int64_t base, int8_t exp);

#ifdef __cplusplus
}
#endif

#endif
