// Building the composite USB device and following the bus; see usb.h.
//
// What is offered is decided by the serial and HID settings (shared-module/usb_cdc,
// shared-module/usb_hid) as boot.py left them; usb_init turns them into registrations with the
// USB stack in a fixed order, because the stack numbers interfaces in registration order and a
// host that already knows the board expects the same layout every time.
//
// `usb_configured` and `usb_suspended` are written on the USB stack's thread and read on the main
// thread: atomic.
#include "supervisor/shared/usb.h"

#include <atomic>

#include "boards/board_usb.h"
#include "ports/zephyr-lk/supervisor/usb_msc.h"
#include "rtos/device.h"
#include "rtos/log.h"
#include "rtos/usb.h"
#include "shared-module/usb_cdc/__init__.h"
#include "shared-module/usb_hid/__init__.h"

// Turns the serial and HID settings into one composite device, then tracks whether a host is using
// it. usb_init runs the build once: build_device adds the strings, sets up the serial functions
// and the disk, registers the classes named by usb_class_names, hooks up usb_message and the HID
// callbacks, and only then starts the stack. After that, control arrives from the stack: bus
// messages update the two atomic flags that usb_connected combines, and HID requests are passed on
// to shared-module/usb_hid. usb_built freezes the settings from the moment the build begins.
LOG_MODULE_REGISTER(usb);

// The composite device with interface associations: class, subclass, protocol.
static constexpr uint8_t USB_COMPOSITE_CLASS = 0xEF;
static constexpr uint8_t USB_COMPOSITE_SUBCLASS = 0x02;
static constexpr uint8_t USB_COMPOSITE_PROTOCOL = 0x01;
static constexpr uint16_t USB_LANGID_EN_US = 0x0409;

static std::atomic<bool> usb_configured{false};
static std::atomic<bool> usb_suspended{false};
// Not atomic, unlike the two flags above: neither usb_message nor the HID callbacks touch it.
static bool usb_built = false;

// ---- configuration ---------------------------------------------------------------------------

void usb_set_defaults(void) {
    // The built device keeps what it offers (and the USB stack's thread uses its records).
    if (usb_built) {
        return;
    }
    usb_cdc_set_defaults();
    usb_hid_set_defaults();
}

bool usb_device_built(void) {
    return usb_built;
}

// Fills the array from the front without gaps, so only the first n entries are set. With the
// console and HID on but the data function off, the result is cdc_acm_0, msc_0, hid_0 and 3. Mass
// storage is unconditional, so the count is at least 1; with everything on it is 4, which fills
// the caller's array exactly.
size_t usb_class_names(const char *names[4]) {
    size_t n = 0;
    if (usb_cdc_console_enabled()) {
        names[n++] = "cdc_acm_0";
    }
    if (usb_cdc_data_enabled()) {
        names[n++] = "cdc_acm_1";
    }
    names[n++] = "msc_0";
    if (usb_hid_enabled()) {
        names[n++] = "hid_0";
    }
    return n;
}

usb_cdc_serial_obj_t *usb_cdc_serial_get_console(void) {
    return usb_cdc_console_obj();
}

// ---- the bus ---------------------------------------------------------------------------------

static void usb_message(struct usbd_context *ctx, const struct usbd_msg *msg) {
    switch (msg->type) {
        case USBD_MSG_VBUS_READY:
            usb_configured = false;
            // Only a controller that senses VBUS is switched on and off with the cable. One that
            // cannot was already enabled at the end of build_device.
            if (usbd_can_detect_vbus(ctx)) {
                usbd_enable(ctx);
            }
            break;
        case USBD_MSG_VBUS_REMOVED:
            usb_configured = false;
            if (usbd_can_detect_vbus(ctx)) {
                usbd_disable(ctx);
            }
            break;
        case USBD_MSG_RESET:
            // A bus reset takes the device back to its unconfigured state, so the host has to
            // choose a configuration again before usb_connected turns true.
            usb_configured = false;
            usb_suspended = false;
            break;
        case USBD_MSG_CONFIGURATION:
            // The status is the configuration value the host selected; 0 means it deconfigured the
            // device, so only a nonzero value counts as connected.
            usb_configured = msg->status != 0;
            break;
        // A suspended device keeps its configuration for when the bus resumes.
        case USBD_MSG_SUSPEND:
            usb_suspended = true;
            break;
        case USBD_MSG_RESUME:
            usb_suspended = false;
            break;
    }
}

