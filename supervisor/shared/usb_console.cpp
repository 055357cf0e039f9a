// The console function's setting; see usb_console.h. Read by the port's console on the main
// thread only (port_serial_init), written by boot.py and usb_init on the same thread.
#include "supervisor/shared/usb_console.h"

static bool console_enabled = true;
// Until usb_init decides, what boot.py asked for counts.
static bool console_decided = false;
static bool console_offered = false;

void usb_console_set_enabled(bool enabled) {
    console_enabled = enabled;
    console_decided = false;
}

bool usb_console_enabled(void) {
    return console_enabled;
}

void usb_console_set_offered(bool offered) {
    console_offered = offered;
    console_decided = true;
}

const lk_console_channel_t *usb_console_channel(void) {
    bool on = console_decided ? console_offered : console_enabled;
    return on ? lk_console_channel_get() : nullptr;
}
