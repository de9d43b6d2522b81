// GPDMA1 linked lists and two-step starts: a node linked to itself repeats its block for ever
// and reports every block; a prepared channel moves nothing until enabled.
#include <gtest/gtest.h>

#include <vector>

#include <gpdma_model.h>
#include <sim_cpu.h>
#include <vela_hal_dma.h>
#include <vela_hal_interrupt.h>

#include "kernel_test.h"

namespace {

// Drives GPDMA1 by hand: a test sets up a channel towards a mapped register, then raises
// peripheral requests one at a time and looks at which bytes arrived. The set-up step resets the
// model, turns the controller on and frees the channels before the body runs. Results are copied
// to locals inside the body and mostly compared after the run has ended. A request returns false
// when no running channel serves it, which is how the tests tell a waiting or finished channel
// from an active one.
void on_board(vela_test::Body body) {
    vela_test::run(std::move(body), VelaThreadPriorityNormal, [] {
        model_gpdma_reset();
        vela_hal_dma_init_early();
        for (uint32_t ch = 0; ch < VELA_HAL_GPDMA_CHANNEL_COUNT; ch++) {
            vela_hal_dma_free_gpdma_channel(ch);
        }
    });
}

// Receives what the DMA writes. The address of reg is what the transfer names as its peripheral
// register, so the object must not move while it is mapped.
struct Sink {
    std::vector<uint8_t> written;
    uint32_t reg = 0;
};

// The model calls this for a write to the mapped register; transfers here are one byte wide, so
// the low byte is the whole item.
void sink_write(void* context, uint32_t value) {
    static_cast<Sink*>(context)->written.push_back((uint8_t)value);
}

int blocks;
// Completion handler. The context points at the channel number, which must outlive the channel's
// use, and the completion flag is cleared here so that the next block can report again.
void count_block(void* context) {
    uint32_t ch = *static_cast<uint32_t*>(context);
    vela_hal_dma_gpdma_clear_complete(ch);
    blocks++;
}

} // namespace

TEST(DmaList, ASelfLinkedNodeRepeatsItsBlockAndReportsEachOne) {
    std::vector<uint8_t> written;
    int seen_blocks = 0;
    on_board([&] {
        // The list never ends by itself and is not stopped here, so the sink, channel number,
        // table and node are static and outlive this body.
        static Sink sink;
        sink = Sink{};
        static uint32_t ch;
        blocks = 0;
        model_gpdma_map_port(&sink.reg, nullptr, sink_write, &sink);
        ASSERT_TRUE(vela_hal_dma_allocate_gpdma_channel(&ch));
        static uint8_t table[3] = {7, 8, 9};
        static VelaHalGpdmaNode node;
        VelaHalGpdmaTransfer t = {VelaHalGpdmaRequestTim5Update,
                                  VelaHalGpdmaDirectionMemoryToPeripheral,
                                  VelaHalGpdmaWidthByte,
                                  &sink.reg,
                                  table,
                                  sizeof(table)};
        // The last argument is the node to load next; passing the node itself closes the loop.
        vela_hal_dma_gpdma_node_init(&node, &t, &node);
        vela_hal_interrupt_set_isr_ex(vela_hal_dma_get_gpdma_interrupt_id(ch),
                                      VelaHalInterruptPriorityHigh, count_block, &ch);
        vela_hal_dma_gpdma_start_list(ch, &node);
        // Enabling the interrupt after the start loses nothing, since no byte moves before the
        // first request.
        vela_hal_dma_gpdma_set_complete_interrupt(ch, true);
        // Eight requests on a three-byte table make two full blocks and two bytes of a third. The
        // ninth request, after the table changes, completes that third block with 90.
        for (int i = 0; i < 8; i++) {
            ASSERT_TRUE(model_gpdma_request(VelaHalGpdmaRequestTim5Update));
            sim_cpu_poll(); // lets a pending completion interrupt run
        }
        table[2] = 90; // the list reads the table afresh every block
        ASSERT_TRUE(model_gpdma_request(VelaHalGpdmaRequestTim5Update));
        written = sink.written;
        seen_blocks = blocks;
    });
    EXPECT_EQ(written, (std::vector<uint8_t>{7, 8, 9, 7, 8, 9, 7, 8, 90}));
    EXPECT_EQ(seen_blocks, 3);
}

TEST(DmaList, APreparedChannelWaitsForItsEnable) {
    std::vector<uint8_t> before, after;
    on_board([&] {
        static Sink sink;
        sink = Sink{};
        model_gpdma_map_port(&sink.reg, nullptr, sink_write, &sink);
        uint32_t ch;
        ASSERT_TRUE(vela_hal_dma_allocate_gpdma_channel(&ch));
        static uint8_t data[2] = {1, 2};
        VelaHalGpdmaTransfer t = {VelaHalGpdmaRequestOctospi1,
                                  VelaHalGpdmaDirectionMemoryToPeripheral,
                                  VelaHalGpdmaWidthByte,
                                  &sink.reg,
                                  data,
                                  sizeof(data)};
        vela_hal_dma_gpdma_prepare(ch, &t);
        // The channel is fully programmed but not enabled, so the request finds nobody to serve it
        // and the sink stays empty.
        EXPECT_FALSE(model_gpdma_request(VelaHalGpdmaRequestOctospi1));
        before = sink.written;
        vela_hal_dma_gpdma_enable(ch);
        EXPECT_TRUE(model_gpdma_request(VelaHalGpdmaRequestOctospi1));
        EXPECT_TRUE(model_gpdma_request(VelaHalGpdmaRequestOctospi1));
        EXPECT_TRUE(vela_hal_dma_gpdma_is_complete(ch));
        EXPECT_FALSE(model_gpdma_request(VelaHalGpdmaRequestOctospi1)); // no list: it stops
        after = sink.written;
    });
    EXPECT_TRUE(before.empty());
    EXPECT_EQ(after, (std::vector<uint8_t>{1, 2}));
}
