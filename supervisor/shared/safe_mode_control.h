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

inline constexpr uint32_t SAFE_MODE_GUARD = 0x4C00004Bu;
inline constexpr uint32_t SAFE_MODE_GUARD_MASK = 0xFF0000FFu;

safe_mode_t get_safe_mode(void);
void set_safe_mode(safe_mode_t reason);
// Saved word := the guard with `reason`.
void safe_mode_on_next_reset(safe_mode_t reason);
// At start-up, when no reason is known yet: a reason stored before the last reset is taken (and
// cleared, so it counts for one start only) and returned; otherwise SAFE_MODE_NONE.
safe_mode_t wait_for_safe_mode_reset(void);
// Writes the explanation of `reason` to the console; nothing for SAFE_MODE_NONE.
void print_safe_mode_message(safe_mode_t reason);
