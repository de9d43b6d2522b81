// Writing a frame's colours into the picture, and cutting the output window out of a picture
// kept with a one-pixel border.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "anim_file_mask.h"

#ifdef __cplusplus
extern "C" {
#endif

// Copies the 32-bit `colours` run by run to `target` (rows of `stride` pixels), every position
// shifted by `offset` rows and columns. False, with the target untouched, when the mask asks for
// more colours than there are, or when more than `spare_allowed` colours would be left over.
bool anim_file_disperse(AnimFileMaskReader* mask, const uint8_t* colours, size_t colour_count,
                        size_t spare_allowed, uint8_t* target, uint32_t stride, uint32_t offset);

// Weights with 8 fraction bits, row-major; the centre is [4].
typedef struct {
    int32_t w[9];
} AnimFileKernelFixed;

AnimFileKernelFixed anim_file_kernel_to_fixed(const float kernel[9]);

// `src` is a (width + 2) x (height + 2) picture whose inner width x height pixels are the
// animation. Output pixel (i, j) is the kernel over the neighbours of source pixel
// (i + cut_x, j + cut_y) when that lies inside the animation, else 0.
void anim_file_cut(const uint8_t* src, uint32_t width, uint32_t height, uint8_t* out,
                   uint32_t out_w, uint32_t out_h, int32_t cut_x, int32_t cut_y,
                   const AnimFileKernelFixed* kernel);

#ifdef __cplusplus
}
#endif
