// The complex type: a heap record with two single-precision parts.
//
// Mixed arithmetic takes any real number (float, int, bool) as a complex with a zero imaginary
// part. Division scales by the larger part of the divisor first (Smith's method) so that no
// intermediate square overflows or underflows before the result does. Powers go through the
// logarithm and the exponential, except integral real exponents of moderate size, which are
// done by repeated multiplication so that, for example, (1+1j)**2 is exactly 2j.
#include <cmath>
#include <cstring>

#include "py/objint.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/objstr.h"
#include "py/vnprint.h"

#if VANTOR_ENABLE_COMPLEX

namespace {

// Implements arithmetic, printing, parsing and attributes for complex values. The type slots at
// the end lead into the complex_ functions, and complex results leave through vn_obj_new_complex
// as new heap records. Binary operators meet in vn_obj_complex_binary_op, which takes the left
// side as two bare floats, so no complex object has to exist for it. It converts the right
// operand, folds in-place and reversed operators onto the plain ones, then uses cmul, cdiv and
// cpow. Nothing here changes a record after creation, so unary plus and complex(z) can return the
// same object.
struct vn_obj_complex_t {
    vn_obj_base_t base;
    vn_float_t real;
    vn_float_t imag;
};

// Real number operands (see py/objfloat.cpp: only numeric types take part).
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
        // *out stays untouched on this path; the operator code turns the false into VN_OBJ_NULL,
        // meaning an unsupported operand.
        return false;
    }
    return true;
}

// Working pair passed and returned by value, so intermediate results of a power or division take
// no heap memory.
struct cplx_t {
    vn_float_t re;
    vn_float_t im;
};

