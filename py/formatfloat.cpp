// Float presentation types of format specs (py/formatfloat.h). The digits come from
// vn_format_float (py/vnprint.cpp); this file adds the presentation rules, the percent form,
// digit grouping of the integer part and sign-aware padding.
#include "py/formatfloat.h"

#include <cstring>

#include "py/runtime.h"
#include "py/vnprint.h"

namespace {

constexpr size_t TEXT_SIZE = 64;  // the float texts of the usual precisions, ".0" and '%'

inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int print_text(const vn_print_t *print, char *text, int n, unsigned int flags, char fill, int width);

}  // namespace

bool vn_float_presentation_is_valid(char type) {
    return type == 0 || strchr("eEfFgGn%", type) != nullptr;
}

int vn_print_float_presentation(const vn_print_t *print, vn_float_t f, char type, unsigned int flags, char fill,
                                int width, int prec) {
    char fmt;
    switch (type) {
        case 0:
            // Without a precision: the repr form. With one: 'g' that keeps a decimal point.
            fmt = 'g';
            flags |= PF_FLAG_ALWAYS_DECIMAL;
            if (prec < 0) {
                prec = 99;
            }
            break;
        case 'n':
            fmt = 'g';
            break;
        case '%':
            fmt = 'f';
            f *= 100.0f;
            flags |= PF_FLAG_ADD_PERCENT;
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            fmt = type;
            break;
        default:
            vn_raise_ValueError_varg(VN_ERROR_TEXT("unknown format code '%c' for object of type 'float'"), type);
    }
    char sign = (flags & PF_FLAG_SHOW_SIGN) ? '+' : (flags & PF_FLAG_SPACE_SIGN) ? ' ' : '\0';
    // Large precisions write long runs of zeros: their text goes to the heap.
    char local[TEXT_SIZE];
    size_t text_size = vn_format_float_size(fmt, prec);
    char *text = text_size <= sizeof(local) ? local : static_cast<char *>(m_malloc(text_size));
    int written = print_text(print, text, vn_format_float(f, text, text_size - 3, fmt, prec, sign), flags, fill,
                             width);
    if (text != local) {
        m_free(text);
    }
    return written;
}

namespace {

int print_text(const vn_print_t *print, char *text, int n, unsigned int flags, char fill, int width) {
    size_t len = n < 0 ? 0 : static_cast<size_t>(n);

    // The parts: sign, integer digits, and the rest (fraction, exponent, suffix).
    size_t sign_len = len > 0 && (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
    size_t int_end = sign_len;
    while (int_end < len && is_digit(text[int_end])) {
        ++int_end;
    }
    bool finite = int_end > sign_len;  // inf and nan start with a letter
    if (finite && (flags & PF_FLAG_ALWAYS_DECIMAL) && memchr(text, '.', len) == nullptr &&
        memchr(text, 'e', len) == nullptr && memchr(text, 'E', len) == nullptr) {
        text[len++] = '.';
        text[len++] = '0';
    }
    if (flags & PF_FLAG_ADD_PERCENT) {
        text[len++] = '%';
    }
    char sep = static_cast<char>(flags >> PF_FLAG_SEP_POS);
    bool zero_pad = fill == '0' && (flags & PF_FLAG_PAD_AFTER_SIGN) &&
                    !(flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST));
    if (!finite || (sep == 0 && !zero_pad)) {
        // Plain text: padding before or after, the sign first when padding goes after it.
        int written = 0;
        const char *s = text;
        if ((flags & PF_FLAG_PAD_AFTER_SIGN) && sign_len) {
            print->print_strn(print->data, s, 1);
            ++s;
            --len;
            --width;
            written = 1;
        }
        return written + vn_print_strn(print, s, len, flags & ~(0xffu << PF_FLAG_SEP_POS), fill, width);
    }

    // Grouped and/or zero-padded integer part: as many integer digits (leading zeros included)
    // as it takes to reach the width; with separators a group is never left empty at the front.
    size_t n_int = int_end - sign_len;
    size_t rest = len - int_end;
    auto grouped_len = [&](size_t digits) { return digits + (sep ? (digits - 1) / 3 : 0); };
    size_t digits = n_int;
    if (zero_pad && width > 0) {
        while (sign_len + grouped_len(digits) + rest < static_cast<size_t>(width)) {
            ++digits;
        }
    }
    // Built in pieces of a local buffer (zero padding can be as wide as the caller asks).
    char out[TEXT_SIZE * 2];
    size_t o = 0;
    int total = 0;
    auto flush = [&]() {
        print->print_strn(print->data, out, o);
        total += static_cast<int>(o);
        o = 0;
    };
    if (sign_len) {
        out[o++] = text[0];
    }
    for (size_t i = 0; i < digits; ++i) {
        if (sep && i > 0 && (digits - i) % 3 == 0) {
            out[o++] = sep;
        }
        out[o++] = i < digits - n_int ? '0' : text[int_end - (digits - i)];
        if (o + 2 >= sizeof(out)) {
            VN_ASSERT(zero_pad);  // without zero padding the text fits the buffer
            flush();
        }
    }
    if (zero_pad) {
        flush();
        print->print_strn(print->data, text + int_end, rest);
        return total + static_cast<int>(rest);
    }
    // The grouped integer part, then the rest (which may be long: precision zeros), padded
    // around them as one text.
    int pad = width - static_cast<int>(o + rest);
    int before = 0;
    int after = 0;
    if (pad > 0) {
        if (flags & PF_FLAG_CENTER_ADJUST) {
            before = pad / 2;
            after = pad - before;
        } else if (flags & PF_FLAG_LEFT_ADJUST) {
            after = pad;
        } else {
            before = pad;
        }
    }
    size_t skip = 0;
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && sign_len) {
        print->print_strn(print->data, out, 1);
        skip = 1;
    }
    vn_print_strn(print, "", 0, 0, fill, before);
    print->print_strn(print->data, out + skip, o - skip);
    print->print_strn(print->data, text + int_end, rest);
    vn_print_strn(print, "", 0, 0, fill, after);
    return static_cast<int>(o + rest) + before + after;
}

}  // namespace
