// The SiWx917 co-processor's reset and boot-select lines.
#pragma once

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Pulses the co-processor's reset (20 ms). With `to_dfu` the boot-select line is held low across
// the release and 150 ms beyond, so the co-processor starts its UART boot loader; otherwise it
// starts its application. Both lines are left high-impedance. Threads only: it sleeps.
void vela_hal_power_reset_917(bool to_dfu);

#ifdef __cplusplus
}
#endif
