// PLACEHOLDER for the USB device: there is none yet, so the console is the port's channel alone.
// The USB engineer replaces the bodies.
#include "supervisor/shared/usb.h"

void usb_init(void) {}
void usb_set_defaults(void) {}
void usb_setup_with_vm(void) {}
void usb_hid_gc_collect(void) {}
bool usb_connected(void) {
    return false;
}
