// The int type's big integers (py/objint.h): construction, normalisation, conversions, and the
// unary and binary operations whenever an operand is big.
//
// A small operand joins a big operation as a temporary mpz over a two-digit buffer on the
// native stack, so widening allocates nothing. Results are computed into a fresh mpz and then
// normalised: a value in the small range is returned as a small integer and its digits
// released, anything else moves into a new int object without copying. Operands are never
// modified, so a MemoryError part way leaves them intact.
#include <cmath>
#include <cstring>

#include "py/objint.h"
#include "py/runtime.h"

namespace {

// A view of an int or bool as an mpz; small values use the caller's fixed buffer.
struct int_view_t {
    // Backs tmp when the operand is small. z may then point at this same struct's tmp, so a view
    // must stay where view_of filled it: a copy would still point into the first one.
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t tmp;
    const mpz_t *z;
};

void view_of(int_view_t *v, vn_obj_t o) {
    // True becomes 1 and False becomes 0, so a bool takes the small path below and never reaches
    // the type assertion.
    if (vn_obj_is_bool(o)) {
        o = VN_OBJ_NEW_SMALL_INT(o == vn_const_true);
    }
    if (VN_OBJ_IS_SMALL_INT(o)) {
        mpz_init_fixed_from_int(&v->tmp, v->dig, MPZ_NUM_DIG_FOR_INT, VN_OBJ_SMALL_INT_VALUE(o));
        v->z = &v->tmp;
    } else {
        // The view borrows the object's digits instead of copying them, so the object has to stay
        // reachable for as long as z is read. tmp and dig stay unset on this path; read through z
        // only.
        const vn_obj_int_t *i = VN_OBJ_TO_PTR(o);
        VN_ASSERT(i->base.type == &vn_type_int);
        v->z = &i->mpz;
    }
}

// Normalises a result: a small integer when it fits (z's digits are released), otherwise a new
// int object that takes over z's digits. z is left empty either way.
vn_obj_t int_from_mpz_move(mpz_t *z) {
    vn_int_t v;
    // The order matters: v is set only when the first test succeeds. Both tests are needed, since
    // 2^30 fits a machine word but not the small range. Other code relies on this step: because
    // small values never become int objects here, vn_obj_int_unary_op can call an int object true
    // unseen and vn_obj_int_compare_float can assume a magnitude of at least 2^30.
    if (mpz_as_int_checked(z, &v) && VN_SMALL_INT_FITS(v)) {
        mpz_deinit(z);
        return VN_OBJ_NEW_SMALL_INT(v);
    }
    // Allocated before z is touched, so z still owns its digits if this raises. The new mpz is
    // then made a valid zero before mpz_move writes to it.
    vn_obj_int_t *o = vn_obj_malloc<vn_obj_int_t>(&vn_type_int);
    mpz_init_zero(&o->mpz);
    mpz_move(&o->mpz, z);
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t int_from_ll(long long v) {
    if (VN_SMALL_INT_FITS(v)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(v));
    }
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_ll(&z, v);
    return int_from_mpz_move(&z);
}

// Shared by the checked getters. It does not return, which is why they can go on to return a value
// that is set only on success.
VN_NORETURN void raise_overflow_machine_word() {
    vn_raise_OverflowError_varg(VN_ERROR_TEXT("overflow converting long int to machine word"));
}

// Relies on the enum order: the six comparisons must come first, with NOT_EQUAL the last of them.
inline bool is_comparison(vn_binary_op_t op) {
    return op <= VN_BINARY_OP_NOT_EQUAL;
}

// Only the sign of c counts: negative when the left side is smaller, zero when equal, positive
// when larger. With c = 0, LESS_EQUAL gives True and LESS gives False. The default branch stands
// for NOT_EQUAL, so callers must pass a comparison.
vn_obj_t compare_result(vn_binary_op_t op, int c) {
    switch (op) {
        case VN_BINARY_OP_LESS:
            return vn_obj_new_bool(c < 0);
        case VN_BINARY_OP_MORE:
            return vn_obj_new_bool(c > 0);
        case VN_BINARY_OP_EQUAL:
            return vn_obj_new_bool(c == 0);
        case VN_BINARY_OP_LESS_EQUAL:
            return vn_obj_new_bool(c <= 0);
        case VN_BINARY_OP_MORE_EQUAL:
            return vn_obj_new_bool(c >= 0);
        default:
            return vn_obj_new_bool(c != 0);
    }
}

// `int * x` for a native type other than a number is asked of x as `x * int`: that is how
// str, bytes, tuple, list and the array types repeat themselves. Classes defined in Python are
// left to the runtime's reflected operation (__rmul__).
bool swaps_for_repeat(vn_obj_t o) {
    // Small and big ints answer false here. An interned str is not an object pointer, so it has to
    // be recognised before the type lookup below.
    if (!VN_OBJ_IS_OBJ(o) || o == VN_OBJ_NULL || vn_obj_is_type(o, &vn_type_int)) {
        return VN_OBJ_IS_QSTR(o);  // an interned str
    }
    const vn_obj_type_t *t = vn_obj_get_type(o);
    // Having a binary_op slot is enough to qualify, so number types must be kept out separately:
    // complex by name here, float by the caller, which handles it earlier.
    return !(t->flags & VN_TYPE_FLAG_USER_CLASS) && VN_OBJ_TYPE_HAS_SLOT(t, binary_op) && t != &vn_type_complex;
}

// A shift count: a machine integer that must not be negative.
size_t shift_count(vn_obj_t rhs) {
    // A count too large for a machine word raises OverflowError here, before its sign is looked
    // at. A bool is accepted, so True shifts by 1.
    vn_int_t n = vn_obj_int_get_checked(rhs);
    if (n < 0) {
        vn_raise_ValueError(VN_ERROR_TEXT("negative shift count"));
    }
    return static_cast<size_t>(n);
}

}  // namespace

