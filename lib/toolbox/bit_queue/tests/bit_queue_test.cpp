// Bit fields, most significant first, and the end of the queue.
#include <gtest/gtest.h>

#include <toolbox/bit_queue/bit_queue.h>

namespace {

TEST(BitQueue, ReadsFieldsAcrossBytes) {
    const uint8_t bytes[] = {0xA5, 0x0F};
    BitQ q;
    bit_queue_init(&q, bytes, 16);
    EXPECT_EQ(q.size_bytes, 2u);
    EXPECT_EQ(bit_queue_read(&q, 4), 0xAu);
    EXPECT_EQ(bit_queue_read(&q, 4), 0x5u);
    EXPECT_FALSE(bit_queue_end(&q));
    EXPECT_EQ(bit_queue_read(&q, 8), 0x0Fu);
    EXPECT_TRUE(bit_queue_end(&q));
    EXPECT_EQ(bit_queue_read(&q, 8), 0u);
}

TEST(BitQueue, FieldsSpanningBytesAndFullWords) {
    const uint8_t bytes[] = {0xA5, 0x0F, 0x12, 0x34, 0x56};
    BitQ q;
    bit_queue_init(&q, bytes, 40);
    EXPECT_EQ(bit_queue_read(&q, 3), 0x5u);         // 101
    EXPECT_EQ(bit_queue_read(&q, 7), 0x14u);        // 0 0101 00
    EXPECT_EQ(bit_queue_read(&q, 30), 0x0F123456u); // the remaining 30 bits
    EXPECT_TRUE(bit_queue_end(&q));

    bit_queue_init(&q, bytes, 40);
    EXPECT_EQ(bit_queue_read(&q, 32), 0xA50F1234u);
    EXPECT_EQ(bit_queue_read(&q, 32), 0x56u) << "short read at the end";
}

TEST(BitQueue, LastPieceRunsToTheEndOfItsByte) {
    // 4 valid bits, but the read of 8 starts before the end and takes the whole byte.
    const uint8_t bytes[] = {0xAB};
    BitQ q;
    bit_queue_init(&q, bytes, 4);
    EXPECT_EQ(q.size_bytes, 1u);
    EXPECT_EQ(bit_queue_read(&q, 8), 0xABu);
    EXPECT_TRUE(bit_queue_end(&q));
}

TEST(BitQueueDeathTest, WidthAbove32IsFatal) {
    const uint8_t bytes[8] = {};
    BitQ q;
    bit_queue_init(&q, bytes, 64);
    EXPECT_DEATH(bit_queue_read(&q, 33), "");
}

} // namespace
