// The board module and its bus functions; the table itself is the board's (boards/<board>/).
#include "shared-bindings/board/__init__.h"

#include "py/runtime.h"
#include "shared-module/board/__init__.h"

// Gives Python functions for the board's default buses, each passing a fixed bus number to a
// common_hal constructor: board_i2c0 passes 0 and board_i2c1 passes 1.
static vn_obj_t board_uart(void) {
    return common_hal_board_create_uart(0);
}
VN_DEFINE_CONST_FUN_OBJ_0(board_uart_obj, board_uart);

static vn_obj_t board_spi(void) {
    return common_hal_board_create_spi(0);
}
VN_DEFINE_CONST_FUN_OBJ_0(board_spi_obj, board_spi);

static vn_obj_t board_i2c0(void) {
    return common_hal_board_create_i2c(0);
}
VN_DEFINE_CONST_FUN_OBJ_0(board_i2c0_obj, board_i2c0);

static vn_obj_t board_i2c1(void) {
    return common_hal_board_create_i2c(1);
}
VN_DEFINE_CONST_FUN_OBJ_0(board_i2c1_obj, board_i2c1);

// The cast drops const only because the module's field takes a plain pointer; the table itself is
// constant.
const vn_obj_module_t board_module = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&board_module_globals)};
