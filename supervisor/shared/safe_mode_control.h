// Deciding, keeping and explaining the safe-mode reason (the reasons themselves are in
// supervisor/shared/safe_mode.h).
//
// The reason of the present start is one byte, read and written atomically. A reason meant for
// the next start travels in the port's saved word, which survives a warm reset:
//     bits 24-31  0x4C  guard
//     bits 16-23  0
//     bits  8-15  the reason (0 = none)
//     bits  0-7   0x4B  guard
// A word without both guard bytes (power-up garbage) is ignored.
#pragma once

#include <stdint.h>

#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/settings.h"

inline constexpr uint32_t SAFE_MODE_GUARD = 0x4C00004Bu;
inline constexpr uint32_t SAFE_MODE_GUARD_MASK = 0xFF0000FFu;

safe_mode_t get_safe_mode(void);
void set_safe_mode(safe_mode_t reason);
// Saved word := the guard with `reason`.
void safe_mode_on_next_reset(safe_mode_t reason);
// At start-up, when no reason is known yet. A reason stored before the last reset is taken (and
// cleared, so it counts for one start only) and returned. Otherwise, unless the reset came from a
// brown-out, the watchdog or a debugger, the start-up window: for LARKSPIN_SAFE_MODE_DELAY
// seconds the saved word holds SAFE_MODE_USER, so that a reset meanwhile starts the board in
// safe mode; the board's safe-mode button pressed in the window gives SAFE_MODE_USER at once.
// A window that passes quietly puts the saved word back as it was and gives SAFE_MODE_NONE.
safe_mode_t wait_for_safe_mode_reset(void);

// The window without a usable setting, and the one a press of the safe-mode button restarts.
inline constexpr uint32_t SAFE_MODE_DEFAULT_WINDOW_MS = 1000;
// The window's length for the LARKSPIN_SAFE_MODE_DELAY lookup (`err`, and `seconds` when it
// is SETTINGS_OK): 0 to 2^32 seconds as milliseconds (0: no window); anything else, or no
// value, SAFE_MODE_DEFAULT_WINDOW_MS.
uint64_t safe_mode_window_ms(settings_err_t err, float seconds);
// Writes the explanation of `reason` to the console; nothing for SAFE_MODE_NONE.
void print_safe_mode_message(safe_mode_t reason);
