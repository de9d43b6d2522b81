// The updater against the SiWx917 model: installs of both image kinds at the first three rows of
// the baud-rate table, each way an attempt can fail, and the co-processor left running its
// application after every attempt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sim_cpu.h>

#include <core/log.h>
#include <model_gpio.h>
#include <model_state.h>
#include <model_uart.h>
#include <si917_model.h>
#include <sl_updater.h>
#include <vela_hal_power917.h>

#include "fake_storage.h"
#include "sl_board.h"
#include "sl_updater_i.h"
#include "test_log.h"

namespace {

constexpr const char* kImagePath = "/ext/917/image.rps";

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

// Uploading rises to size * 100 / (size + 1); then AwaitingInstall starts at 0 and only rises.
void expect_progress(const sl_board::Attempt& a, size_t image_size) {
    // An ASSERT here only leaves this helper, so the calling test carries on after a failure.
    ASSERT_FALSE(a.progress.empty());
    size_t i = 0;
    uint8_t last = 0;
    // The index outlives the loop: it stops at the first report of another phase, and the checks
    // below go on from there.
    for (; i < a.progress.size() && a.progress[i].first == SlUpdaterProgressPhaseUploading; i++) {
        EXPECT_GE(a.progress[i].second, last);
        last = a.progress[i].second;
    }
    // The divisor is one byte larger than the image, so the upload phase ends below 100. An image
    // of 20000 bytes gives 2000000 / 20001, which is cut to 99.
    EXPECT_EQ(last, (uint8_t)(image_size * 100 / (image_size + 1)));
    // Without an awaiting-install report the index would be past the end, so this has to stop the
    // helper before the next line reads the entry.
    ASSERT_LT(i, a.progress.size());
    EXPECT_EQ(a.progress[i], std::make_pair(SlUpdaterProgressPhaseAwaitingInstall, (uint8_t)0));
    last = 0;
    // This goes over the remaining reports to the end, so an Uploading report that turns up after
    // the phase change fails the test as well.
    for (; i < a.progress.size(); i++) {
        EXPECT_EQ(a.progress[i].first, SlUpdaterProgressPhaseAwaitingInstall);
        EXPECT_GE(a.progress[i].second, last);
        last = a.progress[i].second;
    }
}

// Nanoseconds in a millisecond, for turning the simulated clock's differences into the units of
// the limits below.
constexpr uint64_t kMs = 1000 * 1000;

} // namespace

// ---- Installs -----------------------------------------------------------------------------------

struct InstallCase {
    bool nwp;
    // Row of the baud-rate table, handed to the updater as its throttle argument.
    uint8_t throttle;
    // The digit the boot loader must have received for that row. The digits run against the rows:
    // row 0 expects '4' and row 2 expects '2'.
    char choice;
    uint32_t baud;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// InstallCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const InstallCase& c, std::ostream* os) {
    *os << (c.nwp ? "NWP" : "M4") << " row " << (int)c.throttle;
}

class SlUpdaterInstall : public testing::TestWithParam<InstallCase> {};

