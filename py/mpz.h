// Arbitrary-precision integers: sign and magnitude over 16-bit digits.
//
// An mpz_t is a sign bit and a magnitude held as `len` digits of 16 bits, least significant
// first. The representation is canonical:
//   * the top digit dig[len - 1] is never zero (len == 0 is the value zero);
//   * zero is never negative.
// Sixteen-bit digits keep every digit product inside a 32-bit word, which is what the board's
// multiplier and divider handle in one instruction.
//
// Digit storage comes from the collected heap as pure data (never scanned) and grows to exactly
// the number of digits an operation needs, at least 2; there is no spare room. A number whose
// `fixed_dig` bit is set uses a caller's buffer (usually two digits on the native stack, for a
// machine integer taking part in a big operation); such a number must never need more digits
// than its buffer has, and it is never freed.
//
// Operations named *_inpl write the result into `dest`, which may be the same record as any
// operand: results are built in fresh storage and only then moved into `dest`. Every function
// may raise MemoryError (through py/nlr.h) when digits cannot be allocated; the operands are
// then unchanged. The digit array is released only by mpz_deinit or when a result replaces it.
//
// Algorithms above the schoolbook size thresholds (py/mpz.cpp): Karatsuba multiplication and
// squaring, recursive (divide-and-conquer) division, and conversions to and from text that split
// the number by powers of the base, so that long numbers are multiplied, divided and printed in
// well under quadratic time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/vnconfig.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;  // holds the product of two digits plus two carries
constexpr unsigned MPZ_DIG_SIZE = 16;
constexpr mpz_dbl_dig_t MPZ_DIG_MASK = 0xffff;

// Digits of a fixed temporary that holds any machine integer (32 bits) / any 64-bit integer.
constexpr size_t MPZ_NUM_DIG_FOR_INT = 2;
constexpr size_t MPZ_NUM_DIG_FOR_LL = 4;

struct mpz_t {
    uint32_t neg : 1;        // sign; never set when len == 0
    uint32_t fixed_dig : 1;  // dig is a caller's buffer: never reallocated or freed
    uint32_t alloc : 30;     // digits allocated at dig
    size_t len;              // digits in use; 0 is the value zero
    mpz_dig_t *dig;          // alloc digits, least significant first, dig[len - 1] != 0
};
static_assert(sizeof(mpz_t) == 3 * sizeof(void *), "three words on the target");

// ---- Life cycle ------------------------------------------------------------------------------

void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, vn_int_t val);
// A number over the caller's buffer of `alloc` digits (at least MPZ_NUM_DIG_FOR_INT).
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, vn_int_t val);
void mpz_init_fixed_from_ll(mpz_t *z, mpz_dig_t *dig, size_t alloc, long long val);
void mpz_deinit(mpz_t *z);  // releases heap digits; the record is zero afterwards
// Moves src's digits into dest (whose old digits are released); src becomes zero.
void mpz_move(mpz_t *dest, mpz_t *src);

// ---- Setting ---------------------------------------------------------------------------------

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, vn_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val);
void mpz_set_from_ull(mpz_t *z, unsigned long long val);
// The integer part of a finite float (truncated toward zero), exactly.
void mpz_set_from_float(mpz_t *z, vn_float_t val);
// Digits in `base` (2..36) from str, skipping '_', up to the first byte that is not a digit of
// the base (or len bytes); returns the number of bytes used. The sign is given separately.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base);
// An unsigned number from len bytes.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

// ---- Tests and queries -----------------------------------------------------------------------

inline bool mpz_is_zero(const mpz_t *z) {
    return z->len == 0;
}
inline bool mpz_is_neg(const mpz_t *z) {
    return z->neg != 0;
}
inline bool mpz_is_odd(const mpz_t *z) {
    return z->len > 0 && (z->dig[0] & 1) != 0;
}
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);  // -1, 0, 1
int mpz_cmp_mag(const mpz_t *lhs, const mpz_t *rhs);  // compares |lhs| with |rhs|
size_t mpz_bit_length(const mpz_t *z);  // bits of the magnitude; 0 for zero
// The low 32 bits of the magnitude, negated for a negative number.
vn_int_t mpz_truncated(const mpz_t *z);
// The value if it lies in the given range, else false.
bool mpz_as_int_checked(const mpz_t *z, vn_int_t *value);   // -(2^31 - 1) .. 2^31 - 1
bool mpz_as_uint_checked(const mpz_t *z, vn_uint_t *value);  // 0 .. 2^32 - 1
bool mpz_as_ll_checked(const mpz_t *z, long long *value);
bool mpz_as_ull_checked(const mpz_t *z, unsigned long long *value);
// The float nearest to the value (ties to even); +-infinity beyond the float range.
vn_float_t mpz_as_float(const mpz_t *z);
// The float nearest to lhs / rhs, rhs not zero, with one rounding however large the operands.
vn_float_t mpz_true_divide(const mpz_t *lhs, const mpz_t *rhs);
// The low len bytes of the two's complement form of the value.
void mpz_as_bytes(const mpz_t *z, bool big_endian, size_t len, uint8_t *buf);

// ---- Arithmetic ------------------------------------------------------------------------------

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);  // -z - 1
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);  // rounds toward -infinity
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Bitwise operations on the infinite two's complement forms.
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs ** rhs for rhs >= 0 (0 ** 0 is 1).
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs ** rhs modulo mod, for rhs >= 0 and mod != 0; the result has the sign of mod.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod);
// Floor division: quo = floor(lhs / rhs), rem = lhs - quo * rhs (the sign of rhs). rhs must
// not be zero. Either destination may be null when that result is not wanted.
void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs);

// ---- Text ------------------------------------------------------------------------------------

// Bytes mpz_as_str_inpl may write for z in `base` (2..36) with the given prefix and digit-group
// separator (0 = none), including a terminating zero byte.
size_t mpz_as_str_size(const mpz_t *z, unsigned int base, const char *prefix, char comma);
// Writes "-" (if negative), the prefix, and the digits (letters from base_char for digits above
// 9; `comma` between groups of 3 digits in base 10 and of 4 in other bases) followed by a zero
// byte; returns the length without the zero byte.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char,
                       char comma, char *str);
// Writes only the digits of |z| (no sign, prefix or separators, no zero byte) into str, which
// must hold mpz_digits_size(z, base) bytes; returns the number written.
size_t mpz_digits_size(const mpz_t *z, unsigned int base);
size_t mpz_digits_inpl(const mpz_t *z, unsigned int base, char base_char, char *str);
