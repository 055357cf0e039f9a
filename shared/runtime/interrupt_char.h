// The keyboard-interrupt character.
//
// While compiled code runs, the console receivers compare every received byte with this
// character; on a match they discard what they have buffered for reading and make
// KeyboardInterrupt pending instead of delivering the byte. While the REPL waits for input the
// character is -1, so Ctrl-C arrives as an ordinary key.
//
// The receivers run in their own context (a receive interrupt, a driver thread), so the
// character is one atomic word and the check never blocks.
#pragma once

#include <stdint.h>

inline constexpr int CHAR_CTRL_C = 0x03;

// -1 disarms; otherwise the byte value that interrupts.
void vn_hal_set_interrupt_char(int c);
int vn_hal_get_interrupt_char(void);

// For a console receiver, in its receive context: true when `byte` is the armed interrupt
// character. The KeyboardInterrupt is then already pending; the receiver drops the byte and
// its buffered input.
bool vn_interrupt_char_received(uint8_t byte);
