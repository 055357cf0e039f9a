// The int type (py/objint.h): the type record, int(), printing and formatting, the methods, and
// arithmetic on two small integers.
//
// Small-integer arithmetic is done in machine words with one overflow check per operation: sums
// and differences of two 31-bit values always fit 32 bits, so only the final range check is
// needed; products are checked in 64 bits. Nothing here allocates unless a result leaves the
// small range (then it becomes a big integer, py/objint_mpz.cpp).
#include "py/objint.h"

#include <cmath>
#include <cstring>

#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/objstr.h"
#include "py/vnprint.h"

namespace {

// Relies on the in-place operators being one unbroken run of the enumeration, from OR to POWER.
inline bool is_inplace(vn_binary_op_t op) {
    return op >= VN_BINARY_OP_INPLACE_OR && op <= VN_BINARY_OP_INPLACE_POWER;
}

// The plain operators must follow the same order as the in-place ones, because one constant offset
// maps the whole run: INPLACE_OR plus (OR - INPLACE_OR) gives OR, and each later operator keeps
// its distance from the first.
inline vn_binary_op_t plain_of(vn_binary_op_t op) {
    return is_inplace(op) ? static_cast<vn_binary_op_t>(op + (VN_BINARY_OP_OR - VN_BINARY_OP_INPLACE_OR)) : op;
}

// Floor division and modulo of machine integers (b != 0): the remainder takes the sign of b.
inline vn_int_t floor_div(vn_int_t a, vn_int_t b) {
    vn_int_t q = a / b;
    // C++ division truncates toward zero, so an inexact quotient of operands with different signs
    // is one too high: -7 / 2 gives -3 and becomes -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

inline vn_int_t floor_mod(vn_int_t a, vn_int_t b) {
    vn_int_t r = a % b;
    // Pairs with floor_div so that a == q * b + r holds: for -7 and 2 the remainder -1 becomes 1,
    // and for 7 and -2 the remainder 1 becomes -1.
    if (r != 0 && ((r < 0) != (b < 0))) {
        r += b;
    }
    return r;
}

}  // namespace

vn_obj_t vn_small_int_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    op = plain_of(op);
    // Swapping the operands first lets the reverse forms share the cases below; the swapped words
    // are also what the big-integer and float fallbacks receive.
    if (op >= VN_BINARY_OP_REVERSE_OR && op <= VN_BINARY_OP_REVERSE_POWER) {
        // rhs op lhs
        vn_obj_t t = lhs_in;
        lhs_in = rhs_in;
        rhs_in = t;
        op = static_cast<vn_binary_op_t>(op - (VN_BINARY_OP_REVERSE_OR - VN_BINARY_OP_OR));
    }
    // 31-bit values held in 32-bit words.
    vn_int_t a = VN_OBJ_SMALL_INT_VALUE(lhs_in);
    vn_int_t b = VN_OBJ_SMALL_INT_VALUE(rhs_in);
    switch (op) {
        case VN_BINARY_OP_LESS:
            return vn_obj_new_bool(a < b);
        case VN_BINARY_OP_MORE:
            return vn_obj_new_bool(a > b);
        case VN_BINARY_OP_EQUAL:
            return vn_obj_new_bool(a == b);
        case VN_BINARY_OP_LESS_EQUAL:
            return vn_obj_new_bool(a <= b);
        case VN_BINARY_OP_MORE_EQUAL:
            return vn_obj_new_bool(a >= b);
        case VN_BINARY_OP_NOT_EQUAL:
            return vn_obj_new_bool(a != b);
        case VN_BINARY_OP_OR:
            return VN_OBJ_NEW_SMALL_INT(a | b);
        case VN_BINARY_OP_XOR:
            return VN_OBJ_NEW_SMALL_INT(a ^ b);
        case VN_BINARY_OP_AND:
            return VN_OBJ_NEW_SMALL_INT(a & b);
        case VN_BINARY_OP_LSHIFT: {
            if (b < 0) {
                vn_raise_ValueError(VN_ERROR_TEXT("negative shift count"));
            }
            // With |a| at most 2^30 and b at most 31 the product stays within 2^61, so it is exact
            // in 64 bits. For example, 1 << 29 stays small, while 1 << 30 is one past the small
            // maximum and goes on to the big shift.
            if (b < 32) {
                long long v = static_cast<long long>(a) * (1ll << b);
                if (VN_SMALL_INT_FITS(v)) {
                    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(v));
                }
            }
            // Leaves the small range: a big shift.
            return vn_obj_int_binary_op_big(VN_BINARY_OP_LSHIFT, lhs_in, rhs_in);
        }
        case VN_BINARY_OP_RSHIFT:
            if (b < 0) {
                vn_raise_ValueError(VN_ERROR_TEXT("negative shift count"));
            }
            // A shift by the word width or more is undefined in C++. Capping at 31 leaves only the
            // sign, so 5 >> 100 is 0 and -5 >> 100 is -1.
            return VN_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
        case VN_BINARY_OP_ADD:
            // The sum may need all 32 bits, so it goes through the constructor that can make a big
            // integer instead of being packed directly.
            return vn_obj_new_int(a + b);
        case VN_BINARY_OP_SUBTRACT:
            return vn_obj_new_int(a - b);
        case VN_BINARY_OP_MULTIPLY: {
            long long p = static_cast<long long>(a) * b;  // |p| < 2^60: exact
            return vn_obj_new_int_from_ll(p);
        }
        case VN_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                vn_raise_ZeroDivisionError();
            }
            // -2^30 // -1 is 2^30, one past the small range.
            return vn_obj_new_int(floor_div(a, b));
        case VN_BINARY_OP_MODULO:
            if (b == 0) {
                vn_raise_ZeroDivisionError();
            }
            // The remainder is smaller in magnitude than b, so it fits the small range and can be
            // packed directly.
            return VN_OBJ_NEW_SMALL_INT(floor_mod(a, b));
        case VN_BINARY_OP_DIVMOD: {
            if (b == 0) {
                vn_raise_ZeroDivisionError();
            }
            vn_obj_t items[2] = {vn_obj_new_int(floor_div(a, b)), VN_OBJ_NEW_SMALL_INT(floor_mod(a, b))};
            return vn_obj_new_tuple(2, items);
        }
        case VN_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                vn_raise_ZeroDivisionError();
            }
            return vn_obj_new_float(static_cast<vn_float_t>(a) / static_cast<vn_float_t>(b));
        case VN_BINARY_OP_POWER: {
            if (b < 0) {
                return vn_obj_float_binary_op(VN_BINARY_OP_POWER, static_cast<vn_float_t>(a), rhs_in);
            }
            // Square and multiply; any product leaving 32 bits hands over to big integers.
            long long result = 1;
            long long base = a;
            vn_int_t e = b;
            while (e != 0) {
                if (e & 1) {
                    result *= base;
                    // Both factors are within 32 bits, so the 64-bit product is exact when it is
                    // tested. The fallback starts again from the original operands and the partial
                    // result is dropped.
                    if (result > VN_INT_MAX || result < VN_INT_MIN) {
                        return vn_obj_int_binary_op_big(VN_BINARY_OP_POWER, lhs_in, rhs_in);
                    }
                }
                e >>= 1;
                // The squaring after the last exponent bit is skipped: its value would not be
                // used, and it could force the big path for a result that fits. For 3 ** 5 the
                // base goes 3, 9, 81 and the result 1, 3, 243.
                if (e != 0) {
                    base *= base;
                    // A square is never negative, so only the upper limit is tested. A remaining
                    // exponent bit means this base will still be multiplied in, so once it leaves
                    // 32 bits the result must too.
                    if (base > VN_INT_MAX) {
                        return vn_obj_int_binary_op_big(VN_BINARY_OP_POWER, lhs_in, rhs_in);
                    }
                }
            }
            return vn_obj_new_int(static_cast<vn_int_t>(result));
        }
        default:
            return VN_OBJ_NULL;
    }
}