TEST_P(SlUpdaterInstall, ImageArrivesByteExactAndTheCoprocessorRunsAgain) {
    const InstallCase c = GetParam();
    // The seed differs for each of the six cases: 0 to 2 for M4 and 10 to 12 for NWP. An image
    // left over from another case therefore can't pass for this one.
    const std::string image = sl_board::random_image(20000, c.throttle + 10 * c.nwp);
    Si917Config config;
    si917_config_default(&config);
    sl_board::Attempt a;
    Si917Stats stats = {};
    bool released = false;
    sl_board::run(config, [&] {
        fake_storage::put(kImagePath, image);
        SlUpdater* updater = sl_updater_alloc();
        a = sl_board::attempt(updater, kImagePath, c.nwp, c.nwp ? 30 : 15, c.throttle);
        sl_updater_free(updater);
        // The statistics and the pins are sampled inside the body, because run detaches the model
        // before it returns.
        stats = model_stats();
        released = sl_board::coprocessor_released();
    });
    ASSERT_EQ(a.status, SlUpdaterStatusOk);
    EXPECT_EQ(model_image(c.nwp ? Si917ImageNwp : Si917ImageM4), image);
    // The other kind must still be empty, which catches an image that was sent to the wrong
    // target.
    EXPECT_EQ(model_image(c.nwp ? Si917ImageM4 : Si917ImageNwp), "<none>");
    EXPECT_EQ(stats.last_baud_choice, c.choice);
    EXPECT_EQ(stats.last_image_command, c.nwp ? 'B' : '4');
    EXPECT_EQ(stats.last_slot, c.nwp ? '0' : '1');
    // No noise is configured here, so even one NAK would mean that the sender built a bad packet,
    // although a retransmission might have hidden it from the image comparison.
    EXPECT_EQ(stats.naks_sent, 0U);
    EXPECT_TRUE(released);
    expect_progress(a, image.size());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SlUpdaterInstall,
    testing::Values(InstallCase{true, 0, '4', 921600}, InstallCase{true, 1, '3', 460800},
                    InstallCase{true, 2, '2', 230400}, InstallCase{false, 0, '4', 921600},
                    InstallCase{false, 1, '3', 460800}, InstallCase{false, 2, '2', 230400}),
    [](const testing::TestParamInfo<InstallCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names and needs them to
        // be unique, hence forms such as NwpRow0 and M4Row2.
        return std::string(info.param.nwp ? "Nwp" : "M4") + "Row" +
               std::to_string(info.param.throttle);
    });

TEST(SlUpdater, NwpInstallReportsItsWaitAgainstTheInstallTimeout) {
    // 6 s of install: 3 s of the usual watchdog, then 3 s of the 30 s install time-out.
    const std::string image = sl_board::random_image(4000, 7);
    Si917Config config;
    si917_config_default(&config);
    // The wait has to outlast the first 3 s, or the switch to the install time-out would never
    // happen and there would be no progress to measure.
    config.install_ms = 6000;
    sl_board::Attempt a;
    sl_board::run(config, [&] {
        fake_storage::put(kImagePath, image);
        SlUpdater* updater = sl_updater_alloc();
        a = sl_board::attempt(updater, kImagePath, true, 30, 0);
        sl_updater_free(updater);
    });
    ASSERT_EQ(a.status, SlUpdaterStatusOk);
    expect_progress(a, image.size());
    ASSERT_FALSE(a.progress.empty());
    // 3 s of 30 s: close to 10 %, never beyond.
    EXPECT_GE(a.progress.back().second, 8);
    // The percentage is taken from the 30 s alone. Counting the first 3 s too would give about 6 s
    // of 30 s, or 20 %, and fail here.
    EXPECT_LE(a.progress.back().second, 10);
    // The log can still be read after run has returned. Exactly one match shows that the time-out
    // was switched once and not again on each later expiry.
    EXPECT_EQ(sl_board::log_count("Setting install timeout to 30 seconds"), 1U);
}

// ---- Failures -----------------------------------------------------------------------------------

