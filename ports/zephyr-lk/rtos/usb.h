// The USB device stack. The firmware describes one device (strings, a configuration, the
// classes it offers, the device class triple), then initialises and enables it; the stack
// builds the descriptors from what was registered, answers the host, and reports bus events
// through the message callback. Registration is allowed only before usbd_init.
//
// Class names: "cdc_acm_0" (the console serial function), "cdc_acm_1" (the data serial
// function), "msc_0" (mass storage over the disk named USBD_MSC_DISK_NAME), "hid_0" (one HID
// interface whose report descriptor is given with usbd_hid_register).
//
// Serial channel 0 is the board's console channel (rtos/console.h): registering "cdc_acm_0"
// offers it to the host. Further channels are reached through usbd_cdc_acm_get.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rtos/device.h"

#define USBD_MSC_DISK_NAME "LARKSPIN"

enum usbd_speed {
    USBD_SPEED_FS = 0,
};

enum usbd_string_kind {
    USBD_STRING_LANG,          // `text` unused; `langid` the language
    USBD_STRING_MANUFACTURER,
    USBD_STRING_PRODUCT,
    USBD_STRING_SERIAL_NUMBER,
};

enum usbd_msg_type {
    USBD_MSG_VBUS_READY,
    USBD_MSG_VBUS_REMOVED,
    USBD_MSG_RESET,
    USBD_MSG_SUSPEND,
    USBD_MSG_RESUME,
    USBD_MSG_CONFIGURATION,  // status: the selected configuration value (0: unconfigured)
};

struct usbd_msg {
    enum usbd_msg_type type;
    int status;
};

struct usbd_context;
typedef void (*usbd_msg_cb_t)(struct usbd_context *ctx, const struct usbd_msg *msg);

// The board's device controller; null when the board has none.
struct usbd_context *usbd_device_get(void);

// Each returns 0 or a negative errno value (-EALREADY after usbd_init, -ENOENT for an unknown
// class name, -ENOMEM).
int usbd_add_string(struct usbd_context *ctx, enum usbd_string_kind kind, const char *text,
                    uint16_t langid);
int usbd_add_configuration(struct usbd_context *ctx, enum usbd_speed speed, bool self_powered,
                           uint16_t max_power_ma);
int usbd_register_class(struct usbd_context *ctx, const char *name, enum usbd_speed speed);
int usbd_device_set_code_triple(struct usbd_context *ctx, enum usbd_speed speed, uint8_t cls,
                                uint8_t subclass, uint8_t protocol);
int usbd_device_set_ids(struct usbd_context *ctx, uint16_t vendor, uint16_t product,
                        uint16_t release_bcd);
int usbd_msg_register_cb(struct usbd_context *ctx, usbd_msg_cb_t cb);
int usbd_init(struct usbd_context *ctx);
// Whether the controller sees bus power come and go (if not, enable at once after init).
bool usbd_can_detect_vbus(struct usbd_context *ctx);
int usbd_enable(struct usbd_context *ctx);
int usbd_disable(struct usbd_context *ctx);

// ---- CDC-ACM serial channels (instance >= 1) ----

// Called on the stack's thread with bytes the host sent; must not block.
typedef void (*usbd_cdc_acm_rx_cb_t)(const struct device *dev, const uint8_t *data,
                                     size_t length, void *user);

// The channel's device, or null when the board has no such instance.
const struct device *usbd_cdc_acm_get(uint8_t instance);
int usbd_cdc_acm_set_rx_callback(const struct device *dev, usbd_cdc_acm_rx_cb_t cb,
                                 void *user);
// Bytes accepted (all of them when the host is listening, 0 when nobody is), or a negative
// errno value. Never blocks for long.
int usbd_cdc_acm_write(const struct device *dev, const uint8_t *data, size_t length);
// The host holds the channel open.
bool usbd_cdc_acm_connected(const struct device *dev);

// ---- HID ----

enum {
    USBD_HID_REPORT_TYPE_INPUT = 1,
    USBD_HID_REPORT_TYPE_OUTPUT = 2,
    USBD_HID_REPORT_TYPE_FEATURE = 3,
};

// Called on the stack's thread.
struct usbd_hid_ops {
    // The host configured (true) or dropped (false) the interface.
    void (*iface_ready)(const struct device *dev, bool ready);
    // Fills `buf` with at most `length` bytes; returns the count or a negative errno value.
    int (*get_report)(const struct device *dev, uint8_t type, uint8_t id, uint16_t length,
                      uint8_t *buf);
    // 0, or a negative errno value (-EINVAL refuses the report).
    int (*set_report)(const struct device *dev, uint8_t type, uint8_t id, uint16_t length,
                      const uint8_t *buf);
    // 0: boot protocol, 1: report protocol.
    void (*set_protocol)(const struct device *dev, uint8_t protocol);
};

// The HID interface's device (class "hid_0"), or null.
const struct device *usbd_hid_get(void);
// The report descriptor (kept by the caller for the device's life) and the callbacks; before
// usbd_init.
int usbd_hid_register(const struct device *dev, const uint8_t *report_descriptor,
                      uint16_t length, const struct usbd_hid_ops *ops);
// Announces the interface as a boot device (0: none, 1: keyboard, 2: mouse) in its subclass and
// protocol; before usbd_init. 0, or -EINVAL for another value.
int usbd_hid_set_boot_device(const struct device *dev, uint8_t boot_device);
// Queues one input report (its id byte first when the id is not 0). 0, -EACCES when the
// interface is not ready, or another negative errno value.
int usbd_hid_submit_report(const struct device *dev, const uint8_t *report, uint16_t length);