// Takes plain operators only; vn_obj_int_binary_op maps the in-place and reverse forms first.
// Either operand may be small or a bool, and both may be the same object, since the result goes to
// a separate mpz.
vn_obj_t vn_obj_int_binary_op_big(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    // a and b will point inside the operand objects, so both objects are held while the result
    // allocates.
    vn_obj_keep_alive_t keep{lhs_in, rhs_in};
    int_view_t lv, rv;
    view_of(&lv, lhs_in);
    view_of(&rv, rhs_in);
    const mpz_t *a = lv.z;
    const mpz_t *b = rv.z;
    // Comparisons leave before the result mpz is set up, as they need only the sign from mpz_cmp.
    if (is_comparison(op)) {
        return compare_result(op, mpz_cmp(a, b));
    }
    mpz_t r;
    mpz_init_zero(&r);
    switch (op) {
        case VN_BINARY_OP_OR:
            mpz_or_inpl(&r, a, b);
            break;
        case VN_BINARY_OP_XOR:
            mpz_xor_inpl(&r, a, b);
            break;
        case VN_BINARY_OP_AND:
            mpz_and_inpl(&r, a, b);
            break;
        case VN_BINARY_OP_LSHIFT:
            // The count is read from the object as a machine integer; the mpz view in b is not
            // used for shifts.
            mpz_shl_inpl(&r, a, shift_count(rhs_in));
            break;
        case VN_BINARY_OP_RSHIFT:
            mpz_shr_inpl(&r, a, shift_count(rhs_in));
            break;
        case VN_BINARY_OP_ADD:
            mpz_add_inpl(&r, a, b);
            break;
        case VN_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(&r, a, b);
            break;
        case VN_BINARY_OP_MULTIPLY:
            mpz_mul_inpl(&r, a, b);
            break;
        case VN_BINARY_OP_FLOOR_DIVIDE:
        case VN_BINARY_OP_MODULO:
        case VN_BINARY_OP_DIVMOD: {
            // One test covers all three division operators, ahead of any call to mpz_divmod_inpl.
            if (mpz_is_zero(b)) {
                vn_raise_ZeroDivisionError();
            }
            mpz_t rem;
            mpz_init_zero(&rem);
            if (op == VN_BINARY_OP_FLOOR_DIVIDE) {
                mpz_divmod_inpl(&r, nullptr, a, b);
            } else if (op == VN_BINARY_OP_MODULO) {
                // The remainder goes into r, not rem, so that the common exit below normalises it.
                // A null pointer marks the half that is not wanted.
                mpz_divmod_inpl(nullptr, &r, a, b);
            } else {
                mpz_divmod_inpl(&r, &rem, a, b);
                vn_obj_t items[2];
                // Two results cannot use the common exit, so each is normalised here, quotient
                // first. divmod(2^70, 2^69) gives 2 and 0, both returned as small integers.
                items[0] = int_from_mpz_move(&r);
                items[1] = int_from_mpz_move(&rem);
                return vn_obj_new_tuple(2, items);
            }
            break;
        }
        case VN_BINARY_OP_TRUE_DIVIDE:
            if (mpz_is_zero(b)) {
                vn_raise_ZeroDivisionError();
            }
            // Both integers are passed whole. Converting each to a float first would fail for
            // values such as 2^2000, which has no finite double, even when the quotient is modest.
            return vn_obj_new_float(mpz_true_divide(a, b));
        case VN_BINARY_OP_POWER:
            // A negative exponent gives a fraction in general (2 ** -1 is 0.5), so the float type
            // computes the power.
            if (mpz_is_neg(b)) {
                return vn_obj_float_binary_op(VN_BINARY_OP_POWER, mpz_as_float(a), rhs_in);
            }
            mpz_pow_inpl(&r, a, b);
            break;
        default:
            return VN_OBJ_NULL;  // @ and the rest are not int operations
    }
    // Big operands can give a small result: 2^40 - 2^40 comes back as the small integer 0.
    return int_from_mpz_move(&r);
}

