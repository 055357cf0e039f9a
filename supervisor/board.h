// Hooks of the board file, called by the run loop. Nothing on this board needs them.
#pragma once

// Once at start-up, after the port is reset.
void board_init(void);
// At start-up and after every run: return the board's own hardware to its start-up state.
void reset_board(void);
// After every run: release the board's default buses (board.I2C() and friends).
void reset_board_buses(void);
