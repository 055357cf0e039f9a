// The HID function's state and the host's requests; see __init__.h.
//
// Invariants:
//  * hid_devices[0..num_hid_devices) are the stored records; each one's descriptor is a port-heap
//    copy (or a built-in constant) and its buffers, once attached, are one port-heap block.
//    They change only before the USB device is built, when no host request can arrive.
//  * active_devices names what the host's requests see; it is switched, and buffers are read,
//    written and cleared, only inside the critical section, because the USB stack's thread
//    stores output reports whenever the host sends them.
#include "shared-module/usb_hid/__init__.h"

#include <assert.h>
#include <errno.h>
#include <string.h>

#include <atomic>

#include "py/gc.h"
#include "py/runtime.h"
#include "py/obj.h"
#include "rtos/usb.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "shared-bindings/usb_hid/Device.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/usb.h"

static usb_hid_device_obj_t hid_devices[USB_HID_MAX_DEVICES];
static size_t num_hid_devices = 0;
static uint8_t hid_boot_device = USB_HID_BOOT_NONE;
static std::atomic<bool> hid_boot_device_requested{false};
static std::atomic<bool> hid_interface_ready{false};
static char *custom_usb_hid_interface_name = nullptr;

// The boot-protocol records as offered: copies of the constants that can hold buffers.
static usb_hid_device_obj_t boot_keyboard;
static usb_hid_device_obj_t boot_mouse;

static usb_hid_device_obj_t *active_devices[USB_HID_MAX_DEVICES];
static size_t num_active_devices = 0;

static uint8_t *hid_report_descriptor = nullptr;

// The tuple of usb_hid.devices lives on the collected heap of the present run; null outside a
// run that has published it.
static vn_obj_t devices_tuple = VN_OBJ_NULL;

// ---- configuration ---------------------------------------------------------------------------

static bool is_builtin_descriptor(const uint8_t *descriptor) {
    return descriptor == usb_hid_device_keyboard_obj.report_descriptor ||
           descriptor == usb_hid_device_mouse_obj.report_descriptor ||
           descriptor == usb_hid_device_consumer_control_obj.report_descriptor;
}

// The start of a record's buffer block (see attach_buffers): its first in buffer, or, when it
// has no input reports, its first out buffer. Null when it has no block.
static uint8_t *buffer_block(const usb_hid_device_obj_t *d) {
    for (size_t i = 0; i < d->num_report_ids; i++) {
        if (d->in_report_buffers[i] != nullptr) {
            return d->in_report_buffers[i];
        }
    }
    for (size_t i = 0; i < d->num_report_ids; i++) {
        if (d->out_report_buffers[i] != nullptr) {
            return d->out_report_buffers[i];
        }
    }
    return nullptr;
}

// Releases what a stored record owns on the port heap: its descriptor copy (unless it is a
// built-in constant) and its buffer block.
static void release_record(usb_hid_device_obj_t *d) {
    if (!is_builtin_descriptor(d->report_descriptor)) {
        port_free(const_cast<uint8_t *>(d->report_descriptor));
    }
    port_free(buffer_block(d));
    *d = usb_hid_device_obj_t{};
}

static void clear_stored(void) {
    for (size_t i = 0; i < num_hid_devices; i++) {
        release_record(&hid_devices[i]);
    }
    num_hid_devices = 0;
    num_active_devices = 0;
}

// Stores a copy of `src` without buffers; false when the port heap cannot hold the descriptor.
static bool store_record(usb_hid_device_obj_t *dst, const usb_hid_device_obj_t *src) {
    *dst = *src;
    for (size_t i = 0; i < USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR; i++) {
        dst->in_report_buffers[i] = nullptr;
        dst->out_report_buffers[i] = nullptr;
        dst->out_report_buffers_updated[i] = false;
    }
    if (!is_builtin_descriptor(src->report_descriptor)) {
        // The record may come from boot.py's heap, which is gone by the time the device is built.
        uint8_t *copy = static_cast<uint8_t *>(port_malloc(src->report_descriptor_length + 1, false));
        if (copy == nullptr) {
            *dst = usb_hid_device_obj_t{};
            return false;
        }
        memcpy(copy, src->report_descriptor, src->report_descriptor_length);
        dst->report_descriptor = copy;
    }
    return true;
}

