// usb_hid.Device: a HID device description and its reports.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "shared-module/usb_hid/Device.h"

extern const vn_obj_type_t usb_hid_device_type;

// Fills `self` (arguments already validated): the descriptor is copied to the collected heap.
void common_hal_usb_hid_device_construct(usb_hid_device_obj_t *self, const uint8_t *report_descriptor,
                                         uint16_t report_descriptor_length, uint16_t usage_page,
                                         uint16_t usage, size_t num_report_ids, const uint8_t *report_ids,
                                         const uint8_t *in_report_lengths, const uint8_t *out_report_lengths);

// Sends one input report (its id and length already checked): keeps it as the device's current
// input report, waits up to 2000 ms (running background work) for the host to make the
// interface ready, and submits it, prefixed with its id byte when the id is not 0. False when
// the submission failed.
bool common_hal_usb_hid_device_send_report(const usb_hid_device_obj_t *self, const uint8_t *report, size_t len,
                                           uint8_t report_id);
// The last output report of that id, once: a new bytes object, or None when nothing new came.
vn_obj_t common_hal_usb_hid_device_get_last_received_report(const usb_hid_device_obj_t *self, uint8_t report_id);

uint16_t common_hal_usb_hid_device_get_usage_page(const usb_hid_device_obj_t *self);
uint16_t common_hal_usb_hid_device_get_usage(const usb_hid_device_obj_t *self);
