/*
 * Each call to run() makes one simulated boot: it stores the config, clears the event list and
 * passes the body to the kernel test runner with board(), which resets the models and the hardware
 * layer and attaches what the config asks for. The body then calls start_services(), which
 * subscribes on_event() so that events() can show what was published. A new card image goes
 * through make_card() first, in a boot of its own.
 */
#include "power_board.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <card_model.h>
#include <core/kernel.h>
#include <core/log.h>
#include <core/record.h>
#include <core/thread.h>
#include <fatfs_driver.h>
#include <gpdma_model.h>
#include <i2c_model.h>
#include <model_gpio.h>
#include <pd_source.h>
#include <storage/storages/storage_ext.h>
#include <ucpd_model.h>
#include <vela_hal_gpio.h>
#include <vela_hal_dma.h>
#include <vela_hal_i2c.h>
#include <vela_hal_interrupt.h>
#include <vela_hal_resources.h>
#include <vela_hal_sdmmc.h>

#include "hal_test.h"
#include "kernel_test.h"

namespace power_test {

namespace {

// File-wide because board() takes no arguments. The card model is given a pointer into its
// card_image string, so it must not change during a run.
BoardConfig current;
std::vector<PowerEventType> seen;

void on_event(const void* message, void*) {
    seen.push_back(static_cast<const PowerEvent*>(message)->type);
}

// Joins the two models: a new output level of the source becomes the charger's USB input.
void vbus_changed(uint32_t vbus_mv, uint32_t current_ma, void*) {
    model_bq25798_set_usb_source(vbus_mv, current_ma);
}

void board() {
    model_gpio_reset();
    vela_hal_gpio_reset();
    model_i2c_reset_all(&model_i2c_1);
    model_gpdma_reset();
    ucpd_model_reset();
    pd_source_reset();
    vela_hal_resources_init_early();
    vela_hal_dma_init_early();
    vela_hal_i2c_init_early();
    // Channels claimed by the previous boot in this process would otherwise still count as taken.
    for (uint32_t ch = 0; ch < VELA_HAL_GPDMA_CHANNEL_COUNT; ch++) {
        vela_hal_dma_free_gpdma_channel(ch);
    }
    // Drops a handler left by an earlier boot, whose context belonged to that boot's heap.
    vela_hal_interrupt_set_isr_ex(VelaHalInterruptIdUCPD1, VelaHalInterruptPriorityNormal, nullptr,
                                  nullptr);
    if (current.charger) {
        model_bq25798_power_on(&current.charger_config);
        if (current.charger_config.usb_attached) {
            PdSourceConfig source;
            pd_source_config_default(&source);
            // Set before the attach, so that a level reported during it already reaches the
            // charger.
            pd_source_set_vbus_callback(vbus_changed, nullptr);
            pd_source_attach(&source);
        }
    } else {
        model_bq25798_remove();
    }
    if (!current.card_image.empty()) {
        ModelCardConfig card = {};
        card.kind = ModelCardKindEmmc;
        card.size_bytes = 320ULL << 20;
        card.image_path = current.card_image.c_str();
        model_card_attach(&card);
    } else {
        model_card_eject();
    }
    fatfs_driver_host_reset();
    // Debug level, because tests compare "D[Power]" lines as well as errors.
    vela_log_set_level(VelaLogLevelDebug);
    hal_test::log_capture_start();
}

} // namespace

BoardConfig::BoardConfig() {
    model_bq25798_config_default(&charger_config);
}

void run(const BoardConfig& config, const std::function<void()>& body) {
    current = config;
    seen.clear();
    vela_test::run(body, VelaThreadPriorityNormal, board);
}

// A failed ASSERT leaves only the lambda, so the calling test goes on after it.
void make_card(const BoardConfig& config) {
    run(config, [] {
        vela_hal_sdmmc_init(true);
        static StorageData volumes[2];
        storage_ext_init(&volumes[0], 0);
        storage_ext_init(&volumes[1], 1);
        ASSERT_EQ(storage_ext_init_bsp(), 0);
        ASSERT_EQ(storage_ext_mk_partititons(), FSE_OK);
    });
}

Services start_services(bool with_power_service) {
    vela_hal_sdmmc_init(true);
    VelaThread* storage = vela_thread_alloc_ex("StorageSrv", 8192, storage_srv, nullptr);
    vela_thread_set_appid(storage, "storage");
    vela_thread_set_priority(storage, VelaThreadPriorityNormal);
    vela_thread_start(storage);
    if (with_power_service) {
        VelaThread* power = vela_thread_alloc_ex("PowerSrv", 2048, power_srv_app, nullptr);
        vela_thread_set_appid(power, "power_srv");
        vela_thread_set_priority(power, VelaThreadPriorityNormal);
        vela_thread_start(power);
    } else {
        // The system heap starts afresh every run: the record is static.
        static Power bare;
        bare = Power{};
        bare.event_pubsub = vela_pubsub_alloc();
        vela_record_create(RECORD_POWER, &bare);
    }
    Services services;
    services.power = static_cast<Power*>(vela_record_open(RECORD_POWER));
    // Events published before this point are not in events().
    vela_pubsub_subscribe(power_get_pubsub(services.power), on_event, nullptr);
    services.storage = static_cast<Storage*>(vela_record_open(RECORD_STORAGE));
    return services;
}

const std::vector<PowerEventType>& events() {
    return seen;
}

// Waits the full time even if the answer comes early. An error from the stat counts as an answer
// too, so no card is needed. The flag is static because the thread may stay blocked and write it
// after this function has returned.
bool storage_answers_within(Storage* storage, uint32_t ms) {
    static bool answered;
    answered = false;
    vela_test::spawn("Late", VelaThreadPriorityNormal, [storage] {
        FileInfo info;
        storage_common_stat(storage, "/ext", &info);
        answered = true;
    });
    vela_delay_ms(ms);
    return answered;
}

// Call it once per test, as it empties the folder. Slashes in parameterised names become
// underscores: "Modes/X.Y/Dfu917" gives "Modes_X.Y_Dfu917".
std::string test_dir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    const char* base = getenv("VELA_TEST_TMP");
    const std::string dir = std::string(base ? base : "/tmp") + "/power/" + name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace power_test
