// Floats (and numbers shown as floats) in the presentation types of format specs:
// the layer between str.format / format() / %-formatting and the float text of py/vnprint.h.
//
// Presentation types: 'e' 'E' (exponent form), 'f' 'F' (positional; 'F' writes INF and NAN),
// 'g' 'G' (the shorter of the two, trailing zeros removed), 'n' (as 'g'), '%' (times 100 in
// 'f' form followed by a percent sign) and 0 for none (the repr form without a precision;
// 'g' that always keeps a decimal point with one). The flags are the PF_FLAG_* of
// py/vnprint.h: sign ('+' or space), pad after sign, left/centre adjustment, always a decimal
// point, and a digit-group separator in bits 9 and up, which is put between groups of three
// digits of the integer part.
#pragma once

#include "py/obj.h"

// Writes f in presentation type `type` with precision prec (< 0: the type's default) padded
// to width with fill; returns the number of bytes written. ValueError "unknown format code
// '%c' for object of type 'float'" for any other type character.
int vn_print_float_presentation(const vn_print_t *print, vn_float_t f, char type, unsigned int flags, char fill,
                                int width, int prec);

// Whether c is one of the presentation types above (0 included).
bool vn_float_presentation_is_valid(char type);