// Plain expansion with j*j = -1: (1+2j)*(3+4j) gives 3-8 = -5 and 4+6 = 10. The operands are
// copies, so a caller may assign the result back to one of them, as cpow does.
inline cplx_t cmul(cplx_t a, cplx_t b) {
    return cplx_t{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// a / b for b != 0.
cplx_t cdiv(cplx_t a, cplx_t b) {
    // The branch keeps the magnitude of ratio at or below 1. Equal magnitudes come here, and since
    // b is not zero, b.re cannot be zero in this branch.
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        vn_float_t ratio = b.im / b.re;
        vn_float_t denom = b.re + b.im * ratio;
        return cplx_t{(a.re + a.im * ratio) / denom, (a.im - a.re * ratio) / denom};
    }
    // The mirrored case, dividing through by b.im. For (1+2j)/(3+4j) ratio is 0.75 and denom 6.25,
    // giving 2.75/6.25 = 0.44 and 0.5/6.25 = 0.08.
    vn_float_t ratio = b.re / b.im;
    vn_float_t denom = b.re * ratio + b.im;
    return cplx_t{(a.re * ratio + a.im) / denom, (a.im * ratio - a.re) / denom};
}

// Special cases come first and their order matters: a zero exponent gives 1 even for a zero base,
// and a zero base must be gone before the logarithm is taken.
cplx_t cpow(cplx_t a, cplx_t b) {
    if (b.re == 0.0f && b.im == 0.0f) {
        return cplx_t{1.0f, 0.0f};
    }
    // log(0) is minus infinity, and multiplying that by a zero b.im below would give NaN, so
    // powers of zero are settled here.
    if (a.re == 0.0f && a.im == 0.0f) {
        if (b.im != 0.0f || b.re < 0.0f) {
            vn_raise_msg(&vn_type_ZeroDivisionError, VN_ERROR_TEXT("0.0 to a complex power"));
        }
        return cplx_t{0.0f, 0.0f};
    }
    // The limit of 100 also keeps infinities out, which equal their own floor, so the cast to int
    // is defined. A NaN exponent fails the floor comparison and takes the general path.
    if (b.im == 0.0f && b.re == std::floor(b.re) && std::fabs(b.re) <= 100.0f) {
        int n = static_cast<int>(std::fabs(b.re));
        cplx_t r{1.0f, 0.0f};
        cplx_t x = a;
        // Binary exponentiation: x runs through a, a^2, a^4 and so on, and r collects those whose
        // bit is set in n. For n = 5 (binary 101) r becomes a, then a * a^4.
        while (n != 0) {
            if (n & 1) {
                r = cmul(r, x);
            }
            n >>= 1;
            // The squaring after the last bit would never be used.
            if (n != 0) {
                x = cmul(x, x);
            }
        }
        // The loop worked on the magnitude of the exponent; a negative one takes the reciprocal at
        // the end.
        return b.re < 0.0f ? cdiv(cplx_t{1.0f, 0.0f}, r) : r;
    }
    // std::hypot finds the modulus without squaring the parts directly, so large parts do not
    // overflow on the way.
    vn_float_t ln_abs = std::log(std::hypot(a.re, a.im));
    vn_float_t angle = std::atan2(a.im, a.re);
    // x + yj is log(a) * b, with log(a) = ln_abs + angle*j. For 1j**1j ln_abs is 0 and angle pi/2,
    // so x = -pi/2, y = 0 and the result is about 0.208.
    vn_float_t x = ln_abs * b.re - angle * b.im;
    vn_float_t y = ln_abs * b.im + angle * b.re;
    vn_float_t mag = std::exp(x);
    return cplx_t{mag * std::cos(y), mag * std::sin(y)};
}

vn_obj_t new_complex(cplx_t c) {
    return vn_obj_new_complex(c.re, c.im);
}

// The hash of a part: its integer part, as for floats.
inline vn_int_t part_hash(vn_float_t f) {
    return vn_float_hash(f);
}

void complex_print(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind) {
    (void)kind;
    const vn_obj_complex_t *o = VN_OBJ_TO_PTR(o_in);
    char buf[40];
    // A zero real part is left out together with the parentheses, so 2j prints as "2j" and 1+2j as
    // "(1+2j)".
    if (o->real == 0.0f) {
        vn_format_float(o->imag, buf, sizeof(buf), 'g', 99, '\0');
        vn_printf(print, "%sj", buf);
    } else {
        vn_format_float(o->real, buf, sizeof(buf), 'g', 99, '\0');
        vn_printf(print, "(%s", buf);
        // The '+' makes the formatter write a sign for positive values too, which is what joins
        // the two parts.
        vn_format_float(o->imag, buf, sizeof(buf), 'g', 99, '+');
        vn_printf(print, "%sj)", buf);
    }
}

inline bool is_blank(char c) {
    // Plain char may be signed; without the cast a byte above 127 would arrive as a negative
    // number.
    return unichar_isspace(static_cast<unsigned char>(c));
}

// complex(text): a complex literal, also in the printed form with parentheses, "(1+2j)".
vn_obj_t parse_complex(const char *data, size_t len) {
    const char *p = data;
    const char *top = data + len;
    while (p < top && is_blank(*p)) {
        ++p;
    }
    while (top > p && is_blank(top[-1])) {
        --top;
    }
    // At least two characters are needed so that a lone parenthesis is not taken as both ends. "
    // (1+2j) " leaves data at the '1' with len 4.
    if (top - p >= 2 && *p == '(' && top[-1] == ')') {
        data = p + 1;
        len = static_cast<size_t>(top - p - 2);
    }
    // Without parentheses the text goes on with its original blanks; the trimming above only
    // served to find them.
    return vn_parse_num_decimal(data, len, true, true, nullptr);
}

vn_obj_t complex_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)type;
    vn_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return vn_obj_new_complex(0.0f, 0.0f);
    }
    const char *data;
    size_t len;
    if (n_args == 1) {
        if (vn_obj_is_type(args[0], &vn_type_complex)) {
            return args[0];
        }
        if (vn_obj_text_or_buffer(args[0], &data, &len)) {
            return parse_complex(data, len);
        }
        vn_float_t re, im;
        vn_obj_get_complex(args[0], &re, &im);
        return vn_obj_new_complex(re, im);
    }
    // Text is refused in either position. data and len are only scratch here.
    if (vn_obj_text_or_buffer(args[0], &data, &len) || vn_obj_text_or_buffer(args[1], &data, &len)) {
        vn_raise_TypeError(VN_ERROR_TEXT("complex() can't take second arg if first is a string"));
    }
    // real + imag * 1j, where either may itself be complex.
    vn_float_t r1, i1, r2, i2;
    vn_obj_get_complex(args[0], &r1, &i1);
    vn_obj_get_complex(args[1], &r2, &i2);
    // complex(1+2j, 3+4j) is (1+2j) + (3+4j)*1j, so the parts are 1-4 = -3 and 2+3 = 5.
    return vn_obj_new_complex(r1 - i2, i1 + r2);
}

vn_obj_t complex_unary_op(vn_unary_op_t op, vn_obj_t o_in) {
    const vn_obj_complex_t *o = VN_OBJ_TO_PTR(o_in);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(o->real != 0.0f || o->imag != 0.0f);
        case VN_UNARY_OP_POSITIVE:
            return o_in;
        case VN_UNARY_OP_NEGATIVE:
            return vn_obj_new_complex(-o->real, -o->imag);
        case VN_UNARY_OP_ABS:
            return vn_obj_new_float(std::hypot(o->real, o->imag));
        case VN_UNARY_OP_HASH:
            // Exclusive or is symmetric, so 1+2j and 2+1j share a hash; equality tells them apart.
            return VN_OBJ_NEW_SMALL_INT(part_hash(o->real) ^ part_hash(o->imag));
        default:
            return VN_OBJ_NULL;
    }
}

vn_obj_t complex_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    const vn_obj_complex_t *o = VN_OBJ_TO_PTR(lhs_in);
    return vn_obj_complex_binary_op(op, o->real, o->imag, rhs_in);
}