// ---- Construction ----------------------------------------------------------------------------

vn_obj_t vn_obj_new_int(vn_int_t value) {
    if (VN_SMALL_INT_FITS(value)) {
        return VN_OBJ_NEW_SMALL_INT(value);
    }
    return int_from_ll(value);
}

vn_obj_t vn_obj_new_int_from_uint(vn_uint_t value) {
    // Compared as unsigned, so only the upper bound matters. Casting to vn_int_t before the test
    // could turn a large value negative and let it pass.
    if (value <= static_cast<vn_uint_t>(VN_SMALL_INT_MAX)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
    }
    return int_from_ll(static_cast<long long>(value));
}

vn_obj_t vn_obj_new_int_from_ll(long long val) {
    return int_from_ll(val);
}

vn_obj_t vn_obj_new_int_from_ull(unsigned long long val) {
    if (val <= static_cast<unsigned long long>(VN_SMALL_INT_MAX)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(val));
    }
    mpz_t z;
    mpz_init_zero(&z);
    // Uses the unsigned setter because values above the long long maximum cannot go through
    // int_from_ll.
    mpz_set_from_ull(&z, val);
    return int_from_mpz_move(&z);
}

vn_obj_t vn_obj_new_int_from_mpz(const mpz_t *src) {
    mpz_t z;
    mpz_init_zero(&z);
    // Copied because int_from_mpz_move takes the digits of what it is given, and src still belongs
    // to the caller.
    mpz_set(&z, src);
    return int_from_mpz_move(&z);
}

vn_obj_t vn_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    mpz_t z;
    mpz_init_zero(&z);
    // The return value is the number of characters consumed; the caller's pointer is advanced by
    // it, so the caller can see where the number ended.
    size_t used = mpz_set_from_str(&z, *str, len, neg, base);
    *str += used;
    return int_from_mpz_move(&z);
}

