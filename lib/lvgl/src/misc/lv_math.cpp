/*
 * Integer-only range mapping, Bezier curves and powers. The curve functions use fixed point in
 * which 1024 stands for 1.0, with 64-bit products shifted back by 10 bits.
 */
#include "lv_math.h"

namespace {

// Evaluates ((a*u + b)*u + c)*u, shifting after each product to stay in scale.
int32_t bezier_axis(int32_t a, int32_t b, int32_t c, int32_t u) {
    return (int32_t)((((((int64_t)a * u) >> 10) + b) * u >> 10) + c) * u >> 10;
}

} // namespace

extern "C" {

int32_t lv_map(int32_t x, int32_t min_in, int32_t max_in, int32_t min_out, int32_t max_out) {
    if (max_in >= min_in && x >= max_in) {
        return max_out;
    }
    if (max_in >= min_in && x <= min_in) {
        return min_out;
    }
    if (max_in <= min_in && x <= max_in) {
        return max_out;
    }
    if (max_in <= min_in && x >= min_in) {
        return min_out;
    }
    // The bounds differ here, so the divisor is not 0. Reversed ranges work too: 25 from 100..0 to
    // 0..200 gives -75 * 200 / -100 = 150.
    return (int32_t)(((int64_t)(x - min_in) * (max_out - min_out)) / (max_in - min_in) + min_out);
}

int32_t lv_cubic_bezier(int32_t x, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x <= 0) {
        return 0;
    }
    if (x >= 1024) {
        return 1024;
    }
    // Polynomial coefficients of both axes; each set adds up to 1024, so the curve ends at 1024.
    int32_t cx = 3 * x1;
    int32_t bx = 3 * (x2 - x1) - cx;
    int32_t ax = 1024 - cx - bx;
    int32_t cy = 3 * y1;
    int32_t by = 3 * (y2 - y1) - cy;
    int32_t ay = 1024 - cy - by;

    // Newton steps on X(u) = x.
    int32_t u = x;
    for (int i = 0; i < 8; i++) {
        int32_t xu = bezier_axis(ax, bx, cx, u) - x;
        // Rounding can prevent an exact hit, so one unit off is accepted.
        if (xu >= -1 && xu <= 1) {
            return bezier_axis(ay, by, cy, u);
        }
        // Slope of X at u. A flat spot gives no usable step, so bisection takes over.
        int64_t d = ((3LL * ax * u >> 10) * u >> 10) + (2LL * bx * u >> 10) + cx;
        if (d == 0) {
            break;
        }
        u -= (int32_t)((int64_t)xu * 1024 / d);
    }
    // Bisection when Newton did not settle.
    int32_t t0 = 0;
    int32_t t1 = 1024;
    u = x;
    // The midpoint can stick at t0 once the ends are neighbours; the limit of 32 rounds then ends
    // the loop.
    for (int i = 0; i < 32 && t0 < t1; i++) {
        int32_t xu = bezier_axis(ax, bx, cx, u);
        if (xu - x >= -1 && xu - x <= 1) {
            break;
        }
        if (x > xu) {
            t0 = u;
        } else {
            t1 = u;
        }
        u = (t0 + t1) / 2;
    }
    return bezier_axis(ay, by, cy, u);
}

int32_t lv_bezier3(int32_t t, int32_t u0, uint32_t u1, int32_t u2, int32_t u3) {
    // Weights for t = 512 come to 128, 384, 384 and 128, together 1024.
    int64_t t_rem = 1024 - t;
    int64_t t_rem2 = (t_rem * t_rem) >> 10;
    int64_t t_rem3 = (t_rem2 * t_rem) >> 10;
    int64_t t2 = ((int64_t)t * t) >> 10;
    int64_t t3 = (t2 * t) >> 10;
    int64_t v1 = (t_rem3 * u0) >> 10;
    int64_t v2 = (3 * t_rem2 * t * (int64_t)u1) >> 20;
    int64_t v3 = (3 * t_rem * t2 * u2) >> 20;
    int64_t v4 = (t3 * u3) >> 10;
    return (int32_t)(v1 + v2 + v3 + v4);
}

int32_t lv_pow(int64_t base, int8_t exp) {
    int64_t result = 1;
    // Squares base once per exponent bit and multiplies in the set ones: exponent 5 takes base and
    // base^4. An exponent of 0 or less gives 1.
    while (exp > 0) {
        if (exp & 1) {
            result *= base;
        }
        exp >>= 1;
        base *= base;
    }
    return (int32_t)result;
}

} // extern "C"
