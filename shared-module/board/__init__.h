// The board's default buses: one object per bus, in static storage, made from the RTOS device
// the board's device tree names, and kept across program runs.
#pragma once

#include <stddef.h>

#include "py/obj.h"

// Builds bus `instance` (again, in the same storage) and returns it.
vn_obj_t common_hal_board_create_uart(size_t instance);
vn_obj_t common_hal_board_create_spi(size_t instance);
vn_obj_t common_hal_board_create_i2c(size_t instance);
