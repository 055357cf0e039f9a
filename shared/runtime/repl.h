// When a statement typed at the friendly REPL needs another line.
#pragma once

// True when `input` (the whole statement so far, NUL-terminated, lines joined by "\n") is not
// complete yet: a triple-quoted string or a bracket is still open, the text ends with a
// backslash, or it starts a compound statement ("if", "while", "for", "try", "with", "def",
// "class", "async", a decorator) that has not been ended by an empty line. Comments are skipped,
// so a quote or bracket in one changes nothing.
bool vn_repl_continue_with_input(const char *input);
