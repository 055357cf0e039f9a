// The built-in HID devices, custom devices, and sending and receiving reports.
#include "shared-bindings/usb_hid/Device.h"

#include <string.h>

#include "py/misc.h"
#include "py/runtime.h"
#include "rtos/usb.h"
#include "shared-module/usb_hid/__init__.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

// ---- the built-in devices --------------------------------------------------------------------

// A keyboard: modifier byte, reserved byte, six key codes in; five LEDs out. Report id 1.
static const uint8_t keyboard_report_descriptor[] = {
    0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xe0, 0x29, 0xe7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05,
    0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01,
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x26, 0xff, 0x00, 0x05, 0x07, 0x19, 0x00, 0x2a, 0xff, 0x00,
    0x81, 0x00, 0xc0,
};
// Ties the table to its expected length: a byte lost or added while editing stops the build here,
// though a changed value does not.
static_assert(sizeof keyboard_report_descriptor == 67);

// A mouse: five buttons, x, y, wheel. Report id 2.
static const uint8_t mouse_report_descriptor[] = {
    0x05, 0x01, 0x09, 0x02, 0xa1, 0x01, 0x09, 0x01, 0xa1, 0x00, 0x85, 0x02, 0x05, 0x09, 0x19, 0x01,
    0x29, 0x05, 0x15, 0x00, 0x25, 0x01, 0x95, 0x05, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x03,
    0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7f, 0x75, 0x08, 0x95, 0x02,
    0x81, 0x06, 0x09, 0x38, 0x15, 0x81, 0x25, 0x7f, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xc0, 0xc0,
};
static_assert(sizeof mouse_report_descriptor == 64);

// Consumer control: one 16-bit usage code. Report id 3.
static const uint8_t consumer_control_report_descriptor[] = {
    0x05, 0x0c, 0x09, 0x01, 0xa1, 0x01, 0x85, 0x03, 0x75, 0x10, 0x95, 0x01, 0x15, 0x01,
    0x26, 0x8c, 0x02, 0x19, 0x01, 0x2a, 0x8c, 0x02, 0x81, 0x00, 0xc0,
};
static_assert(sizeof consumer_control_report_descriptor == 25);

// A record with one report id and no buffers.
static constexpr usb_hid_device_obj_t builtin_device(const uint8_t *descriptor, uint16_t descriptor_length,
                                                     uint16_t usage_page, uint16_t usage, uint8_t report_id,
                                                     uint8_t in_length, uint8_t out_length) {
    // The empty braces zero the whole record, so the buffer pointers are null, the updated flags
    // false and the unused id slots 0. The lines below fill only what differs.
    usb_hid_device_obj_t d{};
    d.base.type = &usb_hid_device_type;
    d.report_descriptor = descriptor;
    d.report_descriptor_length = descriptor_length;
    d.report_ids[0] = report_id;
    d.in_report_lengths[0] = in_length;
    d.out_report_lengths[0] = out_length;
    d.usage_page = usage_page;
    d.usage = usage;
    d.num_report_ids = 1;
    return d;
}

// Lengths leave out the id byte: 1 modifier + 1 reserved + 6 key codes make 8 bytes in, and the
// five LEDs fit in 1 byte out.
const usb_hid_device_obj_t usb_hid_device_keyboard_obj =
    builtin_device(keyboard_report_descriptor, sizeof keyboard_report_descriptor, 0x01, 0x06, 1, 8, 1);
// One byte for the buttons and one each for x, y and wheel give 4 in. An output length of 0 makes
// common_hal_usb_hid_device_get_last_received_report answer None.
const usb_hid_device_obj_t usb_hid_device_mouse_obj =
    builtin_device(mouse_report_descriptor, sizeof mouse_report_descriptor, 0x01, 0x02, 2, 4, 0);
const usb_hid_device_obj_t usb_hid_device_consumer_control_obj = builtin_device(
    consumer_control_report_descriptor, sizeof consumer_control_report_descriptor, 0x0C, 0x01, 3, 2, 0);
// Same usage and lengths as the full keyboard, but with id 0 a report goes out as its bare 8
// bytes.
const usb_hid_device_obj_t usb_hid_device_boot_keyboard_obj = builtin_device(nullptr, 0, 0x01, 0x06, 0, 8, 1);
const usb_hid_device_obj_t usb_hid_device_boot_mouse_obj = builtin_device(nullptr, 0, 0x01, 0x02, 0, 4, 0);

// ---- records ---------------------------------------------------------------------------------

int usb_hid_device_report_index(const usb_hid_device_obj_t *self, uint8_t report_id) {
    // The search stops at num_report_ids because unused slots of a built-in record hold 0: looking
    // up id 0 in the keyboard must give -1, not slot 1.
    for (size_t i = 0; i < self->num_report_ids; i++) {
        if (self->report_ids[i] == report_id) {
            return (int)i;
        }
    }
    return -1;
}

