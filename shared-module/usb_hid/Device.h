// A HID device: its report descriptor and, per report id, the lengths of its input and output
// reports and the buffers that hold the last of each.
//
// One record describes one top-level collection of the composite HID interface. A device has
// 1..6 report ids; id 0 (no id byte on the wire) is allowed only as the single id of a device.
// Index i of the arrays below belongs to report_ids[i].
//
// Where the records live:
//  * the built-in KEYBOARD, MOUSE and CONSUMER_CONTROL, and the two boot-protocol records, are
//    constant records (no buffers: a constant record cannot hold report data);
//  * a device made by usb_hid.Device(...) is on the collected heap, its descriptor copied there;
//  * the devices the USB interface offers are copies in static storage (usb_hid/__init__.h),
//    their descriptors copied to the port heap and their buffers in one port-heap block each, so
//    that the USB stack's thread, which stores output reports at any time, never writes into a
//    heap that a finished run has handed back.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

inline constexpr size_t USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR = 6;

typedef struct usb_hid_device_obj {
    vn_obj_base_t base;
    const uint8_t *report_descriptor;
    uint8_t *in_report_buffers[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t *out_report_buffers[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    bool out_report_buffers_updated[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint16_t report_descriptor_length;
    uint8_t report_ids[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t in_report_lengths[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t out_report_lengths[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint16_t usage_page;
    uint16_t usage;
    uint8_t num_report_ids;
} usb_hid_device_obj_t;

extern const usb_hid_device_obj_t usb_hid_device_keyboard_obj;
extern const usb_hid_device_obj_t usb_hid_device_mouse_obj;
extern const usb_hid_device_obj_t usb_hid_device_consumer_control_obj;
// The boot-protocol devices: no report descriptor of their own, report id 0.
extern const usb_hid_device_obj_t usb_hid_device_boot_keyboard_obj;
extern const usb_hid_device_obj_t usb_hid_device_boot_mouse_obj;

// The index of `report_id` among the device's ids, or -1.
int usb_hid_device_report_index(const usb_hid_device_obj_t *self, uint8_t report_id);
