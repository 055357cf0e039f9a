// Number literals to objects: used by the parser for literals in source and by int(), float()
// and complex() for strings.
//
// With a lexer (a literal in source) a malformed number raises SyntaxError with a traceback
// entry at the literal's line; without one (a conversion at run time) it raises ValueError.
// The message is the same either way.
#pragma once

#include <cstddef>

#include "py/lexer.h"
#include "py/obj.h"

// Integer in `base` (0: take the base from a 0x/0o/0b prefix, else 10; otherwise 2..36).
// Leading and trailing blanks, a sign and `_` between digits are allowed.
vn_obj_t vn_parse_num_integer(const char *str, size_t len, int base, vn_lexer_t *lex);

// Float (or complex with `allow_imag` and a j suffix; always complex with `force_complex`,
// which also accepts a real part followed by a signed imaginary part).
vn_obj_t vn_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              vn_lexer_t *lex);

// Reads an optional 0x/0o/0b prefix (either case) at `str`. A prefix counts only if `*base` is
// 0 or the prefix's own base; `*base` 0 becomes the prefix's base or 10. Returns the number of
// bytes the prefix takes.
size_t vn_parse_num_base(const char *str, size_t len, int *base);