vn_obj_t vn_obj_new_int_from_float(vn_float_t val) {
    // NaN needs its own test: it compares false with everything, so it would slip past the range
    // test below and reach mpz_set_from_float.
    if (std::isnan(val)) {
        vn_raise_ValueError(VN_ERROR_TEXT("can't convert NaN to int"));
    }
    if (std::isinf(val)) {
        vn_raise_OverflowError_varg(VN_ERROR_TEXT("can't convert inf to int"));
    }
    // 2^29 is exact in any binary float format and well inside the small range, so the cast cannot
    // overflow; it drops the fraction towards zero, -2.9 giving -2. Larger values take the mpz
    // route, which may still end in a small integer, for example for 2^29 + 64.
    if (std::fabs(val) <= static_cast<vn_float_t>(1 << 29)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(val));
    }
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_float(&z, val);
    return int_from_mpz_move(&z);
}

vn_obj_t vn_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_bytes(&z, big_endian, len, buf);
    return int_from_mpz_move(&z);
}

// ---- Conversion ------------------------------------------------------------------------------

vn_int_t vn_obj_int_get_truncated(vn_obj_t self_in) {
    // There is no range test here, so a value too big for a machine word raises nothing, unlike in
    // the checked getters below.
    int_view_t v;
    view_of(&v, self_in);
    return mpz_truncated(v.z);
}

vn_int_t vn_obj_int_get_checked(vn_obj_t self_in) {
    // Shortcut for the common case. A bool is not caught here and goes through the view.
    if (VN_OBJ_IS_SMALL_INT(self_in)) {
        return VN_OBJ_SMALL_INT_VALUE(self_in);
    }
    int_view_t v;
    view_of(&v, self_in);
    vn_int_t value;
    if (!mpz_as_int_checked(v.z, &value)) {
        raise_overflow_machine_word();
    }
    return value;
}

vn_uint_t vn_obj_int_get_uint_checked(vn_obj_t self_in) {
    // Small integers go through the view as well, since one such as -1 fits a word but still has
    // to face the unsigned check.
    int_view_t v;
    view_of(&v, self_in);
    vn_uint_t value;
    if (!mpz_as_uint_checked(v.z, &value)) {
        raise_overflow_machine_word();
    }
    return value;
}

long long vn_obj_int_get_ll_checked(vn_obj_t self_in) {
    int_view_t v;
    view_of(&v, self_in);
    long long value;
    if (!mpz_as_ll_checked(v.z, &value)) {
        raise_overflow_machine_word();
    }
    return value;
}

unsigned long long vn_obj_int_get_ull_checked(vn_obj_t self_in) {
    int_view_t v;
    view_of(&v, self_in);
    unsigned long long value;
    if (!mpz_as_ull_checked(v.z, &value)) {
        raise_overflow_machine_word();
    }
    return value;
}

int vn_obj_int_sign(vn_obj_t self_in) {
    int_view_t v;
    view_of(&v, self_in);
    return mpz_is_zero(v.z) ? 0 : mpz_is_neg(v.z) ? -1 : 1;
}

size_t vn_obj_int_bit_length_impl(vn_obj_t self_in) {
    int_view_t v;
    view_of(&v, self_in);
    // Counts the bits of the magnitude, on which vn_obj_int_fits_bytes relies: 128 and -128 both
    // give 8.
    return mpz_bit_length(v.z);
}

vn_float_t vn_obj_int_as_float_impl(vn_obj_t self_in) {
    int_view_t v;
    view_of(&v, self_in);
    return mpz_as_float(v.z);
}

vn_float_t vn_obj_int_true_divide(vn_obj_t lhs_in, vn_obj_t rhs_in) {
    vn_obj_keep_alive_t keep{lhs_in, rhs_in};
    int_view_t lv, rv;
    view_of(&lv, lhs_in);
    view_of(&rv, rhs_in);
    // The caller must have dealt with a zero divisor already; this only asserts it and raises no
    // Python exception.
    VN_ASSERT(!mpz_is_zero(rv.z));
    return mpz_true_divide(lv.z, rv.z);
}

