// Pin ownership on this port.
//
// Two bit sets beside the constant pin records: `claimed` (a driver uses the pin) and
// `never_reset` (its user outlives program runs). They are only touched on the main thread,
// so they need no lock. Resetting a pin returns its line to the state after a chip reset
// (disconnected, no pull, interrupts off) and clears both marks; reset_all_pins does that for
// every claimed pin not marked never-reset, and leaves alone the lines no Python object ever
// claimed, some of which the Wi-Fi chip's driver uses.
#include "shared-bindings/microcontroller/Pin.h"

#include <errno.h>
#include <stdint.h>

#include "rtos/gpio.h"

static_assert(MCU_PIN_COUNT <= 64, "the marks are 64-bit sets");

static uint64_t claimed = 0;
static uint64_t never_reset = 0;

static uint64_t pin_bit(const mcu_pin_obj_t *pin) {
    return uint64_t(1) << mcu_pin_index(pin);
}

// What the board's diagnostics show as the line's user.
static void show_owner(const mcu_pin_obj_t *pin) {
    uint64_t bit = pin_bit(pin);
    const char *owner = (never_reset & bit) ? "system" : (claimed & bit) ? "python" : nullptr;
    lk_gpio_pin_set_owner(pin->port, pin->number, owner);
}

bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin) {
    return (claimed & pin_bit(pin)) == 0;
}

void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin) {
    claimed |= pin_bit(pin);
    show_owner(pin);
}

void claim_pin(const mcu_pin_obj_t *pin) {
    common_hal_mcu_pin_claim(pin);
}

void common_hal_never_reset_pin(const mcu_pin_obj_t *pin) {
    if (pin == nullptr) {
        return;
    }
    never_reset |= pin_bit(pin);
    show_owner(pin);
}

void common_hal_reset_pin(const mcu_pin_obj_t *pin) {
    if (pin == nullptr) {
        return;
    }
    uint64_t bit = pin_bit(pin);
    claimed &= ~bit;
    never_reset &= ~bit;
    gpio_pin_interrupt_configure(pin->port, pin->number, GPIO_INT_DISABLE);
    if (gpio_pin_configure(pin->port, pin->number, GPIO_DISCONNECTED) == -ENOTSUP) {
        // A controller that cannot cut a line off: an input without pull is the nearest.
        gpio_pin_configure(pin->port, pin->number, GPIO_INPUT);
    }
    show_owner(pin);
}

void reset_pin(const mcu_pin_obj_t *pin) {
    common_hal_reset_pin(pin);
}

void reset_all_pins(void) {
    uint64_t to_reset = claimed & ~never_reset;
    for (size_t i = 0; i < MCU_PIN_COUNT; i++) {
        if (to_reset & (uint64_t(1) << i)) {
            common_hal_reset_pin(&mcu_pin_objs[i]);
        }
    }
}
