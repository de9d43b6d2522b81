// The board under the power service tests: charger, USB-PD source and card models, and the
// service threads as the service table starts them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <bq25798_model.h>
#include <power_i.h>
#include <storage/storage.h>

namespace power_test {

struct BoardConfig {
    bool charger = true;
    ModelBq25798Config charger_config;
    std::string card_image; // empty: no card
    BoardConfig();
};

// One boot of the board with `config`; `body` runs on the "Test" thread.
void run(const BoardConfig& config, const std::function<void()>& body);

// Partitions and formats the card of `config` in a boot of its own.
void make_card(const BoardConfig& config);

// Starts "StorageSrv" and "PowerSrv" (or, with `power` null, only the storage service and a
// bare record "power" whose events the test publishes) and opens both records.
struct Services {
    Power* power;
    Storage* storage;
};
Services start_services(bool with_power_service = true);

// Events seen on the power channel since the services started.
const std::vector<PowerEventType>& events();

// Whether a storage call made now from another thread is answered within `ms`.
bool storage_answers_within(Storage* storage, uint32_t ms);

// A folder of its own for the running test.
std::string test_dir();

} // namespace power_test
