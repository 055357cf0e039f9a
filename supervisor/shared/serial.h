// The console: every byte the supervisor or Python prints goes to all active outputs, and input
// is taken from whichever source has a byte waiting.
//
// Outputs, in the order they are fed: the display terminal, the web-socket console, and, while
// the USB serial console is enabled, the board serial (none on this board) and the port's
// console channel (the USB serial console on the board, a terminal or pseudo-terminal on a
// host). Inputs are read in the order web socket, board serial, port channel.
//
// The console is a terminal, so what reaches it has CR LF line ends: the writers below turn
// every LF that the text does not already precede with CR into CR LF (a CR that ended the
// previous write counts, so text cooked earlier passes unchanged). Control bytes pass as they
// are.
//
// All output funnels through vn_hal_stdout_tx_strn or serial_write_substring; the first also
// feeds the boot_out.txt capture while it is active. Only the main thread writes.
#pragma once

#include <stddef.h>
#include <stdint.h>

// ---- the console ------------------------------------------------------------------------------

// Once, before anything is printed: the board's and the port's early console set-up, and the
// interrupt-character check on the port channel's receive side.
void serial_early_init(void);
// At workflow start: attaches the port's console channel.
void serial_init(void);
// True when some console output has a peer to talk to.
bool serial_connected(void);
// Bytes waiting, summed over every input.
uint32_t serial_bytes_available(void);
// The next waiting byte, 0xFF when none.
char serial_read(void);
// Writes `length` bytes (cooked); returns what the display terminal took, or `length` when it
// is blocked or absent.
uint32_t serial_write_substring(const char *text, uint32_t length);
// Writes a NUL-terminated text (cooked).
void serial_write(const char *text);
// Writes one of the firmware's stored messages (stored as plain text on this system).
void serial_write_compressed(const char *message);
// Block the console outputs (web socket, USB, board serial) / the display terminal; each
// returns the previous setting.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// ---- further endpoints ------------------------------------------------------------------------

// A console endpoint other than the port channel: the web-socket console of the web workflow,
// or the display terminal. Its subsystem registers it when it starts and unregisters it (null)
// when it stops; the record must outlive the registration. Every function may be null: an
// output-only endpoint has no `read` or `bytes_available`, and a missing `connected` means
// never connected. `write` returns the number of bytes it took.
//
// Registration may happen from another thread than the main one; the slots are atomic.
typedef struct serial_endpoint {
    bool (*connected)(void);
    uint32_t (*bytes_available)(void);
    char (*read)(void);
    uint32_t (*write)(const char *text, uint32_t length);
} serial_endpoint_t;

void serial_set_websocket(const serial_endpoint_t *endpoint);
// For the display terminal, `connected` means "the terminal has been started".
void serial_set_display_terminal(const serial_endpoint_t *endpoint);

// ---- the interpreter's console hooks -----------------------------------------------------------

// The single funnel of program output: captures for boot_out.txt, then writes to the console.
void vn_hal_stdout_tx_strn(const char *str, size_t len);
void vn_hal_stdout_tx_str(const char *str);
// The writer of all Python printing: every LF not preceded by CR (within this call) becomes
// CR LF. Each call starts as if no CR preceded it.
void vn_hal_stdout_tx_strn_cooked(const char *str, size_t len);

// ---- the boot_out.txt capture ------------------------------------------------------------------

// The file is never longer than this.
inline constexpr size_t BOOT_OUTPUT_CAPACITY = 512;
// What ends a capture that ran out of room; a bare LF follows it.
inline constexpr char BOOT_OUTPUT_TRUNCATED[] = "[truncated due to length]";
// Captured bytes kept before the marker, so that marker and LF end exactly at the capacity.
inline constexpr size_t BOOT_OUTPUT_LIMIT =
    BOOT_OUTPUT_CAPACITY - (sizeof(BOOT_OUTPUT_TRUNCATED) - 1 + 1);
static_assert(BOOT_OUTPUT_LIMIT == 486, "boot_out.txt keeps 486 bytes before the marker");

typedef struct {
    size_t len;
    char data[BOOT_OUTPUT_CAPACITY];
} boot_output_t;

// While set, everything written through vn_hal_stdout_tx_strn is also appended here (cooked).
// Once a write would pass BOOT_OUTPUT_LIMIT, the bytes up to the limit, the marker and LF are
// appended and the pointer is cleared: nothing further is captured. The console always gets
// everything. Set and cleared by the run loop around boot.py.
extern boot_output_t *boot_output;
