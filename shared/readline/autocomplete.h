// Tab completion of Python names for the line editor.
#pragma once

#include <stddef.h>

#include "py/vnprint.h"

// The completion function returns this when it printed the candidates.
inline constexpr size_t VN_REPL_AUTOCOMPLETE_LISTED = (size_t)-1;

// Completes the word at the end of `text` (`length` bytes: the input part up to the cursor).
// The word is the longest tail of letters, digits, '_' and '.'; each dotted component before
// the last names an attribute, starting from the globals of __main__ (or, for the first
// component, a built-in). After "import " the candidates are the built-in modules.
//
// Returns 0 when nothing can be added; n > 0 with *completion pointing at the n bytes to
// insert; or VN_REPL_AUTOCOMPLETE_LISTED after printing the candidates on new lines to
// `print` (16-column cells, lines of at most 64 columns, a final newline). Never raises:
// lookups that raise count as "no such attribute".
size_t vn_repl_autocomplete(const char *text, size_t length, const vn_print_t *print,
                            const char **completion);
