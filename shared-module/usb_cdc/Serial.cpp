// The USB serial channels; see Serial.h.
#include "shared-bindings/usb_cdc/Serial.h"

#include <math.h>

#include "py/runtime.h"
#include "rtos/usb.h"
#include "shared/runtime/interrupt_char.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

static_assert((USB_CDC_RX_QUEUE_SIZE & (USB_CDC_RX_QUEUE_SIZE - 1)) == 0,
              "the ring indexes by masking the free-running counters");

static void init_common(usb_cdc_serial_obj_t *self) {
    self->base.type = &usb_cdc_serial_type;
    self->channel = nullptr;
    self->cdc = nullptr;
    self->rx_buffer = nullptr;
    self->rx_head = 0;
    self->rx_tail = 0;
    self->rx_discard_to = 0;
    self->rx_discard = false;
    self->rx_paused = false;
    self->timeout = USB_CDC_TIMEOUT_FOREVER;
    self->write_timeout = USB_CDC_TIMEOUT_FOREVER;
}

bool usb_cdc_serial_construct_console(usb_cdc_serial_obj_t *self) {
    init_common(self);
    self->channel = lk_console_channel_get();
    return self->channel != nullptr;
}

static void cdc_rx_callback(const struct device *dev, const uint8_t *data, size_t length, void *user) {
    (void)dev;
    usb_cdc_serial_receive(static_cast<usb_cdc_serial_obj_t *>(user), data, length);
}

bool usb_cdc_serial_construct_cdc(usb_cdc_serial_obj_t *self, uint8_t instance, uint8_t *rx_buffer) {
    init_common(self);
    const struct device *dev = usbd_cdc_acm_get(instance);
    if (dev == nullptr || rx_buffer == nullptr) {
        return false;
    }
    self->rx_buffer = rx_buffer;
    if (usbd_cdc_acm_set_rx_callback(dev, cdc_rx_callback, self) != 0) {
        self->rx_buffer = nullptr;
        return false;
    }
    self->cdc = dev;
    return true;
}

void usb_cdc_serial_receive(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t length) {
    uint32_t head = self->rx_head.load(std::memory_order_relaxed);
    for (size_t i = 0; i < length; i++) {
        uint8_t byte = data[i];
        if (vn_interrupt_char_received(byte)) {
            // The program is being stopped: what was typed ahead for it is void.
            self->rx_head.store(head, std::memory_order_release);
            self->rx_discard_to.store(head, std::memory_order_relaxed);
            self->rx_discard.store(true, std::memory_order_release);
            continue;
        }
        if (self->rx_paused.load(std::memory_order_acquire)) {
            continue;
        }
        uint32_t tail = self->rx_tail.load(std::memory_order_acquire);
        if (head - tail >= USB_CDC_RX_QUEUE_SIZE) {
            self->rx_paused.store(true, std::memory_order_release);
            continue;
        }
        self->rx_buffer[head & (USB_CDC_RX_QUEUE_SIZE - 1)] = byte;
        head++;
    }
    self->rx_head.store(head, std::memory_order_release);
    port_wake_main_task();
}

// Applies a discard the receiver asked for (main thread).
static void apply_discard(usb_cdc_serial_obj_t *self) {
    if (self->rx_discard.exchange(false, std::memory_order_acq_rel)) {
        uint32_t to = self->rx_discard_to.load(std::memory_order_relaxed);
        uint32_t tail = self->rx_tail.load(std::memory_order_relaxed);
        // Only forward: the mark may be older than bytes already taken.
        if ((int32_t)(to - tail) > 0) {
            self->rx_tail.store(to, std::memory_order_release);
        }
    }
}

uint32_t common_hal_usb_cdc_serial_get_in_waiting(usb_cdc_serial_obj_t *self) {
    if (self->channel != nullptr) {
        return self->channel->bytes_available(self->channel->context);
    }
    if (self->cdc == nullptr) {
        return 0;
    }
    apply_discard(self);
    return self->rx_head.load(std::memory_order_acquire) - self->rx_tail.load(std::memory_order_relaxed);
}