bool usb_connected(void) {
    // Two separate atomic reads, not one snapshot: the bus can change between them or right after,
    // so treat the answer as a momentary hint.
    return usb_configured && !usb_suspended;
}

// ---- HID callbacks (USB stack's thread) ------------------------------------------------------

static void hid_iface_ready(const struct device *dev, bool ready) {
    (void)dev;
    usb_hid_host_interface_ready(ready);
}

static int hid_get_report(const struct device *dev, uint8_t type, uint8_t id, uint16_t length, uint8_t *buf) {
    (void)dev;
    // The stack passes length before the buffer and the HID module takes them the other way round;
    // keep the swap here and in hid_set_report.
    return usb_hid_host_get_report(type, id, buf, length);
}

static int hid_set_report(const struct device *dev, uint8_t type, uint8_t id, uint16_t length, const uint8_t *buf) {
    (void)dev;
    return usb_hid_host_set_report(type, id, buf, length);
}

static void hid_set_protocol(const struct device *dev, uint8_t protocol) {
    (void)dev;
    usb_hid_host_set_protocol(protocol);
}

// Initialised by position, so the entries must stay in the member order of usbd_hid_ops.
static const struct usbd_hid_ops hid_ops = {
    hid_iface_ready,
    hid_get_report,
    hid_set_report,
    hid_set_protocol,
};

// ---- building the device ---------------------------------------------------------------------

static bool add_strings(struct usbd_context *ctx) {
    int err = usbd_add_string(ctx, USBD_STRING_LANG, nullptr, USB_LANGID_EN_US);
    if (err != 0) {
        LOG_ERR("Failed to initialize language descriptor (%d)", err);
        return false;
    }
    err = usbd_add_string(ctx, USBD_STRING_MANUFACTURER, LARKSPIN_USB_MANUFACTURER, USB_LANGID_EN_US);
    if (err != 0) {
        LOG_ERR("Failed to initialize manufacturer descriptor (%d)", err);
        return false;
    }
    err = usbd_add_string(ctx, USBD_STRING_PRODUCT, LARKSPIN_USB_PRODUCT, USB_LANGID_EN_US);
    if (err != 0) {
        LOG_ERR("Failed to initialize product descriptor (%d)", err);
        return false;
    }
    return true;
}

// Stops at the first class that fails; those before it stay registered. The first letter of the
// name only picks the log text: m for msc_0, h for hid_0, anything else is a serial function.
static bool register_classes(struct usbd_context *ctx) {
    const char *names[4];
    size_t n = usb_class_names(names);
    for (size_t i = 0; i < n; i++) {
        int err = usbd_register_class(ctx, names[i], USBD_SPEED_FS);
        if (err == 0) {
            continue;
        }
        if (names[i][0] == 'm') {
            LOG_ERR("Failed to add register MSC class %d\n", err);
        } else if (names[i][0] == 'h') {
            LOG_ERR("Failed to register HID class (FS) %d\n", err);
        } else {
            LOG_ERR("Failed to register %s class (FS) %d\n", names[i], err);
        }
        return false;
    }
    return true;
}

