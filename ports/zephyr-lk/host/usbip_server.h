// The USB/IP listing: the board's USB device as this machine's `usbip list -r` shows it.
//
// There is no USB bus here, so the device is listed over the USB/IP protocol (version 1.1.1) on
// a TCP port of the loopback address only. The device-list request (OP_REQ_DEVLIST) is answered
// with the enabled device: its path and bus id, speed, identifiers, class triple, configuration
// value, number of configurations and interfaces, and each interface's class triple, taken from
// the descriptor bytes the stack built, so the listing is what a host reading the descriptors
// would find. No device is listed while the device is not enabled. An import request
// (OP_REQ_IMPORT) is refused: attaching the device needs the host's virtual USB controller
// driver, which these machines do not have. All numbers on the wire are big-endian.
//
// One client at a time, on the server's own thread; a client that stalls is dropped after a few
// seconds.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/usb_descriptors.h"

// The device to list, or false when there is none now.
typedef bool (*usbip_device_source_t)(lk_usb::Descriptors *out);

// What the listing calls the device.
#define USBIP_BUS_ID "1-1"
#define USBIP_DEVICE_PATH "/sys/devices/platform/larkspin/usb1/1-1"

// Serves 127.0.0.1:`port`. False when the port cannot be bound (the reason is on the RTOS log).
bool usbip_server_start_tcp(uint16_t port, usbip_device_source_t source);

// The OP_REP_DEVLIST reply for `device` (null: none listed).
std::vector<uint8_t> usbip_devlist_reply(const lk_usb::Descriptors *device);
// Runs one client's session on the connected socket `fd` and closes it. For tests.
void usbip_serve_connection(int fd, usbip_device_source_t source);
