// The USB device as the run loop drives it.
#pragma once

// Builds and starts the composite device (after boot.py, which may change its configuration).
void usb_init(void);
// Before boot.py: the USB serial and HID settings go back to their defaults, so that only
// boot.py can change them.
void usb_set_defaults(void);
// At the start of every interpreter instance: builds the HID device objects.
void usb_setup_with_vm(void);
// Marks the HID device objects during a collection.
void usb_hid_gc_collect(void);
// The host configured the device and has not suspended it (supervisor.runtime.usb_connected).
bool usb_connected(void);
