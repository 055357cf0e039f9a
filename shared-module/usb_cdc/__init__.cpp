// The serial functions' flags and objects; see __init__.h.
#include "shared-module/usb_cdc/__init__.h"

#include "supervisor/port_heap.h"
#include "supervisor/shared/usb.h"
#include "supervisor/shared/usb_console.h"

static bool usb_cdc_data_is_enabled = false;

// Static: the objects are built once, outside any interpreter instance, and outlive them all.
static usb_cdc_serial_obj_t console_serial;
static usb_cdc_serial_obj_t data_serial;
static bool console_ready = false;
static bool data_ready = false;

// The console's setting lives with the port's console (usb_console.h).

void usb_cdc_set_defaults(void) {
    usb_console_set_enabled(true);
    usb_cdc_data_is_enabled = false;
}

bool usb_cdc_console_enabled(void) {
    return usb_console_enabled();
}

bool usb_cdc_data_enabled(void) {
    return usb_cdc_data_is_enabled;
}

bool common_hal_usb_cdc_enable(bool console, bool data) {
    if (usb_device_built()) {
        return false;
    }
    usb_console_set_enabled(console);
    usb_cdc_data_is_enabled = data;
    return true;
}

bool common_hal_usb_cdc_disable(void) {
    return common_hal_usb_cdc_enable(false, false);
}

bool usb_cdc_init_console(void) {
    bool enabled = usb_console_enabled();
    console_ready = enabled && usb_cdc_serial_construct_console(&console_serial);
    usb_console_set_offered(console_ready);
    return console_ready || !enabled;
}

bool usb_cdc_init_data(void) {
    data_ready = false;
    if (!usb_cdc_data_is_enabled) {
        return true;
    }
    // The queue outlives every run, so it is on the port heap; it is kept if set-up is repeated.
    static uint8_t *rx_buffer = nullptr;
    if (rx_buffer == nullptr) {
        rx_buffer = static_cast<uint8_t *>(port_malloc(USB_CDC_RX_QUEUE_SIZE, false));
    }
    data_ready = usb_cdc_serial_construct_cdc(&data_serial, 1, rx_buffer);
    return data_ready;
}

usb_cdc_serial_obj_t *usb_cdc_console_obj(void) {
    return console_ready ? &console_serial : nullptr;
}

usb_cdc_serial_obj_t *usb_cdc_data_obj(void) {
    return data_ready ? &data_serial : nullptr;
}