// False ends the whole build, true lets it go on. HID being off or its device not being ready
// counts as true, so the serial functions and the drive still come up; a failed descriptor or
// registration counts as false.
static bool init_hid(void) {
    if (!usb_hid_enabled()) {
        return true;
    }
    const struct device *hid = usbd_hid_get();
    if (hid == nullptr || !device_is_ready(hid)) {
        LOG_ERR("HID device not ready");
        return true;
    }
    size_t length = 0;
    const uint8_t *descriptor = usb_hid_build_report_descriptor(&length);
    if (descriptor == nullptr) {
        LOG_ERR("Failed to build the HID report descriptor");
        return false;
    }
    usb_hid_attach();
    // The length is narrowed to 16 bits here, so the report descriptor must stay below 65536
    // bytes.
    int err = usbd_hid_register(hid, descriptor, (uint16_t)length, &hid_ops);
    // Tried only after a successful registration; the check below then covers both calls, and the
    // logged code belongs to whichever failed.
    if (err == 0) {
        err = usbd_hid_set_boot_device(hid, usb_hid_boot_device());
    }
    if (err != 0) {
        LOG_ERR("Failed to register HID device %d", err);
        return false;
    }
    return true;
}

// Each step runs only if those before it succeeded, and nothing is undone on failure. An early
// return therefore skips usbd_init and usbd_enable, and the device is never started.
static void build_device(struct usbd_context *ctx) {
    if (!add_strings(ctx)) {
        return;
    }
    if (!usb_cdc_init_console()) {
        LOG_ERR("Failed to set up the console serial function");
        return;
    }
    if (!usb_cdc_init_data()) {
        LOG_ERR("Failed to set up the data serial function");
        return;
    }
    int err = usb_msc_disk_register();
    if (err != 0) {
        LOG_ERR("Failed to register the disk %s (%d)", USBD_MSC_DISK_NAME, err);
        return;
    }
    // The configuration has to exist before register_classes, which registers its classes for the
    // same speed.
    err = usbd_add_configuration(ctx, USBD_SPEED_FS, false, LARKSPIN_USB_MAX_POWER_MA);
    if (err != 0) {
        LOG_ERR("Failed to add Full-Speed configuration");
        return;
    }
    if (!register_classes(ctx)) {
        return;
    }
    err = usbd_device_set_code_triple(ctx, USBD_SPEED_FS, USB_COMPOSITE_CLASS, USB_COMPOSITE_SUBCLASS,
                                      USB_COMPOSITE_PROTOCOL);
    if (err == 0) {
        err = usbd_device_set_ids(ctx, LARKSPIN_USB_VID, LARKSPIN_USB_PID, LARKSPIN_USB_DEVICE_RELEASE);
    }
    if (err != 0) {
        LOG_ERR("Failed to set the device identity (%d)", err);
        return;
    }
    // Registered before usbd_init and usbd_enable, so that the first bus events already reach
    // usb_message and the flags start out right.
    err = usbd_msg_register_cb(ctx, usb_message);
    if (err != 0) {
        LOG_ERR("Failed to register message callback (%d)", err);
        return;
    }
    if (!init_hid()) {
        return;
    }
    err = usbd_init(ctx);
    if (err != 0) {
        LOG_ERR("Failed to initialize device support (%d)", err);
        return;
    }
    // Without VBUS sensing no cable event will trigger the enable, so it happens now. Otherwise
    // the USBD_MSG_VBUS_READY case in usb_message does it.
    if (!usbd_can_detect_vbus(ctx)) {
        err = usbd_enable(ctx);
        if (err != 0) {
            LOG_ERR("Failed to enable device support (%d)", err);
        }
    }
}

void usb_init(void) {
    if (usb_built) {
        return;
    }
    // From here on what is offered is fixed, whether or not every step succeeds.
    usb_built = true;
    struct usbd_context *ctx = usbd_device_get();
    // usb_built is already true here, so a later usb_init does not look for the controller again
    // unless usb_forget_device runs first.
    if (ctx == nullptr) {
        LOG_ERR("No USB device controller");
        return;
    }
    build_device(ctx);
}

void usb_forget_device(void) {
    usb_built = false;
    // Setting the console also drops the outcome recorded by the previous build, so
    // usb_console_channel follows the setting again until the next build decides.
    usb_console_set_enabled(usb_cdc_console_enabled());
    usb_configured = false;
}

// ---- interpreter instances -------------------------------------------------------------------

void usb_setup_with_vm(void) {
    usb_hid_setup_devices();
}

void usb_hid_gc_collect(void) {
    usb_hid_gc_collect_devices();
}
