// The line editor of the friendly REPL: one line of input on a VT100-style terminal.
//
// It edits the *input part* of a growable buffer: the bytes from the buffer's length at the
// start of the call on (earlier lines of the same statement stay untouched). It echoes what is
// typed, moves the cursor, deletes, recalls an eight-entry history, indents continuation lines
// automatically, completes Python names with Tab, and hands the REPL's control keys back.
//
// Input is bytes; the terminal shows characters. The buffer always holds whole UTF-8
// characters: a multi-byte character is inserted only once all its bytes have arrived, an
// incomplete one is dropped when something else comes first, and every cursor movement and
// deletion steps over whole characters. The terminal cursor is one column per character.
#pragma once

#include <stddef.h>

#include "py/misc.h"

// What readline returns: a finished line, or the control key that ended it.
enum : int {
    READLINE_LINE = 0,
    READLINE_CTRL_A = 1,  // only with an empty input part
    READLINE_CTRL_B = 2,  // only with an empty input part
    READLINE_CTRL_C = 3,  // whatever the line holds
    READLINE_CTRL_D = 4,  // only with an empty input part
    READLINE_CTRL_E = 5,  // only with an empty input part
    READLINE_CONTINUE = -1,  // readline_process_char: the line is still being edited
};

// Entries of the history (newest first), kept in the interpreter state.
inline constexpr int READLINE_HIST_SIZE = 8;

// At every interpreter start: forgets the history (its copies lived on the old heap).
void readline_init0(void);

// Reads one line into `line` after writing `prompt`; returns a READLINE_* value. Blocks on the
// console; may raise (MemoryError while growing the buffer, an exception made pending while it
// waits for a key).
int readline(vstr_t *line, const char *prompt);

// The two halves of readline, for callers that feed bytes themselves.
void readline_init(vstr_t *line, const char *prompt);
int readline_process_char(int c);

// Adds `text` as the newest entry unless it is empty or equals the newest entry. A copy that
// cannot be allocated is silently not recorded.
void readline_push_history(const char *text);
// Entry `index` (0 = newest), or null.
const char *readline_get_history(int index);

// Moves the terminal cursor `n` columns left: backspaces for up to four, else ESC "[" n "D"
// (in steps of at most 999 columns).
void vn_hal_move_cursor_back(size_t n);