void usb_hid_set_defaults(void) {
    hid_boot_device = USB_HID_BOOT_NONE;
    hid_boot_device_requested = false;
    hid_interface_ready = false;
    clear_stored();
    static const usb_hid_device_obj_t *const defaults[] = {
        &usb_hid_device_keyboard_obj,
        &usb_hid_device_mouse_obj,
        &usb_hid_device_consumer_control_obj,
    };
    for (const usb_hid_device_obj_t *d : defaults) {
        store_record(&hid_devices[num_hid_devices++], d);
    }
    devices_tuple = VN_OBJ_NULL;
}

bool common_hal_usb_hid_enable(const vn_obj_t *devices, size_t count, uint8_t boot_device) {
    if (usb_device_built() || count > USB_HID_MAX_DEVICES) {
        return false;
    }
    // The new list is built apart first: its sources may be the stored records themselves
    // (usb_hid.enable(usb_hid.devices)).
    usb_hid_device_obj_t fresh[USB_HID_MAX_DEVICES];
    for (size_t i = 0; i < count; i++) {
        const usb_hid_device_obj_t *d = static_cast<const usb_hid_device_obj_t *>(VN_OBJ_TO_PTR(devices[i]));
        if (!store_record(&fresh[i], d)) {
            for (size_t j = 0; j < i; j++) {
                release_record(&fresh[j]);
            }
            vn_raise_MemoryError();
        }
    }
    clear_stored();
    for (size_t i = 0; i < count; i++) {
        hid_devices[i] = fresh[i];
    }
    num_hid_devices = count;
    hid_boot_device = boot_device;
    return true;
}

bool common_hal_usb_hid_disable(void) {
    return common_hal_usb_hid_enable(nullptr, 0, USB_HID_BOOT_NONE);
}

uint8_t common_hal_usb_hid_get_boot_device(void) {
    return hid_boot_device_requested ? hid_boot_device : (uint8_t)USB_HID_BOOT_NONE;
}

void common_hal_usb_hid_set_interface_name(const char *name, size_t length) {
    if (custom_usb_hid_interface_name == nullptr) {
        custom_usb_hid_interface_name =
            static_cast<char *>(port_malloc(USB_HID_MAX_INTERFACE_NAME_LENGTH + 2, false));
        if (custom_usb_hid_interface_name == nullptr) {
            vn_raise_MemoryError();
        }
    }
    if (length > USB_HID_MAX_INTERFACE_NAME_LENGTH) {
        length = USB_HID_MAX_INTERFACE_NAME_LENGTH;
    }
    memcpy(custom_usb_hid_interface_name, name, length);
    custom_usb_hid_interface_name[length] = '\0';
}

const char *usb_hid_interface_name(void) {
    return custom_usb_hid_interface_name;
}

size_t usb_hid_num_devices(void) {
    return num_hid_devices;
}

bool usb_hid_enabled(void) {
    return num_hid_devices > 0;
}

uint8_t usb_hid_boot_device(void) {
    return hid_boot_device;
}

usb_hid_device_obj_t *usb_hid_device(size_t i) {
    return &hid_devices[i];
}

bool usb_hid_interface_is_ready(void) {
    return hid_interface_ready;
}

bool usb_hid_boot_device_requested(void) {
    return hid_boot_device_requested;
}

// ---- the interface ---------------------------------------------------------------------------

const uint8_t *usb_hid_build_report_descriptor(size_t *length) {
    size_t total = 0;
    for (size_t i = 0; i < num_hid_devices; i++) {
        total += hid_devices[i].report_descriptor_length;
    }
    port_free(hid_report_descriptor);
    hid_report_descriptor = nullptr;
    *length = 0;
    if (total == 0 || total > UINT16_MAX) {
        return nullptr;
    }
    hid_report_descriptor = static_cast<uint8_t *>(port_malloc(total, false));
    if (hid_report_descriptor == nullptr) {
        return nullptr;
    }
    size_t at = 0;
    for (size_t i = 0; i < num_hid_devices; i++) {
        memcpy(hid_report_descriptor + at, hid_devices[i].report_descriptor, hid_devices[i].report_descriptor_length);
        at += hid_devices[i].report_descriptor_length;
    }
    *length = total;
    return hid_report_descriptor;
}