void common_hal_usb_hid_device_construct(usb_hid_device_obj_t *self, const uint8_t *report_descriptor,
                                         uint16_t report_descriptor_length, uint16_t usage_page,
                                         uint16_t usage, size_t num_report_ids, const uint8_t *report_ids,
                                         const uint8_t *in_report_lengths, const uint8_t *out_report_lengths) {
    // The record keeps its own copy, so the caller may reuse or release its descriptor bytes
    // afterwards. base.type is not touched here.
    uint8_t *descriptor = m_new<uint8_t>(report_descriptor_length);
    memcpy(descriptor, report_descriptor, report_descriptor_length);
    self->report_descriptor = descriptor;
    self->report_descriptor_length = report_descriptor_length;
    self->usage_page = usage_page;
    self->usage = usage;
    // The count is not checked here: the caller must keep it within 1..6, the size of the arrays
    // filled below.
    self->num_report_ids = (uint8_t)num_report_ids;
    for (size_t i = 0; i < num_report_ids; i++) {
        self->report_ids[i] = report_ids[i];
        self->in_report_lengths[i] = in_report_lengths[i];
        self->out_report_lengths[i] = out_report_lengths[i];
        // The record starts without report storage. Slots from num_report_ids upwards are left as
        // they were.
        self->in_report_buffers[i] = nullptr;
        self->out_report_buffers[i] = nullptr;
        self->out_report_buffers_updated[i] = false;
    }
}

uint16_t common_hal_usb_hid_device_get_usage_page(const usb_hid_device_obj_t *self) {
    return self->usage_page;
}

uint16_t common_hal_usb_hid_device_get_usage(const usb_hid_device_obj_t *self) {
    return self->usage;
}

// ---- reports ---------------------------------------------------------------------------------

// Waits for the host to make the interface ready, running background work; a pending exception
// (Ctrl-C, a reload) ends the wait early.
static bool wait_for_interface_ready(void) {
    uint64_t start = supervisor_ticks_ms64();
    // Readiness is tested before the clock, so a ready interface returns at once, without running
    // background work.
    while (!usb_hid_interface_is_ready()) {
        if (supervisor_ticks_ms64() - start >= USB_HID_READY_WAIT_MS) {
            return false;
        }
        background_callback_run_all();
        // An exception raised here leaves the caller too: common_hal_usb_hid_device_send_report
        // has then stored the report but not submitted it.
        vn_handle_pending(true);
        // The wake-up must be armed before idling; otherwise the sleep could last until some
        // unrelated interrupt, well past the time limit.
        port_interrupt_after_ticks(1);
        port_idle_until_interrupt();
    }
    return true;
}

bool common_hal_usb_hid_device_send_report(const usb_hid_device_obj_t *self, const uint8_t *report, size_t len,
                                           uint8_t report_id) {
    int index = usb_hid_device_report_index(self, report_id);
    if (index < 0) {
        return false;
    }
    // Storing comes before the wait, so it happens even when the wait times out or the submission
    // fails.
    usb_hid_store_in_report(self, (size_t)index, report, len);
    // The result is ignored on purpose of flow: after a time-out the report is still submitted,
    // and that call decides what is returned.
    wait_for_interface_ready();
    const struct device *hid = usbd_hid_get();
    if (hid == nullptr) {
        return false;
    }
    // At most one id byte and 255 report bytes.
    uint8_t packet[1 + 255];
    size_t n = 0;
    // Keyboard id 1 with 8 bytes makes a 9-byte packet; id 0 adds nothing, so 8 bytes stay 8.
    if (report_id != 0) {
        packet[n++] = report_id;
    }
    memcpy(packet + n, report, len);
    n += len;
    return usbd_hid_submit_report(hid, packet, (uint16_t)n) == 0;
}

vn_obj_t common_hal_usb_hid_device_get_last_received_report(const usb_hid_device_obj_t *self, uint8_t report_id) {
    int index = usb_hid_device_report_index(self, report_id);
    // The negative index must be tested first, as it would otherwise read before the array.
    if (index < 0 || self->out_report_lengths[index] == 0) {
        return vn_const_none;
    }
    // Lengths are stored in a uint8_t, so 255 bytes hold any output report.
    uint8_t report[255];
    if (!usb_hid_take_out_report(self, (size_t)index, report)) {
        return vn_const_none;
    }
    // The result has the length declared for this id, and is built from the local copy, which a
    // newer report from the USB stack's thread cannot alter.
    return vn_obj_new_bytes(report, self->out_report_lengths[index]);
}
