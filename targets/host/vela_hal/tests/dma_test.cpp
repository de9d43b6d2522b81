// GPDMA1 channels: allocation order and limits, what allocation and freeing clean up, the
// interrupt ids, and transfers between memory and a peripheral's data register.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <gpdma_model.h>
#include <vela_hal_dma.h>
#include <vela_hal_interrupt.h>

#include "kernel_test.h"
#include "support/hal_test.h"

namespace {

// A fresh controller with its clocks on and every channel free.
void on_board(vela_test::Body body) {
    vela_test::run(std::move(body), VelaThreadPriorityNormal, [] {
        model_gpdma_reset();
        vela_hal_dma_init_early();
        // Channel ownership is cleared separately from the model's registers. The loop also frees
        // channels nobody holds, so freeing must accept those.
        for (uint32_t ch = 0; ch < VELA_HAL_GPDMA_CHANNEL_COUNT; ch++) {
            vela_hal_dma_free_gpdma_channel(ch);
        }
    });
}

// Fills an interrupt slot where only its being occupied matters.
void no_op(void*) {}

// A peripheral data register: what the DMA wrote, and bytes for it to read.
struct Port {
    // Bytes in the order the DMA wrote them, one per request.
    std::vector<uint8_t> written;
    std::vector<uint8_t> to_read;
    // Index of the next byte of to_read to hand out.
    size_t next = 0;
    uint32_t reg = 0; // its address is the register's
};

// Hands out the prepared bytes in order. The checked access throws if the DMA reads more often
// than the test provided for.
uint32_t port_read(void* context) {
    Port* p = static_cast<Port*>(context);
    return p->to_read.at(p->next++);
}

void port_write(void* context, uint32_t value) {
    static_cast<Port*>(context)->written.push_back(static_cast<uint8_t>(value));
}

} // namespace

// Empties the pool of twelve channels, then frees two and takes them again. The starting value 99
// is no channel number, so it shows whether a call wrote its result.
TEST(Dma, ChannelsAreHandedOutFrom11DownAndReusedWhenFreed) {
    on_board([] {
        for (int expected = 11; expected >= 0; expected--) {
            uint32_t ch = 99;
            ASSERT_TRUE(vela_hal_dma_allocate_gpdma_channel(&ch));
            EXPECT_EQ(ch, static_cast<uint32_t>(expected));
            // Interrupt ids follow the channel numbers without gaps, so channel 11 is Channel0's
            // id plus 11.
            EXPECT_EQ(vela_hal_dma_get_gpdma_interrupt_id(ch),
                      VelaHalInterruptIdGPDMA1Channel0 + expected);
        }
        uint32_t ch = 99;
        EXPECT_FALSE(vela_hal_dma_allocate_gpdma_channel(&ch)); // 12 to 15 are never given
        // A failed allocation leaves the caller's variable as it was.
        EXPECT_EQ(ch, 99u);
        // Freed lower number first, so getting 7 before 4 shows that channels do not come back in
        // the order they were freed.
        vela_hal_dma_free_gpdma_channel(4);
        vela_hal_dma_free_gpdma_channel(7);
        ASSERT_TRUE(vela_hal_dma_allocate_gpdma_channel(&ch));
        EXPECT_EQ(ch, 7u);
        ASSERT_TRUE(vela_hal_dma_allocate_gpdma_channel(&ch));
        EXPECT_EQ(ch, 4u);
    });
}

TEST(Dma, AllocationAndFreeingLeaveAClearChannelAndInterruptSlot) {
    on_board([] {
        // Left behind by an earlier owner of channel 11.
        model_gpdma_write(11, ModelGpdmaRegCtr2, 59);
        // Together with the CTR2 value these are non-zero leftovers. Channel 11 is the first one
        // handed out, so the allocation below is sure to meet them.
        model_gpdma_write(11, ModelGpdmaRegCbr1, 32);
        vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdGPDMA1Channel11,
                                      VelaHalInterruptPriorityNormal, no_op, nullptr);
        uint32_t ch;
        ASSERT_TRUE(vela_hal_dma_allocate_gpdma_channel(&ch));
        ASSERT_EQ(ch, 11u);
        EXPECT_EQ(model_gpdma_read(11, ModelGpdmaRegCtr2), 0u);
        EXPECT_EQ(model_gpdma_read(11, ModelGpdmaRegCbr1), 0u);
        // The slot is empty again: the owner installs its own handler without a clear.
        vela_hal_interrupt_set_isr_ex(vela_hal_dma_get_gpdma_interrupt_id(ch),
                                      VelaHalInterruptPriorityNormal, no_op, nullptr);
        vela_hal_dma_free_gpdma_channel(ch);
        // The owner's handler was still installed when the channel was freed; installing another
        // at once relies on freeing having emptied the slot.
        vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdGPDMA1Channel11,
                                      VelaHalInterruptPriorityNormal, no_op, nullptr);
    });
}

