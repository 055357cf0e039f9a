// Formatted output (py/vnprint.h): padding, integers, floats and vn_printf.
//
// Floats are single precision, and the object word keeps 30 bits of them: the two lowest
// mantissa bits are lost, so four floats share each word. The repr form is the shortest
// mantissa (at most nine digits) that reads back to the same word. Every other form shows the
// float of the word that this shortest text denotes, so that 1e20 prints the digits of the
// single-precision 1e20 rather than those of the refilled value the word decodes to. Digits
// come from an integer mantissa of at most nine digits, obtained by scaling the value (exactly
// widened to double) by a power of ten and rounding half to even on the exact binary value
// (decimal exponents and halfway cases are decided exactly); requests for more digits are
// filled with zeros, and long texts are written through a heap buffer rather than cut.
#include "py/vnprint.h"

#include <cstring>

#include "py/misc.h"
#include "py/runtime.h"
#include "py/vnhal.h"

static void plat_print_strn(void *data, const char *str, size_t len) {
    (void)data;
    vn_hal_stdout_tx_strn_cooked(str, len);
}

const vn_print_t vn_plat_print = {nullptr, plat_print_strn};
const vn_print_t vn_sys_stdout_print = {nullptr, plat_print_strn};

int vn_print_str(const vn_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len) {
        print->print_strn(print->data, str, len);
    }
    return static_cast<int>(len);
}

static const char pad_spaces[] = "                ";
static const char pad_zeroes[] = "0000000000000000";

// Writes `n` fill characters in chunks of up to 16.
static void print_fill(const vn_print_t *print, char fill, int n) {
    if (fill == ' ' || fill == '0') {
        const char *src = fill == ' ' ? pad_spaces : pad_zeroes;
        while (n > 0) {
            int k = n > 16 ? 16 : n;
            print->print_strn(print->data, src, static_cast<size_t>(k));
            n -= k;
        }
    } else {
        while (n-- > 0) {
            print->print_strn(print->data, &fill, 1);
        }
    }
}

// Zero padding that continues the digit grouping of str (for example "00,001,234").
static int print_grouped_zero_pad(const vn_print_t *print, const char *str, size_t len, char sep, int pad) {
    // Group size: the digits after the last separator in str; 3 when str has none.
    size_t group = 3;
    size_t lead = len;  // digits before the first separator
    for (size_t i = 0; i < len; i++) {
        if (str[i] == sep) {
            lead = i;
            break;
        }
    }
    for (size_t i = len; i-- > 0;) {
        if (str[i] == sep) {
            group = len - 1 - i;
            break;
        }
    }
    // Counting from the right end of the padding, the separators fall where the digits of the
    // partial leftmost group of str plus the zeros fill a whole group; a padding that would
    // start with a separator gets one more zero. Built from the left in small chunks, so any
    // width works without a buffer of its size.
    const size_t none = SIZE_MAX;
    size_t first = lead <= group ? group - lead : none;  // index from the right of the first separator
    auto is_sep = [&](size_t j) { return first != none && j >= first && (j - first) % (group + 1) == 0; };
    size_t count = static_cast<size_t>(pad);
    bool extra = count > 0 && is_sep(count - 1);
    size_t total = count + (extra ? 1 : 0);
    char chunk[32];
    size_t used = 0;
    for (size_t p = 0; p < total; p++) {
        size_t j = total - 1 - p;
        chunk[used++] = (extra && j == count) ? '0' : is_sep(j) ? sep : '0';
        if (used == sizeof(chunk) || p + 1 == total) {
            print->print_strn(print->data, chunk, used);
            used = 0;
        }
    }
    return static_cast<int>(total);
}

