// GPIO controllers: lines configured as inputs or outputs, read and written, with edge and
// level interrupts delivered to callbacks.
//
// A controller is a device; its lines are numbered from 0 (gpio_pin_t). Values are *raw* (the
// electrical level, 1 = high) for the _raw operations and *logical* for the others: a line
// configured GPIO_ACTIVE_LOW reads and writes inverted. Every operation returns 0 or a negative
// error number (-EINVAL for a line the controller does not have or a contradictory flag set,
// -ENOTSUP for a configuration the controller cannot do, -ENODEV when it is not ready); the
// get operations return the value (0 or 1) instead of 0.
//
// Interrupt callbacks run in interrupt context (k_is_in_isr() true): they must not block. A
// callback record belongs to its user, is linked into the controller's list by
// gpio_add_callback and must stay alive until gpio_remove_callback; it is called for every
// interrupt on any line of its pin_mask, with the set of lines that fired.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rtos/device.h"

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint32_t gpio_port_pins_t;  // one bit per line

#ifndef BIT
#define BIT(n) (1u << (n))
#endif

// ---- configuration flags ----------------------------------------------------------------------

#define GPIO_ACTIVE_HIGH 0u
#define GPIO_ACTIVE_LOW BIT(0)
// Drive: push-pull unless single-ended; single-ended is open drain (drives low only) or open
// source (drives high only).
#define GPIO_PUSH_PULL 0u
#define GPIO_SINGLE_ENDED BIT(1)
#define GPIO_LINE_OPEN_DRAIN BIT(2)
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)
#define GPIO_OPEN_SOURCE GPIO_SINGLE_ENDED
#define GPIO_PULL_UP BIT(4)
#define GPIO_PULL_DOWN BIT(5)

#define GPIO_INPUT BIT(16)
#define GPIO_OUTPUT BIT(17)
// Neither input nor output: the line is cut off from the pad (the state after a reset).
#define GPIO_DISCONNECTED 0u
// The level an output starts with; without one the output keeps its previous level.
#define GPIO_OUTPUT_INIT_LOW BIT(18)
#define GPIO_OUTPUT_INIT_HIGH BIT(19)
#define GPIO_OUTPUT_INIT_LOGICAL BIT(20)
#define GPIO_OUTPUT_LOW (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW)
#define GPIO_OUTPUT_HIGH (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH)
#define GPIO_OUTPUT_INACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_LOGICAL)
#define GPIO_OUTPUT_ACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL)

// ---- interrupt flags (gpio_pin_interrupt_configure) -------------------------------------------

#define GPIO_INT_DISABLE BIT(21)
#define GPIO_INT_ENABLE BIT(22)
#define GPIO_INT_LEVELS_LOGICAL BIT(23)
#define GPIO_INT_EDGE BIT(24)
#define GPIO_INT_LOW_0 BIT(25)
#define GPIO_INT_HIGH_1 BIT(26)
#define GPIO_INT_EDGE_RISING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_FALLING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0 | GPIO_INT_HIGH_1)
#define GPIO_INT_LEVEL_LOW (GPIO_INT_ENABLE | GPIO_INT_LOW_0)
#define GPIO_INT_LEVEL_HIGH (GPIO_INT_ENABLE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_TO_ACTIVE (GPIO_INT_EDGE_RISING | GPIO_INT_LEVELS_LOGICAL)
#define GPIO_INT_EDGE_TO_INACTIVE (GPIO_INT_EDGE_FALLING | GPIO_INT_LEVELS_LOGICAL)

// ---- lines --------------------------------------------------------------------------------------

int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
// The flags the line was last configured with (the init-level bits excepted).
int gpio_pin_get_config(const struct device *port, gpio_pin_t pin, gpio_flags_t *flags);
// The level at the pad: an output reads what it drives (as far as it drives), an input what
// the outside or its pull gives it.
int gpio_pin_get_raw(const struct device *port, gpio_pin_t pin);
int gpio_pin_get(const struct device *port, gpio_pin_t pin);
// Sets the output latch; takes effect on the pad while the line is an output.
int gpio_pin_set_raw(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value);
int gpio_pin_toggle(const struct device *port, gpio_pin_t pin);

// ---- interrupts ----------------------------------------------------------------------------------

int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);

struct gpio_callback;
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb,
                                        gpio_port_pins_t pins);
struct gpio_callback {
    struct gpio_callback *next;  // the controller's list; do not touch
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

static inline void gpio_init_callback(struct gpio_callback *callback, gpio_callback_handler_t handler,
                                      gpio_port_pins_t pin_mask) {
    callback->next = nullptr;
    callback->handler = handler;
    callback->pin_mask = pin_mask;
}
// Links the record (once: adding a linked record again only keeps it linked).
int gpio_add_callback(const struct device *port, struct gpio_callback *callback);
// Unlinks it; -EINVAL when it was not linked.
int gpio_remove_callback(const struct device *port, struct gpio_callback *callback);

// ---- this board's controllers ---------------------------------------------------------------------

// The processor's GPIO controller (30 lines) and the Wi-Fi chip's (3 lines: the LED and two
// status lines), as the board's device tree names them.
extern const struct device lk_gpio0_device;
extern const struct device lk_cyw43_gpio_device;

// Not an RTOS operation: tells the board who uses a line (a short text; null or "" for nobody),
// for its diagnostics and its test port. Has no effect on the line.
void lk_gpio_pin_set_owner(const struct device *port, gpio_pin_t pin, const char *owner);
