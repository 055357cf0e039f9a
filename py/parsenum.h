// Number text to number objects: integer literals of every base and int(text, base); float and
// complex literals, float(text) and complex(text).
//
// The same converters serve source literals and run-time conversions. With a lexer (a literal
// in source) a malformed number raises SyntaxError with a traceback entry at the lexer's file
// name and current line; without one (lex null: int(), float(), complex()) it raises
// ValueError. The message is the same either way.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct vn_lexer_t;

// An integer in `base`: 0 takes the base from a 0x/0o/0b prefix (either case), else 10; any
// other base must lie in 2..36 (ValueError "base must be 2-36"), and a prefix is accepted only
// when it names that base. Leading and trailing blanks, a sign, and '_' among the digits are
// allowed. Error: "invalid syntax for integer with base %d" (the effective base).
vn_obj_t vn_parse_num_integer(const char *str, size_t len, int base, vn_lexer_t *lex);

// A decimal number: blanks, a sign, then inf / infinity / nan (any case) or digits with an
// optional fraction and an e/E exponent ('_' ignored). With allow_imag a j/J suffix makes it
// imaginary (a complex object); with force_complex the result is always complex, and a real
// part may be followed by a signed imaginary part ("1+2j"; a lone "j" is 1j). The value is the
// single-precision float nearest to the text's first ten or so significant digits. Error:
// "invalid syntax for number".
vn_obj_t vn_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              vn_lexer_t *lex);

// Reads an optional 0x/0o/0b prefix (either case) at str. The prefix counts only if *base is 0
// or equals the prefix's base; a *base of 0 becomes the prefix's base, or 10 without one.
// Returns the number of bytes the prefix takes (0 or 2).
size_t vn_parse_num_base(const char *str, size_t len, int *base);
