// The board's default buses.
//
// The bus objects come from the bus drivers (busio), which build them from RTOS devices; until
// those drivers exist, asking for a default bus raises NotImplementedError naming the bus.
#include "shared-module/board/__init__.h"

#include "py/runtime.h"

[[noreturn]] static void bus_unavailable(qstr bus) {
    vn_raise_NotImplementedError_varg(VN_ERROR_TEXT("%q"), bus);
}

vn_obj_t common_hal_board_create_uart(size_t instance) {
    (void)instance;
    bus_unavailable(VN_QSTR_UART);
}

vn_obj_t common_hal_board_create_spi(size_t instance) {
    (void)instance;
    bus_unavailable(VN_QSTR_SPI);
}

vn_obj_t common_hal_board_create_i2c(size_t instance) {
    (void)instance;
    bus_unavailable(VN_QSTR_I2C);
}
