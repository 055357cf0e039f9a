// The host board: the functions a host program (and the tests) use to set up and inspect the
// simulated board. The firmware never includes this header; it sees only the RTOS operations of
// ports/zephyr-lk/rtos/.
//
// Board directory. The board's persistent state lives in one directory:
//   "flash_area_2.bin"  microcontroller.nvm, 4,096 bytes
//   "flash_area_3.bin"  the internal drive, 2,617,344 bytes
//   "flash_area_4.bin"  the internal drive's write-back journal, 4,096 bytes
//   "device_id.bin"     the chip's unique identifier (8 bytes, made from kernel randomness once)
// Flash files are created erased (every byte 0xFF) and always have exactly their area's size.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Call first in main(): records argv for the warm reset's re-exec, and restores the memory that
// survives a warm reset (LK_NOINIT) and the reset cause. A process not started by a warm reset
// is a power-on (reset cause RESET_POR).
void lk_host_init(int argc, char **argv);

// The board's reset button: a warm reset now, from any thread, with the reset pin as the reset
// cause (the saved word survives, as for sys_reboot). Does not return.
[[noreturn]] void lk_host_press_reset_button(void);

// The board directory; must be set before any flash area is opened. Closes areas opened on the
// previous directory. Returns false when the directory does not exist and cannot be created.
bool lk_host_set_board_dir(const char *path);
const char *lk_host_board_dir(void);

// The RAM the port heap manages, in bytes; takes effect at the next port_heap_init.
// The default models the target: see LK_HOST_DEFAULT_RAM_BUDGET.
void lk_host_set_ram_budget(size_t bytes);
size_t lk_host_ram_budget(void);
// 520 KiB of RAM less what the firmware itself occupies on the target: about 96 KiB of static
// data (kernel objects, the IP stack's packet buffers, the Wi-Fi driver's buffers, the USB
// stack's buffers, the firmware's own statics) and 40 KiB of thread stacks (main thread 24 KiB,
// USB 4 KiB, network and Wi-Fi threads 8 KiB, work queue, idle and interrupt stacks 4 KiB).
#define LK_HOST_DEFAULT_RAM_BUDGET ((size_t)(520 - 96 - 40) * 1024)

// Diagnostics (printk, LOG_*) go to this descriptor; default 2 (standard error).
void lk_host_set_log_fd(int fd);

// ---- test controls ----------------------------------------------------------------------------

// A manual clock: from this call on, kernel time stands still except through
// lk_host_clock_advance (waits with deadlines wake as it passes them). For deterministic tests.
void lk_host_clock_set_manual(bool manual);
void lk_host_clock_advance(int64_t kernel_ticks);

// Runs fn(arg) in interrupt context (k_is_in_isr() true, other contexts held off), as an
// interrupt handler would.
void lk_host_run_as_isr(void (*fn)(void *arg), void *arg);

// Number of kernel timers currently running (started and not stopped or expired).
int lk_host_timers_running(void);

// How often the erase page `page` (0-based, in the area) of flash area `area_id` has been erased
// by this process; -1 for an unknown area or page.
int64_t lk_host_flash_erase_count(uint8_t area_id, uint32_t page);

// A power cut for tests: the next `operations` flash writes and erases (of any area) take effect,
// the one after them is torn (its first half takes effect) and every later one fails with -EIO
// and changes nothing, as if the chip had lost power there. Reads still work, so a test can look
// at the flash the cut left. A negative count restores the power.
void lk_host_flash_cut_power_after(int64_t operations);
// Flash writes and erases (of any area) attempted by this process so far.
int64_t lk_host_flash_operations(void);

// The number of bytes of memory kept across a warm reset (the LK_NOINIT section).
size_t lk_host_noinit_size(void);
