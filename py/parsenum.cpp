// Number text to objects (py/parsenum.h).
//
// Integers accumulate in a machine word while the value stays a small integer; once it leaves
// that range the whole digit text is handed to the big-integer constructor, which reads it
// again (in time well under quadratic for long texts, py/mpz.cpp).
//
// Decimals keep a 32-bit decimal mantissa and a decimal exponent. A zero digit is only counted
// at first and multiplied in when a non-zero digit follows, so trailing zeros never push
// significant digits out of the mantissa; once the mantissa is full (above 429496727, which is
// the largest value that can take one more digit), further digits only move the exponent:
// nine or ten significant digits are all a single-precision float can use. The exponent text
// accumulates only while it is at most 107374180, far beyond any float, so no input overflows
// an accumulator. The value mantissa * 10^e is formed in double precision with exact powers of
// ten up to 10^22, so that it carries at most a couple of roundings far below the float's
// precision, and then rounded once to single precision.
#include "py/parsenum.h"

#include <cmath>
#include <cstring>

#include "py/objexcept.h"
#include "py/runtime.h"

// The lexer record gives the file name and line of a literal in source. The interpreter core
// can be built without the compiler front end; then no lexer exists and lex is always null.
#if __has_include("py/lexer.h")
#include "py/lexer.h"
#define VN_PARSENUM_HAVE_LEXER (1)
#else
#define VN_PARSENUM_HAVE_LEXER (0)
#endif

namespace {

constexpr uint32_t DEC_VAL_MAX = 429496727;   // * 10 + 9 still fits 32 bits
constexpr int32_t EXP_VAL_MAX = 107374180;    // * 10 + 9 still fits 31 bits

VN_NORETURN void raise_number_error(vn_lexer_t *lex, vn_obj_t exc) {
    if (lex != nullptr) {
#if VN_PARSENUM_HAVE_LEXER
        // A literal in source: the same message as a SyntaxError at the literal's line.
        vn_obj_t msg = vn_obj_exception_get_value(exc);
        exc = vn_obj_new_exception_arg1(&vn_type_SyntaxError, msg);
        vn_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, VN_QSTRnull);
#else
        VN_UNREACHABLE();
#endif
    }
    nlr_raise(exc);
}

inline bool is_blank(char c) {
    return unichar_isspace(static_cast<unsigned char>(c));
}

inline unsigned digit_value(char c) {
    unsigned u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    u |= 0x20;
    if (u >= 'a' && u <= 'z') {
        return u - 'a' + 10;
    }
    return 99;
}

// Whether [p, top) starts with `word` (lower case), ignoring case.
bool starts_with_nocase(const char *p, const char *top, const char *word) {
    size_t n = strlen(word);
    if (static_cast<size_t>(top - p) < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if ((static_cast<unsigned char>(p[i]) | 0x20) != static_cast<unsigned char>(word[i])) {
            return false;
        }
    }
    return true;
}

// m * 10^e for 1 <= m < 2^32, as a double within a few units of its last place.
double scale_pow10(double m, int64_t e) {
    static const double exact[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (e > 39) {
        return HUGE_VAL;  // at least 10^40: beyond every float
    }
    if (e < -56) {
        return 0.0;  // below 2^32 * 10^-57: under half the smallest float
    }
    if (e >= 0) {
        return e <= 22 ? m * exact[e] : (m * exact[22]) * exact[e - 22];
    }
    int64_t k = -e;
    if (k <= 22) {
        return m / exact[k];  // one correctly rounded division
    }
    double p = 1.0;
    for (int64_t i = 22; i < k; ++i) {
        p *= 10.0;
    }
    return (m / exact[22]) / p;
}

// Reads one real number at *pp: a sign, then inf / infinity / nan, or digits with an optional
// fraction and exponent. Returns false (leaving *pp) when no number starts there.
bool parse_real(const char **pp, const char *top, double *out) {
    const char *p = *pp;
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    double value;
    if (starts_with_nocase(p, top, "infinity")) {
        p += 8;
        value = HUGE_VAL;
    } else if (starts_with_nocase(p, top, "inf")) {
        p += 3;
        value = HUGE_VAL;
    } else if (starts_with_nocase(p, top, "nan")) {
        p += 3;
        value = NAN;
    } else {
        // The digits read are about dec_val * 10^(pending + exp10); pending counts zero
        // digits not yet multiplied into dec_val.
        uint32_t dec_val = 0;
        int64_t pending = 0;
        int64_t exp10 = 0;
        bool full = false;
        bool in_frac = false;
        bool any_digit = false;
        for (; p < top; ++p) {
            char c = *p;
            if (c >= '0' && c <= '9') {
                any_digit = true;
                if (in_frac) {
                    --exp10;
                }
                uint32_t d = static_cast<uint32_t>(c - '0');
                if (full) {
                    ++exp10;  // below the precision kept
                } else if (d == 0) {
                    if (dec_val != 0) {
                        ++pending;
                    }
                } else {
                    while (pending > 0 && dec_val <= DEC_VAL_MAX) {
                        dec_val *= 10;
                        --pending;
                    }
                    if (pending == 0 && dec_val <= DEC_VAL_MAX) {
                        dec_val = dec_val * 10 + d;
                    } else {
                        full = true;
                        exp10 += pending + 1;
                        pending = 0;
                    }
                }
            } else if (c == '_') {
                continue;
            } else if (c == '.' && !in_frac) {
                in_frac = true;
            } else {
                break;
            }
        }
        if (!any_digit) {
            return false;
        }
        exp10 += pending;
        if (p < top && (*p == 'e' || *p == 'E')) {
            const char *q = p + 1;
            bool exp_neg = false;
            if (q < top && (*q == '+' || *q == '-')) {
                exp_neg = *q == '-';
                ++q;
            }
            int32_t exp_val = 0;
            bool any_exp = false;
            for (; q < top; ++q) {
                if (*q >= '0' && *q <= '9') {
                    any_exp = true;
                    if (exp_val <= EXP_VAL_MAX) {
                        exp_val = exp_val * 10 + (*q - '0');
                    }
                } else if (*q != '_') {
                    break;
                }
            }
            if (!any_exp) {
                return false;
            }
            exp10 += exp_neg ? -exp_val : exp_val;
            p = q;
        }
        value = dec_val == 0 ? 0.0 : scale_pow10(static_cast<double>(dec_val), exp10);
    }
    *out = neg ? -value : value;
    *pp = p;
    return true;
}

inline bool is_j(const char *p, const char *top) {
    return p < top && (*p == 'j' || *p == 'J');
}

}  // namespace

