// Line noise: bit errors on the line to the boot loader are repaired by NAK retransmission, so
// the image arrives byte-exact; errors on the answering line end an attempt cleanly.
#include <gtest/gtest.h>

#include <string>

#include <core/kernel.h>
#include <si917_model.h>
#include <sl_updater.h>

#include "fake_storage.h"
#include "sl_board.h"

namespace {

constexpr const char* kImagePath = "/ext/917/image.rps";
constexpr size_t kImageSize = 48 * 1024;

std::string model_image(Si917Image kind) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!si917_model_get_image(kind, &data, &size)) {
        return "<none>";
    }
    return std::string(reinterpret_cast<const char*>(data), size);
}

Si917Stats model_stats() {
    Si917Stats stats;
    si917_model_get_stats(&stats);
    return stats;
}

class SlUpdaterNoise : public testing::TestWithParam<uint64_t> {};

} // namespace

TEST_P(SlUpdaterNoise, ErrorsTowardsTheBootLoaderAreRetransmitted) {
    const uint64_t seed = GetParam();
    const std::string image = sl_board::random_image(kImageSize, seed);
    Si917Config config;
    si917_config_default(&config);
    config.noise_to_bootloader = 1e-4;
    config.noise_seed = seed;
    sl_board::Attempt first, second;
    Si917Stats after_first = {}, stats = {};
    size_t retransmissions = 0;
    bool released = false;
    sl_board::run(config, [&] {
        fake_storage::put(kImagePath, image);
        SlUpdater* updater = sl_updater_alloc();
        first = sl_board::attempt(updater, kImagePath, true, 30, 0);
        after_first = model_stats();
        if (first.status != SlUpdaterStatusOk) {
            second = sl_board::attempt(updater, kImagePath, true, 30, 0);
        }
        sl_updater_free(updater);
        stats = model_stats();
        retransmissions = sl_board::log_count("NAK received, retransmitting last packet");
        released = sl_board::coprocessor_released();
    });
    if (first.status != SlUpdaterStatusOk) {
        // Only a hit on a menu answer may cost the attempt.
        EXPECT_GT(after_first.noise_hits_to_bootloader_in_menu, 0U);
        EXPECT_EQ(second.status, SlUpdaterStatusOk);
    }
    EXPECT_EQ(model_image(Si917ImageNwp), image);
    EXPECT_GT(stats.noise_hits_to_bootloader, 0U);
    // Every NAK was answered by the sender's retransmission.
    EXPECT_EQ(retransmissions, stats.naks_sent);
    EXPECT_TRUE(released);
}

// Seed 4074 damages the menu answer 'b' of the first attempt.
INSTANTIATE_TEST_SUITE_P(Seeds, SlUpdaterNoise,
                         testing::Values<uint64_t>(1, 2, 3, 4, 5, 6, 7, 8, 9, 4074));

class SlUpdaterAnswerNoise : public testing::TestWithParam<uint64_t> {};

TEST_P(SlUpdaterAnswerNoise, ErrorsTowardsTheDeviceEndTheAttemptCleanly) {
    const uint64_t seed = GetParam();
    const std::string image = sl_board::random_image(kImageSize, seed);
    Si917Config config;
    si917_config_default(&config);
    // Dense enough that most transfers see a damaged answer; the menu is left alone so that
    // the attempts get that far.
    config.noise_to_device = 4e-3;
    config.noise_in_transfer_only = true;
    config.noise_seed = seed;
    sl_board::Attempt a;
    Si917Stats stats = {};
    bool released = false;
    size_t broken = 0, watchdog = 0, kermit_error = 0;
    sl_board::run(config, [&] {
        fake_storage::put(kImagePath, image);
        SlUpdater* updater = sl_updater_alloc();
        a = sl_board::attempt(updater, kImagePath, false, 15, 0);
        sl_updater_free(updater);
        stats = model_stats();
        broken = sl_board::log_count("Broken sequencing");
        watchdog = sl_board::log_count("Watchdog expired");
        kermit_error = sl_board::log_count("Kermit error");
        released = sl_board::coprocessor_released();
    });
    EXPECT_TRUE(released);
    if (a.status == SlUpdaterStatusOk) {
        EXPECT_EQ(model_image(Si917ImageM4), image);
        return;
    }
    EXPECT_GT(stats.noise_hits_to_device, 0U);
    // A clean end: the sender refused an answer (out of sequence, badly framed), or the
    // watchdog gave up on the boot loader.
    EXPECT_EQ(kermit_error + watchdog, 1U)
        << "kermit error " << kermit_error << " watchdog " << watchdog;
    EXPECT_LE(broken, kermit_error);
    // Bounded by the watchdog: no attempt outlives a few silent periods.
    EXPECT_LT(a.ended_ns - a.started_ns, 120ULL * 1000 * 1000 * 1000);
}

INSTANTIATE_TEST_SUITE_P(Seeds, SlUpdaterAnswerNoise, testing::Range<uint64_t>(1, 11));
