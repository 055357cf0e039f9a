// Rebooting the processor.
//
// A warm reboot keeps the memory marked __noinit (LK_NOINIT) and makes the next reset cause
// RESET_SOFTWARE; a cold reboot does the same on this chip (both are a system reset).
#pragma once

#define SYS_REBOOT_WARM 0
#define SYS_REBOOT_COLD 1

[[noreturn]] void sys_reboot(int type);

// Places a variable in memory that start-up does not clear: it keeps its value across a
// reboot, and holds whatever the memory held at power-up (not necessarily zero).
#define LK_NOINIT __attribute__((section("lk_noinit"), used))
