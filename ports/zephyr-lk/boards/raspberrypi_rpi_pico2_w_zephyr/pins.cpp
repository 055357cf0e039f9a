// The pin objects of the Raspberry Pi Pico 2 W, the microcontroller.pin table and the board
// module's table, all made from the lists in pins.h.
#include "common-hal/microcontroller/Pin.h"
#include "shared-bindings/board/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/shared/version.h"

// Expands the two pin lists into constant tables: one record per chip pin, then two name tables
// whose entries point at those records. List order fixes each record's index, which the port's pin
// ownership code pairs with a bit in its 64-bit sets.
const mcu_pin_obj_t mcu_pin_objs[MCU_PIN_COUNT] = {
#define PIN_RECORD(name, name_qstr, device, line) {{&mcu_pin_type}, &device, line},
    MCU_PIN_LIST(PIN_RECORD)
#undef PIN_RECORD
};

static const vn_rom_map_elem_t mcu_pin_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_microcontroller_dot_pin)},
#define PIN_ENTRY(name, name_qstr, device, line) {VN_ROM_QSTR(name_qstr), VN_ROM_PTR(MCU_PIN(name))},
    MCU_PIN_LIST(PIN_ENTRY)
#undef PIN_ENTRY
};
VN_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);
// One entry for __name__ plus 3 Wi-Fi and 30 processor lines makes 34. A count larger than the
// list would otherwise leave zero-filled records at the end of mcu_pin_objs.
static_assert(VN_ARRAY_SIZE(mcu_pin_globals_table) == 1 + MCU_PIN_COUNT, "every pin, once");

static VN_DEFINE_STR_OBJ(board_id_obj, LARKSPIN_BOARD_ID);

// Aliases share one object: GP26_A0, GP26 and A0 all point at the PGPIO0_26 record, so claiming
// the pin by one name claims it for all three.
static const vn_rom_map_elem_t board_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_board)},
    {VN_ROM_QSTR(VN_QSTR_board_id), VN_ROM_PTR(&board_id_obj)},
#define BOARD_ENTRY(name, name_qstr, pin) {VN_ROM_QSTR(name_qstr), VN_ROM_PTR(MCU_PIN(pin))},
    BOARD_PIN_LIST(BOARD_ENTRY)
#undef BOARD_ENTRY
    {VN_ROM_QSTR(VN_QSTR_UART0), VN_ROM_PTR(&board_uart_obj)},
    {VN_ROM_QSTR(VN_QSTR_PICO_SERIAL), VN_ROM_PTR(&board_uart_obj)},
    {VN_ROM_QSTR(VN_QSTR_PICO_SERIAL0), VN_ROM_PTR(&board_uart_obj)},
    {VN_ROM_QSTR(VN_QSTR_UART), VN_ROM_PTR(&board_uart_obj)},
    {VN_ROM_QSTR(VN_QSTR_PIO0_SPI0), VN_ROM_PTR(&board_spi_obj)},
    {VN_ROM_QSTR(VN_QSTR_SPI), VN_ROM_PTR(&board_spi_obj)},
    {VN_ROM_QSTR(VN_QSTR_I2C0), VN_ROM_PTR(&board_i2c0_obj)},
    {VN_ROM_QSTR(VN_QSTR_PICO_I2C), VN_ROM_PTR(&board_i2c0_obj)},
    {VN_ROM_QSTR(VN_QSTR_PICO_I2C0), VN_ROM_PTR(&board_i2c0_obj)},
    {VN_ROM_QSTR(VN_QSTR_I2C1), VN_ROM_PTR(&board_i2c1_obj)},
    {VN_ROM_QSTR(VN_QSTR_PICO_I2C1), VN_ROM_PTR(&board_i2c1_obj)},
};
// Covers 45 entries: 2 fixed, 32 pin names, 11 bus names.
VN_DEFINE_CONST_DICT(board_module_globals, board_module_globals_table);
