// The usb_hid module: the HID devices the USB device offers.
#pragma once

#include "py/obj.h"

extern const vn_obj_module_t usb_hid_module;
