// The float type: single-precision values packed in the object word (py/obj.h), so a float
// never needs a heap block.
//
// Arithmetic is single precision throughout, as on the board's floating-point unit. Floor
// division and modulo follow Python: the remainder has the divisor's sign (a zero remainder
// keeps the divisor's sign bit) and the quotient is the floor, corrected by one when the
// rounded division landed just below a whole number. Comparisons with ints are exact, whatever
// the int's size (py/objint.h). A float hashes like the int of its integer part, so numbers
// that compare equal hash alike.
#include <cmath>
#include <cstring>

#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/objstr.h"
#include "py/vnprint.h"

namespace {

// The value of a real number operand: float, int (small or big) or bool. Other objects are
// not taken, even if they could convert: their own types decide what mixed operations mean.
bool real_of(vn_obj_t o, vn_float_t *out) {
    if (vn_obj_is_float(o)) {
        *out = vn_obj_float_get(o);
    } else if (VN_OBJ_IS_SMALL_INT(o)) {
        *out = static_cast<vn_float_t>(VN_OBJ_SMALL_INT_VALUE(o));
    } else if (vn_obj_is_bool(o)) {
        *out = o == vn_const_true ? 1.0f : 0.0f;
    } else if (vn_obj_is_type(o, &vn_type_int)) {
        *out = vn_obj_int_as_float_impl(o);
    } else {
        return false;
    }
    return true;
}

// Python's divmod for floats (y != 0).
void float_divmod(vn_float_t x, vn_float_t y, vn_float_t *fdiv, vn_float_t *fmod_out) {
    vn_float_t mod = std::fmod(x, y);
    vn_float_t div = (x - mod) / y;
    if (mod != 0.0f) {
        if ((y < 0.0f) != (mod < 0.0f)) {
            mod += y;
            div -= 1.0f;
        }
    } else {
        mod = std::copysign(0.0f, y);
    }
    vn_float_t floordiv;
    if (div != 0.0f) {
        floordiv = std::floor(div);
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f;
        }
    } else {
        floordiv = std::copysign(0.0f, x / y);
    }
    *fdiv = floordiv;
    *fmod_out = mod;
}

// The comparison seen from the other side: a < b is b > a.
vn_binary_op_t mirrored(vn_binary_op_t op) {
    switch (op) {
        case VN_BINARY_OP_LESS:
            return VN_BINARY_OP_MORE;
        case VN_BINARY_OP_MORE:
            return VN_BINARY_OP_LESS;
        case VN_BINARY_OP_LESS_EQUAL:
            return VN_BINARY_OP_MORE_EQUAL;
        case VN_BINARY_OP_MORE_EQUAL:
            return VN_BINARY_OP_LESS_EQUAL;
        default:
            return op;
    }
}

vn_obj_t float_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)type;
    vn_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return vn_obj_new_float(0.0f);
    }
    vn_obj_t x = args[0];
    if (vn_obj_is_float(x)) {
        return x;
    }
    const char *data;
    size_t len;
    if (vn_obj_text_or_buffer(x, &data, &len)) {
        return vn_parse_num_decimal(data, len, false, false, nullptr);
    }
    return vn_obj_new_float(vn_obj_get_float(x));
}

void float_print(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind) {
    (void)kind;
    vn_print_float(print, vn_obj_float_get(o_in), 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 99);
}

vn_obj_t float_unary_op(vn_unary_op_t op, vn_obj_t o_in) {
    vn_float_t f = vn_obj_float_get(o_in);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(f != 0.0f);
        case VN_UNARY_OP_POSITIVE:
            return o_in;
        case VN_UNARY_OP_NEGATIVE:
            return vn_obj_new_float(-f);
        case VN_UNARY_OP_ABS:
            return vn_obj_new_float(std::fabs(f));
        case VN_UNARY_OP_HASH:
            return VN_OBJ_NEW_SMALL_INT(vn_float_hash(f));
        default:
            return VN_OBJ_NULL;
    }
}

vn_obj_t float_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    return vn_obj_float_binary_op(op, vn_obj_float_get(lhs_in), rhs_in);
}

// float.is_integer()
vn_obj_t float_is_integer(vn_obj_t self_in) {
    vn_float_t f = vn_obj_float_get(self_in);
    return vn_obj_new_bool(std::isfinite(f) && std::floor(f) == f);
}
VN_DEFINE_CONST_FUN_OBJ_1(float_is_integer_obj, float_is_integer);

// float.as_integer_ratio(): the exact value as a reduced fraction (numerator, denominator).
vn_obj_t float_as_integer_ratio(vn_obj_t self_in) {
    vn_float_t f = vn_obj_float_get(self_in);
    if (std::isnan(f)) {
        vn_raise_ValueError(VN_ERROR_TEXT("can't convert NaN to integer ratio"));
    }
    if (std::isinf(f)) {
        vn_raise_OverflowError_varg(VN_ERROR_TEXT("can't convert inf to integer ratio"));
    }
    int exp;
    vn_float_t m = std::frexp(f, &exp);  // f = m * 2^exp, 0.5 <= |m| < 1
    // Shift the mantissa's bits into an integer: at most 24 doublings.
    for (int i = 0; i < 300 && m != std::floor(m); ++i) {
        m *= 2.0f;
        --exp;
    }
    vn_obj_t num = vn_obj_new_int_from_ll(static_cast<long long>(m));
    vn_obj_t den = VN_OBJ_NEW_SMALL_INT(1);
    if (exp > 0) {
        num = vn_obj_int_binary_op(VN_BINARY_OP_LSHIFT, num, VN_OBJ_NEW_SMALL_INT(exp));
    } else if (exp < 0) {
        den = vn_obj_int_binary_op(VN_BINARY_OP_LSHIFT, den, VN_OBJ_NEW_SMALL_INT(-exp));
    }
    vn_obj_t items[2] = {num, den};
    return vn_obj_new_tuple(2, items);
}
VN_DEFINE_CONST_FUN_OBJ_1(float_as_integer_ratio_obj, float_as_integer_ratio);