// One byte if one is waiting, else -1.
static int take_byte(usb_cdc_serial_obj_t *self) {
    if (self->channel != nullptr) {
        return self->channel->bytes_available(self->channel->context) > 0 ? self->channel->read(self->channel->context)
                                                                           : -1;
    }
    if (common_hal_usb_cdc_serial_get_in_waiting(self) == 0) {
        return -1;
    }
    uint32_t tail = self->rx_tail.load(std::memory_order_relaxed);
    uint8_t byte = self->rx_buffer[tail & (USB_CDC_RX_QUEUE_SIZE - 1)];
    self->rx_tail.store(tail + 1, std::memory_order_release);
    return byte;
}

// The time-out in milliseconds, rounded up; -1 for ever.
static int64_t timeout_ms(int64_t timeout) {
    return timeout < 0 ? -1 : (timeout + 9) / 10;
}

// Waits at most the time-out for a first byte, then takes what is queued without waiting. The
// stream layer calls again for the rest, so every byte waits at most the time-out and a read
// that runs dry ends one time-out after the last byte, not two.
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *data, size_t len) {
    if (len == 0) {
        return 0;
    }
    int b = take_byte(self);
    if (b < 0) {
        int64_t wait_ms = timeout_ms(self->timeout);
        uint64_t start = supervisor_ticks_ms64();
        while ((b = take_byte(self)) < 0) {
            if (wait_ms >= 0 && (int64_t)(supervisor_ticks_ms64() - start) >= wait_ms) {
                return 0;
            }
            background_callback_run_all();
            // Ctrl-C or a reload stops a program blocked here.
            vn_handle_pending(true);
            port_interrupt_after_ticks(1);
            port_idle_until_interrupt();
        }
    }
    size_t count = 0;
    data[count++] = (uint8_t)b;
    while (count < len && (b = take_byte(self)) >= 0) {
        data[count++] = (uint8_t)b;
    }
    self->rx_paused.store(false, std::memory_order_release);
    return count;
}

int common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *data, size_t len) {
    if (self->channel != nullptr) {
        self->channel->write(self->channel->context, data, len);
        return 0;
    }
    if (self->cdc == nullptr) {
        return -1;
    }
    // Like a UART: what no host listens to is lost, and the writer is not held up.
    return usbd_cdc_acm_write(self->cdc, data, len) < 0 ? -1 : 0;
}

void common_hal_usb_cdc_serial_reset_input_buffer(usb_cdc_serial_obj_t *self) {
    if (self->channel != nullptr) {
        if (self->channel->discard_input != nullptr) {
            self->channel->discard_input(self->channel->context);
        }
        return;
    }
    self->rx_discard.store(false, std::memory_order_relaxed);
    self->rx_tail.store(self->rx_head.load(std::memory_order_acquire), std::memory_order_release);
    self->rx_paused.store(false, std::memory_order_release);
}

bool common_hal_usb_cdc_serial_get_connected(usb_cdc_serial_obj_t *self) {
    return self->channel != nullptr || self->cdc != nullptr;
}

// 100-us units, rounded up. A float holds a decimal like 0.1 only approximately (and a little
// high), so what lies within its precision above a whole unit counts as that unit.
static int64_t seconds_to_units(vn_float_t seconds) {
    if (seconds < 0) {
        return USB_CDC_TIMEOUT_FOREVER;
    }
    double exact = (double)seconds * 10000.0;
    double units = ceil(exact - exact * 1e-5);
    return units > (double)INT32_MAX ? INT32_MAX : (int64_t)units;
}

static vn_float_t units_to_seconds(int64_t units) {
    return units < 0 ? (vn_float_t)-1 : (vn_float_t)((double)units / 10000.0);
}

vn_float_t common_hal_usb_cdc_serial_get_timeout(usb_cdc_serial_obj_t *self) {
    return units_to_seconds(self->timeout);
}

void common_hal_usb_cdc_serial_set_timeout(usb_cdc_serial_obj_t *self, vn_float_t seconds) {
    self->timeout = seconds_to_units(seconds);
}

vn_float_t common_hal_usb_cdc_serial_get_write_timeout(usb_cdc_serial_obj_t *self) {
    return units_to_seconds(self->write_timeout);
}

void common_hal_usb_cdc_serial_set_write_timeout(usb_cdc_serial_obj_t *self, vn_float_t seconds) {
    self->write_timeout = seconds_to_units(seconds);
}
