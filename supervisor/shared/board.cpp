// The board hooks of this board: it has no hardware of its own beyond the processor's.
#include "supervisor/board.h"

void board_init(void) {}
void reset_board(void) {}
void reset_board_buses(void) {}
