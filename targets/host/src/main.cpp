// corvina-sim: the updater firmware on the simulated board.
//
// The host's main prepares the board from the command line, then runs the firmware's own boot
// sequence: runtime, early hardware, the "Init" thread, the scheduler.
#include "board.h"
#include "board_apps.h"

#include <corvina.h>
#include <vela.h>
#include <vela_hal_init.h>

static void corvina_main(const SimBoardOptions& options) {
    vela_init();
    vela_hal_init_early();

    VelaThread* init = vela_thread_alloc_ex("Init", 4096, init_task, NULL);
    vela_thread_set_priority(init, VelaThreadPriorityInit);
    vela_thread_start(init);
    sim_board_apps_start(options);


    vela_run();
    vela_crash("Kernel is Dead");
}

int main(int argc, char** argv) {
    SimBoardOptions options = sim_board_parse(argc, argv);
    sim_board_prepare(options);
    corvina_main(options);
    return 0;
}
