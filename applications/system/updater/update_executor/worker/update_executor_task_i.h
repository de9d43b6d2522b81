// The update task's insides, shared by its step sources and its tests.
#pragma once

#include <core/thread.h>
#include <storage/storage.h>
#include <toolbox/update_lib/update_config.h>
#include <updater_session_config.h>

#include "update_executor_task.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATE_TASK_TARGET 21U
#define UPDATE_TASK_RESOURCES_PATH "/ext"
#define UPDATE_TASK_RESOURCE_INDEX_PATH "/ext/Manifest"

typedef struct {
    uint8_t group; // UpdateExecutorTaskStageGroup
    uint8_t weight;
} UpdateTaskStageGroupMap;

typedef struct {
    UpdateExecutorTaskStage stage;
    uint8_t percent_min;
    uint8_t percent_max;
    const char* descr;
} UpdateTaskErrorDetail;

extern const UpdateTaskStageGroupMap update_task_stage_progress[UpdateExecutorTaskStageMAX];

struct UpdateExecutorTask {
    UpdateExecutorTaskState state;
    UpdateConfig* config;
    UpdaterSessionConfig session_config;
    VelaThread* thread;
    Storage* storage;
    File* file;
    UpdateExecutorTaskProgressCallback status_change_callback;
    void* status_change_context;
};

uint8_t update_task_get_task_groups(UpdateExecutorTask* task);
bool update_executor_task_parse_manifest(UpdateExecutorTask* task);
int32_t update_executor_task_worker_general(void* context);
void update_task_worker_thread_cb(VelaThread* thread, VelaThreadState state, void* context);

bool update_executor_task_open_file(UpdateExecutorTask* task, VelaString* path);
void update_task_close_file(UpdateExecutorTask* task);
bool update_task_check_file_exists(UpdateExecutorTask* task, VelaString* path);

// The firmware group: check, write and compare the DfuSe image.
bool update_task_write_dfu(UpdateExecutorTask* task);
bool check_address_boundaries(uint32_t address);
bool update_task_flash_program_page(uint16_t i_page, const uint8_t* block, uint16_t block_len);
bool update_task_compare_flash(uint16_t i_page, const uint8_t* block, uint16_t block_len);
void update_task_file_progress(uint8_t progress, void* context);

// One SiWx917 group: the network-processor image or the application image.
bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image);

// The resources group: remove the old set by its index, unpack the new archive into "/ext".
bool update_task_handle_resources(UpdateExecutorTask* task);
void update_task_cleanup_resources(UpdateExecutorTask* task);
bool update_task_resource_unpack_cb(const char* name, bool is_directory, void* context);

#ifdef __cplusplus
}
#endif