// One port-heap block per record: every in buffer, then every out buffer. A record that already
// has its block keeps it. False when the port heap cannot supply it.
static bool attach_buffers(usb_hid_device_obj_t *d) {
    size_t total = 0;
    if (buffer_block(d) != nullptr) {
        return true;
    }
    for (size_t i = 0; i < d->num_report_ids; i++) {
        total += d->in_report_lengths[i] + d->out_report_lengths[i];
    }
    if (total == 0) {
        return true;
    }
    uint8_t *block = static_cast<uint8_t *>(port_malloc(total, false));
    if (block == nullptr) {
        return false;
    }
    memset(block, 0, total);
    for (size_t i = 0; i < d->num_report_ids; i++) {
        if (d->in_report_lengths[i] != 0) {
            d->in_report_buffers[i] = block;
            block += d->in_report_lengths[i];
        }
    }
    for (size_t i = 0; i < d->num_report_ids; i++) {
        if (d->out_report_lengths[i] != 0) {
            d->out_report_buffers[i] = block;
            block += d->out_report_lengths[i];
        }
        d->out_report_buffers_updated[i] = false;
    }
    return true;
}

// The announced boot record, or null when none is announced.
static usb_hid_device_obj_t *boot_record(void) {
    if (hid_boot_device == USB_HID_BOOT_KEYBOARD) {
        return &boot_keyboard;
    }
    if (hid_boot_device == USB_HID_BOOT_MOUSE) {
        return &boot_mouse;
    }
    return nullptr;
}

void usb_hid_attach(void) {
    if (boot_keyboard.base.type == nullptr) {
        boot_keyboard = usb_hid_device_boot_keyboard_obj;
        boot_mouse = usb_hid_device_boot_mouse_obj;
    }
    size_t n = 0;
    for (size_t i = 0; i < num_hid_devices; i++) {
        if (attach_buffers(&hid_devices[i])) {
            active_devices[n++] = &hid_devices[i];
        }
    }
    usb_hid_device_obj_t *boot = boot_record();
    if (boot != nullptr) {
        attach_buffers(boot);
    }
    common_hal_mcu_disable_interrupts();
    num_active_devices = n;
    common_hal_mcu_enable_interrupts();
}

static void clear_buffers(usb_hid_device_obj_t *d) {
    for (size_t i = 0; i < d->num_report_ids; i++) {
        if (d->in_report_buffers[i] != nullptr) {
            memset(d->in_report_buffers[i], 0, d->in_report_lengths[i]);
        }
        if (d->out_report_buffers[i] != nullptr) {
            memset(d->out_report_buffers[i], 0, d->out_report_lengths[i]);
        }
        d->out_report_buffers_updated[i] = false;
    }
}

void usb_hid_setup_devices(void) {
    usb_hid_device_obj_t *boot = boot_record();
    bool use_boot = hid_boot_device_requested && boot != nullptr;
    if (use_boot) {
        attach_buffers(boot);
    }
    common_hal_mcu_disable_interrupts();
    if (use_boot) {
        active_devices[0] = boot;
        num_active_devices = 1;
    }
    for (size_t i = 0; i < num_active_devices; i++) {
        clear_buffers(active_devices[i]);
    }
    size_t n = num_active_devices;
    common_hal_mcu_enable_interrupts();

    // Before the device is built nothing is active yet: boot.py and tests see the stored list.
    vn_obj_t items[USB_HID_MAX_DEVICES];
    if (!usb_device_built()) {
        n = num_hid_devices;
        for (size_t i = 0; i < n; i++) {
            items[i] = VN_OBJ_FROM_PTR(&hid_devices[i]);
        }
    } else {
        for (size_t i = 0; i < n; i++) {
            items[i] = VN_OBJ_FROM_PTR(active_devices[i]);
        }
    }
    devices_tuple = vn_obj_new_tuple(n, items);
}

vn_obj_t usb_hid_devices_tuple(void) {
    return devices_tuple != VN_OBJ_NULL ? devices_tuple : vn_const_empty_tuple;
}

void usb_hid_gc_collect_devices(void) {
    // The records, their descriptors and buffers are outside the collected heap; only the tuple
    // is on it.
    gc_collect_root(reinterpret_cast<void **>(&devices_tuple), 1);
}

// ---- the host's requests ---------------------------------------------------------------------

void usb_hid_host_interface_ready(bool ready) {
    hid_interface_ready = ready;
}

void usb_hid_host_set_protocol(uint8_t protocol) {
    if (protocol == 0) {
        hid_boot_device_requested = true;
    }
}