// ---- int() ---------------------------------------------------------------------------------

vn_obj_t vn_obj_int_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)type;
    vn_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return VN_OBJ_NEW_SMALL_INT(0);
    }
    vn_obj_t x = args[0];
    const char *data;
    size_t len;
    if (n_args == 2) {
        // An explicit base makes sense only for text, so numbers are refused here even though
        // int(x) alone would take them.
        if (!vn_obj_text_or_buffer(x, &data, &len)) {
            vn_raise_TypeError(VN_ERROR_TEXT("int() can't convert non-string with explicit base"));
        }
        return vn_parse_num_integer(data, len, vn_obj_get_int(args[1]), nullptr);
    }
    if (vn_obj_is_int(x)) {
        return x;
    }
    // Objects that can give their own integer value are asked first; null means no answer, and
    // only then are text and floats tried.
    vn_obj_t r = vn_unary_op(VN_UNARY_OP_INT_MAYBE, x);
    if (r != VN_OBJ_NULL) {
        return r;
    }
    if (vn_obj_text_or_buffer(x, &data, &len)) {
        return vn_parse_num_integer(data, len, 10, nullptr);
    }
    if (vn_obj_is_float(x)) {
        return vn_obj_new_int_from_float(vn_obj_float_get(x));
    }
    vn_raise_TypeError_int_conversion(x);
}