int vn_print_strn(const vn_print_t *print, const char *str, size_t len, unsigned int flags, char fill, int width) {
    int left_pad = 0;
    int right_pad = 0;
    int pad = width - static_cast<int>(len);
    if (pad > 0) {
        if (flags & PF_FLAG_CENTER_ADJUST) {
            left_pad = pad / 2;
            right_pad = pad - left_pad;
        } else if (flags & PF_FLAG_LEFT_ADJUST) {
            right_pad = pad;
        } else {
            left_pad = pad;
        }
    }
    int total = static_cast<int>(len);
    char sep = static_cast<char>(flags >> PF_FLAG_SEP_POS);
    if (left_pad > 0) {
        if (fill == '0' && sep != 0) {
            total += print_grouped_zero_pad(print, str, len, sep, left_pad);
        } else {
            print_fill(print, fill, left_pad);
            total += left_pad;
        }
    }
    if (len) {
        print->print_strn(print->data, str, len);
    }
    if (right_pad > 0) {
        print_fill(print, fill, right_pad);
        total += right_pad;
    }
    return total;
}

// ---- Integers --------------------------------------------------------------------------------

// print_number_parts for numbers too long for its fixed buffer: the same layout built on the
// heap.
static int print_number_parts_long(const vn_print_t *print, const char *sp, size_t sp_len,
                                   const char *digits, size_t n_digits, int base, char sep,
                                   unsigned int flags, char fill, int width, int prec) {
    size_t total = n_digits;
    if (prec > 0 && static_cast<size_t>(prec) > total) {
        total = static_cast<size_t>(prec);
    }
    size_t group = base == 10 ? 3 : 4;
    size_t zeros = total - n_digits;
    vstr_t out;
    vstr_init(&out, sp_len + total + total / group + 1);
    bool sign_first = (flags & PF_FLAG_PAD_AFTER_SIGN) != 0;
    if (!sign_first) {
        vstr_add_strn(&out, sp, sp_len);
    }
    for (size_t k = 0; k < total; k++) {
        if (sep && k > 0 && (total - k) % group == 0) {
            vstr_add_byte(&out, sep);
        }
        vstr_add_byte(&out, k < zeros ? '0' : digits[k - zeros]);
    }
    int n = 0;
    if (sign_first) {
        if (sp_len) {
            print->print_strn(print->data, sp, sp_len);
        }
        n += static_cast<int>(sp_len);
        width -= static_cast<int>(sp_len);
    }
    unsigned int pflags = flags;
    if (!sep) {
        pflags &= ~(~0u << PF_FLAG_SEP_POS);
    }
    n += vn_print_strn(print, out.buf, out.len, pflags, fill, width);
    vstr_clear(&out);
    return n;
}

// Writes sign + prefix + digits (digits given without grouping, most significant first).
static int print_number_parts(const vn_print_t *print, const char *sign_prefix, size_t sp_len,
                              const char *digits, size_t n_digits, int base, char sep,
                              unsigned int flags, char fill, int width, int prec) {
    // Leading zeros up to prec digits, then the group separators.
    char buf[160];
    size_t total_digits = n_digits;
    if (prec > 0 && static_cast<size_t>(prec) > total_digits) {
        total_digits = static_cast<size_t>(prec);
    }
    if (total_digits > 100) {
        return print_number_parts_long(print, sign_prefix, sp_len, digits, n_digits, base, sep, flags,
                                       fill, width, prec);
    }
    size_t group = base == 10 ? 3 : 4;
    size_t n = 0;
    // Build right to left.
    char rev[160];
    for (size_t i = 0; i < total_digits; i++) {
        if (sep && i > 0 && i % group == 0) {
            rev[n++] = sep;
        }
        rev[n++] = i < n_digits ? digits[n_digits - 1 - i] : '0';
    }
    size_t len = 0;
    if (!(flags & PF_FLAG_PAD_AFTER_SIGN)) {
        memcpy(buf, sign_prefix, sp_len);
        len = sp_len;
    }
    for (size_t i = 0; i < n; i++) {
        buf[len++] = rev[n - 1 - i];
    }
    int written = 0;
    if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        if (sp_len) {
            print->print_strn(print->data, sign_prefix, sp_len);
        }
        written += static_cast<int>(sp_len);
        width -= static_cast<int>(sp_len);
    }
    unsigned int pflags = flags;
    if (!sep) {
        pflags &= ~(~0u << PF_FLAG_SEP_POS);
    }
    written += vn_print_strn(print, buf, len, pflags, fill, width);
    return written;
}

