/*
 * Copies decoded colours into the changed pixels of a 32-bit picture, and filters a window of such
 * a picture into the output. The first job walks the mask twice, once to count and once to write.
 * The second relies on a one-pixel border around the source, so that a 3 x 3 kernel needs no edge
 * checks; its weights have to be turned into fixed point beforehand.
 */
#include "anim_file_image.h"

#include <string.h>

#include <core/check.h>

bool anim_file_disperse(AnimFileMaskReader* mask, const uint8_t* colours, size_t colour_count,
                        size_t spare_allowed, uint8_t* target, uint32_t stride, uint32_t offset) {
    vela_check(mask && target && (colours || colour_count == 0));
    // Counted first, so that a frame that does not fit leaves the picture as it was.
    AnimFileMaskReader counting = *mask;
    AnimFileMaskRun run;
    size_t wanted = 0;
    while (anim_file_mask_next_run(&counting, &run)) {
        wanted += run.x_end - run.x_start;
    }
    // The first test keeps the subtraction from wrapping. With 4 colours and 1 spare allowed, a
    // mask of 3 passes and a mask of 2 fails.
    if (wanted > colour_count || colour_count - wanted > spare_allowed) {
        return false;
    }
    size_t used = 0;
    while (anim_file_mask_next_run(mask, &run)) {
        const size_t n = run.x_end - run.x_start;
        uint8_t* row = target + ((size_t)(run.y + offset) * stride + run.x_start + offset) * 4;
        memcpy(row, colours + used * 4, n * 4);
        used += n;
    }
    return true;
}

AnimFileKernelFixed anim_file_kernel_to_fixed(const float kernel[9]) {
    vela_check(kernel);
    AnimFileKernelFixed fixed;
    for (int k = 0; k < 9; k++) {
        // A weight of 1/3 becomes 85 and 2/3 becomes 170, so the sum can fall just short of 256.
        fixed.w[k] = (int32_t)(kernel[k] * 256.0f); // truncated
    }
    return fixed;
}

void anim_file_cut(const uint8_t* src, uint32_t width, uint32_t height, uint8_t* out,
                   uint32_t out_w, uint32_t out_h, int32_t cut_x, int32_t cut_y,
                   const AnimFileKernelFixed* kernel) {
    vela_check(src && out && kernel);
    const uint32_t stride = width + 2;
    memset(out, 0, (size_t)out_w * out_h * 4);
    for (uint32_t j = 0; j < out_h; j++) {
        const int64_t sy = (int64_t)j + cut_y;
        if (sy < 0 || sy >= height) {
            continue;
        }
        for (uint32_t i = 0; i < out_w; i++) {
            const int64_t sx = (int64_t)i + cut_x;
            if (sx < 0 || sx >= width) {
                continue;
            }
            // (sx, sy) sits at (sx + 1, sy + 1) in the bordered picture.
            int32_t sum[4] = {0, 0, 0, 0};
            for (int ky = 0; ky < 3; ky++) {
                // Rows sy to sy + 2 of the bordered picture surround source row sy, so the first
                // and last source rows read the border.
                const uint8_t* row = src + ((size_t)(sy + ky) * stride + (size_t)sx) * 4;
                for (int kx = 0; kx < 3; kx++) {
                    const int32_t w = kernel->w[ky * 3 + kx];
                    if (w == 0) {
                        continue;
                    }
                    for (int c = 0; c < 4; c++) {
                        sum[c] += w * row[kx * 4 + c];
                    }
                }
            }
            uint8_t* o = out + ((size_t)j * out_w + i) * 4;
            for (int c = 0; c < 4; c++) {
                // Drops the 8 fraction bits: 255 under a total weight of 255 gives 65025 >> 8 =
                // 254.
                const int32_t v = sum[c] >> 8;
                o[c] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
    }
}
