// The int type: small integers in the object word, big ones as vn_obj_int_t records.
//
// Every int has exactly one representation: a value in -2^30 .. 2^30 - 1 is always a small
// integer, anything else always a vn_obj_int_t holding an mpz_t (py/mpz.h). Every operation
// that builds a big result normalises it back to a small integer when it fits, so identity of
// representation can be relied on (a big int is never equal to a small one). bool takes part in
// integer arithmetic as 0 and 1.
//
// py/objint.cpp has the type, the constructor, printing and formatting, the methods and the
// operations of two small integers; py/objint_mpz.cpp everything that touches a big integer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/mpz.h"
#include "py/obj.h"

struct vn_obj_int_t {
    vn_obj_base_t base;
    mpz_t mpz;  // always outside the small-integer range
};

// Keeps the given objects reachable until the end of the enclosing scope. The collector
// recognises an object only by its first address; code that works through a pointer into an
// int (its mpz) while it allocates holds one of these, so that a collection triggered by the
// allocation cannot free an operand that nothing else refers to any more.
struct vn_obj_keep_alive_t {
    vn_obj_t a;
    vn_obj_t b;
    ~vn_obj_keep_alive_t() {
        __asm__ volatile("" : : "r"(a), "r"(b) : "memory");
    }
};

// ---- Type slots (vn_type_int) ----------------------------------------------------------------

vn_obj_t vn_obj_int_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args);
void vn_obj_int_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind);
// Big integers only (small ones are handled by the runtime's unary operation): NEGATIVE,
// INVERT, BOOL, HASH, ABS, POSITIVE, INT_MAYBE; null for the rest.
vn_obj_t vn_obj_int_unary_op(vn_unary_op_t op, vn_obj_t o_in);
// The binary_op slot (declared in py/obj.h): lhs is an int (small or big), rhs anything; a
// float or complex rhs switches to that type's operation, a str/bytes/tuple/list rhs of `*`
// to sequence repetition. vn_small_int_binary_op (py/obj.h) is the same for two small ints,
// the runtime's fast path; it never allocates unless the result leaves the small range.
// The same operation on two ints (small or big, already normalised from bool) computed with
// big integers: where the small path goes when a result leaves its range.
vn_obj_t vn_obj_int_binary_op_big(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in);

// ---- Construction and conversion (further ones are declared in py/obj.h) ---------------------

// A value from an mpz: a small integer when it fits, else a new int object with a copy.
vn_obj_t vn_obj_new_int_from_mpz(const mpz_t *z);
// An unsigned integer from len bytes.
vn_obj_t vn_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);
// The low len bytes of self's two's complement form (for struct packing and to_bytes).
void vn_obj_int_to_bytes_impl(vn_obj_t self_in, bool big_endian, size_t len, uint8_t *buf);
// Whether self fits len bytes: unsigned 0 <= x < 2^(8 len), signed -2^(8 len - 1) <= x <
// 2^(8 len - 1).
bool vn_obj_int_fits_bytes(vn_obj_t self_in, size_t len, bool is_signed);
// Machine values of an int or bool; OverflowError "overflow converting long int to machine
// word" when out of range (the unsigned form also for negative values).
vn_uint_t vn_obj_int_get_uint_checked(vn_obj_t self_in);
long long vn_obj_int_get_ll_checked(vn_obj_t self_in);
unsigned long long vn_obj_int_get_ull_checked(vn_obj_t self_in);
// -1, 0 or 1 for an int or bool.
int vn_obj_int_sign(vn_obj_t self_in);
// The number of bits of |self| (0 for 0).
size_t vn_obj_int_bit_length_impl(vn_obj_t self_in);
// base ** exp % mod for ints (exp >= 0, mod != 0; ValueError otherwise), the result with the
// sign of mod. For a three-argument pow().
vn_obj_t vn_obj_int_pow3(vn_obj_t base, vn_obj_t exponent, vn_obj_t modulus);

// Exact comparison of an int (or bool) with a float: op is a comparison (LESS .. NOT_EQUAL) of
// `int_obj op f`. Any int compares correctly with any float, however large (no rounding of the
// int to a float first); NaN compares unequal to everything.
vn_obj_t vn_obj_int_compare_float(vn_binary_op_t op, vn_obj_t int_obj, vn_float_t f);
// The float nearest to lhs / rhs for ints, rhs non-zero, rounded once.
vn_float_t vn_obj_int_true_divide(vn_obj_t lhs_in, vn_obj_t rhs_in);
// The hash value of a float (py/objfloat.cpp): that of the int of its integer part, so that a
// float and an int that compare equal hash alike; fixed values for infinities and NaN.
vn_int_t vn_float_hash(vn_float_t f);

// ---- Text ------------------------------------------------------------------------------------

// Bytes needed to format an integer of num_bits bits in base with the prefix and separator,
// including a zero byte.
size_t vn_int_format_size(size_t num_bits, int base, const char *prefix, char comma);
// The text of self (an int or bool) in base 2..36: "-" for negatives, then prefix (may be null),
// then the digits (letters from base_char, 'a' or 'A'), with `comma` (0 = none) between groups
// of 3 digits in base 10 and of 4 digits in other bases. The text is written into *buf when
// *buf_size is large enough, else into a new heap buffer whose pointer and size replace *buf and
// *buf_size (the caller frees it). Returns the start of the zero-terminated text; *fmt_size is
// its length.
char *vn_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, vn_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma);
// Prints self in base 2..36 without prefix or padding (the plain text form in base 10).
void vn_obj_int_print_base(const vn_print_t *print, vn_obj_t self_in, int base, char base_char);