// The active record and index that own report `id` with a report of `kind` (out or in) of
// `length` bytes; length -1 matches any. Inside the critical section.
static bool find_report(uint8_t id, bool out, int length, usb_hid_device_obj_t **device, size_t *index) {
    for (size_t d = 0; d < num_active_devices; d++) {
        usb_hid_device_obj_t *dev = active_devices[d];
        int i = usb_hid_device_report_index(dev, id);
        if (i < 0) {
            continue;
        }
        uint8_t declared = out ? dev->out_report_lengths[i] : dev->in_report_lengths[i];
        if (declared == 0 || (length >= 0 && declared != length)) {
            continue;
        }
        *device = dev;
        *index = (size_t)i;
        return true;
    }
    return false;
}

int usb_hid_host_set_report(uint8_t type, uint8_t id, const uint8_t *data, uint16_t length) {
    if (type != USBD_HID_REPORT_TYPE_OUTPUT) {
        return -ENOTSUP;
    }
    int result = -EINVAL;
    common_hal_mcu_disable_interrupts();
    usb_hid_device_obj_t *dev = nullptr;
    size_t index = 0;
    bool found = find_report(id, true, length, &dev, &index);
    if (!found && id == 0 && length >= 1) {
        // The id travels as the first data byte.
        id = data[0];
        data++;
        length--;
        found = id != 0 && find_report(id, true, length, &dev, &index);
    }
    if (found && dev->out_report_buffers[index] != nullptr) {
        memcpy(dev->out_report_buffers[index], data, length);
        dev->out_report_buffers_updated[index] = true;
        result = 0;
    }
    common_hal_mcu_enable_interrupts();
    return result;
}

int usb_hid_host_get_report(uint8_t type, uint8_t id, uint8_t *buf, uint16_t length) {
    if (type != USBD_HID_REPORT_TYPE_INPUT && type != USBD_HID_REPORT_TYPE_FEATURE) {
        return -ENOTSUP;
    }
    int result = -EINVAL;
    common_hal_mcu_disable_interrupts();
    usb_hid_device_obj_t *dev = nullptr;
    size_t index = 0;
    if (find_report(id, false, -1, &dev, &index) && dev->in_report_buffers[index] != nullptr) {
        size_t n = 0;
        if (id != 0 && n < length) {
            buf[n++] = id;
        }
        size_t room = length - n;
        size_t take = dev->in_report_lengths[index] < room ? dev->in_report_lengths[index] : room;
        memcpy(buf + n, dev->in_report_buffers[index], take);
        result = (int)(n + take);
    }
    common_hal_mcu_enable_interrupts();
    return result;
}

// ---- the main thread's side of the buffers ---------------------------------------------------

// The active record that stands for `device`: the record itself, or, for a built-in constant
// (usb_hid.Device.KEYBOARD, which cannot hold reports), the active copy made of it. Null when
// the device is not offered. Inside the critical section.
static usb_hid_device_obj_t *active_record_for(const usb_hid_device_obj_t *device) {
    for (size_t i = 0; i < num_active_devices; i++) {
        if (active_devices[i] == device) {
            return active_devices[i];
        }
    }
    if (device->report_descriptor == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < num_active_devices; i++) {
        usb_hid_device_obj_t *a = active_devices[i];
        if (a->report_descriptor == device->report_descriptor && a->num_report_ids == device->num_report_ids &&
            memcmp(a->report_ids, device->report_ids, device->num_report_ids) == 0) {
            return a;
        }
    }
    return nullptr;
}

void usb_hid_store_in_report(const usb_hid_device_obj_t *device, size_t index, const uint8_t *report, size_t len) {
    assert(index < device->num_report_ids);
    common_hal_mcu_disable_interrupts();
    usb_hid_device_obj_t *record = active_record_for(device);
    if (record != nullptr && record->in_report_buffers[index] != nullptr && len == record->in_report_lengths[index]) {
        memcpy(record->in_report_buffers[index], report, len);
    }
    common_hal_mcu_enable_interrupts();
}

bool usb_hid_take_out_report(const usb_hid_device_obj_t *device, size_t index, uint8_t *out) {
    assert(index < device->num_report_ids);
    bool taken = false;
    common_hal_mcu_disable_interrupts();
    usb_hid_device_obj_t *record = active_record_for(device);
    if (record != nullptr && record->out_report_buffers[index] != nullptr && record->out_report_buffers_updated[index]) {
        memcpy(out, record->out_report_buffers[index], record->out_report_lengths[index]);
        record->out_report_buffers_updated[index] = false;
        taken = true;
    }
    common_hal_mcu_enable_interrupts();
    return taken;
}