bool vn_obj_int_fits_bytes(vn_obj_t self_in, size_t len, bool is_signed) {
    int_view_t v;
    view_of(&v, self_in);
    const mpz_t *z = v.z;
    // Zero fits any length, even 0 bytes. Leaving here also guarantees at least one digit for the
    // top-digit test at the end.
    if (mpz_is_zero(z)) {
        return true;
    }
    size_t bits = mpz_bit_length(z);
    size_t avail = 8 * len;
    if (!is_signed) {
        // No sign bit is needed, so all bits are usable: 255 has 8 bits and fits one byte, 256 has
        // 9 and does not.
        return !mpz_is_neg(z) && bits <= avail;
    }
    if (avail == 0) {
        return false;
    }
    if (!mpz_is_neg(z)) {
        // One bit is reserved for the sign, hence the strict test: in one byte 127 (7 bits) fits
        // and 128 (8 bits) does not.
        return bits < avail;
    }
    // -2^(avail - 1) still fits: a magnitude of exactly one bit set at avail - 1.
    if (bits < avail) {
        return true;
    }
    if (bits > avail) {
        return false;
    }
    // Here bits equals avail, so only the exact power of two fits. Every digit below the top one
    // must be zero. Writing i + 1 < len avoids subtracting from an unsigned length.
    for (size_t i = 0; i + 1 < z->len; ++i) {
        if (z->dig[i] != 0) {
            return false;
        }
    }
    mpz_dig_t top = z->dig[z->len - 1];
    // Clearing the lowest set bit leaves zero only if it was the sole one. For one byte, -128
    // gives 0x80 & 0x7F = 0 and fits; -129 gives 0x81 & 0x80 = 0x80 and does not.
    return (top & (top - 1)) == 0;
}

void vn_obj_int_to_bytes_impl(vn_obj_t self_in, bool big_endian, size_t len, uint8_t *buf) {
    int_view_t v;
    view_of(&v, self_in);
    // Makes no fit test of its own; vn_obj_int_fits_bytes is the function that answers that
    // question.
    mpz_as_bytes(v.z, big_endian, len, buf);
}

vn_obj_t vn_obj_int_pow3(vn_obj_t base, vn_obj_t exponent, vn_obj_t modulus) {
    // Checked before any view is taken, because view_of only asserts the type of what it is given.
    if (!vn_obj_is_integer(base) || !vn_obj_is_integer(exponent) || !vn_obj_is_integer(modulus)) {
        vn_raise_TypeError(VN_ERROR_TEXT("pow() with 3 arguments requires integers"));
    }
    vn_obj_keep_alive_t keep{base, exponent};
    vn_obj_keep_alive_t keep_mod{modulus, VN_OBJ_NULL};
    int_view_t bv, ev, mv;
    view_of(&bv, base);
    view_of(&ev, exponent);
    view_of(&mv, modulus);
    // Tested before the exponent, so a zero modulus is the error reported when both arguments are
    // bad.
    if (mpz_is_zero(mv.z)) {
        vn_raise_ValueError(VN_ERROR_TEXT("pow() 3rd argument cannot be 0"));
    }
    if (mpz_is_neg(ev.z)) {
        vn_raise_ValueError(VN_ERROR_TEXT("pow() 2nd argument cannot be negative"));
    }
    mpz_t r;
    mpz_init_zero(&r);
    mpz_pow3_inpl(&r, bv.z, ev.z, mv.z);
    return int_from_mpz_move(&r);
}

