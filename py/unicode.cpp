// UTF-8 decoding, encoding and checking, and the ASCII character classes.
//
// The classes are table-driven over ASCII only: bytes at or above 0x80 belong to no class, so
// str methods such as isalpha() or upper() treat every non-ASCII character as "other".
#include "py/unicode.h"

// ---- Character classes ------------------------------------------------------------------------

namespace {

enum : uint8_t {
    C_SPACE = 0x01,
    C_DIGIT = 0x02,
    C_UPPER = 0x04,
    C_LOWER = 0x08,
    C_XDIGIT = 0x10,
    C_UNDER = 0x20,  // '_', for identifiers
};

// One entry per ASCII code, built at compile time.
struct ascii_class_table_t {
    uint8_t bits[128];
    constexpr ascii_class_table_t() : bits{} {
        for (int c = 0; c < 128; c++) {
            uint8_t b = 0;
            if (c == ' ' || (c >= '\t' && c <= '\r')) {
                b |= C_SPACE;  // space, \t \n \v \f \r
            }
            if (c >= '0' && c <= '9') {
                b |= C_DIGIT | C_XDIGIT;
            }
            if (c >= 'A' && c <= 'Z') {
                b |= C_UPPER;
            }
            if (c >= 'a' && c <= 'z') {
                b |= C_LOWER;
            }
            if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
                b |= C_XDIGIT;
            }
            if (c == '_') {
                b |= C_UNDER;
            }
            bits[c] = b;
        }
    }
};

constexpr ascii_class_table_t ascii_class;
static_assert(ascii_class.bits[static_cast<int>('\v')] & C_SPACE);
static_assert((ascii_class.bits[static_cast<int>('f')] & (C_LOWER | C_XDIGIT)) == (C_LOWER | C_XDIGIT));

inline bool has_class(unichar c, uint8_t mask) {
    return c < 128 && (ascii_class.bits[c] & mask) != 0;
}

}  // namespace

bool unichar_isspace(unichar c) {
    return has_class(c, C_SPACE);
}
bool unichar_isalpha(unichar c) {
    return has_class(c, C_UPPER | C_LOWER);
}
bool unichar_isdigit(unichar c) {
    return has_class(c, C_DIGIT);
}
bool unichar_isxdigit(unichar c) {
    return has_class(c, C_XDIGIT);
}
bool unichar_isident(unichar c) {
    return has_class(c, C_UPPER | C_LOWER | C_DIGIT | C_UNDER);
}
bool unichar_isupper(unichar c) {
    return has_class(c, C_UPPER);
}
bool unichar_islower(unichar c) {
    return has_class(c, C_LOWER);
}
unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + ('a' - 'A') : c;
}
unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - ('a' - 'A') : c;
}
int unichar_xdigit_value(unichar c) {
    // '0'..'9' -> 0..9; letters: the low nibble of 'a'/'A' is 1, so (c & 0xf) + 9.
    return c <= '9' ? static_cast<int>(c - '0') : static_cast<int>((c & 0x0f) + 9);
}

// ---- UTF-8 ------------------------------------------------------------------------------------

unichar utf8_get_char(const uint8_t *s) {
    unichar c = *s++;
    if (c < 0x80) {
        return c;
    }
    size_t n = utf8_lead_len(static_cast<uint8_t>(c));
    // Keep the payload bits of the lead byte: 5, 4 or 3 of them.
    c &= 0x7fu >> n;
    for (size_t i = 1; i < n && UTF8_IS_CONT(*s); i++) {
        c = (c << 6) | (*s++ & 0x3fu);
    }
    return c;
}

const uint8_t *utf8_next_char(const uint8_t *s) {
    s++;
    while (UTF8_IS_CONT(*s)) {
        s++;
    }
    return s;
}

size_t utf8_charlen(const uint8_t *str, size_t len) {
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        n += !UTF8_IS_CONT(str[i]);
    }
    return n;
}

size_t utf8_bytes_for_chars(const uint8_t *s, const uint8_t *top, size_t n) {
    const uint8_t *p = s;
    while (n > 0 && p < top) {
        p++;
        while (p < top && UTF8_IS_CONT(*p)) {
            p++;
        }
        n--;
    }
    return static_cast<size_t>(p - s);
}

bool utf8_check(const uint8_t *p, size_t len) {
    const uint8_t *top = p + len;
    while (p < top) {
        uint8_t b = *p++;
        if (b < 0x80) {
            continue;
        }
        // Second-byte bounds rule out overlong forms (E0 80..9F, F0 80..8F) and code points
        // above U+10FFFF (F4 90.., F5..FF); C0 and C1 could only start overlong forms.
        uint8_t lo = 0x80, hi = 0xbf;
        size_t n;
        if (b >= 0xc2 && b <= 0xdf) {
            n = 1;
        } else if (b >= 0xe0 && b <= 0xef) {
            n = 2;
            if (b == 0xe0) {
                lo = 0xa0;
            }
        } else if (b >= 0xf0 && b <= 0xf4) {
            n = 3;
            if (b == 0xf0) {
                lo = 0x90;
            } else if (b == 0xf4) {
                hi = 0x8f;
            }
        } else {
            return false;  // continuation byte without a lead, C0, C1, F5..FF
        }
        if (static_cast<size_t>(top - p) < n || *p < lo || *p > hi) {
            return false;
        }
        p++;
        for (size_t i = 1; i < n; i++, p++) {
            if (!UTF8_IS_CONT(*p)) {
                return false;
            }
        }
    }
    return true;
}

size_t utf8_encode(unichar c, uint8_t *out) {
    if (c < 0x80) {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<uint8_t>(0xc0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3f));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<uint8_t>(0xe0 | (c >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3f));
        return 3;
    }
    VN_ASSERT(c <= 0x10ffff);
    out[0] = static_cast<uint8_t>(0xf0 | ((c >> 18) & 0x07));
    out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3f));
    out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3f));
    out[3] = static_cast<uint8_t>(0x80 | (c & 0x3f));
    return 4;
}