// Runs a receive to its end, then a transmit that is stopped and started again. One Port serves
// both directions, and the two channels are told apart by their request lines alone.
TEST(Dma, TransfersMoveBytesAtThePeripheralsRequests) {
    on_board([] {
        Port port;
        port.to_read = {0xA1, 0xB2, 0xC3, 0xD4};
        model_gpdma_map_port(&port.reg, port_read, port_write, &port);
        uint32_t rx, tx;
        ASSERT_TRUE(vela_hal_dma_allocate_gpdma_channel(&rx));
        ASSERT_TRUE(vela_hal_dma_allocate_gpdma_channel(&tx));

        // Twice the transfer length, so the last four bytes stay zero unless the DMA runs past its
        // block.
        uint8_t in[8] = {};
        VelaHalGpdmaTransfer receive = {VelaHalGpdmaRequestUcpd1Rx,
                                        VelaHalGpdmaDirectionPeripheralToMemory,
                                        VelaHalGpdmaWidthByte,
                                        &port.reg,
                                        in,
                                        4};
        vela_hal_dma_gpdma_start(rx, &receive);
        // The transmit channel is allocated but not started, and the running receive channel must
        // not answer another peripheral's request.
        EXPECT_FALSE(model_gpdma_request(VelaHalGpdmaRequestUcpd1Tx)); // nobody serves it
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(model_gpdma_request(VelaHalGpdmaRequestUcpd1Rx));
        }
        // Three of the four bytes have moved, so one remains and the channel is not complete yet.
        EXPECT_EQ(vela_hal_dma_gpdma_remaining(rx), 1u);
        EXPECT_FALSE(vela_hal_dma_gpdma_is_complete(rx));
        EXPECT_TRUE(model_gpdma_request(VelaHalGpdmaRequestUcpd1Rx));
        EXPECT_TRUE(vela_hal_dma_gpdma_is_complete(rx));
        EXPECT_FALSE(model_gpdma_request(VelaHalGpdmaRequestUcpd1Rx)); // the block is done
        const uint8_t expected_in[8] = {0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0};
        EXPECT_EQ(memcmp(in, expected_in, sizeof(in)), 0);

        const uint8_t out[3] = {1, 2, 3};
        // The transfer takes a plain pointer for either direction, hence the cast; in this
        // direction the buffer is only read.
        VelaHalGpdmaTransfer transmit = {VelaHalGpdmaRequestUcpd1Tx,
                                         VelaHalGpdmaDirectionMemoryToPeripheral,
                                         VelaHalGpdmaWidthByte,
                                         &port.reg,
                                         (void*)out,
                                         3};
        vela_hal_dma_gpdma_start(tx, &transmit);
        EXPECT_TRUE(model_gpdma_request(VelaHalGpdmaRequestUcpd1Tx));
        vela_hal_dma_gpdma_stop(tx); // a stopped channel serves nothing more
        EXPECT_FALSE(model_gpdma_request(VelaHalGpdmaRequestUcpd1Tx));
        // Only the first byte went out before the stop; 2 and 3 never left.
        EXPECT_EQ(port.written, std::vector<uint8_t>{1});

        // Without its clock the controller does nothing.
        vela_hal_dma_gpdma_start(tx, &transmit);
        // The clock goes off with the transfer already started. The channel keeps its programming,
        // so turning the clock on again is enough for the next request to be served.
        vela_hal_dma_deinit_early();
        EXPECT_FALSE(model_gpdma_request(VelaHalGpdmaRequestUcpd1Tx));
        vela_hal_dma_init_early();
        EXPECT_TRUE(model_gpdma_request(VelaHalGpdmaRequestUcpd1Tx));
        // The second start began at the buffer's first byte again instead of resuming after the
        // stopped transfer, hence 1 twice.
        EXPECT_EQ(port.written, (std::vector<uint8_t>{1, 1}));
    });
}

// Using a channel without owning it ends the run, as does a number outside 0 to 15. Each case runs
// in its own child process, so the failed run leaves nothing behind for the next.
TEST(DmaDeath, InterruptIdOfAFreeOrInvalidChannelIsFatal) {
    EXPECT_EXIT(on_board([] {
                    uint32_t ch;
                    vela_hal_dma_allocate_gpdma_channel(&ch);
                    vela_hal_dma_free_gpdma_channel(ch);
                    vela_hal_dma_get_gpdma_interrupt_id(ch);
                }),
                testing::ExitedWithCode(2), "GPDMA channel is not allocated");
    EXPECT_EXIT(on_board([] { vela_hal_dma_get_gpdma_interrupt_id(16); }),
                testing::ExitedWithCode(2), "Invalid GPDMA channel");
    EXPECT_EXIT(on_board([] {
                    uint8_t buffer[4];
                    // The buffer stands in for the register as well; the ownership check ends the
                    // run before any byte could move.
                    VelaHalGpdmaTransfer t = {VelaHalGpdmaRequestUcpd1Rx,
                                              VelaHalGpdmaDirectionPeripheralToMemory,
                                              VelaHalGpdmaWidthByte,
                                              buffer,
                                              buffer,
                                              4};
                    vela_hal_dma_gpdma_start(3, &t); // not allocated
                }),
                testing::ExitedWithCode(2), "vela_check failed");
}
