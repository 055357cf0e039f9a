// The serial functions of the USB device: which are offered, and their Python objects.
//
// The flags are reset by usb_cdc_set_defaults before boot.py and changed only by boot.py;
// usb_init reads them once and sets up the objects (usb_cdc_init_objects), which live in static
// storage for the rest of the board's run.
#pragma once

#include "py/obj.h"
#include "shared-module/usb_cdc/Serial.h"

// Console on, data off.
void usb_cdc_set_defaults(void);
bool usb_cdc_console_enabled(void);
bool usb_cdc_data_enabled(void);
// Sets both flags; false, changing nothing, once the USB device has been built.
bool common_hal_usb_cdc_enable(bool console, bool data);
bool common_hal_usb_cdc_disable(void);

// During usb_init: sets up the objects of the enabled functions. False when an enabled one could
// not be set up (it is then not offered: its object stays null).
bool usb_cdc_init_console(void);
bool usb_cdc_init_data(void);
// The objects, or null when the function is not offered.
usb_cdc_serial_obj_t *usb_cdc_console_obj(void);
usb_cdc_serial_obj_t *usb_cdc_data_obj(void);
