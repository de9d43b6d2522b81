// A first-order low-pass filter and small square convolution kernels over 4-byte pixels.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint8_t* first_pixel;
    size_t width;
    size_t stride; // pixels from one row to the next
    size_t height;
    size_t channels; // bytes per pixel; the convolution needs 4
} DspImageBuffer;

// alpha * prev_output + (1 - alpha) * input.
float dsp_low_pass(float input, float prev_output, float alpha);

// The kernel_sz * kernel_sz weights sum to 1 within 0.001.
bool dsp_2d_kernel_is_normalized(size_t kernel_sz, const float* kernel);

// A bilinear kernel that moves an image by (x, y) pixels; rows are the vertical offset.
// kernel_sz odd and at least 3; the shifted taps must fall inside the kernel.
void dsp_2d_kernel_subpixel_translate(size_t kernel_sz, float* kernel, float x, float y);

// dst = src convolved with the kernel, reading src at (x + offs_x, y + offs_y) for dst (x, y).
// Weights are used in 8.8 fixed point. Source pixels outside src contribute nothing; dst pixels
// with no source pixel stay cleared.
void dsp_2d_kernel_apply(size_t kernel_sz, const float* kernel, DspImageBuffer src,
                         DspImageBuffer dst, int offs_x, int offs_y);

// One output pixel from the kernel_sz * kernel_sz window starting at `source` (rows `stride`
// pixels apart), with 8.8 fixed-point weights (low 16 bits, signed). Each byte of the result is
// bits 15..8 of its channel's sum.
uint32_t dsp_2d_kernel_iteration(const uint32_t* source, size_t stride, size_t kernel_sz,
                                 const int32_t* kernel);

#ifdef __cplusplus
}
#endif