vn_obj_t vn_obj_int_compare_float(vn_binary_op_t op, vn_obj_t int_obj, vn_float_t f) {
    int c;
    // NaN is unordered: != is True and the other five comparisons are False, which no value of c
    // could express.
    if (std::isnan(f)) {
        return vn_obj_new_bool(op == VN_BINARY_OP_NOT_EQUAL);
    }
    if (std::isinf(f)) {
        // c describes the int relative to f, so any int is below +inf (-1) and above -inf (1).
        c = f > 0 ? -1 : 1;
    } else if (vn_obj_is_bool(int_obj) || VN_OBJ_IS_SMALL_INT(int_obj)) {
        // Both exact as doubles.
        vn_int_t i = vn_obj_is_bool(int_obj) ? (int_obj == vn_const_true) : VN_OBJ_SMALL_INT_VALUE(int_obj);
        // Widened to double because vn_float_t may be single precision, where 16777217 would round
        // to 16777216 and compare equal to it.
        double d = i;
        double g = f;
        c = d < g ? -1 : d > g ? 1 : 0;
    } else {
        vn_obj_keep_alive_t keep{int_obj, VN_OBJ_NULL};
        const mpz_t *z = &static_cast<const vn_obj_int_t *>(VN_OBJ_TO_PTR(int_obj))->mpz;
        // The constant is 2^30. With z = -2^40 and f = 5.5 the sign alone gives -1, without
        // building an mpz.
        if (std::fabs(f) < 1073741824.0f) {
            // |z| >= 2^30 > |f|: the sign of z decides.
            c = mpz_is_neg(z) ? -1 : 1;
        } else {
            // A float this large is an integer: compare exactly.
            mpz_t fz;
            mpz_init_zero(&fz);
            mpz_set_from_float(&fz, f);
            c = mpz_cmp(z, &fz);
            // This temporary never passes through int_from_mpz_move, so its digits are released by
            // hand.
            mpz_deinit(&fz);
        }
    }
    return compare_result(op, c);
}

// ---- Type slots ------------------------------------------------------------------------------

vn_obj_t vn_obj_int_unary_op(vn_unary_op_t op, vn_obj_t o_in) {
    if (VN_OBJ_IS_SMALL_INT(o_in)) {
        vn_int_t v = VN_OBJ_SMALL_INT_VALUE(o_in);
        switch (op) {
            case VN_UNARY_OP_BOOL:
                return vn_obj_new_bool(v != 0);
            case VN_UNARY_OP_POSITIVE:
            case VN_UNARY_OP_HASH:
            case VN_UNARY_OP_INT_MAYBE:
                return o_in;
            case VN_UNARY_OP_NEGATIVE:
                // Negating the smallest small integer leaves the small range, so the result goes
                // through vn_obj_new_int, which can build a big one. ABS needs the same care.
                return vn_obj_new_int(-v);
            case VN_UNARY_OP_INVERT:
                // ~v is -v - 1, which maps the small range onto itself: -2^30 becomes 2^30 - 1. No
                // range test is needed.
                return VN_OBJ_NEW_SMALL_INT(~v);
            case VN_UNARY_OP_ABS:
                return vn_obj_new_int(v < 0 ? -v : v);
            default:
                return VN_OBJ_NULL;
        }
    }
    vn_obj_keep_alive_t keep{o_in, VN_OBJ_NULL};
    const mpz_t *z = &static_cast<const vn_obj_int_t *>(VN_OBJ_TO_PTR(o_in))->mpz;
    mpz_t r;
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_const_true;  // a big integer is never zero
        case VN_UNARY_OP_HASH:
            // Equal values give equal hashes; distinct big integers may share one, as only part of
            // the value is kept.
            return VN_OBJ_NEW_SMALL_INT(mpz_truncated(z));
        case VN_UNARY_OP_POSITIVE:
        case VN_UNARY_OP_INT_MAYBE:
            return o_in;
        case VN_UNARY_OP_NEGATIVE:
            mpz_init_zero(&r);
            // The result is normalised because it can re-enter the small range: negating 2^30
            // gives -2^30, a small integer.
            mpz_neg_inpl(&r, z);
            return int_from_mpz_move(&r);
        case VN_UNARY_OP_INVERT:
            mpz_init_zero(&r);
            mpz_not_inpl(&r, z);
            return int_from_mpz_move(&r);
        case VN_UNARY_OP_ABS:
            if (!mpz_is_neg(z)) {
                // Ints are immutable, so a value that is already positive is returned as it is,
                // without a copy.
                return o_in;
            }
            mpz_init_zero(&r);
            mpz_abs_inpl(&r, z);
            return int_from_mpz_move(&r);
        default:
            return VN_OBJ_NULL;
    }
}

