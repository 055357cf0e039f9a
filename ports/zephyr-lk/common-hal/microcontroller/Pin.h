// The pin record of this port: a line of an RTOS GPIO controller.
//
// Pins are static and constant, one record per line of the chip (boards/<board>/pins.h lists
// them), all in one array in the order of microcontroller.pin, and compared by identity: a pin
// is the address of its record. Nothing about a pin's use lives in the record; the claim and
// never-reset marks are kept beside it (Pin.cpp), indexed by the record's place in the array.
#pragma once

#include <stddef.h>

#include "boards/board_pins.h"
#include "py/obj.h"
#include "rtos/gpio.h"

typedef struct {
    vn_obj_base_t base;
    const struct device *port;  // the RTOS GPIO controller
    gpio_pin_t number;          // the line on that controller
} mcu_pin_obj_t;

typedef enum {
#define MCU_PIN_INDEX(name, name_qstr, device, line) MCU_PIN_INDEX_##name,
    MCU_PIN_LIST(MCU_PIN_INDEX)
#undef MCU_PIN_INDEX
    MCU_PIN_COUNT
} mcu_pin_index_t;

// Every pin of the chip (boards/<board>/pins.cpp).
extern const mcu_pin_obj_t mcu_pin_objs[MCU_PIN_COUNT];

// The pin called `name` in microcontroller.pin: MCU_PIN(PGPIO0_05).
#define MCU_PIN(name) (&mcu_pin_objs[MCU_PIN_INDEX_##name])

// The place of a pin in mcu_pin_objs.
static inline size_t mcu_pin_index(const mcu_pin_obj_t *pin) {
    VN_ASSERT(pin >= mcu_pin_objs && pin < mcu_pin_objs + MCU_PIN_COUNT);
    return (size_t)(pin - mcu_pin_objs);
}