struct FailureCase {
    // This also becomes the suffix of the test's name, so it is limited to letters, digits and
    // underscores and must be unique in the table.
    const char* name;
    Si917Behaviour behaviour;
    uint32_t parameter;  // packets for stall and reject, delay for slow
    uint32_t install_ms; // 0: the model's own
    const char* line;    // the log line that ends the attempt
    // State in which the event loop must stop. The test looks for its numeric value in the log, so
    // a failure in the wrong phase is noticed even if the status is right.
    Si917BootloaderState state;
    uint64_t min_ms, max_ms; // device time of the attempt
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SlUpdaterFailure : public testing::TestWithParam<FailureCase> {};

// Each case lets the model misbehave in one way and then checks the same things: the failure
// status, a single cause in the log, the state at the end, the released lines, the closed file and
// the time taken.
TEST_P(SlUpdaterFailure, EndsTheAttemptAndReleasesTheCoprocessor) {
    const FailureCase c = GetParam();
    const std::string image = sl_board::random_image(30000, 3);
    Si917Config config;
    si917_config_default(&config);
    config.behaviour = c.behaviour;
    // The single parameter fills both this field and the next, and the behaviour decides which of
    // them counts. StallMidTransfer, for example, also sets slow_ms to 3, which has no bearing on
    // that case.
    config.stall_after_packets = c.parameter;
    config.slow_ms = c.parameter;
    config.install_ms = c.install_ms;
    sl_board::Attempt a;
    bool released = false;
    size_t line = 0, stops = 0;
    fake_storage::Counts counts;
    Si917Stats stats = {};
    sl_board::run(config, [&] {
        fake_storage::put(kImagePath, image);
        SlUpdater* updater = sl_updater_alloc();
        a = sl_board::attempt(updater, kImagePath, false, 15, 0);
        // Sampled before the updater is freed, so the attempt itself has to release the
        // co-processor and can't leave that to sl_updater_free.
        released = sl_board::coprocessor_released();
        sl_updater_free(updater);
        line = sl_board::log_count(c.line);
        stops = sl_board::log_count("Stopping event loop, state: " + std::to_string(c.state));
        counts = fake_storage::counts();
        stats = model_stats();
    });
    EXPECT_EQ(a.status, SlUpdaterStatusFailure);
    EXPECT_EQ(line, 1U) << c.line;
    EXPECT_EQ(stops, 1U);
    EXPECT_TRUE(released);
    // Equal counts show that the image file is closed on the failure path too.
    EXPECT_EQ(counts.open, counts.close);
    // This also covers InstallFailed, where the failure comes only after the upload: a finished
    // transfer must not count as an install.
    EXPECT_EQ(stats.installs, 0U);
    const uint64_t ms = (a.ended_ns - a.started_ns) / kMs;
    // The limits follow from the time-outs. Silent needs 170 ms of reset, 3000 ms of watchdog and
    // 20 ms of final reset, which makes 3190 ms. InstallOutlastsTheTimeout waits 3 s and then 15
    // s, so at least 18000 ms, and its install of 19000 ms is still not done by then.
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LE(ms, c.max_ms);
}

// Reset into the boot loader takes 170 ms, into the application 20 ms.
INSTANTIATE_TEST_SUITE_P(
    Modes, SlUpdaterFailure,
    testing::Values(FailureCase{"Silent", Si917BehaviourSilent, 0, 0, "Watchdog expired",
                                Si917BootloaderStateInit, 3190, 3200},
                    FailureCase{"SlowerThanTheWatchdog", Si917BehaviourSlow, 3500, 0,
                                "Watchdog expired", Si917BootloaderStateInit, 3190, 3200},
                    FailureCase{"StallMidTransfer", Si917BehaviourStall, 3, 0, "Watchdog expired",
                                Si917BootloaderStateKermitSend, 3000, 6000},
                    FailureCase{"RejectMidTransfer", Si917BehaviourReject, 2, 0,
                                "Unsupported packet type: 'E'", Si917BootloaderStateKermitSend, 0,
                                3000},
                    FailureCase{"InstallFailed", Si917BehaviourInstallFail, 0, 0, "Install failed",
                                Si917BootloaderStateInstallFail, 2000, 5000},
                    FailureCase{"InstallOutlastsTheTimeout", Si917BehaviourNormal, 0, 19000,
                                "Setting install timeout to 15 seconds",
                                Si917BootloaderStateWaitInstall, 18000, 21000}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(SlUpdater, MissingImageLeavesTheCoprocessorAlone) {
    Si917Config config;
    si917_config_default(&config);
    // The status starts at the opposite of what is expected, so a body that never reaches the
    // updater can't pass.
    SlUpdaterStatus status = SlUpdaterStatusOk;
    Si917Stats before = {}, after = {};
    size_t logged = 0;
    sl_board::run(config, [&] {
        SlUpdater* updater = sl_updater_alloc();
        // Taken after the allocation, so the comparison below covers only the resets made by the
        // run itself.
        si917_model_get_stats(&before);
        status = sl_updater_run(updater, "/ext/917/missing.rps", true, 30, 0);
        si917_model_get_stats(&after);
        sl_updater_free(updater);
        logged = sl_board::log_count("Failed to open firmware file");
    });
    EXPECT_EQ(status, SlUpdaterStatusFileNotFound);
    EXPECT_EQ(logged, 1U);
    // An unchanged reset count means that the file is opened before the co-processor is touched.
    // Resetting first would interrupt a working application for nothing.
    EXPECT_EQ(after.resets, before.resets);
    EXPECT_EQ(after.mode, Si917ModeApplication);
}

TEST(SlUpdater, ReadErrorFailsTheTransferInsteadOfEndingTheImage) {
    Si917Config config;
    si917_config_default(&config);
    SlUpdaterStatus status = SlUpdaterStatusOk;
    Si917Stats stats = {};
    bool released = false;
    sl_board::run(config, [&] {
        fake_storage::put(kImagePath, sl_board::random_image(10000, 5));
        // A read error must not look like the end of the file. If it did, the sender would close
        // the transfer normally and the boot loader would accept a truncated image.
        fake_storage::fail_reads(kImagePath, FSE_INTERNAL);
        SlUpdater* updater = sl_updater_alloc();
        status = sl_updater_run(updater, kImagePath, true, 30, 0);
        released = sl_board::coprocessor_released();
        sl_updater_free(updater);
        stats = model_stats();
    });
    EXPECT_EQ(status, SlUpdaterStatusFailure);
    // Both this count and the missing image are checked, since the status alone doesn't tell
    // whether the boot loader believed it had received a whole file.
    EXPECT_EQ(stats.transfers_completed, 0U);
    EXPECT_EQ(model_image(Si917ImageNwp), "<none>");
    EXPECT_TRUE(released);
}

TEST(SlUpdater, SlowAnswersWithinTheWatchdogAndSplitPromptsStillInstall) {
    const std::string image = sl_board::random_image(6000, 9);
    Si917Config config;
    si917_config_default(&config);
    config.behaviour = Si917BehaviourSlow;
    // Each delay stays below the 3 s watchdog, but several of them together exceed it. The install
    // therefore succeeds only if the watchdog is restarted as answers arrive.
    config.slow_ms = 900;
    // The pause splits a prompt into pieces, so the updater has to recognise it across separate
    // reads.
    config.prompt_gap_ms = 400;
    sl_board::Attempt a;
    sl_board::run(config, [&] {
        fake_storage::put(kImagePath, image);
        SlUpdater* updater = sl_updater_alloc();
        a = sl_board::attempt(updater, kImagePath, true, 30, 1);
        sl_updater_free(updater);
    });
    EXPECT_EQ(a.status, SlUpdaterStatusOk);
    EXPECT_EQ(model_image(Si917ImageNwp), image);
}

TEST(SlUpdater, EachAttemptStartsWithTheThreeSecondWatchdog) {
    // The first attempt ends in the 15 s install time-out; the second must not inherit it.
    const std::string image = sl_board::random_image(12000, 4);
    Si917Config config;
    si917_config_default(&config);
    // Longer than the 3 s and 15 s waits together, so the first attempt is certain to run into the
    // install time-out.
    config.install_ms = 30000;
    sl_board::Attempt first, second;
    sl_board::run(config, [&] {
        fake_storage::put(kImagePath, image);
        SlUpdater* updater = sl_updater_alloc();
        first = sl_board::attempt(updater, kImagePath, false, 15, 0);
        // The same updater is used for both attempts, because a time-out carried over would live
        // in it. Only the model changes: it now goes quiet after one packet.
        Si917Config stall = config;
        stall.behaviour = Si917BehaviourStall;
        stall.stall_after_packets = 1;
        si917_model_set_config(&stall);
        second = sl_board::attempt(updater, kImagePath, false, 15, 0);
        sl_updater_free(updater);
    });
    EXPECT_EQ(first.status, SlUpdaterStatusFailure);
    EXPECT_EQ(second.status, SlUpdaterStatusFailure);
    // A fresh 3 s watchdog plus the resets and a short transfer stays below 5 s, while an
    // inherited 15 s time-out would go far beyond it.
    EXPECT_LT((second.ended_ns - second.started_ns) / kMs, 5000U);
}

TEST(SlUpdater, ProbeReadsTheBootLoaderVersion) {
    Si917Config config;
    si917_config_default(&config);
    SlUpdaterStatus status = SlUpdaterStatusFailure;
    std::string version;
    bool released = false;
    sl_board::run(config, [&] {
        fake_storage::put(kImagePath, "x");
        SlUpdater* updater = sl_updater_alloc();
        status = sl_updater_run_mode(updater, kImagePath, true, 30, 0, Si917BootloaderModeProbe);
        // The text belongs to the updater, so it is copied before sl_updater_free.
        version = vela_string_get_cstr(updater->bootloader_version);
        released = sl_board::coprocessor_released();
        sl_updater_free(updater);
    });
    EXPECT_EQ(status, SlUpdaterStatusOk);
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // prefix test. Text after the version number is allowed.
    EXPECT_EQ(version.rfind("BootLoader Version 1.7.3", 0), 0U) << version;
    EXPECT_TRUE(released);
}

TEST(SlUpdater, ReceiveQueueOverflowEndsTheAttempt) {
    // A peer that floods 600 bytes while the device still holds boot-select after the reset.
    static bool flooded;
    // The flag is static because the pin watcher below captures nothing. It is cleared here so
    // that a repeated run in the same process floods again.
    flooded = false;
    Si917Config config;
    si917_config_default(&config);
    SlUpdaterStatus status = SlUpdaterStatusOk;
    size_t overflow = 0;
    bool pins_free = false;
    sl_board::run(
        config,
        [&] {
            fake_storage::put(kImagePath, "image");
            SlUpdater* updater = sl_updater_alloc();
            status = sl_updater_run(updater, kImagePath, true, 30, 0);
            sl_updater_free(updater);
            overflow = sl_board::log_count("Receive queue overflow");
            // The pins are read directly instead of through coprocessor_released, which also asks
            // for the model's mode, and no model is attached in this test.
            pins_free = !model_gpio_is_driving(&model_gpio_port_a, 4) &&
                        !model_gpio_is_driving(&model_gpio_port_c, 7);
        },
        false,
        [] {
            // This peer swallows whatever the device sends, so the flood is the only traffic
            // towards the device.
            model_uart_attach_peer(
                &model_uart_usart2, [](ModelUart*, uint16_t, uint8_t, void*) {}, nullptr);
            model_gpio_watch(
                &model_gpio_port_a, 4,
                [](ModelGpioPort* port, uint8_t pin, bool level, void*) {
                    // True at the end of the reset pulse: the reset line is driven high while
                    // boot-select on port C pin 7 still reads low. The flag limits the flood to
                    // one burst, although the line is pulsed again later.
                    if (level && model_gpio_is_driving(port, pin) && !flooded &&
                        !model_gpio_get_level(&model_gpio_port_c, 7)) {
                        flooded = true;
                        const std::string text(600, 'x');
                        model_uart_peer_send(&model_uart_usart2,
                                             reinterpret_cast<const uint8_t*>(text.data()),
                                             text.size());
                    }
                },
                nullptr);
        });
    EXPECT_TRUE(flooded);
    EXPECT_EQ(status, SlUpdaterStatusFailure);
    EXPECT_EQ(overflow, 1U);
    EXPECT_TRUE(pins_free);
}

TEST(SlUpdater, InstalledImagesAreKeptInTheStateFolder) {
    const char* tmp = getenv("VELA_TEST_TMP");
    const std::string dir = std::string(tmp ? tmp : "/tmp") + "/sl_updater_state";
    // Files from an earlier run would satisfy the checks below without any install, so the folder
    // is removed first.
    std::filesystem::remove_all(dir);
    // Only the parent is created here; the state folder itself is left to model_state_set_dir.
    std::filesystem::create_directories(std::filesystem::path(dir).parent_path());
    ASSERT_TRUE(model_state_set_dir(dir.c_str()));
    const std::string image = sl_board::random_image(5000, 11);
    Si917Config config;
    si917_config_default(&config);
    SlUpdaterStatus status = SlUpdaterStatusFailure;
    sl_board::run(config, [&] {
        fake_storage::put(kImagePath, image);
        SlUpdater* updater = sl_updater_alloc();
        status = sl_updater_run(updater, kImagePath, false, 15, 0);
        sl_updater_free(updater);
    });
    ASSERT_EQ(status, SlUpdaterStatusOk);
    std::ifstream file(dir + "/si917-m4.bin", std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(kept, image);
    EXPECT_FALSE(std::filesystem::exists(dir + "/si917-nwp.bin"));
    // The next boot of the board finds it again.
    si917_model_attach(&config);
    // The attach above stands for a new boot, so the bytes compared here have to come from the
    // state folder.
    EXPECT_EQ(model_image(Si917ImageM4), image);
    // This attach was made outside run, so the test has to undo it itself.
    si917_model_detach();
    // The folder is a process-wide setting. Clearing it keeps later tests from loading or writing
    // these images.
    model_state_set_dir(nullptr);
}

// ---- Co-processor reset lines -------------------------------------------------------------------

TEST(Power917, ResetPulseAndBootSelectHold) {
    // Every change of either line as the co-processor sees it: undriven lines read high.
    struct Edge {
        uint64_t us;
        // 'R' is the reset line on port A pin 4 and 'B' is boot-select on port C pin 7.
        char line;
        bool high;
        bool operator==(const Edge&) const = default;
    };
    // Static, because the watcher has no captures and its one context pointer already carries the
    // start time.
    static std::vector<Edge> edges;
    static bool last[2];
    edges.clear();
    Si917Config config;
    si917_config_default(&config);
    sl_board::run(
        config,
        [&] {
            const uint64_t t0 = sim_time_ns();
            auto watch = [](ModelGpioPort* port, uint8_t pin, bool level, void* context) {
                const int i = port == &model_gpio_port_a ? 0 : 1;
                const bool high = !model_gpio_is_driving(port, pin) || level;
                // Only a change in the level as seen is recorded. Going from driven high to
                // undriven reads high both times and adds no edge.
                if (high != last[i]) {
                    last[i] = high;
                    const uint64_t start = *static_cast<const uint64_t*>(context);
                    edges.push_back({(sim_time_ns() - start) / 1000, i == 0 ? 'R' : 'B', high});
                }
            };
            // Both lines count as high before the watchers are installed, so the first recorded
            // edge is a real fall.
            last[0] = last[1] = true;
            model_gpio_watch(&model_gpio_port_a, 4, watch, (void*)&t0);
            model_gpio_watch(&model_gpio_port_c, 7, watch, (void*)&t0);
            vela_hal_power_reset_917(true);
            vela_hal_power_reset_917(false);
        },
        false);
    // Into the boot loader: boot-select low, a reset pulse of 20 ms, 150 ms more of boot-select,
    // both released; then into the application: a plain 20 ms pulse. The kernel's delays last
    // at least as long as asked, up to one tick more.
    const std::vector<std::pair<char, bool>> want = {{'B', false}, {'R', false}, {'R', true},
                                                     {'B', true},  {'R', false}, {'R', true}};
    // The checks below index up to edges[5], so a wrong number of edges has to end the test here.
    ASSERT_EQ(edges.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(std::make_pair(edges[i].line, edges[i].high), want[i]) << i;
    }
    // Takes the measured time in microseconds and the wanted time in milliseconds. For 20 ms it
    // accepts 20000 to 21100 us, never less than asked.
    auto within = [](uint64_t us, uint64_t ms) {
        return us >= ms * 1000 && us <= ms * 1000 + 1100;
    };
    // Both lines fall in the same microsecond, and the wanted order above puts boot-select first,
    // so it is already low when reset begins.
    EXPECT_EQ(edges[0].us, edges[1].us);
    EXPECT_TRUE(within(edges[2].us - edges[1].us, 20)) << edges[2].us - edges[1].us;
    EXPECT_TRUE(within(edges[3].us - edges[2].us, 150)) << edges[3].us - edges[2].us;
    // The second call starts its pulse at once: no delay lies between the release of boot-select
    // and the next reset.
    EXPECT_EQ(edges[4].us, edges[3].us);
    EXPECT_TRUE(within(edges[5].us - edges[4].us, 20)) << edges[5].us - edges[4].us;
}
