// The bare Cortex-M33 port: what the start-up code, the hooks and the program share.
#pragma once

#include <cstddef>
#include <cstdint>

// The program: runs the Python file named on the semihosting command line; the result is the
// exit status of the emulation.
int port_main();

// Starts the millisecond time base (SysTick).
void port_ticks_init();

// The heap region the link script leaves after the machine stack, up to the end of the RAM.
extern "C" uint8_t __heap_start[], __heap_end[];
extern "C" uint32_t __stack_bottom[], __stack_top[];
