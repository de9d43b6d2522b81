// Between the pin layer and the board's start-up.
#pragma once

#include <stdint.h>

// Installs and enables the sixteen external-interrupt lines at the given controller priority.
void vela_hal_gpio_exti_enable_lines(uint8_t priority);