static size_t make_sign_prefix(char *out, bool neg, int base, int base_char, unsigned int flags) {
    size_t n = 0;
    if (neg) {
        out[n++] = '-';
    } else if (flags & PF_FLAG_SHOW_SIGN) {
        out[n++] = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        out[n++] = ' ';
    }
    if (flags & PF_FLAG_SHOW_PREFIX) {
        bool upper = base_char == 'A';
        if (base == 2) {
            out[n++] = '0';
            out[n++] = upper ? 'B' : 'b';
        } else if (base == 16) {
            out[n++] = '0';
            out[n++] = upper ? 'X' : 'x';
        } else if (base == 8) {
            out[n++] = '0';
            if (flags & PF_FLAG_SHOW_OCTAL_LETTER) {
                out[n++] = upper ? 'O' : 'o';
            }
        }
    }
    return n;
}

static size_t unsigned_digits(char *out, unsigned long long x, int base, int base_char) {
    char rev[72];
    size_t n = 0;
    do {
        unsigned d = static_cast<unsigned>(x % static_cast<unsigned>(base));
        rev[n++] = static_cast<char>(d < 10 ? '0' + d : base_char + d - 10);
        x /= static_cast<unsigned>(base);
    } while (x);
    for (size_t i = 0; i < n; i++) {
        out[i] = rev[n - 1 - i];
    }
    return n;
}

int vn_print_int(const vn_print_t *print, vn_uint_t x, int sgn, int base, int base_char,
                 unsigned int flags, char fill, int width) {
    bool neg = false;
    unsigned long long mag = x;
    if (sgn && static_cast<vn_int_t>(x) < 0) {
        neg = true;
        mag = static_cast<unsigned long long>(-static_cast<long long>(static_cast<vn_int_t>(x)));
    }
    char sp[4];
    size_t sp_len = make_sign_prefix(sp, neg, base, base_char, flags);
    char digits[72];
    size_t nd = unsigned_digits(digits, mag, base, base_char);
    return print_number_parts(print, sp, sp_len, digits, nd, base, 0, flags, fill, width, 0);
}

int vn_print_vn_int(const vn_print_t *print, vn_obj_t x, int base, int base_char, unsigned int flags,
                    char fill, int width, int prec) {
    VN_FATAL_IF(base != 2 && base != 8 && base != 10 && base != 16);
    char sep = static_cast<char>(flags >> PF_FLAG_SEP_POS);
    if (vn_obj_is_bool(x)) {
        x = VN_OBJ_NEW_SMALL_INT(x == vn_const_true);
    }
    char sp[4];
    if (VN_OBJ_IS_SMALL_INT(x)) {
        vn_int_t v = VN_OBJ_SMALL_INT_VALUE(x);
        bool neg = v < 0;
        unsigned long long mag = neg ? static_cast<unsigned long long>(-static_cast<long long>(v)) : static_cast<unsigned long long>(v);
        char digits[72];
        size_t nd = unsigned_digits(digits, mag, base, base_char);
        size_t sp_len = make_sign_prefix(sp, neg, base, base_char, flags);
        return print_number_parts(print, sp, sp_len, digits, nd, base, sep, flags, fill, width, prec);
    }
    // Beyond the small range the integer type supplies the digits.
    vstr_t digits;
    vstr_init(&digits, 32);
    bool neg = vn_obj_int_digits(x, static_cast<unsigned>(base), static_cast<char>(base_char), &digits);
    size_t sp_len = make_sign_prefix(sp, neg, base, base_char, flags);
    int n;
    n = print_number_parts(print, sp, sp_len, digits.buf, digits.len, base, sep, flags, fill, width, prec);
    vstr_clear(&digits);
    return n;
}

// ---- Floats ----------------------------------------------------------------------------------

