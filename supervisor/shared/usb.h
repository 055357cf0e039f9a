// The USB device as the run loop drives it: a composite of the console serial function, the
// optional data serial function, mass storage of the internal drive, and optional HID devices.
//
// Lifecycle: usb_set_defaults before boot.py (so only boot.py can change what is offered),
// usb_init once after it, usb_setup_with_vm at the start of every interpreter instance. The USB
// stack's thread reports bus events through the message callback and runs the HID and
// mass-storage callbacks; it never calls into the interpreter.
#pragma once

#include <stddef.h>

#include "supervisor/shared/usb_console.h"

struct usb_cdc_serial_obj;

// Builds and starts the composite device (after boot.py, which may change its configuration).
// Each failure is logged and ends the build there: the board runs on with a partial device.
void usb_init(void);
// Before boot.py: the USB serial and HID settings go back to their defaults, so that only
// boot.py can change them.
void usb_set_defaults(void);
// At the start of every interpreter instance: publishes usb_hid.devices with cleared reports.
void usb_setup_with_vm(void);
// Marks the HID device tuple during a collection.
void usb_hid_gc_collect(void);
// The host configured the device and has not suspended it (supervisor.runtime.usb_connected).
bool usb_connected(void);
// Forgets that usb_init ran, so that it builds the device again: for tests, after the USB stack
// itself was reset.
void usb_forget_device(void);
// True once usb_init has run: what the device offers can no longer change.
bool usb_device_built(void);

// The console serial object, or null when the console function is not offered.
struct usb_cdc_serial_obj *usb_cdc_serial_get_console(void);

// The classes usb_init registers for the present configuration, in order ("cdc_acm_0",
// "cdc_acm_1", "msc_0", "hid_0"); returns how many (at most 4).
size_t usb_class_names(const char *names[4]);
