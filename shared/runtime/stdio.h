// The interpreter's console input and the sys.stdin, sys.stdout and sys.stderr streams.
#pragma once

#include <stdint.h>

// Blocks for one console byte. While it waits it runs background work and raises a pending
// exception (Ctrl-C, a reload), so it may raise; on a byte it toggles the receive LED.
int vn_hal_stdin_rx_chr(void);

// Readiness of the console for the stream poll: the read bit (0x0001) when a byte is waiting;
// nothing else is reported.
uintptr_t vn_hal_stdio_poll(uintptr_t flags);