namespace {

// 10^k as a double, exact for |k| <= 22.
double pow10_d(int k) {
    double r = 1.0;
    double b = 10.0;
    unsigned n = static_cast<unsigned>(k < 0 ? -k : k);
    while (n) {
        if (n & 1) {
            r *= b;
        }
        b *= b;
        n >>= 1;
    }
    return k < 0 ? 1.0 / r : r;
}

// v * 10^k with one rounding where possible.
double scale10(double v, int k) {
    if (k >= 0) {
        return k > 22 ? (v * pow10_d(22)) * pow10_d(k - 22) : v * pow10_d(k);
    }
    return -k > 22 ? (v / pow10_d(22)) / pow10_d(-k - 22) : v / pow10_d(-k);
}

// Exact comparisons of a float with powers of ten and with halves, on a fixed-size unsigned
// integer: a float is m * 2^q with m below 2^24 and q in -149..104, and the powers of ten
// involved stay within 10^-60..10^60, so every product fits the 640 bits.
struct exact_t {
    static constexpr int LIMBS = 20;
    uint32_t limb[LIMBS];  // least significant first

    explicit exact_t(uint64_t v) : limb{} {
        limb[0] = static_cast<uint32_t>(v);
        limb[1] = static_cast<uint32_t>(v >> 32);
    }
    void mul_small(uint32_t k) {
        uint64_t carry = 0;
        for (uint32_t &d : limb) {
            uint64_t t = static_cast<uint64_t>(d) * k + carry;
            d = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        VN_ASSERT(carry == 0);
    }
    void mul_pow2(int n) {
        for (; n > 0; n -= 16) {
            mul_small(1u << (n < 16 ? n : 16));
        }
    }
    void mul_pow5(int n) {
        for (; n > 0; n -= 13) {  // 5^13 is the largest power of five below 2^32
            uint32_t k = 1;
            for (int i = 0; i < (n < 13 ? n : 13); i++) {
                k *= 5;
            }
            mul_small(k);
        }
    }
    int compare(const exact_t &o) const {
        for (int i = LIMBS - 1; i >= 0; i--) {
            if (limb[i] != o.limb[i]) {
                return limb[i] < o.limb[i] ? -1 : 1;
            }
        }
        return 0;
    }
};

// The sign of a * 2^a2 * 5^a5 - b * 2^b2 * 5^b5.
int compare_scaled(uint64_t a, int a2, int a5, uint64_t b, int b2, int b5) {
    exact_t x(a);
    exact_t y(b);
    (a2 > b2 ? x : y).mul_pow2(a2 > b2 ? a2 - b2 : b2 - a2);
    (a5 > b5 ? x : y).mul_pow5(a5 > b5 ? a5 - b5 : b5 - a5);
    return x.compare(y);
}

// v (a finite float widened to double, v > 0) as m * 2^q.
void float_parts(double v, uint64_t *m, int *q) {
    int bexp;
    double fr = __builtin_frexp(v, &bexp);
    *m = static_cast<uint64_t>(__builtin_ldexp(fr, 24));
    *q = bexp - 24;
}

// Decimal exponent e with 10^e <= v < 10^(e+1), for finite v > 0: estimated from the binary
// exponent, settled in double where v / 10^e is clearly inside [1, 10), and otherwise by exact
// comparison with 10^e = 2^e * 5^e (v can lie closer to a power of ten than a double's error).
int decimal_exponent(double v) {
    uint64_t m;
    int q;
    float_parts(v, &m, &q);
    int e = static_cast<int>((q + 23) * 0.30103);
    for (int round = 0; round < 4; round++) {
        double s = scale10(v, -e);
        if (s < 1.0 - 1e-9) {
            e--;
        } else if (s >= 10.0 + 1e-9) {
            e++;
        } else if (s > 1.0 + 1e-9 && s < 10.0 - 1e-9) {
            return e;
        } else {
            break;
        }
    }
    while (compare_scaled(1, e, e, m, q, 0) > 0) {
        e--;
    }
    while (compare_scaled(1, e + 1, e + 1, m, q, 0) <= 0) {
        e++;
    }
    return e;
}

// round(v / 10^place), halves to even. The quotient is computed in double; when it lies near a
// half, the exact value decides (a double rounding there could move it onto or across the half).
unsigned long long round_at(double v, int place) {
    double s = scale10(v, -place);
    double fl = __builtin_floor(s);
    double frac = s - fl;
    unsigned long long n = static_cast<unsigned long long>(fl);
    int above_half;
    if (frac > 0.5 - 1.0 / 65536 && frac < 0.5 + 1.0 / 65536) {
        uint64_t m;
        int q;
        float_parts(v, &m, &q);
        // v * 10^-place against n + 1/2, both doubled.
        above_half = compare_scaled(2 * m, q - place, -place, 2 * n + 1, 0, 0);
    } else {
        above_half = frac > 0.5 ? 1 : -1;
    }
    if (above_half > 0 || (above_half == 0 && (n & 1))) {
        n++;
    }
    return n;
}

size_t ull_digits(char *out, unsigned long long m) {
    return unsigned_digits(out, m, 10, 'a');
}

// The decimal form of v as `n_sig` significant digits: digits (without padding) and exponent.
struct decimal_t {
    char digits[12];
    int n;    // digits present (at most 9)
    int exp;  // decimal exponent of the first digit
};

// Digits of v whose last digit sits at 10^place, limited to nine significant digits (the rest
// is implicit zeros). Also returns the decimal exponent after rounding.
decimal_t digits_at(double v, int place) {
    decimal_t d{};
    if (v == 0.0) {
        d.digits[0] = '0';
        d.n = 1;
        d.exp = 0;
        return d;
    }
    int e = decimal_exponent(v);
    if (place < e - 8) {
        place = e - 8;
    }
    if (place > e + 1) {
        // Rounds to zero or one unit of the requested place.
        unsigned long long m = round_at(v, place);
        d.n = static_cast<int>(ull_digits(d.digits, m));
        d.exp = place + d.n - 1;
        if (m == 0) {
            d.exp = place;
        }
        return d;
    }
    unsigned long long m = round_at(v, place);
    d.n = static_cast<int>(ull_digits(d.digits, m));
    d.exp = place + d.n - 1;
    return d;
}

bool reads_back(double mant_times, float target) {
    float got = static_cast<float>(mant_times);
    uint32_t a, b;
    memcpy(&a, &got, 4);
    memcpy(&b, &target, 4);
    return (a & ~3u) == (b & ~3u);
}

// Value of a decimal_t, formed the way the number parser forms the value of a decimal text
// (mantissa times 5^e, then times 2^e, in double), so that "reads back" means what parsing the
// text would give.
double decimal_value(const decimal_t &d) {
    unsigned long long m = 0;
    int e = d.exp - d.n + 1;
    for (int i = 0; i < d.n; i++) {
        m = m * 10 + static_cast<unsigned>(d.digits[i] - '0');
    }
    double pow5 = 1.0;
    for (int i = 0; i < (e < 0 ? -e : e); ++i) {
        pow5 *= 5.0;
    }
    double value = static_cast<double>(m);
    value = e < 0 ? value / pow5 : value * pow5;
    return __builtin_ldexp(value, e);
}

struct outbuf_t {
    char *buf;
    size_t size;
    size_t len = 0;
    void put(char c) {
        if (len + 1 < size) {
            buf[len] = c;
        }
        len++;
    }
    void puts(const char *s) {
        while (*s) {
            put(*s++);
        }
    }
};

// Digit i of d (0 = first), zeros past its end.
inline char digit_at(const decimal_t &d, int i) {
    return i >= 0 && i < d.n ? d.digits[i] : '0';
}

void write_positional(outbuf_t &o, const decimal_t &d, int decimals) {
    // Integer part: digits for exponents d.exp..0.
    if (d.exp < 0) {
        o.put('0');
    } else {
        for (int i = 0; i <= d.exp; i++) {
            o.put(digit_at(d, i));
        }
    }
    if (decimals > 0) {
        o.put('.');
        for (int k = 1; k <= decimals; k++) {
            // The digit for 10^-k is at index d.exp + k.
            o.put(digit_at(d, d.exp + k));
        }
    }
}

void write_exponent(outbuf_t &o, const decimal_t &d, int decimals, char e_char) {
    o.put(digit_at(d, 0));
    if (decimals > 0) {
        o.put('.');
        for (int i = 1; i <= decimals; i++) {
            o.put(digit_at(d, i));
        }
    }
    o.put(e_char);
    int e = d.exp;
    if (e < 0) {
        o.put('-');
        e = -e;
    } else {
        o.put('+');
    }
    if (e >= 100) {
        o.put(static_cast<char>('0' + e / 100));
    }
    o.put(static_cast<char>('0' + (e / 10) % 10));
    o.put(static_cast<char>('0' + e % 10));
}

// Removes trailing zeros after a decimal point, and the point itself if nothing follows it.
void strip_trailing_zeros(char *s, size_t *len) {
    char *e = static_cast<char *>(memchr(s, 'e', *len));
    if (e == nullptr) {
        e = static_cast<char *>(memchr(s, 'E', *len));
    }
    size_t mant_end = e ? static_cast<size_t>(e - s) : *len;
    if (memchr(s, '.', mant_end) == nullptr) {
        return;
    }
    size_t k = mant_end;
    while (k > 0 && s[k - 1] == '0') {
        k--;
    }
    if (k > 0 && s[k - 1] == '.') {
        k--;
    }
    memmove(s + k, s + mant_end, *len - mant_end);
    *len -= mant_end - k;
}

// Digits of v to 1 + `after` significant digits (the first at 10^e, the last at 10^(e - after)),
// rounded; a rounding that carries into a new leading digit moves the window up one place.
decimal_t digits_significant(double v, int after) {
    int e = v == 0.0 ? 0 : decimal_exponent(v);
    decimal_t d = digits_at(v, e - after);
    if (v != 0.0 && d.exp > e) {  // rounding carried into a new digit
        d = digits_at(v, e + 1 - after);
    }
    return d;
}

// The shortest mantissa (at most nine digits) that reads back to the word's float.
decimal_t shortest_digits(double v) {
    decimal_t best{};
    if (v == 0.0) {
        return digits_at(v, 0);
    }
    int e = decimal_exponent(v);
    for (int n = 1; n <= 9; n++) {
        best = digits_at(v, e - n + 1);
        if (reads_back(decimal_value(best), static_cast<float>(v))) {
            break;
        }
    }
    // Drop trailing zero digits of the mantissa.
    while (best.n > 1 && best.digits[best.n - 1] == '0') {
        best.n--;
    }
    return best;
}

}  // namespace

size_t vn_format_float_size(char fmt, int prec) {
    if ((fmt | 0x20) == 'g' && prec == 99) {
        return 48;  // the repr form: at most nine digits, a point and an exponent
    }
    // Sign, up to 39 integer digits or an exponent suffix, the point, and room for ".0" and '%'.
    return static_cast<size_t>(prec < 0 ? 6 : prec) + 56;
}

int vn_format_float(vn_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign) {
    if (buf_size == 0) {
        return 0;
    }
    outbuf_t o{buf, buf_size};
    bool upper = fmt == 'E' || fmt == 'F' || fmt == 'G';
    char lower_fmt = static_cast<char>(fmt | 0x20);
    uint32_t bits;
    memcpy(&bits, &f, 4);
    bool is_nan = (bits & 0x7f800000u) == 0x7f800000u && (bits & 0x7fffffu) != 0;
    bool is_inf = (bits & 0x7fffffffu) == 0x7f800000u;
    if (!is_nan && (bits & 0x80000000u)) {
        o.put('-');
    } else if (sign) {
        o.put(sign);
    }
    if (is_nan || is_inf) {
        o.puts(is_nan ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf"));
    } else {
        double v = __builtin_fabs(static_cast<double>(f));
        char e_char = upper ? 'E' : 'e';
        // 99 selects the repr form only for 'g': "%.99f" means 99 decimals.
        bool repr = prec == 99 && lower_fmt == 'g';
        if (prec < 0) {
            prec = 6;
        }
        // The word keeps 30 bits of the float: the two lowest mantissa bits read back as a copy
        // of the two above them, so the decoded value can sit up to three units of the last
        // place away from the float that was stored (1e20 reads back as 1.00000028e20). The
        // digits are therefore those of the float that the shortest text of the word denotes:
        // the stored float itself whenever it came from a short literal, and text that agrees
        // with repr. Any float of the word's four would read back to the same word.
        decimal_t shortest = shortest_digits(v);
        if (!repr && v != 0.0) {
            v = static_cast<double>(static_cast<float>(decimal_value(shortest)));
        }
        if (repr) {
            if (shortest.exp >= -4 && shortest.exp < 16) {
                int decimals = shortest.n - 1 - shortest.exp;
                write_positional(o, shortest, decimals > 0 ? decimals : 0);
            } else {
                write_exponent(o, shortest, shortest.n - 1, e_char);
            }
        } else if (lower_fmt == 'f') {
            decimal_t d = digits_at(v, -prec);
            size_t start = o.len;
            write_positional(o, d, prec);
            if (o.len - start > 31) {
                // Too long for positional form: use the exponent form instead.
                o.len = start;
                write_exponent(o, digits_significant(v, prec), prec, e_char);
            }
        } else if (lower_fmt == 'e') {
            write_exponent(o, digits_significant(v, prec), prec, e_char);
        } else {
            VN_FATAL_IF(lower_fmt != 'g');
            if (prec == 0) {
                prec = 1;
            }
            decimal_t d = digits_significant(v, prec - 1);
            size_t start = o.len;
            if (d.exp >= -4 && d.exp < prec) {
                write_positional(o, d, prec - 1 - d.exp);
            } else {
                write_exponent(o, d, prec - 1, e_char);
            }
            size_t len = o.len - start;
            if (o.len < buf_size) {
                strip_trailing_zeros(buf + start, &len);
                o.len = start + len;
            }
        }
    }
    size_t n = o.len < buf_size ? o.len : buf_size - 1;
    buf[n] = '\0';
    return static_cast<int>(n);
}

int vn_print_float(const vn_print_t *print, vn_float_t f, char fmt, unsigned int flags, char fill, int width,
                   int prec) {
    // Large precisions need a larger buffer than the stack one (the digits past the ninth
    // significant one are zeros, but they are still written).
    char local[64];
    size_t size = vn_format_float_size(fmt, prec);
    char *buf = size <= sizeof(local) ? local : static_cast<char *>(m_malloc(size));
    char sign = 0;
    if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    int len = vn_format_float(f, buf, size - 3, fmt, prec, sign);
    if (len < 0) {
        len = 0;
    }
    size_t ulen = static_cast<size_t>(len);
    if ((flags & PF_FLAG_ALWAYS_DECIMAL) && !memchr(buf, '.', ulen) && !memchr(buf, 'e', ulen) &&
        !memchr(buf, 'E', ulen) && !memchr(buf, 'n', ulen) && !memchr(buf, 'N', ulen)) {
        buf[len++] = '.';
        buf[len++] = '0';
    }
    if (flags & PF_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
    }
    buf[len] = '\0';
    const char *s = buf;
    int written = 0;
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && (*s == '-' || *s == '+' || *s == ' ')) {
        print->print_strn(print->data, s, 1);
        s++;
        len--;
        width--;
        written = 1;
    }
    written += vn_print_strn(print, s, static_cast<size_t>(len), flags, fill, width);
    if (buf != local) {
        m_free(buf);
    }
    return written;
}

// ---- vn_printf -------------------------------------------------------------------------------

int vn_printf(const vn_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = vn_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

int vn_cprintf(const vn_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = vn_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

int vn_vcprintf(const vn_print_t *print, const char *fmt, va_list args) {
    return vn_vprintf(print, fmt, args);
}

int vn_vprintf(const vn_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *f = fmt;
        while (*f != '\0' && *f != '%') {
            ++f;
        }
        if (f > fmt) {
            print->print_strn(print->data, fmt, static_cast<size_t>(f - fmt));
            chrs += static_cast<int>(f - fmt);
            fmt = f;
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt;  // the '%'
        unsigned int flags = 0;
        char fill = ' ';
        for (; *fmt != '\0'; ++fmt) {
            if (*fmt == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        if (flags & PF_FLAG_LEFT_ADJUST) {
            // As in C: zero padding only applies to right-aligned numbers.
            flags &= ~PF_FLAG_PAD_AFTER_SIGN;
            fill = ' ';
        }
        int width = 0;
        for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
            width = width * 10 + *fmt - '0';
        }
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
            } else {
                prec = 0;
                for (; '0' <= *fmt && *fmt <= '9'; ++fmt) {
                    prec = prec * 10 + *fmt - '0';
                }
            }
            if (prec < 0) {
                prec = 0;
            }
        }
        bool long_arg = false;
        if (*fmt == 'l') {
            ++fmt;
            long_arg = true;
        }
        if (*fmt == '\0') {
            break;  // a format ending after '%' stops the output
        }
        switch (*fmt) {
            case '%':
                chrs += vn_print_strn(print, "%", 1, flags, fill, width);
                break;
            case 'b': {
                bool b = va_arg(args, int) != 0;
                chrs += vn_print_strn(print, b ? "true" : "false", b ? 4 : 5, flags, fill, width);
                break;
            }
            case 'c': {
                char c = static_cast<char>(va_arg(args, int));
                chrs += vn_print_strn(print, &c, 1, flags, fill, width);
                break;
            }
            case 'q': {
                qstr q = va_arg(args, qstr);
                size_t len;
                const char *s = reinterpret_cast<const char *>(qstr_data(q, &len));
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = static_cast<size_t>(prec);
                }
                chrs += vn_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 's':
            case 'S': {
                const char *s = va_arg(args, const char *);
                if (s == nullptr) {
                    s = "(null)";
                }
                size_t len = strlen(s);
                if (prec >= 0 && static_cast<size_t>(prec) < len) {
                    len = static_cast<size_t>(prec);
                }
                chrs += vn_print_strn(print, s, len, flags, fill, width);
                break;
            }
            case 'd':
            case 'i': {
                long long v = long_arg ? va_arg(args, long) : va_arg(args, int);
                bool neg = v < 0;
                unsigned long long mag = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                char sp[2];
                size_t sp_len = make_sign_prefix(sp, neg, 10, 'a', flags & ~PF_FLAG_SHOW_PREFIX);
                char digits[24];
                size_t nd = unsigned_digits(digits, mag, 10, 'a');
                chrs += print_number_parts(print, sp, sp_len, digits, nd, 10, 0, flags, fill, width, 0);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                unsigned long long v = long_arg ? va_arg(args, unsigned long) : va_arg(args, unsigned);
                int base = *fmt == 'u' ? 10 : 16;
                char digits[24];
                size_t nd = unsigned_digits(digits, v, base, *fmt == 'X' ? 'A' : 'a');
                char sp[2];
                size_t sp_len = make_sign_prefix(sp, false, base, 'a', flags & ~PF_FLAG_SHOW_PREFIX);
                chrs += print_number_parts(print, sp, sp_len, digits, nd, base, 0, flags, fill, width, 0);
                break;
            }
            case 'p':
            case 'P': {
                uintptr_t v = reinterpret_cast<uintptr_t>(va_arg(args, void *));
                char buf[24] = {'0', 'x'};
                size_t nd = unsigned_digits(buf + 2, v, 16, *fmt == 'P' ? 'A' : 'a');
                chrs += vn_print_strn(print, buf, nd + 2, flags, fill, width);
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G': {
                double d = va_arg(args, double);
                chrs += vn_print_float(print, static_cast<vn_float_t>(d), *fmt, flags, fill, width, prec);
                break;
            }
            default:
                VN_UNREACHABLE();  // an unknown conversion is a programming error
        }
        ++fmt;
    }
    return chrs;
}
