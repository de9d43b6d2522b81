/*
 * Hands out fields of up to 32 bits from a caller's byte buffer, tracking a byte index, a bit
 * offset and a running total that bit_queue_init sets to zero; the total alone decides when the
 * queue has ended.
 */
#include <toolbox/bit_queue/bit_queue.h>

#include <core/check.h>

void bit_queue_init(BitQ* queue, const uint8_t* buffer, size_t size_bits) {
    vela_check(queue);
    vela_check(buffer);
    queue->buffer = buffer;
    queue->size_bits = size_bits;
    queue->size_bytes = (size_bits + 7) / 8;
    queue->byte_pos = 0;
    queue->bit_pos = 0;
    queue->bit_pos_total = 0;
}

uint32_t bit_queue_read(BitQ* queue, size_t width) {
    vela_check(queue);
    vela_check(width <= 32);
    uint32_t result = 0;
    size_t wanted = width;
    while (wanted > 0 && queue->bit_pos_total < queue->size_bits) {
        // The step to the next byte waits until more bits are wanted, so using up the last byte
        // does not move byte_pos past the buffer.
        if (queue->bit_pos == 8) {
            queue->byte_pos++;
            queue->bit_pos = 0;
        }
        const size_t left = 8U - queue->bit_pos;
        const size_t n = wanted < left ? wanted : left;
        const uint32_t byte = queue->buffer[queue->byte_pos];
        // With 3 bits of 0xA5 taken, left is 5; asking for 5 shifts by 0 and masks with 0x1F,
        // giving 00101.
        const uint32_t piece = (byte >> (left - n)) & ((1U << n) - 1U);
        // n is at most 8, so the shift stays below 32 even for a full 32-bit read.
        result = (uint32_t)(((uint64_t)result << n) | piece);
        queue->bit_pos = (uint8_t)(queue->bit_pos + n);
        queue->bit_pos_total += n;
        wanted -= n;
    }
    return result;
}

bool bit_queue_end(const BitQ* queue) {
    vela_check(queue);
    return queue->bit_pos_total >= queue->size_bits;
}
