// The stand-ins of the serial data channel and the HID interface, as the device controller
// (usb_device.cpp) opens and closes them. Not part of the RTOS interface.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "rtos/usb.h"

namespace lk_usb {

// The data channel's device (usbd_cdc_acm_get(1)).
extern const struct device cdc_acm_1_device;
// Opens the data channel's pseudo-terminal and links `link` to it. False on failure (logged).
bool cdc_data_open(const std::string &link);
void cdc_data_close();
// Forgets the receive callback (with the registrations).
void cdc_data_forget();

// The HID interface's device (usbd_hid_get()).
extern const struct device hid_device;
// The registered report descriptor's length (0: none) and boot device.
uint16_t hid_report_length();
uint8_t hid_boot_device();
// Serves the HID socket at `path`. False on failure (logged).
bool hid_open(const std::string &path);
void hid_close();
// Forgets the registration (report descriptor, callbacks, boot device).
void hid_forget();
// Registration is closed once the device is initialised.
void hid_freeze(bool frozen);

}  // namespace lk_usb