const vn_rom_map_elem_t float_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_as_integer_ratio), VN_ROM_PTR(&float_as_integer_ratio_obj)},
    {VN_ROM_QSTR(VN_QSTR_is_integer), VN_ROM_PTR(&float_is_integer_obj)},
};
VN_DEFINE_CONST_DICT(float_locals_dict, float_locals_dict_table);

}  // namespace

vn_int_t vn_float_hash(vn_float_t f) {
    if (!std::isfinite(f)) {
        return std::isnan(f) ? 0 : f > 0 ? 314159 : -314159;
    }
    vn_float_t t = std::trunc(f);
    if (std::fabs(t) < 2147483648.0f) {
        return static_cast<vn_int_t>(t);
    }
    // |t| >= 2^31 is m * 2^shift with shift >= 8: the low 32 bits of the magnitude, negated for
    // a negative value, as for a big int.
    uint32_t bits;
    memcpy(&bits, &t, sizeof(bits));
    uint64_t m = (bits & 0x7fffffu) | 0x800000u;
    int shift = static_cast<int>((bits >> 23) & 0xff) - 150;
    uint32_t low = shift >= 32 ? 0u : static_cast<uint32_t>(m << shift);
    if (bits >> 31) {
        low = 0u - low;
    }
    return static_cast<vn_int_t>(low);
}

vn_obj_t vn_obj_float_binary_op(vn_binary_op_t op, vn_float_t lhs_val, vn_obj_t rhs_in) {
#if VANTOR_ENABLE_COMPLEX
    if (vn_obj_is_type(rhs_in, &vn_type_complex)) {
        return vn_obj_complex_binary_op(op, lhs_val, 0.0f, rhs_in);
    }
#endif
    vn_float_t rhs_val;
    if (!real_of(rhs_in, &rhs_val)) {
        return VN_OBJ_NULL;
    }
    if (op >= VN_BINARY_OP_INPLACE_OR && op <= VN_BINARY_OP_INPLACE_POWER) {
        op = static_cast<vn_binary_op_t>(op + (VN_BINARY_OP_OR - VN_BINARY_OP_INPLACE_OR));
    }
    bool reversed = op >= VN_BINARY_OP_REVERSE_OR && op <= VN_BINARY_OP_REVERSE_POWER;
    if (reversed) {
        op = static_cast<vn_binary_op_t>(op - (VN_BINARY_OP_REVERSE_OR - VN_BINARY_OP_OR));
    }
    if (op <= VN_BINARY_OP_NOT_EQUAL && !vn_obj_is_float(rhs_in)) {
        // float op int: exactly, as int op' float.
        return vn_obj_int_compare_float(mirrored(op), rhs_in, lhs_val);
    }
    vn_float_t a = reversed ? rhs_val : lhs_val;
    vn_float_t b = reversed ? lhs_val : rhs_val;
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
        case VN_BINARY_OP_ADD:
            return vn_obj_new_float(a + b);
        case VN_BINARY_OP_SUBTRACT:
            return vn_obj_new_float(a - b);
        case VN_BINARY_OP_MULTIPLY:
            return vn_obj_new_float(a * b);
        case VN_BINARY_OP_TRUE_DIVIDE:
            if (b == 0.0f) {
                vn_raise_ZeroDivisionError();
            }
            return vn_obj_new_float(a / b);
        case VN_BINARY_OP_FLOOR_DIVIDE:
        case VN_BINARY_OP_MODULO:
        case VN_BINARY_OP_DIVMOD: {
            if (b == 0.0f) {
                vn_raise_ZeroDivisionError();
            }
            vn_float_t q, r;
            float_divmod(a, b, &q, &r);
            if (op == VN_BINARY_OP_FLOOR_DIVIDE) {
                return vn_obj_new_float(q);
            }
            if (op == VN_BINARY_OP_MODULO) {
                return vn_obj_new_float(r);
            }
            vn_obj_t items[2] = {vn_obj_new_float(q), vn_obj_new_float(r)};
            return vn_obj_new_tuple(2, items);
        }
        case VN_BINARY_OP_POWER:
            if (a == 0.0f && b < 0.0f) {
                vn_raise_msg(&vn_type_ZeroDivisionError, VN_ERROR_TEXT("0.0 cannot be raised to a negative power"));
            }
#if VANTOR_ENABLE_COMPLEX
            if (a < 0.0f && std::isfinite(b) && b != std::floor(b)) {
                // A negative base with a fractional exponent has a complex result.
                return vn_obj_complex_binary_op(VN_BINARY_OP_POWER, a, 0.0f, vn_obj_new_float(b));
            }
#endif
            return vn_obj_new_float(std::pow(a, b));
        default:
            return VN_OBJ_NULL;
    }
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_float, VN_QSTR_float,
                         VN_TYPE_FLAG_EQ_NOT_REFLEXIVE | VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | VN_TYPE_FLAG_PRINT_JSON,
                         make_new, float_make_new,
                         print, float_print,
                         unary_op, float_unary_op,
                         binary_op, float_binary_op,
                         locals_dict, &float_locals_dict);
