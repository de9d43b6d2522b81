/*
 * Puts the showcase in the update executor's place when asked, then starts the buttons with the
 * scripted presses.
 */
#include "board_apps.h"

#include "board_keys.h"

#include <showcase.h>
#include <svc_startup.h>

static const CorvinaInternalApplication sim_board_showcase = {
    showcase_app, "Showcase", "showcase", 4096, CorvinaInternalApplicationFlagDefault,
};

void sim_board_apps_start(const SimBoardOptions& options) {
    if (options.showcase) {
        corvina_replace_service("update_executor", &sim_board_showcase);
    }
    std::vector<SimKeyEdge> edges;
    std::string problem;
    sim_keys_parse(options.keys, &edges, &problem); // checked when the options were read
    // An empty script must give no presses, whatever the parser returned for it.
    if (options.keys.empty()) {
        edges.clear();
    }
    sim_board_keys_start(edges, options.realtime);
}