// complex.conjugate()
vn_obj_t complex_conjugate(vn_obj_t self_in) {
    const vn_obj_complex_t *o = VN_OBJ_TO_PTR(self_in);
    return vn_obj_new_complex(o->real, -o->imag);
}
VN_DEFINE_CONST_FUN_OBJ_1(complex_conjugate_obj, complex_conjugate);

void complex_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    // A load arrives with dest[0] null. Leaving dest as it was reports that the attribute was not
    // handled.
    if (dest[0] != VN_OBJ_NULL) {
        return;  // read-only attributes: a store or delete is not handled here
    }
    const vn_obj_complex_t *o = VN_OBJ_TO_PTR(self_in);
    if (attr == VN_QSTR_real) {
        dest[0] = vn_obj_new_float(o->real);
    } else if (attr == VN_QSTR_imag) {
        dest[0] = vn_obj_new_float(o->imag);
    } else if (attr == VN_QSTR_conjugate) {
        // Function and receiver together form a bound method, so the call needs no separate object
        // for it.
        dest[0] = VN_OBJ_FROM_PTR(&complex_conjugate_obj);
        dest[1] = self_in;
    }
}

}  // namespace

vn_obj_t vn_obj_new_complex(vn_float_t real, vn_float_t imag) {
    vn_obj_complex_t *o = vn_obj_malloc<vn_obj_complex_t>(&vn_type_complex);
    o->real = real;
    o->imag = imag;
    return VN_OBJ_FROM_PTR(o);
}

void vn_obj_complex_get(vn_obj_t self_in, vn_float_t *real, vn_float_t *imag) {
    const vn_obj_complex_t *o = VN_OBJ_TO_PTR(self_in);
    VN_ASSERT(o->base.type == &vn_type_complex);
    *real = o->real;
    *imag = o->imag;
}

vn_obj_t vn_obj_complex_binary_op(vn_binary_op_t op, vn_float_t lhs_real, vn_float_t lhs_imag, vn_obj_t rhs_in) {
    cplx_t a{lhs_real, lhs_imag};
    cplx_t b{0.0f, 0.0f};
    if (vn_obj_is_type(rhs_in, &vn_type_complex)) {
        vn_obj_complex_get(rhs_in, &b.re, &b.im);
    } else if (!real_of(rhs_in, &b.re)) {
        return VN_OBJ_NULL;
    }
    // The shift keeps an operator's distance from OR, so the plain, in-place and reversed groups
    // must list their operators in the same order.
    if (op >= VN_BINARY_OP_INPLACE_OR && op <= VN_BINARY_OP_INPLACE_POWER) {
        op = static_cast<vn_binary_op_t>(op + (VN_BINARY_OP_OR - VN_BINARY_OP_INPLACE_OR));
    }
    // A reversed operator comes in on the right operand: for 2 - z, a is z and b is 2, and the
    // swap restores 2 as the left side before subtracting.
    if (op >= VN_BINARY_OP_REVERSE_OR && op <= VN_BINARY_OP_REVERSE_POWER) {
        op = static_cast<vn_binary_op_t>(op - (VN_BINARY_OP_REVERSE_OR - VN_BINARY_OP_OR));
        cplx_t t = a;
        a = b;
        b = t;
    }
    switch (op) {
        case VN_BINARY_OP_ADD:
            return new_complex(cplx_t{a.re + b.re, a.im + b.im});
        case VN_BINARY_OP_SUBTRACT:
            return new_complex(cplx_t{a.re - b.re, a.im - b.im});
        case VN_BINARY_OP_MULTIPLY:
            return new_complex(cmul(a, b));
        case VN_BINARY_OP_TRUE_DIVIDE:
            if (b.re == 0.0f && b.im == 0.0f) {
                vn_raise_msg(&vn_type_ZeroDivisionError, VN_ERROR_TEXT("complex divide by zero"));
            }
            return new_complex(cdiv(a, b));
        case VN_BINARY_OP_FLOOR_DIVIDE:
            // The raise does not return, so control cannot run on into the power case.
            vn_raise_TypeError(VN_ERROR_TEXT("can't truncate-divide a complex number"));
        case VN_BINARY_OP_POWER:
            return new_complex(cpow(a, b));
        case VN_BINARY_OP_EQUAL:
            return vn_obj_new_bool(a.re == b.re && a.im == b.im);
        case VN_BINARY_OP_NOT_EQUAL:
            return vn_obj_new_bool(a.re != b.re || a.im != b.im);
        default:
            return VN_OBJ_NULL;
    }
}

// A NaN part makes a value unequal to itself, hence the not-reflexive flag; the other flag fits
// the comparison with real numbers.
VN_DEFINE_CONST_OBJ_TYPE(vn_type_complex, VN_QSTR_complex, VN_TYPE_FLAG_EQ_NOT_REFLEXIVE | VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, complex_make_new,
                         print, complex_print,
                         unary_op, complex_unary_op,
                         binary_op, complex_binary_op,
                         attr, complex_attr);

#endif  // VANTOR_ENABLE_COMPLEX