size_t vn_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        int prefix_base = 0;
        switch (str[1] | 0x20) {
            case 'x':
                prefix_base = 16;
                break;
            case 'o':
                prefix_base = 8;
                break;
            case 'b':
                prefix_base = 2;
                break;
            default:
                break;
        }
        if (prefix_base != 0 && (*base == 0 || *base == prefix_base)) {
            *base = prefix_base;
            return 2;
        }
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}

vn_obj_t vn_parse_num_integer(const char *str, size_t len, int base, vn_lexer_t *lex) {
    if (base != 0) {
        vn_arg_validate_int_range(base, 2, 36, VN_QSTR_base);
    }
    const char *p = str;
    const char *top = str + len;
    while (p < top && is_blank(*p)) {
        ++p;
    }
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    p += vn_parse_num_base(p, static_cast<size_t>(top - p), &base);

    const char *digits = p;
    int64_t value = 0;
    bool big = false;
    bool any_digit = false;
    for (; p < top; ++p) {
        if (*p == '_') {
            continue;
        }
        unsigned d = digit_value(*p);
        if (d >= static_cast<unsigned>(base)) {
            break;
        }
        any_digit = true;
        if (!big) {
            value = value * base + d;
            big = value > -static_cast<int64_t>(VN_SMALL_INT_MIN);
        }
    }
    const char *digits_end = p;
    while (p < top && is_blank(*p)) {
        ++p;
    }
    if (!any_digit || p != top) {
        raise_number_error(lex, vn_obj_new_exception_msg_varg(&vn_type_ValueError,
                                                              VN_ERROR_TEXT("invalid syntax for integer with base %d"),
                                                              base));
    }
    if (neg) {
        value = -value;
    }
    if (!big && VN_SMALL_INT_FITS(value)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
    }
    const char *s = digits;
    return vn_obj_new_int_from_str_len(&s, static_cast<size_t>(digits_end - digits), neg, static_cast<unsigned>(base));
}

vn_obj_t vn_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, vn_lexer_t *lex) {
    const char *p = str;
    const char *top = str + len;
    while (p < top && is_blank(*p)) {
        ++p;
    }
    while (top > p && is_blank(top[-1])) {
        --top;
    }
    // complex() also reads its own printed form, "(1+2j)".
    if (force_complex && top - p >= 2 && *p == '(' && top[-1] == ')') {
        ++p;
        --top;
        while (p < top && is_blank(*p)) {
            ++p;
        }
        while (top > p && is_blank(top[-1])) {
            --top;
        }
    }
    bool imag_ok = allow_imag || force_complex;
    double real = 0.0;
    double imag = 0.0;
    bool is_complex = force_complex;
    bool ok = true;
    double v;
    const char *start = p;
    if (parse_real(&p, top, &v)) {
        if (imag_ok && is_j(p, top)) {
            ++p;
            imag = v;
            is_complex = true;
        } else {
            real = v;
            if (force_complex && p < top && (*p == '+' || *p == '-')) {
                // A real part followed by a signed imaginary part.
                double w;
                const char *q = p;
                if (parse_real(&q, top, &w) && is_j(q, top)) {
                    imag = w;
                    p = q + 1;
                } else if (is_j(p + 1, top)) {
                    imag = *p == '-' ? -1.0 : 1.0;
                    p += 2;
                } else {
                    ok = false;
                }
            }
        }
    } else {
        // A lone j, with an optional sign, is 1j.
        p = start;
        bool neg = false;
        if (p < top && (*p == '+' || *p == '-')) {
            neg = *p == '-';
            ++p;
        }
        if (imag_ok && is_j(p, top)) {
            ++p;
            imag = neg ? -1.0 : 1.0;
            is_complex = true;
        } else {
            ok = false;
        }
    }
    if (!ok || p != top) {
        raise_number_error(lex, vn_obj_new_exception_msg(&vn_type_ValueError, VN_ERROR_TEXT("invalid syntax for number")));
    }
    if (is_complex) {
#if VANTOR_ENABLE_COMPLEX
        return vn_obj_new_complex(static_cast<vn_float_t>(real), static_cast<vn_float_t>(imag));
#else
        raise_number_error(lex, vn_obj_new_exception_msg(&vn_type_ValueError, VN_ERROR_TEXT("complex values not supported")));
#endif
    }
    return vn_obj_new_float(static_cast<vn_float_t>(real));
}
