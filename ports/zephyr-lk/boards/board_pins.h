// The pin lists of the board this firmware is built for (see the board's pins.h).
#pragma once

#include "boards/raspberrypi_rpi_pico2_w_zephyr/pins.h"