// ---- Text ------------------------------------------------------------------------------------

size_t vn_int_format_size(size_t num_bits, int base, const char *prefix, char comma) {
    VN_ASSERT(base >= 2 && base <= 36);
    // Rounding log2 of the base down overestimates the digit count, so the buffer is never too
    // short. Base 10 gives 3, so 32 bits count as 11 digits, plus 3 separators if comma is set;
    // with the 3 extra bytes that makes 17.
    unsigned floor_log2 = 31 - static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(base)));
    size_t digits = num_bits / floor_log2 + 1;
    size_t seps = comma ? digits / (base == 10 ? 3 : 4) : 0;
    return digits + seps + (prefix ? strlen(prefix) : 0) + 3;  // sign, zero byte, spare
}

char *vn_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, vn_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma) {
    VN_FATAL_IF(base < 2 || base > 36);
    // Holds the original object, since z may point inside it and a collection during the
    // allocation below could otherwise free it.
    vn_obj_keep_alive_t keep{self_in, VN_OBJ_NULL};
    if (vn_obj_is_bool(self_in)) {
        self_in = VN_OBJ_NEW_SMALL_INT(self_in == vn_const_true);
    }
    mpz_dig_t tmp_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t tmp;
    const mpz_t *z;
    if (VN_OBJ_IS_SMALL_INT(self_in)) {
        mpz_init_fixed_from_int(&tmp, tmp_dig, MPZ_NUM_DIG_FOR_INT, VN_OBJ_SMALL_INT_VALUE(self_in));
        z = &tmp;
    } else {
        const vn_obj_int_t *o = VN_OBJ_TO_PTR(self_in);
        VN_ASSERT(o->base.type == &vn_type_int);
        z = &o->mpz;
    }
    size_t need = mpz_as_str_size(z, static_cast<unsigned>(base), prefix, comma);
    // The previous buffer is not freed here; a caller tells by the changed pointer that it now
    // owns heap memory.
    if (need > *buf_size) {
        *buf = static_cast<char *>(m_malloc_without_collect(need));
        *buf_size = need;
    }
    *fmt_size = mpz_as_str_inpl(z, static_cast<unsigned>(base), prefix, base_char, comma, *buf);
    return *buf;
}

