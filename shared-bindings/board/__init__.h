// The board module: the board's pins under the names printed on it, its identifier, and
// functions that return its default buses.
#pragma once

#include "py/obj.h"

extern const vn_obj_module_t board_module;
// The board's table (boards/<board>/pins.cpp): __name__, board_id, the pins, the bus functions.
extern const vn_obj_dict_t board_module_globals;

// board.UART() and its other names, board.SPI(), board.I2C0() / board.I2C1().
VN_DECLARE_CONST_FUN_OBJ_0(board_uart_obj);
VN_DECLARE_CONST_FUN_OBJ_0(board_spi_obj);
VN_DECLARE_CONST_FUN_OBJ_0(board_i2c0_obj);
VN_DECLARE_CONST_FUN_OBJ_0(board_i2c1_obj);
