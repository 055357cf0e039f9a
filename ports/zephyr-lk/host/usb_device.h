// The host's USB device stack: what stands in for the USB bus on this machine.
//
// The firmware sees rtos/usb.h and rtos/disk.h. Behind them one device controller record keeps
// what the firmware registered; usbd_init builds the real descriptors from it (usb_descriptors.h)
// and usbd_enable "plugs the board in": the simulated host computer is always there, so the
// stack's thread delivers a bus reset and then the selection of configuration 1 to the message
// callback. usbd_disable delivers configuration 0.
//
// Each function reaches this machine through a stand-in, opened at the first usbd_enable:
//   "msc_0"      the disk USBD_MSC_DISK_NAME as a network block device (nbd_server.h) on the
//                socket or port given with lk_host_usb_serve_drive_*; NBD READ, WRITE and FLUSH
//                are the disk's read, write and synchronise, a client's arrival asks the disk's
//                status (write protected: a read-only export; no medium: refused) and its
//                departure is the host letting go of the disk (DISK_IOCTL_CTRL_DEINIT).
//   "cdc_acm_1"  a pseudo-terminal, linked as BOARD/data (usb_cdc.cpp).
//   "hid_0"      a Unix packet socket BOARD/hid.sock, one message per report (usb_hid.cpp).
//   "cdc_acm_0"  the console channel stays the console device's (host/console.h).
// The USB/IP listing (usbip_server.h) shows the enabled device's descriptors to `usbip list`.
#pragma once

#include <stdint.h>

#include "host/nbd_server.h"
#include "host/usb_descriptors.h"

// Where the mass-storage function serves its disk. Binds now (so that a clash shows at once),
// serves from the first usbd_enable on; a client that comes earlier waits. False when the
// socket cannot be made (the reason is on the RTOS log). At most one of them, once.
bool lk_host_usb_serve_drive_unix(const char *path);
bool lk_host_usb_serve_drive_tcp(uint16_t port);
// Lists the device to USB/IP clients on 127.0.0.1:`port`. False when the port cannot be bound.
bool lk_host_usb_serve_usbip(uint16_t port);

// The descriptors while the device is enabled; false (and nothing stored) otherwise.
bool lk_host_usb_enabled_descriptors(lk_usb::Descriptors *out);
// The descriptors built by the last usbd_init (empty before).
lk_usb::Descriptors lk_host_usb_descriptors(void);

// The disk operations the NBD server is given: the registered disk USBD_MSC_DISK_NAME as the USB
// host would use it.
const nbd_disk_ops *lk_host_usb_msc_nbd_ops(void);

// The program ends: closes the serial and HID stand-ins (their links and sockets go) without
// telling the firmware.
void lk_host_usb_shutdown(void);

// ---- test controls ------------------------------------------------------------------------------

// Waits until the stack's thread has delivered every message queued so far.
void lk_host_usb_drain(void);
// Disables the device, closes the serial and HID stand-ins and forgets every registration, as
// before the first call. (A started NBD or USB/IP server stays.)
void lk_host_usb_reset(void);
// Forgets every registered disk.
void lk_host_disk_unregister_all(void);
