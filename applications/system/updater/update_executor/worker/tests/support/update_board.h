// Whole updates on the simulated board: a card with the storage service, the flash model, the
// serial ports with the SiWx917 model on USART2. The tests play the boot's part: they bring the
// services up and run the update task, recording what its listener is told.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <si917_model.h>
#include <storage/storage.h>

#include "package_builder.h"
#include "update_executor_task.h"

namespace update_board {

struct Report {
    std::string status;
    UpdateExecutorTaskStage stage;
    uint8_t percent;
    uint32_t tick = 0; // device time of the report, ms
};

// A fresh card image in the test's folder, partitioned; flash and OTP fresh in memory; no log
// hook.
void fresh_board();

// One boot; `body` runs on the thread "Test" with the record "storage".
void run(const std::function<void(Storage*)>& body, const Si917Config* si917 = nullptr);

// Files of a package under "/ext/update", the pointer file and (when `session` is not empty)
// the session file.
struct Package {
    std::vector<package::Element> firmware;
    std::string nwp, m4;
    std::vector<package::ResourceEntry> resources;
    std::string session; // JSON text, "" for none
    uint32_t target = package::kTarget;
    bool corrupt_stage = false;
    std::string pointer_end; // written after the manifest path in the pointer file
};
void stage(Storage* storage, const Package& p);

// Runs the task on this boot until its worker ends (a failed update; a successful one resets the
// device and ends the process). Returns the reports.
std::vector<Report> run_task_to_failure(Storage* storage);

// Starts the task and waits for the reset. In the ending process, before it exits, the reports and
// `summary()` are written to the test folder; read them with `read_outcome` afterwards.
[[noreturn]] void run_task_to_reset(Storage* storage, std::function<std::string()> summary = {});
struct Outcome {
    std::vector<Report> reports;
    std::string summary;
};
// Also inserts the card as the ending process left it.
Outcome read_outcome();

// Called on the worker thread with every report of the following runs, after it is recorded.
void on_report(std::function<void(const Report&)> hook);

// Called with every log line of the following runs, as "Tag|L message" (null: none).
void on_log(std::function<void(const std::string&)> hook);

// Log lines of the current run with this tag, as "L message".
std::vector<std::string> log_lines(const std::string& tag);

// The flash holds the element's data at its address.
bool flash_holds(const package::Element& element);

} // namespace update_board