vn_obj_t vn_obj_int_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    if (op >= VN_BINARY_OP_INPLACE_OR && op <= VN_BINARY_OP_INPLACE_POWER) {
        // Ints cannot change in place, so x += y is computed as x + y. The shift needs the
        // in-place and plain operators to be listed in the same order in the enum; the reverse
        // group below depends on this too.
        op = static_cast<vn_binary_op_t>(op + (VN_BINARY_OP_OR - VN_BINARY_OP_INPLACE_OR));
    }
    if (op >= VN_BINARY_OP_REVERSE_OR && op <= VN_BINARY_OP_REVERSE_POWER) {
        // `rhs op lhs`, asked of the int on the right. Other numeric types answer their own
        // operations, so only another integer is taken here.
        if (!vn_obj_is_integer(rhs_in)) {
            return VN_OBJ_NULL;
        }
        // After the swap the operands are in source order: REVERSE_SUBTRACT asked of 3 with 10
        // becomes 10 - 3.
        vn_obj_t t = lhs_in;
        lhs_in = rhs_in;
        rhs_in = t;
        op = static_cast<vn_binary_op_t>(op - (VN_BINARY_OP_REVERSE_OR - VN_BINARY_OP_OR));
    }
    // Done before the tests below, so that a bool can use the small-integer path and
    // vn_obj_int_unary_op's kind of tag test stays valid for it.
    if (vn_obj_is_bool(lhs_in)) {
        lhs_in = VN_OBJ_NEW_SMALL_INT(lhs_in == vn_const_true);
    }
    if (vn_obj_is_bool(rhs_in)) {
        rhs_in = VN_OBJ_NEW_SMALL_INT(rhs_in == vn_const_true);
    }
    if (vn_obj_is_float(rhs_in)) {
        // Comparisons avoid converting the int to a float, which could round a big value into a
        // false equality. Arithmetic does convert.
        if (is_comparison(op)) {
            return vn_obj_int_compare_float(op, lhs_in, vn_obj_float_get(rhs_in));
        }
        return vn_obj_float_binary_op(op, vn_obj_int_as_float_impl(lhs_in), rhs_in);
    }
#if VANTOR_ENABLE_COMPLEX
    if (vn_obj_is_type(rhs_in, &vn_type_complex)) {
        return vn_obj_complex_binary_op(op, vn_obj_int_as_float_impl(lhs_in), 0.0f, rhs_in);
    }
#endif
    // Must come before the int check below, which would refuse a str or list. 3 * "ab" calls the
    // str slot as "ab" * 3.
    if (op == VN_BINARY_OP_MULTIPLY && swaps_for_repeat(rhs_in)) {
        const vn_obj_type_t *t = vn_obj_get_type(rhs_in);
        return VN_OBJ_TYPE_GET_SLOT(t, binary_op)(VN_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
    }
    if (!vn_obj_is_int(rhs_in)) {
        // Null says the int type has no answer, which leaves a reflected method such as __rmul__
        // to the runtime.
        return VN_OBJ_NULL;
    }
    // Both operands must be small for the direct path; a single big one sends the pair to the mpz
    // code.
    if (VN_OBJ_IS_SMALL_INT(lhs_in) && VN_OBJ_IS_SMALL_INT(rhs_in)) {
        return vn_small_int_binary_op(op, lhs_in, rhs_in);
    }
    return vn_obj_int_binary_op_big(op, lhs_in, rhs_in);
}
