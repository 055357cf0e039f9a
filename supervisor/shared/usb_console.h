// Whether the USB device offers the console serial function, and the channel the port's console
// forwards to. Kept apart from the rest of the USB device (and free of the interpreter), because
// the port's console, which everything prints through, depends on it.
#pragma once

#include "rtos/console.h"

// The console function's setting (default on; boot.py may turn it off).
void usb_console_set_enabled(bool enabled);
bool usb_console_enabled(void);
// usb_init's outcome for the console: offered over the board's console channel, or not.
void usb_console_set_offered(bool offered);
// The board's console channel while the console function is (or, before usb_init, will be)
// offered, else null: console output then reaches only the other outputs.
const lk_console_channel_t *usb_console_channel(void);
