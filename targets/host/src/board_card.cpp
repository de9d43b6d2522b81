/*
 * Attaches the card image in the state folder to the card model, and makes the image first when
 * there is none. Making one runs a short FreeRTOS session whose factory thread partitions, formats
 * and fills the card, then leaves its result in a static variable for the caller. The simulator,
 * heap and FatFs driver are reset before and after, so the device's boot does not inherit that
 * session's state.
 */
#include "board_card.h"

#include "board_factory.h"

#include <cstdio>
#include <filesystem>

#include <FreeRTOS.h>
#include <card_model.h>
#include <sim_cpu.h>
#include <task.h>

#include <core/log.h>
#include <core/memmgr.h>
#include <core/record.h>
#include <core/thread.h>
#include <fatfs_driver.h>
#include <storage/storages/storage_ext.h>
#include <vela_hal_rtc.h>
#include <vela_hal_sdmmc.h>

#define SIM_BOARD_CARD_BYTES (1ULL << 30)

// Starts as an error, so a session that ends before the factory thread stores its result counts as
// failed.
static FS_Error sim_board_card_result = FSE_INTERNAL;

static int32_t sim_board_card_factory(void* context) {
    (void)context;
    vela_log_set_level(VelaLogLevelNone);
    vela_hal_rtc_init();
    vela_hal_sdmmc_init(true);
    // Both volumes linked to the card driver, as the storage service does at start.
    static StorageData volumes[2];
    storage_ext_init(&volumes[0], 0);
    storage_ext_init(&volumes[1], 1);
    // Partitioning is tried only when the card driver came up, and the files are written only onto
    // a card that was formatted without error.
    sim_board_card_result =
        storage_ext_init_bsp() == 0 ? storage_ext_mk_partititons() : FSE_NOT_READY;
    if (sim_board_card_result == FSE_OK && !sim_board_factory_fill(CORVINA_SIM_ASSETS_DIR)) {
        sim_board_card_result = FSE_INTERNAL;
    }
    // Lets vTaskStartScheduler return in the function that started this session, which then cleans
    // up and reads the result.
    vTaskEndScheduler();
    return 0;
}

static int32_t sim_board_card_reclaim(void* context) {
    (void)context;
    vela_thread_scrub();
    return 0;
}

// The factory's boot: the card driver and the volume layer, nothing else of the firmware.
static bool sim_board_card_make(const std::string& image) {
    ModelCardConfig config = {};
    config.kind = ModelCardKindEmmc;
    config.size_bytes = SIM_BOARD_CARD_BYTES;
    config.image_path = image.c_str();
    model_card_attach(&config);

    sim_reset();
    // The heap is emptied before the first thread is allocated, so the order of this and the calls
    // below matters.
    memmgr_heap_reset();
    vela_thread_init();
    vela_log_init();
    vela_record_init();
    fatfs_driver_host_reset();
    VelaThread* init = vela_thread_alloc_ex("Init", 4096, sim_board_card_reclaim, nullptr);
    vela_thread_set_priority(init, VelaThreadPriorityHighest);
    vela_thread_start(init);
    VelaThread* factory = vela_thread_alloc_ex("Factory", 8192, sim_board_card_factory, nullptr);
    vela_thread_set_priority(factory, VelaThreadPriorityNormal);
    vela_thread_start(factory);
    vTaskStartScheduler();

    // The device's own boot starts from power-on.
    model_card_detach();
    sim_reset();
    memmgr_heap_reset();
    fatfs_driver_host_reset();
    // A half-made image is removed, because the next run would find the file, see a valid size and
    // use it as a finished card.
    if (sim_board_card_result != FSE_OK) {
        std::error_code error;
        std::filesystem::remove(image, error);
        fprintf(stderr, "corvina-sim: cannot make a card in %s: %s\n", image.c_str(),
                storage_error_get_desc(sim_board_card_result));
        return false;
    }
    return true;
}

bool sim_board_card_insert(const std::string& state_dir) {
    const std::string image = state_dir + "/" MODEL_CARD_IMAGE_NAME;
    std::error_code error;
    const bool exists = std::filesystem::exists(image, error);
    if (exists) {
        // An empty or odd-sized file is no card: refuse it rather than guess one.
        const uint64_t size = std::filesystem::file_size(image, error);
        // The message is held in a local string so that the pointer taken from it below stays
        // valid until it is printed.
        const std::string why = error ? error.message() : "";
        const char* problem =
            error ? why.c_str() : model_card_size_problem(ModelCardKindEmmc, size);
        if (problem) {
            fprintf(stderr,
                    "corvina-sim: state file %s: %llu bytes is no card's size (%s); a card image "
                    "is a whole number of 512-byte blocks, at most %llu bytes (remove the file "
                    "for a fresh 1 GiB card)\n",
                    image.c_str(), (unsigned long long)size, problem,
                    (unsigned long long)UINT32_MAX * MODEL_CARD_BLOCK_SIZE);
            return false;
        }
    }
    if (!exists && !sim_board_card_make(image)) {
        return false;
    }
    // Both paths end here: a newly made card was detached after its session and is attached again
    // like an existing one. No size is given this time, as the image file already exists.
    ModelCardConfig config = {};
    config.kind = ModelCardKindEmmc;
    config.image_path = image.c_str();
    model_card_attach(&config);
    return true;
}
