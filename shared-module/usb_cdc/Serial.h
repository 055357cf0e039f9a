// A USB serial channel as Python sees it: the console (the board's console channel) or the data
// channel (a CDC-ACM instance of the USB stack).
//
// The data channel's receive queue is a single-producer, single-consumer ring in a port-heap
// block: the USB stack's thread appends (usb_cdc_serial_receive), the main thread takes. The
// counters run freely and only their difference is used, so neither side ever writes the
// other's counter; a discard asked for by the receiver (the interrupt character) is handed to
// the main thread as a mark it applies on its next look at the queue. A full queue drops bytes
// (rx_paused) until a read takes some.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "py/obj.h"
#include "rtos/console.h"
#include "rtos/device.h"

inline constexpr size_t USB_CDC_RX_QUEUE_SIZE = 128;
// Time-outs are kept in units of 100 us; this one means "wait for ever".
inline constexpr int64_t USB_CDC_TIMEOUT_FOREVER = -1;

typedef struct usb_cdc_serial_obj {
    vn_obj_base_t base;
    // Exactly one of these is set while the object is set up.
    const lk_console_channel_t *channel;
    const struct device *cdc;
    uint8_t *rx_buffer;  // USB_CDC_RX_QUEUE_SIZE bytes on the port heap (data channel)
    std::atomic<uint32_t> rx_head;  // bytes ever queued (receiver)
    std::atomic<uint32_t> rx_tail;  // bytes ever taken (main thread)
    std::atomic<uint32_t> rx_discard_to;
    std::atomic<bool> rx_discard;
    std::atomic<bool> rx_paused;
    int64_t timeout;
    int64_t write_timeout;
} usb_cdc_serial_obj_t;

// Sets up `self` over the board's console channel; false when the board has none.
bool usb_cdc_serial_construct_console(usb_cdc_serial_obj_t *self);
// Sets up `self` over CDC-ACM instance `instance` with the given 128-byte port-heap block; false
// when there is no such instance or its receive callback cannot be installed.
bool usb_cdc_serial_construct_cdc(usb_cdc_serial_obj_t *self, uint8_t instance, uint8_t *rx_buffer);
// The receive side of the data channel (USB stack's thread).
void usb_cdc_serial_receive(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t length);
