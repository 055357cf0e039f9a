// The usb_cdc module: the USB serial functions.
#pragma once

#include "py/obj.h"

extern const vn_obj_module_t usb_cdc_module;
