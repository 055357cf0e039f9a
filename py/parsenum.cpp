// Number literals to objects. See py/parsenum.h.
//
// Integers accumulate in a machine word while the value is a small integer; one digit more and
// the whole digit text goes to the big-integer constructor, which parses it again.
//
// Decimals keep a 32-bit decimal mantissa and a decimal exponent. Digits beyond what the
// mantissa holds only move the exponent (they are below the float's precision anyway); the
// exponent stops growing at a value far beyond any representable float, so no input overflows
// an accumulator. The value mantissa * 10^e is formed by scaling with 5^e and 2^e in double
// precision and rounded once to the single-precision float of the object word.
#include "py/parsenum.h"

#include <cmath>

#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"

namespace {

// Largest mantissa that can take one more decimal digit without leaving 32 bits.
constexpr uint32_t DEC_VAL_MAX = 429496727;
// Largest exponent that can take one more decimal digit without leaving the machine word.
constexpr int32_t EXP_VAL_MAX = 107374180;
// Beyond this decimal exponent every non-zero mantissa is infinite or zero as a float, and
// 5^e still fits a double.
constexpr int32_t EXP_SCALE_LIMIT = 350;

[[noreturn]] void raise_number_error(vn_lexer_t *lex, vn_obj_t exc) {
    if (lex != nullptr) {
        // A literal in source: the same message as a SyntaxError at the literal's line.
        vn_obj_t args = vn_obj_exception_get_value(exc);
        exc = vn_obj_new_exception_arg1(&vn_type_SyntaxError, args);
        vn_obj_exception_add_traceback(exc, lex->source_name, lex->tok_line, VN_QSTRnull);
    }
    nlr_raise(exc);
}

bool is_blank(char c) {
    return unichar_isspace(static_cast<unsigned char>(c));
}

int digit_value(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    u |= 0x20;
    if (u >= 'a' && u <= 'z') {
        return u - 'a' + 10;
    }
    return 99;
}

bool lower_matches(const char *s, const char *top, const char *word) {
    size_t n = strlen(word);
    if (static_cast<size_t>(top - s) < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if ((static_cast<unsigned char>(s[i]) | 0x20) != static_cast<unsigned char>(word[i])) {
            return false;
        }
    }
    return true;
}

// Parses one real number starting at *p; returns false if no number starts there.
bool parse_real(const char **p_in, const char *top, double *out) {
    const char *p = *p_in;
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    double value;
    if (lower_matches(p, top, "infinity")) {
        p += 8;
        value = INFINITY;
    } else if (lower_matches(p, top, "inf")) {
        p += 3;
        value = INFINITY;
    } else if (lower_matches(p, top, "nan")) {
        p += 3;
        value = NAN;
    } else {
        // The digits read so far are M = dec_val * 10^zeros; the value is M * 10^exp10.
        uint32_t dec_val = 0;
        int32_t exp10 = 0;
        int32_t zeros = 0;          // zero digits (or dropped digits) not multiplied in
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
                if (d == 0) {
                    // Deferred, so trailing zeros never push significant digits out.
                    if (dec_val != 0 && zeros < EXP_VAL_MAX) {
                        ++zeros;
                    }
                    continue;
                }
                // M*10 + d, if it still fits 32 bits; otherwise d is below the precision kept
                // and only the scale grows.
                uint64_t t = dec_val;
                for (int32_t k = 0; k <= zeros && t <= DEC_VAL_MAX; ++k) {
                    t *= 10;
                    if (k == zeros) {
                        t += d;
                        dec_val = static_cast<uint32_t>(t);
                        zeros = -1;
                        break;
                    }
                }
                if (zeros == -1) {
                    zeros = 0;
                } else if (zeros < EXP_VAL_MAX) {
                    ++zeros;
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
        int32_t exp_val = 0;
        bool exp_neg = false;
        if (p < top && (*p == 'e' || *p == 'E')) {
            const char *q = p + 1;
            if (q < top && (*q == '+' || *q == '-')) {
                exp_neg = *q == '-';
                ++q;
            }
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
            p = q;
        }
        int64_t e = static_cast<int64_t>(exp_neg ? -exp_val : exp_val) + exp10 + zeros;
        if (dec_val == 0) {
            value = 0.0;
        } else if (e > EXP_SCALE_LIMIT) {
            value = INFINITY;
        } else if (e < -EXP_SCALE_LIMIT) {
            value = 0.0;
        } else {
            double pow5 = 1.0;
            for (int64_t i = 0; i < (e < 0 ? -e : e); ++i) {
                pow5 *= 5.0;
            }
            value = static_cast<double>(dec_val);
            value = e < 0 ? value / pow5 : value * pow5;
            value = std::ldexp(value, static_cast<int>(e));
        }
    }
    *out = neg ? -value : value;
    *p_in = p;
    return true;
}

} // namespace

size_t vn_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        int prefix_base = 0;
        switch (str[1] | 0x20) {
            case 'x': prefix_base = 16; break;
            case 'o': prefix_base = 8; break;
            case 'b': prefix_base = 2; break;
            default: break;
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
    bool any_digit = false;
    bool big = false;
    for (; p < top; ++p) {
        if (*p == '_') {
            continue;
        }
        int d = digit_value(*p);
        if (d >= base) {
            break;
        }
        any_digit = true;
        if (!big) {
            value = value * base + d;
            if (value > VN_SMALL_INT_MAX + int64_t(1)) {
                big = true;
            }
        }
    }
    const char *digits_end = p;
    while (p < top && is_blank(*p)) {
        ++p;
    }
    if (!any_digit || p != top) {
        raise_number_error(lex, vn_obj_new_exception_msg_varg(&vn_type_ValueError,
                                VN_ERROR_TEXT("invalid syntax for integer with base %d"), base));
    }
    if (neg) {
        value = -value;
    }
    if (!big && VN_SMALL_INT_FITS(value)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
    }
    const char *s = digits;
    return vn_obj_new_int_from_str_len(&s, static_cast<size_t>(digits_end - digits), neg,
                                       static_cast<unsigned>(base));
}

vn_obj_t vn_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              vn_lexer_t *lex) {
    const char *p = str;
    const char *top = str + len;
    while (p < top && is_blank(*p)) {
        ++p;
    }
    double real = 0.0;
    double imag = 0.0;
    bool is_imag = false;
    bool ok = true;

    const char *start = p;
    double v;
    if (parse_real(&p, top, &v)) {
        if (p < top && (*p == 'j' || *p == 'J') && (allow_imag || force_complex)) {
            ++p;
            imag = v;
            is_imag = true;
        } else {
            real = v;
            if (force_complex && p < top && (*p == '+' || *p == '-')) {
                // real part followed by a signed imaginary part
                double w;
                const char *q = p;
                if (parse_real(&q, top, &w) && q < top && (*q == 'j' || *q == 'J')) {
                    imag = w;
                    is_imag = true;
                    p = q + 1;
                } else if (p + 1 < top && (p[1] == 'j' || p[1] == 'J')) {
                    // "1+j": a lone signed j
                    imag = *p == '-' ? -1.0 : 1.0;
                    is_imag = true;
                    p += 2;
                } else {
                    ok = false;
                }
            }
        }
    } else {
        // A lone j (with an optional sign) means 1j.
        p = start;
        bool neg = false;
        if (p < top && (*p == '+' || *p == '-')) {
            neg = *p == '-';
            ++p;
        }
        if (p < top && (*p == 'j' || *p == 'J') && (allow_imag || force_complex)) {
            ++p;
            imag = neg ? -1.0 : 1.0;
            is_imag = true;
        } else {
            ok = false;
        }
    }
    while (ok && p < top && is_blank(*p)) {
        ++p;
    }
    if (!ok || p != top) {
        raise_number_error(lex, vn_obj_new_exception_msg(&vn_type_ValueError,
                                                         VN_ERROR_TEXT("invalid syntax for number")));
    }
    if (is_imag || force_complex) {
        return vn_obj_new_complex(static_cast<vn_float_t>(real), static_cast<vn_float_t>(imag));
    }
    return vn_obj_new_float(static_cast<vn_float_t>(real));
}
