// The host console device: the board's console byte channel on this machine.
//
// It attaches either to the terminal the program runs in (standard input and output; raw mode
// when standard input is a terminal, restored on every exit: normal exit, fatal signals and the
// warm reset's re-exec) or to a pseudo-terminal it creates, whose path the program shows so that
// a terminal program can open it.
//
// A receive thread reads bytes as they arrive, offers each to the receive hook (the interrupt
// character check) and queues the others, then wakes the main thread (port_wake_main_task).
// Reading, writing and the queue queries never block, and may be called from any thread.
//
// Connected: for the terminal, always; for a pseudo-terminal, while a peer holds it open.
// Across a warm reset the console keeps its descriptors, so a pseudo-terminal keeps its path and
// its peer stays connected.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "rtos/console.h"

// Attaches to standard input and output. Returns false when already open.
bool lk_host_console_open_stdio(void);
// Creates (or, after a warm reset, takes back) a pseudo-terminal. Returns its path, or null on
// failure. The text stays valid until lk_host_console_close.
const char *lk_host_console_open_pty(void);
// Stops the receive thread, restores the terminal and closes the device.
void lk_host_console_close(void);
bool lk_host_console_is_open(void);

bool lk_host_console_connected(void);
// The next received byte, -1 when none is queued.
int lk_host_console_read(void);
uint32_t lk_host_console_bytes_available(void);
void lk_host_console_write(const void *data, size_t length);
void lk_host_console_discard_input(void);
// Standard input reached its end (a pipe or file that ran out); bytes queued before remain.
bool lk_host_console_input_ended(void);
void lk_host_console_set_rx_hook(lk_console_rx_hook_t hook);
// The channel record of this device (what lk_console_channel_get answers while it is open).
const lk_console_channel_t *lk_host_console_channel(void);
