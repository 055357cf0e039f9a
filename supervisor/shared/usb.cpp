// INTERIM USB device: the console serial function and the drive's mass storage only, so that the
// drive stays reachable through the USB stack. The USB firmware (usb_cdc, usb_hid, boot.py's
// choices) replaces this file.
#include "supervisor/shared/usb.h"

#include <atomic>

#include "ports/zephyr-lk/supervisor/usb_msc.h"
#include "rtos/log.h"
#include "rtos/usb.h"
#include "supervisor/shared/version.h"

LOG_MODULE_REGISTER(usb_device);

// Build settings: the pid.codes open vendor and its test product unless the build gives others.
#ifndef LARKSPIN_USB_VID
#define LARKSPIN_USB_VID 0x1209
#endif
#ifndef LARKSPIN_USB_PID
#define LARKSPIN_USB_PID 0x0001
#endif

namespace {

std::atomic<bool> configured{false};

void on_message(struct usbd_context *, const struct usbd_msg *msg) {
    if (msg->type == USBD_MSG_RESET) {
        configured.store(false);
    } else if (msg->type == USBD_MSG_CONFIGURATION) {
        configured.store(msg->status != 0);
    }
}

}  // namespace

void usb_init(void) {
    struct usbd_context *ctx = usbd_device_get();
    if (ctx == nullptr) {
        return;
    }
    int err = usbd_add_string(ctx, USBD_STRING_LANG, nullptr, 0x0409);
    if (err == 0) {
        err = usbd_add_string(ctx, USBD_STRING_MANUFACTURER, "Raspberry Pi Foundation", 0);
    }
    if (err == 0) {
        err = usbd_add_string(ctx, USBD_STRING_PRODUCT, LARKSPIN_BOARD_NAME, 0);
    }
    if (err == 0) {
        err = usb_msc_disk_register();
    }
    if (err == 0) {
        err = usbd_add_configuration(ctx, USBD_SPEED_FS, false, 100);
    }
    if (err == 0) {
        err = usbd_register_class(ctx, "cdc_acm_0", USBD_SPEED_FS);
    }
    if (err == 0) {
        err = usbd_register_class(ctx, "msc_0", USBD_SPEED_FS);
    }
    if (err == 0) {
        err = usbd_device_set_code_triple(ctx, USBD_SPEED_FS, 0xEF, 0x02, 0x01);
    }
    if (err == 0) {
        err = usbd_device_set_ids(ctx, LARKSPIN_USB_VID, LARKSPIN_USB_PID, 0x0100);
    }
    if (err == 0) {
        err = usbd_msg_register_cb(ctx, on_message);
    }
    if (err == 0) {
        err = usbd_init(ctx);
    }
    if (err == 0 && !usbd_can_detect_vbus(ctx)) {
        err = usbd_enable(ctx);
    }
    if (err != 0) {
        LOG_ERR("Failed to initialize device support (%d)", err);
    }
}

void usb_set_defaults(void) {}
void usb_setup_with_vm(void) {}
void usb_hid_gc_collect(void) {}

bool usb_connected(void) {
    return configured.load();
}
