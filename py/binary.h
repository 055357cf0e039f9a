// The element codec for typed binary data: sizes, alignment, and the conversion of single
// values between Python objects and bytes. Typed arrays (array.array, memoryview) use the
// native layout; the struct module uses every mode.
//
// A mode character selects byte order and alignment:
//   '@'       native: little-endian, every value aligned to its own size, measured from the
//             start of the packed region (p_base below)
//   '<'       little-endian, no alignment
//   '>', '!'  big-endian, no alignment
//   '='       accepted as a mode, but every typecode then fails with "bad typecode"
//
// Typecodes (lower case signed, upper case unsigned):
//   b B 1 | h H 2 | i I l L 4 | q Q 8 | f 4 (single) | d 8 (double, read back through the
//   single-precision float) | e 2 (half precision) | x 1 (pad) | s 1 per byte of the field
// Any other character raises ValueError "bad typecode". The bytearray's internal typecode 1 is
// read as 'B'.
//
// Integer values are range-checked before they are written: a value that does not fit its field
// raises OverflowError "value must fit in %d byte(s)" instead of being cut to its low bytes.
//
// The native layout is the target's: little-endian, which every supported host is too (checked
// at compile time in binary.cpp), so native element access is a plain memcpy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/obj.h"

constexpr char VN_BINARY_MODE_NATIVE = '@';

// The bytes one value of typecode takes in the mode, and its alignment through *palign (may be
// null): the size itself in native mode, 1 otherwise. ValueError "bad typecode" for a code the
// mode does not know.
size_t vn_binary_get_size(char mode, char typecode, size_t *palign);
// The same without raising: 0 for an unknown code.
size_t vn_binary_get_size_maybe(char mode, char typecode, size_t *palign);

// The element size of an array typecode; ValueError "bad typecode" for a code that is not an
// element type (x and s are struct fields only).
size_t vn_binary_array_item_size(char typecode);

bool vn_binary_typecode_is_float(char typecode);     // f d e
bool vn_binary_typecode_is_unsigned(char typecode);  // B H I L Q and bytearray's 1

// ---- Native arrays: element `index` of the storage at p --------------------------------------

vn_obj_t vn_binary_get_val_array(char typecode, const void *p, size_t index);
// Converts val_in first (int for the integer codes, float for the float codes; range-checked),
// then stores it: a conversion that raises leaves the storage untouched.
void vn_binary_set_val_array(char typecode, void *p, size_t index, vn_obj_t val_in);

// ---- Packed values (struct) ------------------------------------------------------------------

// An integer of size 1..8 bytes at src in the given byte order, sign-extended when is_signed.
long long vn_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);
// The low `size` bytes (1..8) of val at dest in the given byte order.
void vn_binary_set_int(size_t size, bool big_endian, uint8_t *dest, unsigned long long val);

// Reads the value of typecode at *ptr (first aligned from p_base in native mode) and advances
// *ptr past it. Not for 's' and 'x', which the caller handles as fields.
vn_obj_t vn_binary_get_val(char mode, char typecode, const uint8_t *p_base, const uint8_t **ptr);
// Writes val_in as typecode at *ptr (aligned as above) and advances *ptr. The value is
// converted and range-checked before any byte is written.
void vn_binary_set_val(char mode, char typecode, vn_obj_t val_in, const uint8_t *p_base, uint8_t **ptr);

// ---- Half precision --------------------------------------------------------------------------

// IEEE 754 binary16 to single precision (subnormals normalised; exponent 31 gives infinity or
// NaN) and back (round half up on the first dropped bit; below the range subnormals, or zero
// more than 24 binary places below; above it infinity; infinities and NaNs keep the all-ones
// exponent, NaNs a non-zero mantissa).
vn_float_t vn_binary_float_from_half(uint16_t h);
uint16_t vn_binary_float_to_half(vn_float_t f);