void vn_obj_int_print_base(const vn_print_t *print, vn_obj_t self_in, int base, char base_char) {
    char stack_buf[48];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t len;
    char *s = vn_obj_int_formatted(&buf, &buf_size, &len, self_in, base, nullptr, base_char, 0);
    print->print_strn(print->data, s, len);
    if (buf != stack_buf) {
        m_free(buf);
    }
}

void vn_obj_int_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    vn_obj_int_print_base(print, self_in, 10, 'a');
}

// Appends the digits to out and returns whether x is negative, which leaves placing a sign to the
// caller.
bool vn_obj_int_digits(vn_obj_t x, unsigned base, char base_char, vstr_t *out) {
    vn_obj_keep_alive_t keep{x, VN_OBJ_NULL};
    if (vn_obj_is_bool(x)) {
        x = VN_OBJ_NEW_SMALL_INT(x == vn_const_true);
    }
    mpz_dig_t tmp_dig[MPZ_NUM_DIG_FOR_INT];
    mpz_t tmp;
    const mpz_t *z;
    if (VN_OBJ_IS_SMALL_INT(x)) {
        mpz_init_fixed_from_int(&tmp, tmp_dig, MPZ_NUM_DIG_FOR_INT, VN_OBJ_SMALL_INT_VALUE(x));
        z = &tmp;
    } else {
        z = &static_cast<const vn_obj_int_t *>(VN_OBJ_TO_PTR(x))->mpz;
    }
    char *dest = vstr_add_len(out, mpz_digits_size(z, base));
    size_t n = mpz_digits_inpl(z, base, base_char, dest);
    // The reservation is an upper estimate; trimming the unused part keeps just the n digits
    // written. If 12 bytes were reserved and 10 written, len drops by 2.
    out->len -= mpz_digits_size(z, base) - n;
    return z->neg;
}

// ---- Methods ---------------------------------------------------------------------------------

static vn_obj_t int_bit_length(vn_obj_t self_in) {
    return vn_obj_new_int_from_uint(static_cast<vn_uint_t>(vn_obj_int_bit_length_impl(self_in)));
}
static VN_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// Whether a byteorder argument is 'big' (true) or 'little' (false); ValueError otherwise.
static bool byteorder_is_big(vn_obj_t o) {
    // Interned names match by object identity; strings that are not interned fall through to the
    // byte comparison.
    if (o == VN_OBJ_NEW_QSTR(VN_QSTR_big)) {
        return true;
    }
    if (o == VN_OBJ_NEW_QSTR(VN_QSTR_little)) {
        return false;
    }
    if (vn_obj_is_str(o)) {
        size_t len;
        const char *s = vn_obj_str_get_data(o, &len);
        if (len == 3 && memcmp(s, "big", 3) == 0) {
            return true;
        }
        if (len == 6 && memcmp(s, "little", 6) == 0) {
            return false;
        }
    }
    vn_arg_error_invalid(VN_QSTR_byteorder);
}

// Both parsers below use these indexes, so their allowed tables must keep this order; the first
// slot is the bytes in one and the length in the other.
enum { ARG_bytes_or_length, ARG_byteorder, ARG_signed };

