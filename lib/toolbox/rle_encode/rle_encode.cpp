/*
 * Expands a run-length stream record by record, checking each record against the room and the
 * input left before copying, so a refused record writes nothing.
 */
#include <toolbox/rle_encode/rle_encode.h>

#include <string.h>

#include <core/check.h>

bool rle_decompress(const uint8_t* src, size_t src_len, uint8_t* dest, size_t dest_len,
                    size_t blk_size, size_t* result_len) {
    vela_check(src);
    vela_check(dest);
    vela_check(result_len);
    size_t in = 0;
    size_t out = 0;
    bool ok = true;
    while (in < src_len) {
        const uint8_t opcode = src[in++];
        // 0x83 is a literal of 3 blocks, 0x03 a run of 3 copies of one block.
        const size_t count = opcode & 0x7FU;
        const size_t out_bytes = count * blk_size;
        // `out` never passes `dest_len`, so this subtraction cannot wrap.
        if (out_bytes > dest_len - out) {
            ok = false;
            break;
        }
        // A run record carries its block even when its count is 0.
        const size_t in_bytes = (opcode & 0x80U) ? out_bytes : blk_size;
        if (in_bytes > src_len - in) {
            ok = false;
            break;
        }
        if (opcode & 0x80U) {
            memcpy(dest + out, src + in, out_bytes);
        } else {
            for (size_t i = 0; i < count; i++) {
                memcpy(dest + out + i * blk_size, src + in, blk_size);
            }
        }
        in += in_bytes;
        out += out_bytes;
    }
    *result_len = out;
    return ok;
}
