// Until the update executor service and its screens exist, corvina-sim can start the update
// task itself once the services are up, as the boot's update service would, and log its reports.
#pragma once

// Creates the driver thread; call before the scheduler starts.
void sim_update_driver_start(void);
