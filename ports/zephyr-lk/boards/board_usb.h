// The USB identity of the board this firmware is built for (see the board's usb_identity.h).
#pragma once

#include "boards/raspberrypi_rpi_pico2_w_zephyr/usb_identity.h"