// int.from_bytes(bytes, byteorder='big', *, signed=False), a class method.
static vn_obj_t int_from_bytes(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args) {
    static const vn_arg_t allowed[] = {
        {VN_QSTR_bytes, VN_ARG_REQUIRED | VN_ARG_OBJ, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_byteorder, VN_ARG_OBJ, {.u_obj = VN_OBJ_NEW_QSTR(VN_QSTR_big)}},
        {VN_QSTR_signed, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = false}},
    };
    vn_arg_val_t vals[VN_ARRAY_SIZE(allowed)];
    // args[0] is the class, supplied by the class-method binding, so parsing starts one further
    // on.
    vn_arg_parse_all(n_args - 1, args + 1, kw_args, VN_ARRAY_SIZE(allowed), allowed, vals);
    bool big = byteorder_is_big(vals[ARG_byteorder].u_obj);
    if (vals[ARG_signed].u_bool) {
        vn_raise_NotImplementedError_varg(VN_ERROR_TEXT("%q=%q"), VN_QSTR_signed, VN_QSTR_True);
    }
    vn_buffer_info_t info;
    vn_get_buffer_raise(vals[ARG_bytes_or_length].u_obj, &info, VN_BUFFER_READ);
    const uint8_t *buf = static_cast<const uint8_t *>(info.buf);
    // Short inputs accumulate in a machine word while the value stays a small integer.
    vn_uint_t value = 0;
    size_t i = 0;
    // The limit is tested before each shift: a value up to 0x3fffff becomes at most 0x3fffffff,
    // the largest small integer. Big-endian bytes 40 00 00 00 stop the loop after three, at
    // 0x400000, and the whole buffer is then converted afresh as a big integer.
    for (; i < info.len && value <= 0x3fffff; ++i) {
        value = (value << 8) | buf[big ? i : info.len - 1 - i];
    }
    if (i == info.len) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
    }
    return vn_obj_int_from_bytes_impl(big, info.len, buf);
}
static VN_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 1, int_from_bytes);
static VN_DEFINE_CONST_CLASSMETHOD_OBJ(int_from_bytes_obj, &int_from_bytes_fun_obj);

// int.to_bytes(length=1, byteorder='big', *, signed=False)
static vn_obj_t int_to_bytes(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args) {
    static const vn_arg_t allowed[] = {
        {VN_QSTR_length, VN_ARG_INT, {.u_int = 1}},
        {VN_QSTR_byteorder, VN_ARG_OBJ, {.u_obj = VN_OBJ_NEW_QSTR(VN_QSTR_big)}},
        {VN_QSTR_signed, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = false}},
    };
    vn_arg_val_t vals[VN_ARRAY_SIZE(allowed)];
    vn_arg_parse_all(n_args - 1, args + 1, kw_args, VN_ARRAY_SIZE(allowed), allowed, vals);
    vn_int_t len = vals[ARG_bytes_or_length].u_int;
    if (len < 0) {
        nlr_raise(vn_obj_new_exception(&vn_type_ValueError));
    }
    bool big = byteorder_is_big(vals[ARG_byteorder].u_obj);
    bool is_signed = vals[ARG_signed].u_bool;
    vn_obj_t self_in = args[0];
    // The conversion writes just the low len bytes, so this check is what stops silent truncation:
    // with length 1, 256 raises OverflowError, 255 passes when unsigned, and -1 passes only when
    // signed. An unsigned length of 0 admits only 0.
    if (!vn_obj_int_fits_bytes(self_in, static_cast<size_t>(len), is_signed)) {
        vn_raise_OverflowError_varg(VN_ERROR_TEXT("value must fit in %d byte(s)"), static_cast<int>(len));
    }
    vstr_t vstr;
    vstr_init_len(&vstr, static_cast<size_t>(len));
    vn_obj_int_to_bytes_impl(self_in, big, static_cast<size_t>(len), reinterpret_cast<uint8_t *>(vstr.buf));
    return vn_obj_new_str_type_from_vstr(&vn_type_bytes, &vstr);
}
// The minimum of one argument counts the integer itself; length and byteorder are optional and
// left to the parser.
static VN_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

static const vn_rom_map_elem_t int_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_bit_length), VN_ROM_PTR(&int_bit_length_obj)},
    {VN_ROM_QSTR(VN_QSTR_from_bytes), VN_ROM_PTR(&int_from_bytes_obj)},
    {VN_ROM_QSTR(VN_QSTR_to_bytes), VN_ROM_PTR(&int_to_bytes_obj)},
};
static VN_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_int, VN_QSTR_int, VN_TYPE_FLAG_PRINT_JSON,
                         make_new, vn_obj_int_make_new,
                         print, vn_obj_int_print,
                         unary_op, vn_obj_int_unary_op,
                         binary_op, vn_obj_int_binary_op,
                         locals_dict, &int_locals_dict);
