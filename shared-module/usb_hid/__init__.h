// The HID function of the USB device: which devices it offers, its report descriptor, and the
// host's requests.
//
// Configuration (reset by usb_hid_set_defaults before boot.py, changed only by boot.py): up to
// USB_HID_MAX_DEVICES device records copied into static storage, and the boot-protocol device to
// announce. usb_init reads it once; the interface then offers exactly those devices for as long as
// the board runs.
//
// The *active* devices are the ones the host's requests are matched against: the stored list, or,
// once the host asked for the boot protocol and a new interpreter instance began, the single
// boot-protocol record. The host's callbacks run on the USB stack's thread; they and the main
// thread share the report buffers and flags under the critical section.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "shared-module/usb_hid/Device.h"

inline constexpr size_t USB_HID_MAX_DEVICES = 8;
// Longest custom interface name kept (its block has room for the terminating NUL and one spare).
inline constexpr size_t USB_HID_MAX_INTERFACE_NAME_LENGTH = 126;
// How long send_report waits for the host to make the interface ready.
inline constexpr uint32_t USB_HID_READY_WAIT_MS = 2000;

enum usb_hid_boot_device_t : uint8_t {
    USB_HID_BOOT_NONE = 0,
    USB_HID_BOOT_KEYBOARD = 1,
    USB_HID_BOOT_MOUSE = 2,
};

// ---- configuration ---------------------------------------------------------------------------

// KEYBOARD, MOUSE, CONSUMER_CONTROL; boot device 0; protocol not requested; interface not ready.
void usb_hid_set_defaults(void);
// Copies the records (each already checked to be a Device; at most USB_HID_MAX_DEVICES).
// False, changing nothing, once the USB device has been built.
bool common_hal_usb_hid_enable(const vn_obj_t *devices, size_t count, uint8_t boot_device);
bool common_hal_usb_hid_disable(void);
// The boot device when the host requested the boot protocol, else 0.
uint8_t common_hal_usb_hid_get_boot_device(void);
// Stores the name (1..126 bytes, checked by the binding) in a port-heap block.
void common_hal_usb_hid_set_interface_name(const char *name, size_t length);
// The stored name, or null.
const char *usb_hid_interface_name(void);

size_t usb_hid_num_devices(void);
bool usb_hid_enabled(void);
uint8_t usb_hid_boot_device(void);
// The stored record `i` (0 <= i < usb_hid_num_devices()).
usb_hid_device_obj_t *usb_hid_device(size_t i);

// ---- the interface ---------------------------------------------------------------------------

// The report descriptors of the stored devices, in list order, into one port-heap block (kept
// until the next call). Null with *length 0 when no device is stored or the block cannot be had.
const uint8_t *usb_hid_build_report_descriptor(size_t *length);
// Gives every stored record and the announced boot record their port-heap report buffers (once)
// and makes the stored list active.
void usb_hid_attach(void);
// At the start of an interpreter instance: the active list (the boot record once the host asked
// for the boot protocol), with cleared buffers and flags, published as usb_hid.devices (a tuple on
// the collected heap).
void usb_hid_setup_devices(void);
// The published tuple, or the empty tuple before the first setup of the run.
vn_obj_t usb_hid_devices_tuple(void);
void usb_hid_gc_collect_devices(void);

// The host's requests (USB stack's thread). Each returns what the stack expects (usb.h).
void usb_hid_host_interface_ready(bool ready);
void usb_hid_host_set_protocol(uint8_t protocol);
int usb_hid_host_set_report(uint8_t type, uint8_t id, const uint8_t *data, uint16_t length);
int usb_hid_host_get_report(uint8_t type, uint8_t id, uint8_t *buf, uint16_t length);

bool usb_hid_interface_is_ready(void);
bool usb_hid_boot_device_requested(void);

// `device` is an active record or a built-in constant that one was copied from (see
// active_record_for); for a device not offered these do nothing / give false.
// Makes the active record's current input report (for get report) `report`; the main thread.
void usb_hid_store_in_report(const usb_hid_device_obj_t *device, size_t index, const uint8_t *report, size_t len);
// The active record's output report `index` when it is new (copied into `out`, its flag cleared);
// false otherwise. `out` has room for the declared out length.
bool usb_hid_take_out_report(const usb_hid_device_obj_t *device, size_t index, uint8_t *out);
