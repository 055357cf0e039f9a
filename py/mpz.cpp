// Arbitrary-precision integers (py/mpz.h).
//
// Two layers. The lower one works on plain digit arrays ("magnitudes": a pointer and a digit
// count, least significant digit first) and knows nothing about signs or storage; every buffer
// it writes, including scratch space, is handed to it by the caller. The upper one is the mpz_t
// API: it handles signs, allocates result digits (fresh, so that operands are never disturbed
// when an allocation fails) and normalises every result (no leading zero digits, zero never
// negative).
//
// Speed. The schoolbook algorithms are quadratic; above the thresholds below the lower layer
// switches to:
//   * Karatsuba multiplication and squaring, O(n^1.585): three half-size products instead of
//     four, with the subtractive middle term so that every part stays within its length;
//   * recursive division (the two-halves scheme of Burnikel and Ziegler): a 2n-by-n division
//     is two n-by-n/2 divisions plus two half-size multiplications, so division costs a small
//     multiple of multiplication; long quotients are produced in blocks of the divisor's size;
//   * text conversion by splitting: to text, the number is divided by B^(2^k) (B the largest
//     power of the base in one digit) into halves that are converted independently; from text,
//     the halves are converted and joined with one multiplication by B^(2^k). Bases that are
//     powers of two are converted bit by bit in linear time.
// The thresholds are digit counts measured on the host, where the crossovers sit at about the
// same sizes as on the board (both have a single-cycle 32-bit multiplier).
// Below every threshold the linear loops (add, subtract, multiply or multiply-subtract by a
// short number) step through the 16-bit digits two at a time as 32-bit limbs, or four at a
// time as 64-bit limbs where the compiler has a 128-bit type; the digit layout, and so every
// value, is the same. Results and scratch digits are taken unzeroed from the heap: each
// function writes every digit it later reads. A quotient of up to two digits (long numbers of
// about the same length) is estimated from the divisor's top bits and corrected, without the
// normalised copies long division needs.
//
// Collection safety: the collector frees a block only when no word anywhere on the native stack
// or in registers holds its first address. Each function here keeps the base address of every
// block it allocates in a local variable until it frees that block explicitly, and it allocates
// scratch space before taking interior pointers into it, so a collection triggered by a nested
// allocation can never reclaim a buffer that is still in use.
#include "py/mpz.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"

namespace {

using dig_t = mpz_dig_t;
using ddig_t = mpz_dbl_dig_t;
constexpr unsigned DIG_BITS = MPZ_DIG_SIZE;
constexpr ddig_t DIG_MASK = MPZ_DIG_MASK;

// Below this many digits (of the shorter operand) the schoolbook product is faster.
constexpr size_t MUL_KARATSUBA_THRESHOLD = 32;
// Below this many divisor digits (or quotient digits) long division digit by digit is faster.
constexpr size_t DIV_DC_THRESHOLD = 64;
// Numbers below this many digits are converted to or from text by the quadratic loops.
constexpr size_t STR_DC_THRESHOLD = 40;

// The record's 30-bit digit count bounds every number: 2^30 - 1 digits (about 2 GB).
constexpr size_t MAX_DIGITS = (size_t(1) << 30) - 1;

// ---- Digit arrays ----------------------------------------------------------------------------

inline size_t dig_norm(const dig_t *d, size_t n) {
    while (n > 0 && d[n - 1] == 0) {
        --n;
    }
    return n;
}

inline unsigned clz16(dig_t d) {
    VN_ASSERT(d != 0);
    return static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(d))) - 16;
}

inline void dig_copy(dig_t *r, const dig_t *a, size_t n) {
    if (n != 0 && r != a) {
        memmove(r, a, n * sizeof(dig_t));
    }
}

inline void dig_zero(dig_t *r, size_t n) {
    if (n != 0) {
        memset(r, 0, n * sizeof(dig_t));
    }
}

// Two adjacent digits as one 32-bit limb (d[0] the low half), and back. The loops below step
// through the digits in such pairs: the value and its 16-bit layout are the same, but each
// step does twice the work with one 32 x 32 -> 64 bit multiply or a 64-bit add, which both the
// host and the board's core do in one or two instructions.
using limb_t = uint32_t;
using dlimb_t = uint64_t;
constexpr unsigned LIMB_BITS = 32;

inline limb_t ld2(const dig_t *d) {
    limb_t w;
    memcpy(&w, d, sizeof(w));
    if constexpr (std::endian::native == std::endian::big) {
        w = (w >> 16) | (w << 16);
    }
    return w;
}

inline void st2(dig_t *d, limb_t w) {
    if constexpr (std::endian::native == std::endian::big) {
        w = (w >> 16) | (w << 16);
    }
    memcpy(d, &w, sizeof(w));
}

// Where the compiler has a 128-bit type (64-bit hosts), the hottest loops first go through
// four digits at a time as 64-bit limbs, with 64 x 32 -> 96 bit products; the pair loops then
// finish the last few digits. The 32-bit target has no such type and uses the pair loops
// alone; the digits, and so every result, are the same either way.
// VANTOR_MPZ_QUAD_LIMBS=0 builds the target's loops on such a host too (to test them there).
#if !defined(VANTOR_MPZ_QUAD_LIMBS)
#define VANTOR_MPZ_QUAD_LIMBS 1
#endif
#if defined(__SIZEOF_INT128__) && VANTOR_MPZ_QUAD_LIMBS
#define MPZ_QUAD_LIMBS 1
__extension__ typedef unsigned __int128 qlimb2_t;
using qlimb_t = uint64_t;
constexpr unsigned QLIMB_BITS = 64;

inline qlimb_t ld4(const dig_t *d) {
    qlimb_t w;
    if constexpr (std::endian::native == std::endian::little) {
        memcpy(&w, d, sizeof(w));
    } else {
        w = static_cast<qlimb_t>(d[0]) | static_cast<qlimb_t>(d[1]) << 16 | static_cast<qlimb_t>(d[2]) << 32 |
            static_cast<qlimb_t>(d[3]) << 48;
    }
    return w;
}

inline void st4(dig_t *d, qlimb_t w) {
    if constexpr (std::endian::native == std::endian::little) {
        memcpy(d, &w, sizeof(w));
    } else {
        for (int k = 0; k < 4; ++k) {
            d[k] = static_cast<dig_t>(w >> (16 * k));
        }
    }
}
#else
#define MPZ_QUAD_LIMBS 0
#endif

int dig_cmp_n(const dig_t *a, const dig_t *b, size_t n) {
    while (n-- > 0) {
        if (a[n] != b[n]) {
            return a[n] < b[n] ? -1 : 1;
        }
    }
    return 0;
}

// Compares normalised magnitudes.
int dig_cmp(const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    if (an != bn) {
        return an < bn ? -1 : 1;
    }
    return dig_cmp_n(a, b, an);
}

// Compares magnitudes that may have leading zero digits.
int dig_cmp_ext(const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    for (; an > bn; --an) {
        if (a[an - 1] != 0) {
            return 1;
        }
    }
    for (; bn > an; --bn) {
        if (b[bn - 1] != 0) {
            return -1;
        }
    }
    return dig_cmp_n(a, b, an);
}

// r = a + b over n digits; returns the carry. r may be a or b.
dig_t dig_add_n(dig_t *r, const dig_t *a, const dig_t *b, size_t n) {
    dlimb_t c = 0;
    size_t i = 0;
#if MPZ_QUAD_LIMBS
    {
        qlimb_t cc = 0;
        for (; i + 4 <= n; i += 4) {
            qlimb_t x = ld4(a + i);
            qlimb_t s1 = x + ld4(b + i);
            qlimb_t s2 = s1 + cc;
            cc = static_cast<qlimb_t>(s1 < x) | static_cast<qlimb_t>(s2 < s1);
            st4(r + i, s2);
        }
        c = static_cast<dlimb_t>(cc);
    }
#endif
    for (; i + 2 <= n; i += 2) {
        c += static_cast<dlimb_t>(ld2(a + i)) + ld2(b + i);
        st2(r + i, static_cast<limb_t>(c));
        c >>= LIMB_BITS;
    }
    if (i < n) {
        c += static_cast<dlimb_t>(a[i]) + b[i];
        r[i] = static_cast<dig_t>(c);
        c >>= DIG_BITS;
    }
    return static_cast<dig_t>(c);
}

// r = a + c over n digits; returns the carry. r may be a.
dig_t dig_add_1(dig_t *r, const dig_t *a, size_t n, dig_t c) {
    size_t i = 0;
    for (; i < n && c != 0; ++i) {
        ddig_t t = static_cast<ddig_t>(a[i]) + c;
        r[i] = static_cast<dig_t>(t);
        c = static_cast<dig_t>(t >> DIG_BITS);
    }
    dig_copy(r + i, a + i, n - i);
    return c;
}

// r = a + b for an >= bn, over an digits; returns the carry.
dig_t dig_add(dig_t *r, const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    VN_ASSERT(an >= bn);
    dig_t c = dig_add_n(r, a, b, bn);
    return dig_add_1(r + bn, a + bn, an - bn, c);
}

// r = a - b over n digits; returns the borrow. r may be a or b.
dig_t dig_sub_n(dig_t *r, const dig_t *a, const dig_t *b, size_t n) {
    dlimb_t borrow = 0;
    size_t i = 0;
#if MPZ_QUAD_LIMBS
    for (; i + 4 <= n; i += 4) {
        qlimb_t x = ld4(a + i);
        qlimb_t y = ld4(b + i);
        qlimb_t d1 = x - y;
        qlimb_t d2 = d1 - borrow;
        borrow = static_cast<dlimb_t>(x < y) | static_cast<dlimb_t>(d1 < d2);
        st4(r + i, d2);
    }
#endif
    for (; i + 2 <= n; i += 2) {
        dlimb_t t = static_cast<dlimb_t>(ld2(a + i)) - ld2(b + i) - borrow;
        st2(r + i, static_cast<limb_t>(t));
        borrow = (t >> LIMB_BITS) & 1;
    }
    if (i < n) {
        dlimb_t t = static_cast<dlimb_t>(a[i]) - b[i] - borrow;
        r[i] = static_cast<dig_t>(t);
        borrow = (t >> DIG_BITS) & 1;
    }
    return static_cast<dig_t>(borrow);
}

// r = a - c over n digits; returns the borrow. r may be a.
dig_t dig_sub_1(dig_t *r, const dig_t *a, size_t n, dig_t c) {
    size_t i = 0;
    for (; i < n && c != 0; ++i) {
        ddig_t t = static_cast<ddig_t>(a[i]) - c;
        r[i] = static_cast<dig_t>(t);
        c = static_cast<dig_t>((t >> DIG_BITS) & 1);
    }
    dig_copy(r + i, a + i, n - i);
    return c;
}

// r = a - b for an >= bn, over an digits; returns the borrow.
dig_t dig_sub(dig_t *r, const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    VN_ASSERT(an >= bn);
    dig_t borrow = dig_sub_n(r, a, b, bn);
    return dig_sub_1(r + bn, a + bn, an - bn, borrow);
}

// r = |a - b| over max(an, bn) digits (either may have leading zeros); returns whether a < b.
bool dig_abs_diff(dig_t *r, const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    bool swapped = dig_cmp_ext(a, an, b, bn) < 0;
    if (swapped) {
        const dig_t *t = a;
        a = b;
        b = t;
        size_t tn = an;
        an = bn;
        bn = tn;
    }
    if (an >= bn) {
        dig_sub(r, a, an, b, bn);
    } else {
        // a >= b although b is longer: b's extra digits are zero.
        dig_sub_n(r, a, b, an);
        dig_zero(r + an, bn - an);
    }
    return swapped;
}

// r = a * m over n digits, for a multiplier of up to two digits; returns the carry (two
// digits, low one first in the value). r may be a. Each pair step is at most
// (2^32 - 1)^2 + (2^32 - 1) < 2^64; the odd last digit's product is below 2^48.
limb_t dig_mul_1_2(dig_t *r, const dig_t *a, size_t n, limb_t m) {
    dlimb_t c = 0;
    size_t i = 0;
#if MPZ_QUAD_LIMBS
    {
        // Each step is below 2^64 * 2^32; the carry out stays below 2^32.
        qlimb2_t cc = 0;
        for (; i + 4 <= n; i += 4) {
            cc += static_cast<qlimb2_t>(ld4(a + i)) * m;
            st4(r + i, static_cast<qlimb_t>(cc));
            cc >>= QLIMB_BITS;
        }
        c = static_cast<dlimb_t>(cc);
    }
#endif
    for (; i + 2 <= n; i += 2) {
        c += static_cast<dlimb_t>(ld2(a + i)) * m;
        st2(r + i, static_cast<limb_t>(c));
        c >>= LIMB_BITS;
    }
    if (i < n) {
        c += static_cast<dlimb_t>(a[i]) * m;
        r[i] = static_cast<dig_t>(c);
        c >>= DIG_BITS;
    }
    return static_cast<limb_t>(c);
}

// r += a * m over n digits, for a multiplier of up to two digits; returns the carry (two
// digits). Each pair step is at most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1.
limb_t dig_addmul_1_2(dig_t *r, const dig_t *a, size_t n, limb_t m) {
    dlimb_t c = 0;
    size_t i = 0;
#if MPZ_QUAD_LIMBS
    {
        qlimb2_t cc = 0;
        for (; i + 4 <= n; i += 4) {
            cc += static_cast<qlimb2_t>(ld4(a + i)) * m + ld4(r + i);
            st4(r + i, static_cast<qlimb_t>(cc));
            cc >>= QLIMB_BITS;
        }
        c = static_cast<dlimb_t>(cc);
    }
#endif
    for (; i + 2 <= n; i += 2) {
        c += static_cast<dlimb_t>(ld2(a + i)) * m + ld2(r + i);
        st2(r + i, static_cast<limb_t>(c));
        c >>= LIMB_BITS;
    }
    if (i < n) {
        c += static_cast<dlimb_t>(a[i]) * m + r[i];
        r[i] = static_cast<dig_t>(c);
        c >>= DIG_BITS;
    }
    return static_cast<limb_t>(c);
}

// r = a * m over n digits; returns the carry digit.
dig_t dig_mul_1(dig_t *r, const dig_t *a, size_t n, dig_t m) {
    return static_cast<dig_t>(dig_mul_1_2(r, a, n, m));
}

// r += a * m over n digits; returns the carry digit.
dig_t dig_addmul_1(dig_t *r, const dig_t *a, size_t n, dig_t m) {
    return static_cast<dig_t>(dig_addmul_1_2(r, a, n, m));
}

// r - a * m over n digits, for a multiplier of up to two digits; returns what is still to
// subtract from the digit above (at most m + 1). A writable r receives the difference; a
// read-only one is left as it is and the difference's digits are ORed into *any instead, which
// tells whether it is zero without storing it.
template <typename R>
dlimb_t dig_submul_walk(R *r, const dig_t *a, size_t n, limb_t m, [[maybe_unused]] limb_t *any) {
    constexpr bool STORE = !std::is_const_v<R>;
    dlimb_t c = 0;
    size_t i = 0;
#if MPZ_QUAD_LIMBS
    {
        qlimb2_t cc = 0;
        [[maybe_unused]] qlimb_t any4 = 0;
        for (; i + 4 <= n; i += 4) {
            qlimb2_t p = static_cast<qlimb2_t>(ld4(a + i)) * m + cc;
            qlimb_t lo = static_cast<qlimb_t>(p);
            cc = p >> QLIMB_BITS;
            qlimb_t ri = ld4(r + i);
            if (ri < lo) {
                ++cc;
            }
            if constexpr (STORE) {
                st4(r + i, ri - lo);
            } else {
                any4 |= ri - lo;
            }
        }
        c = static_cast<dlimb_t>(cc);
        if constexpr (!STORE) {
            *any |= any4 != 0;
        }
    }
#endif
    for (; i + 2 <= n; i += 2) {
        dlimb_t p = static_cast<dlimb_t>(ld2(a + i)) * m + c;
        limb_t lo = static_cast<limb_t>(p);
        c = p >> LIMB_BITS;
        limb_t ri = ld2(r + i);
        if (ri < lo) {
            ++c;
        }
        if constexpr (STORE) {
            st2(r + i, ri - lo);
        } else {
            *any |= ri - lo;
        }
    }
    if (i < n) {
        dlimb_t p = static_cast<dlimb_t>(a[i]) * m + c;
        dig_t lo = static_cast<dig_t>(p);
        c = p >> DIG_BITS;
        if (r[i] < lo) {
            ++c;
        }
        if constexpr (STORE) {
            r[i] = static_cast<dig_t>(r[i] - lo);
        } else {
            *any |= static_cast<dig_t>(r[i] - lo);
        }
    }
    return c;
}

// r -= a * m over n digits, for a multiplier of up to two digits; returns what is still to
// subtract from the digit above (at most m + 1).
dlimb_t dig_submul_1_2(dig_t *r, const dig_t *a, size_t n, limb_t m) {
    return dig_submul_walk(r, a, n, m, nullptr);
}

// r -= a * m over n digits; returns what is still to subtract from the digit above (at most
// the base itself, hence the double-width result).
ddig_t dig_submul_1(dig_t *r, const dig_t *a, size_t n, dig_t m) {
    return static_cast<ddig_t>(dig_submul_1_2(r, a, n, m));
}

// r = a << s (0 < s < 16) over n digits; returns the bits shifted out of the top. r may be a,
// or lie above a (the digits are processed from the top).
dig_t dig_lshift(dig_t *r, const dig_t *a, size_t n, unsigned s) {
    VN_ASSERT(s > 0 && s < DIG_BITS);
    if (n == 0) {
        return 0;
    }
    dig_t out = static_cast<dig_t>(a[n - 1] >> (DIG_BITS - s));
    for (size_t i = n - 1; i > 0; --i) {
        r[i] = static_cast<dig_t>((a[i] << s) | (a[i - 1] >> (DIG_BITS - s)));
    }
    r[0] = static_cast<dig_t>(a[0] << s);
    return out;
}

// r = a >> s (0 < s < 16) over n digits; returns the bits shifted out of the bottom, in the
// top of a digit. r may be a, or lie below a.
dig_t dig_rshift(dig_t *r, const dig_t *a, size_t n, unsigned s) {
    VN_ASSERT(s > 0 && s < DIG_BITS);
    if (n == 0) {
        return 0;
    }
    dig_t out = static_cast<dig_t>(a[0] << (DIG_BITS - s));
    for (size_t i = 0; i + 1 < n; ++i) {
        r[i] = static_cast<dig_t>((a[i] >> s) | (a[i + 1] << (DIG_BITS - s)));
    }
    r[n - 1] = static_cast<dig_t>(a[n - 1] >> s);
    return out;
}

// q = a / d over n digits; returns the remainder. q may be a.
dig_t dig_divrem_1(dig_t *q, const dig_t *a, size_t n, dig_t d) {
    VN_ASSERT(d != 0);
    ddig_t r = 0;
    for (size_t i = n; i-- > 0;) {
        ddig_t t = (r << DIG_BITS) | a[i];
        q[i] = static_cast<dig_t>(t / d);
        r = t % d;
    }
    return static_cast<dig_t>(r);
}

// ---- Multiplication --------------------------------------------------------------------------

// r = a * b (an + bn digits), schoolbook; r must not overlap a or b.
// b is taken two digits at a time; each pass leaves a two-digit carry in the two digits above
// the part of r it covered, which no earlier pass has written.
void dig_mul_basecase(dig_t *r, const dig_t *a, size_t an, const dig_t *b, size_t bn) {
    VN_ASSERT(an >= 1 && bn >= 1);
    if (bn == 1) {
        r[an] = dig_mul_1(r, a, an, b[0]);
        return;
    }
    st2(r + an, dig_mul_1_2(r, a, an, ld2(b)));
    size_t j = 2;
    for (; j + 2 <= bn; j += 2) {
        st2(r + an + j, dig_addmul_1_2(r + j, a, an, ld2(b + j)));
    }
    if (j < bn) {
        r[an + j] = dig_addmul_1(r + j, a, an, b[j]);
    }
}

// r = a * a (2n digits): each cross product once, doubled, plus the squares.
void dig_sqr_basecase(dig_t *r, const dig_t *a, size_t n) {
    VN_ASSERT(n >= 1);
    dig_zero(r, 2 * n);
    for (size_t i = 0; i + 1 < n; ++i) {
        r[i + n] = dig_addmul_1(r + 2 * i + 1, a + i + 1, n - i - 1, a[i]);
    }
    dig_t top = dig_lshift(r, r, 2 * n, 1);
    VN_ASSERT(top == 0);
    (void)top;
    ddig_t c = 0;
    for (size_t i = 0; i < n; ++i) {
        ddig_t sq = static_cast<ddig_t>(a[i]) * a[i];
        c += static_cast<ddig_t>(r[2 * i]) + (sq & DIG_MASK);
        r[2 * i] = static_cast<dig_t>(c);
        c >>= DIG_BITS;
        c += static_cast<ddig_t>(r[2 * i + 1]) + (sq >> DIG_BITS);
        r[2 * i + 1] = static_cast<dig_t>(c);
        c >>= DIG_BITS;
    }
    VN_ASSERT(c == 0);
}

// Scratch digits dig_mul_n needs for size n: 4l + 1 per level (l = ceil(n / 2)) down to the
// schoolbook size.
size_t kara_scratch(size_t n) {
    size_t s = 0;
    while (n >= MUL_KARATSUBA_THRESHOLD) {
        size_t l = n - n / 2;
        s += 4 * l + 1;
        n = l;
    }
    return s;
}

// r = a * b for two n-digit numbers (2n digits); a squaring when a == b. r must not overlap a,
// b or t; t holds kara_scratch(n) digits.
//
// With a = a1 B + a0 and b = b1 B + b0 (B = base^l, l = ceil(n / 2)):
//   a b = z2 B^2 + (z0 + z2 + (a0 - a1)(b1 - b0)) B + z0,   z0 = a0 b0, z2 = a1 b1.
// The middle term is a0 b1 + a1 b0 >= 0, so it fits 2l + 1 digits.
void dig_mul_n(dig_t *r, const dig_t *a, const dig_t *b, size_t n, dig_t *t) {
    bool sqr = a == b;
    if (n < MUL_KARATSUBA_THRESHOLD) {
        if (sqr) {
            dig_sqr_basecase(r, a, n);
        } else {
            dig_mul_basecase(r, a, n, b, n);
        }
        return;
    }
    size_t h = n / 2;
    size_t l = n - h;
    dig_mul_n(r, a, b, l, t);                  // z0 -> r[0, 2l)
    dig_mul_n(r + 2 * l, a + l, b + l, h, t);  // z2 -> r[2l, 2n)

    dig_t *da = t;             // |a0 - a1|, l digits
    dig_t *db = t + l;         // |b1 - b0|, l digits
    dig_t *z1 = t + 2 * l + 1; // their product, 2l digits
    dig_t *tt = t + 4 * l + 1; // scratch of the recursion
    bool neg = dig_abs_diff(da, a, l, a + l, h);
    if (sqr) {
        dig_mul_n(z1, da, da, l, tt);
        neg = true;  // (a0 - a1)(a1 - a0) <= 0
    } else {
        neg ^= dig_abs_diff(db, b + l, h, b, l);
        dig_mul_n(z1, da, db, l, tt);
    }
    // mid = z0 + z2 -+ z1, in t[0, 2l] (da and db are no longer needed).
    dig_t *mid = t;
    mid[2 * l] = dig_add(mid, r, 2 * l, r + 2 * l, 2 * h);
    if (neg) {
        dig_t borrow = dig_sub(mid, mid, 2 * l + 1, z1, 2 * l);
        VN_ASSERT(borrow == 0);
        (void)borrow;
    } else {
        dig_t carry = dig_add(mid, mid, 2 * l + 1, z1, 2 * l);
        VN_ASSERT(carry == 0);
        (void)carry;
    }
    dig_t c = dig_add_n(r + l, r + l, mid, 2 * l + 1);
    c = dig_add_1(r + 3 * l + 1, r + 3 * l + 1, 2 * n - 3 * l - 1, c);
    VN_ASSERT(c == 0);
    (void)c;
}

// Scratch digits dig_mul needs for an an-by-bn product.
size_t mul_scratch(size_t an, size_t bn) {
    if (an < bn) {
        size_t t = an;
        an = bn;
        bn = t;
    }
    if (bn < MUL_KARATSUBA_THRESHOLD) {
        return 0;
    }
    if (an == bn) {
        return kara_scratch(bn);
    }
    size_t s = kara_scratch(bn);
    size_t rem = an % bn;
    if (rem != 0) {
        size_t s2 = mul_scratch(bn, rem);
        if (s2 > s) {
            s = s2;
        }
    }
    return 2 * bn + s;
}

// r = a * b (an + bn digits) for any lengths >= 1; r must not overlap a, b or t; t holds
// mul_scratch(an, bn) digits. A long operand is cut into pieces of the short one's length, each
// multiplied with Karatsuba and added into place.
void dig_mul(dig_t *r, const dig_t *a, size_t an, const dig_t *b, size_t bn, dig_t *t) {
    if (an < bn) {
        const dig_t *x = a;
        a = b;
        b = x;
        size_t xn = an;
        an = bn;
        bn = xn;
    }
    if (an == bn) {
        dig_mul_n(r, a, b, bn, t);  // also the schoolbook product and squaring
        return;
    }
    if (bn < MUL_KARATSUBA_THRESHOLD) {
        dig_mul_basecase(r, a, an, b, bn);
        return;
    }
    dig_t *p = t;            // one piece's product, up to 2 bn digits
    dig_t *tt = t + 2 * bn;  // scratch for the pieces
    dig_mul_n(r, a, b, bn, tt);
    dig_zero(r + 2 * bn, an - bn);
    for (size_t off = bn; off < an; off += bn) {
        size_t len = an - off < bn ? an - off : bn;
        if (len == bn) {
            dig_mul_n(p, a + off, b, bn, tt);
        } else {
            dig_mul(p, b, bn, a + off, len, tt);
        }
        dig_t c = dig_add_n(r + off, r + off, p, bn + len);
        size_t done = off + bn + len;
        c = dig_add_1(r + done, r + done, an + bn - done, c);
        VN_ASSERT(c == 0);
    }
}

// ---- Division --------------------------------------------------------------------------------
//
// The kernels divide by a normalised divisor (top bit of its top digit set), which makes the
// two-digit quotient estimate at most two too large (Knuth, The Art of Computer Programming,
// vol. 2, 4.3.1, theorem B); callers shift both operands first.

// Divides {n, nn} by the normalised {d, dn} (dn >= 2, nn >= dn). The nn - dn low quotient digits
// go to q and the top quotient digit (0 or 1) is returned; the remainder replaces {n, dn} and
// the digits above it become zero.
dig_t dig_div_basecase(dig_t *q, dig_t *n, size_t nn, const dig_t *d, size_t dn) {
    VN_ASSERT(dn >= 2 && nn >= dn && (d[dn - 1] & 0x8000) != 0);
    size_t qn = nn - dn;
    dig_t qh = 0;
    if (dig_cmp_n(n + qn, d, dn) >= 0) {
        dig_sub_n(n + qn, n + qn, d, dn);
        qh = 1;
    }
    const ddig_t d1 = d[dn - 1];
    const ddig_t d0 = d[dn - 2];
    for (size_t j = qn; j-- > 0;) {
        // The window u[0, dn] is below d * base: its quotient digit fits one digit.
        dig_t *u = n + j;
        ddig_t u2 = u[dn], u1 = u[dn - 1], u0 = u[dn - 2];
        VN_ASSERT(u2 <= d1);
        ddig_t qhat, rhat;
        if (u2 >= d1) {
            qhat = DIG_MASK;
            rhat = u1 + d1;  // (u2 b + u1) - (b - 1) d1 with u2 == d1
        } else {
            ddig_t num = (u2 << DIG_BITS) | u1;
            qhat = num / d1;
            rhat = num - qhat * d1;
        }
        // With the second divisor digit the estimate is at most one too large.
        while (rhat <= DIG_MASK && qhat * d0 > ((rhat << DIG_BITS) | u0)) {
            --qhat;
            rhat += d1;
        }
        ddig_t borrow = dig_submul_1(u, d, dn, static_cast<dig_t>(qhat));
        if (u[dn] < borrow) {
            // One too large: add d back; the carry out cancels the borrow.
            --qhat;
            dig_add_n(u, u, d, dn);
        }
        u[dn] = 0;
        q[j] = static_cast<dig_t>(qhat);
    }
    return qh;
}

// Scratch digits dig_div_dc_n needs for an n-digit divisor: n for the products plus the room of
// a (hi x lo)-digit multiplication, which is at most 2 hi + kara_scratch(hi). The bound grows
// with n, so it also covers both recursive calls.
size_t dc_scratch(size_t n) {
    if (n < DIV_DC_THRESHOLD) {
        return 0;
    }
    size_t hi = n - n / 2;
    return n + 2 * hi + kara_scratch(hi);
}

// Divides {n, 2 dn} by the normalised {d, dn}: dn quotient digits to q, the top quotient digit
// (0 or 1) returned, the remainder in {n, dn}. t holds dc_scratch(dn) digits.
//
// The quotient's high half comes from dividing the top 2 hi digits by the divisor's top hi
// digits; the product of that half with the divisor's low digits is then subtracted, which
// brings the estimate within a few units of the true half (the divisor is normalised), fixed by
// adding the divisor back. The low half is done the same way on what remains.
dig_t dig_div_dc_n(dig_t *q, dig_t *n, const dig_t *d, size_t dn, dig_t *t) {
    size_t lo = dn / 2;
    size_t hi = dn - lo;
    VN_ASSERT(lo >= 2);

    int qh;
    if (hi < DIV_DC_THRESHOLD) {
        qh = dig_div_basecase(q + lo, n + 2 * lo, 2 * hi, d + lo, hi);
    } else {
        qh = dig_div_dc_n(q + lo, n + 2 * lo, d + lo, hi, t);
    }
    dig_mul(t, q + lo, hi, d, lo, t + dn);
    int cy = dig_sub_n(n + lo, n + lo, t, dn);
    if (qh != 0) {
        cy += dig_sub_n(n + dn, n + dn, d, lo);
    }
    while (cy != 0) {
        qh -= dig_sub_1(q + lo, q + lo, hi, 1);
        cy -= dig_add_n(n + lo, n + lo, d, dn);
    }

    int ql;
    if (lo < DIV_DC_THRESHOLD) {
        ql = dig_div_basecase(q, n + hi, 2 * lo, d + hi, lo);
    } else {
        ql = dig_div_dc_n(q, n + hi, d + hi, lo, t);
    }
    dig_mul(t, d, hi, q, lo, t + dn);
    cy = dig_sub_n(n, n, t, dn);
    if (ql != 0) {
        cy += dig_sub_n(n + lo, n + lo, d, hi);
    }
    while (cy != 0) {
        ql -= dig_sub_1(q, q, lo, 1);
        cy -= dig_add_n(n, n, d, dn);
    }
    VN_ASSERT(ql == 0);
    return static_cast<dig_t>(qh);
}

size_t div_qr_scratch(size_t nn, size_t dn) {
    if (dn < DIV_DC_THRESHOLD || nn - dn < DIV_DC_THRESHOLD) {
        return 0;
    }
    return 3 * dn + dc_scratch(dn);
}

// Divides {n, nn} by the normalised {d, dn} (nn >= dn >= 2): nn - dn quotient digits to q and
// the top one returned; the remainder replaces {n, dn}. t holds div_qr_scratch(nn, dn) digits.
// Long quotients are produced dn digits at a time, from the top, each block a 2dn-by-dn
// division whose upper half (the running remainder) is below the divisor.
dig_t dig_div_qr(dig_t *q, dig_t *n, size_t nn, const dig_t *d, size_t dn, dig_t *t) {
    size_t qn = nn - dn;
    if (dn < DIV_DC_THRESHOLD || qn < DIV_DC_THRESHOLD) {
        return dig_div_basecase(q, n, nn, d, dn);
    }
    dig_t qh = 0;
    size_t b = qn % dn;  // quotient digits of the top, partial block
    size_t pos = qn - b;
    if (b == 0) {
        if (dig_cmp_n(n + qn, d, dn) >= 0) {
            dig_sub_n(n + qn, n + qn, d, dn);
            qh = 1;
        }
    } else if (b < DIV_DC_THRESHOLD) {
        qh = dig_div_basecase(q + pos, n + pos, dn + b, d, dn);
    } else {
        // Widen the partial block to a full one with zero digits on top.
        dig_t *w = t;
        dig_t *wq = t + 2 * dn;
        dig_copy(w, n + pos, dn + b);
        dig_zero(w + dn + b, dn - b);
        dig_t wh = dig_div_dc_n(wq, w, d, dn, t + 3 * dn);
        VN_ASSERT(wh == 0 && dig_norm(wq, dn) <= b + 1);
        (void)wh;
        dig_copy(q + pos, wq, b);
        qh = wq[b];
        dig_copy(n + pos, w, dn);
        dig_zero(n + pos + dn, b);
    }
    while (pos > 0) {
        pos -= dn;
        dig_t h = dig_div_dc_n(q + pos, n + pos, d, dn, t);
        VN_ASSERT(h == 0);
        (void)h;
    }
    return qh;
}

// ---- Storage ---------------------------------------------------------------------------------

dig_t *dig_alloc(size_t n) {
    if (n > MAX_DIGITS) {
        m_malloc_fail(n * sizeof(dig_t));
    }
    return static_cast<dig_t *>(m_malloc_without_collect(n * sizeof(dig_t)));
}

// Digits for a caller that writes every one of them before reading it (results and scratch of
// the arithmetic): zeroing them first would be a wasted pass over the memory.
dig_t *dig_alloc_raw(size_t n) {
    if (n > MAX_DIGITS) {
        m_malloc_fail(n * sizeof(dig_t));
    }
    void *p = gc_alloc(n * sizeof(dig_t), GC_ALLOC_FLAG_NO_SCAN | GC_ALLOC_FLAG_NO_ZERO);
    if (p == nullptr) {
        m_malloc_fail(n * sizeof(dig_t));
    }
    return static_cast<dig_t *>(p);
}

void dig_free(dig_t *d) {
    if (d != nullptr) {
        m_free(d);
    }
}

// Makes room for `need` digits (at least two), keeping the value.
void mpz_need_dig(mpz_t *z, size_t need) {
    if (need < MPZ_NUM_DIG_FOR_INT) {
        need = MPZ_NUM_DIG_FOR_INT;
    }
    if (z->alloc >= need) {
        return;
    }
    VN_FATAL_IF(z->fixed_dig);
    if (need > MAX_DIGITS) {
        m_malloc_fail(need * sizeof(dig_t));
    }
    if (z->dig == nullptr) {
        z->dig = dig_alloc(need);
    } else {
        z->dig = m_renew(z->dig, need);
    }
    z->alloc = static_cast<uint32_t>(need);
}

// A fresh zero number with room for n digits.
void mpz_init_room(mpz_t *z, size_t n) {
    mpz_init_zero(z);
    mpz_need_dig(z, n);
}

// The same with digits of unspecified value, for a result the caller writes in full.
void mpz_init_room_raw(mpz_t *z, size_t n) {
    mpz_init_zero(z);
    if (n < MPZ_NUM_DIG_FOR_INT) {
        n = MPZ_NUM_DIG_FOR_INT;
    }
    z->dig = dig_alloc_raw(n);
    z->alloc = static_cast<uint32_t>(n);
}

// Sets len from the digits written (normalising) and clears the sign of zero.
inline void mpz_finish(mpz_t *z, size_t n, bool neg) {
    z->len = dig_norm(z->dig, n);
    z->neg = z->len != 0 && neg;
}

// The magnitude of z as a (pointer, length) pair.
struct mag_t {
    const dig_t *d;
    size_t n;
};
inline mag_t mag(const mpz_t *z) {
    return mag_t{z->dig, z->len};
}

// Magnitude sum and difference into a fresh number.
void mag_add(mpz_t *r, mag_t a, mag_t b) {
    if (a.n < b.n) {
        mag_t t = a;
        a = b;
        b = t;
    }
    mpz_init_room_raw(r, a.n + 1);
    r->dig[a.n] = dig_add(r->dig, a.d, a.n, b.d, b.n);
    r->len = dig_norm(r->dig, a.n + 1);
}

// |a| - |b|, with the returned flag set when the result is negative.
bool mag_sub(mpz_t *r, mag_t a, mag_t b) {
    bool neg = dig_cmp(a.d, a.n, b.d, b.n) < 0;
    if (neg) {
        mag_t t = a;
        a = b;
        b = t;
    }
    mpz_init_room_raw(r, a.n);
    dig_sub(r->dig, a.d, a.n, b.d, b.n);
    r->len = dig_norm(r->dig, a.n);
    return neg;
}

// Product of two magnitudes into a fresh number.
void mag_mul(mpz_t *r, mag_t a, mag_t b) {
    mpz_init_zero(r);
    if (a.n == 0 || b.n == 0) {
        return;
    }
    mpz_init_room_raw(r, a.n + b.n);
    size_t ts = mul_scratch(a.n, b.n);
    dig_t *t = ts ? dig_alloc_raw(ts) : nullptr;
    dig_mul(r->dig, a.d, a.n, b.d, b.n, t);
    dig_free(t);
    r->len = dig_norm(r->dig, a.n + b.n);
}

// Forms a - m b for {a, n} and {b, bn} (bn <= n, m up to two digits) without storing it, and
// tells whether it is negative and whether it is non-zero.
void dig_submul_probe(const dig_t *a, size_t n, const dig_t *b, size_t bn, limb_t m, bool *neg, bool *nonzero) {
    VN_ASSERT(bn <= n);
    limb_t any = 0;
    dlimb_t c = dig_submul_walk(a, b, bn, m, &any);
    for (size_t i = bn; i < n; ++i) {
        dlimb_t t = static_cast<dlimb_t>(a[i]) - (c & DIG_MASK);
        any |= static_cast<dig_t>(t);
        c = (c >> DIG_BITS) + ((t >> (2 * LIMB_BITS - 1)) & 1);
    }
    *neg = c != 0;
    *nonzero = any != 0;
}

// floor({d, n} / 2^m) for a value that fits 64 bits (at most four digits from digit m / 16 up).
dlimb_t dig_window(const dig_t *d, size_t n, size_t m) {
    size_t i = m / DIG_BITS;
    VN_ASSERT(n >= i && n - i <= 4);
    dlimb_t w = 0;
    for (size_t j = n; j-- > i;) {
        w = (w << DIG_BITS) | d[j];
    }
    return w >> (m % DIG_BITS);
}

// Division whose quotient fits two digits and whose divisor has at least three: the common case
// of long numbers of about the same length. The quotient is estimated from the top 32
// significant bits of the divisor and the matching bits of the dividend, then a - q b is formed
// in one pass and corrected by adding b back. The estimate is floor(a / (bt 2^m)) for the
// divisor's top 32 bits bt, so it is never too small; with bt >= 2^31 and a quotient below
// 2^32 it is at most three too large. Unlike long division this needs no
// normalised copies of the operands. Returns false (having done nothing) when the quotient
// could be longer. Otherwise as mag_divmod, whose arguments it shares.
bool mag_divmod_short(mpz_t *q, mpz_t *r, mag_t a, mag_t b, bool *nonzero) {
    VN_ASSERT(b.n >= 3 && a.n >= b.n);
    if (a.n > b.n + 1) {
        return false;
    }
    unsigned s = clz16(b.d[b.n - 1]);
    size_t m = (b.n - 2) * DIG_BITS - s;  // b >> m has exactly 32 bits
    dlimb_t bt = dig_window(b.d, b.n, m);
    dlimb_t at = dig_window(a.d, a.n, m);
    VN_ASSERT(bt >> 31 == 1);
    dlimb_t qe = at / bt;
    if (qe >= 0xffffffffu) {
        return false;
    }
    limb_t qv = static_cast<limb_t>(qe);
    size_t n = a.n;
    bool rem_nonzero;
    if (r == nullptr) {
        // Only the quotient is wanted: a - qv b is examined as it is formed, not stored, so no
        // scratch block is taken (and no hole left behind when it is freed). The estimate is
        // almost always right, and a wrong one costs a pass per unit it is off.
        for (;;) {
            bool neg;
            dig_submul_probe(a.d, n, b.d, b.n, qv, &neg, &rem_nonzero);
            if (!neg) {
                break;
            }
            --qv;
        }
    } else {
        mpz_t rz;
        mpz_init_room_raw(&rz, n);
        dig_t *rem = rz.dig;
        // rem = a - qv b, as n digits less `owe` times 2^(16 n).
        dig_copy(rem, a.d, n);
        dlimb_t owe = dig_submul_1_2(rem, b.d, b.n, qv);
        for (size_t i = b.n; i < n; ++i) {
            dlimb_t t = static_cast<dlimb_t>(rem[i]) - (owe & DIG_MASK);
            rem[i] = static_cast<dig_t>(t);
            owe = (owe >> DIG_BITS) + ((t >> (2 * LIMB_BITS - 1)) & 1);
        }
        // Too large: add b back until the borrow is repaid.
        while (owe != 0) {
            owe -= dig_add(rem, rem, n, b.d, b.n);
            --qv;
        }
        rz.len = dig_norm(rem, n);
        VN_ASSERT(dig_cmp(rem, rz.len, b.d, b.n) < 0);
        rem_nonzero = rz.len != 0;
        *r = rz;
    }
    if (q != nullptr) {
        mpz_init_room_raw(q, 2);
        st2(q->dig, qv);
        q->len = dig_norm(q->dig, 2);
    }
    *nonzero = rem_nonzero;
    return true;
}

// q = a / b and r = a % b on magnitudes (b non-zero), each into a fresh number; either may be
// null when that result is not wanted (nothing is then allocated for it). A remainder gets room
// for b.n digits, so that it can be replaced by b - r in place. Returns whether the remainder
// is non-zero.
bool mag_divmod(mpz_t *q, mpz_t *r, mag_t a, mag_t b) {
    VN_ASSERT(b.n != 0);
    if (dig_cmp(a.d, a.n, b.d, b.n) < 0) {
        if (q != nullptr) {
            mpz_init_zero(q);
        }
        if (r != nullptr) {
            mpz_init_room(r, b.n);
            dig_copy(r->dig, a.d, a.n);
            r->len = a.n;
        }
        return a.n != 0;
    }
    if (b.n == 1) {
        dig_t rem;
        if (q != nullptr) {
            mpz_init_room(q, a.n);
            rem = dig_divrem_1(q->dig, a.d, a.n, b.d[0]);
            q->len = dig_norm(q->dig, a.n);
        } else {
            ddig_t t = 0;
            for (size_t i = a.n; i-- > 0;) {
                t = ((t << DIG_BITS) | a.d[i]) % b.d[0];
            }
            rem = static_cast<dig_t>(t);
        }
        if (r != nullptr) {
            mpz_init_room(r, 1);
            r->dig[0] = rem;
            r->len = rem != 0 ? 1 : 0;
        }
        return rem != 0;
    }
    bool nonzero;
    if (b.n >= 3 && mag_divmod_short(q, r, a, b, &nonzero)) {
        return nonzero;
    }
    // Both operands shifted so that the divisor's top bit is set; the numerator gets one more
    // digit for the bits shifted out. One buffer holds them, the division's scratch and, when
    // the caller has no use for it, the quotient.
    unsigned s = clz16(b.d[b.n - 1]);
    size_t nn = a.n + 1;
    size_t qn = nn - b.n;
    if (q != nullptr) {
        mpz_init_room_raw(q, qn);
    }
    size_t total = nn + b.n + div_qr_scratch(nn, b.n) + (q == nullptr ? qn : 0);
    dig_t *buf = dig_alloc_raw(total);
    dig_t *num = buf;
    dig_t *den = buf + nn;
    dig_t *scratch = den + b.n;
    dig_t *quo = q != nullptr ? q->dig : scratch + div_qr_scratch(nn, b.n);
    if (s != 0) {
        dig_lshift(den, b.d, b.n, s);
        num[a.n] = dig_lshift(num, a.d, a.n, s);
    } else {
        dig_copy(den, b.d, b.n);
        dig_copy(num, a.d, a.n);
        num[a.n] = 0;
    }
    dig_t qh = dig_div_qr(quo, num, nn, den, b.n, scratch);
    VN_ASSERT(qh == 0);
    (void)qh;
    if (q != nullptr) {
        q->len = dig_norm(q->dig, qn);
    }
    size_t rn = dig_norm(num, b.n);
    if (r != nullptr) {
        mpz_init_room_raw(r, b.n);
        if (s != 0) {
            dig_rshift(r->dig, num, b.n, s);
        } else {
            dig_copy(r->dig, num, b.n);
        }
        r->len = dig_norm(r->dig, b.n);
    }
    dig_free(buf);
    return rn != 0;
}

// ---- Text ------------------------------------------------------------------------------------

// Digits of `base` per big digit: the largest k with base^k < 2^16, and big_base = base^k.
struct radix_t {
    unsigned base;
    unsigned k;
    dig_t big_base;
    unsigned log2_base;  // bits per text digit when base is a power of two, else 0
};

radix_t radix_of(unsigned base) {
    VN_ASSERT(base >= 2 && base <= 36);
    radix_t r{base, 0, 1, 0};
    ddig_t p = 1;
    while (p * base <= DIG_MASK) {
        p *= base;
        r.k++;
    }
    r.big_base = static_cast<dig_t>(p);
    if ((base & (base - 1)) == 0) {
        r.log2_base = static_cast<unsigned>(__builtin_ctz(base));
    }
    return r;
}

// The powers big_base^(2^i), computed on demand by squaring; they live on the collected heap
// and are freed together.
struct pow_table_t {
    static constexpr int MAX_LEVELS = 32;
    dig_t *dig[MAX_LEVELS];
    size_t len[MAX_LEVELS];
    int count;
};

void pow_table_init(pow_table_t *pt, const radix_t &rx) {
    memset(pt, 0, sizeof(*pt));
    pt->dig[0] = dig_alloc(1);
    pt->dig[0][0] = rx.big_base;
    pt->len[0] = 1;
    pt->count = 1;
}

void pow_table_free(pow_table_t *pt) {
    for (int i = 0; i < pt->count; ++i) {
        dig_free(pt->dig[i]);
        pt->dig[i] = nullptr;
    }
    pt->count = 0;
}

// Makes sure levels 0..level exist.
void pow_table_extend(pow_table_t *pt, int level) {
    VN_FATAL_IF(level >= pow_table_t::MAX_LEVELS);
    while (pt->count <= level) {
        int i = pt->count;
        size_t n = pt->len[i - 1];
        dig_t *sq = dig_alloc(2 * n);
        size_t ts = mul_scratch(n, n);
        dig_t *t = ts ? dig_alloc(ts) : nullptr;
        dig_mul_n(sq, pt->dig[i - 1], pt->dig[i - 1], n, t);
        dig_free(t);
        pt->dig[i] = sq;
        pt->len[i] = dig_norm(sq, 2 * n);
        pt->count = i + 1;
    }
}

inline char digit_char(unsigned v, char base_char) {
    return static_cast<char>(v < 10 ? '0' + v : base_char + (v - 10));
}

// Text digits of {x, xn} (normalised) for a base that is a power of two, written backwards
// ending before `end`: exactly the significant digits, or `width` digits with leading zeros.
// Returns the number written.
size_t to_text_pow2(const radix_t &rx, const dig_t *x, size_t xn, char *end, size_t width, char base_char) {
    char *p = end;
    unsigned bits = rx.log2_base;
    size_t total_bits = xn == 0 ? 0 : xn * DIG_BITS - clz16(x[xn - 1]);
    size_t n = (total_bits + bits - 1) / bits;
    for (size_t k = 0; k < n; ++k) {
        size_t bit = k * bits;
        size_t i = bit / DIG_BITS;
        unsigned off = static_cast<unsigned>(bit % DIG_BITS);
        ddig_t w = x[i];
        if (i + 1 < xn) {
            w |= static_cast<ddig_t>(x[i + 1]) << DIG_BITS;
        }
        *--p = digit_char((w >> off) & (rx.base - 1), base_char);
    }
    VN_ASSERT(width == 0 || n <= width);
    for (; n < width; ++n) {
        *--p = '0';
    }
    return n;
}

// Quadratic conversion: repeated division by big_base, k text digits per step. Destroys x.
size_t to_text_basecase(const radix_t &rx, dig_t *x, size_t xn, char *end, size_t width, char base_char) {
    char *p = end;
    xn = dig_norm(x, xn);
    while (xn > 0) {
        dig_t r = dig_divrem_1(x, x, xn, rx.big_base);
        xn = dig_norm(x, xn);
        if (xn > 0) {
            for (unsigned i = 0; i < rx.k; ++i) {
                *--p = digit_char(r % rx.base, base_char);
                r = static_cast<dig_t>(r / rx.base);
            }
        } else {
            while (r != 0) {
                *--p = digit_char(r % rx.base, base_char);
                r = static_cast<dig_t>(r / rx.base);
            }
        }
    }
    size_t n = static_cast<size_t>(end - p);
    VN_ASSERT(width == 0 || n <= width);
    while (n < width) {
        *--p = '0';
        ++n;
    }
    return n;
}

// Splitting conversion. Destroys x.
size_t to_text_rec(const radix_t &rx, pow_table_t *pt, dig_t *x, size_t xn, char *end, size_t width,
                   char base_char) {
    xn = dig_norm(x, xn);
    if (xn < STR_DC_THRESHOLD) {
        return to_text_basecase(rx, x, xn, end, width, base_char);
    }
    // The largest power with at most half the digits: the quotient and the remainder then
    // have about the same length.
    int level = 0;
    for (;;) {
        pow_table_extend(pt, level + 1);
        if (pt->len[level + 1] > (xn + 1) / 2) {
            break;
        }
        ++level;
    }
    const dig_t *p = pt->dig[level];
    size_t pn = pt->len[level];
    size_t chunk = static_cast<size_t>(rx.k) << level;
    mpz_t q, r;
    mag_divmod(&q, &r, mag_t{x, xn}, mag_t{p, pn});
    size_t lo = to_text_rec(rx, pt, r.dig, r.len, end, chunk, base_char);
    VN_ASSERT(lo == chunk);
    size_t hi = to_text_rec(rx, pt, q.dig, q.len, end - chunk, width ? width - chunk : 0, base_char);
    mpz_deinit(&q);
    mpz_deinit(&r);
    return lo + hi;
}

// An upper bound of the text digits of a number of `bits` bits.
size_t text_digits_bound(size_t bits, unsigned base) {
    unsigned floor_log2 = 31 - static_cast<unsigned>(__builtin_clz(base));
    return bits / floor_log2 + 1;
}

// Digit values of the text: '0'-'9', 'a'-'z', 'A'-'Z'; 99 for anything else.
inline unsigned char_value(char c) {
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

// Digits to reserve for the value of n text digits.
size_t from_text_bound(const radix_t &rx, size_t n) {
    // A recursive step writes a product of hn + pn digits and a carry, each part rounded up.
    unsigned ceil_log2 = 32 - static_cast<unsigned>(__builtin_clz(rx.base - 1));
    return (n * ceil_log2) / DIG_BITS + 4;
}

// The value of n text-digit values (most significant first) into out, which holds
// from_text_bound(n) zero digits; returns the digit count.
size_t from_text_basecase(const radix_t &rx, const uint8_t *vals, size_t n, dig_t *out) {
    size_t len = 0;
    size_t i = 0;
    // The first group takes the leftover digits so that the rest are full groups of k.
    size_t first = n % rx.k;
    if (first == 0) {
        first = rx.k;
    }
    while (i < n) {
        size_t take = i == 0 ? first : rx.k;
        ddig_t chunk = 0;
        ddig_t mult = 1;
        for (size_t j = 0; j < take; ++j) {
            chunk = chunk * rx.base + vals[i + j];
            mult *= rx.base;
        }
        i += take;
        VN_ASSERT(mult <= DIG_MASK);
        dig_t c = dig_mul_1(out, out, len, static_cast<dig_t>(mult));
        if (c != 0) {
            out[len++] = c;
        }
        c = dig_add_1(out, out, len, static_cast<dig_t>(chunk));
        if (c != 0) {
            out[len++] = c;
        }
    }
    return dig_norm(out, len);
}

size_t from_text_rec(const radix_t &rx, pow_table_t *pt, const uint8_t *vals, size_t n, dig_t *out) {
    if (n <= rx.k * STR_DC_THRESHOLD) {
        return from_text_basecase(rx, vals, n, out);
    }
    // The low part: the largest k * 2^level text digits that leave a non-empty high part.
    int level = 0;
    while ((static_cast<size_t>(rx.k) << (level + 1)) < n) {
        ++level;
    }
    size_t chunk = static_cast<size_t>(rx.k) << level;
    pow_table_extend(pt, level);
    size_t hn_bound = from_text_bound(rx, n - chunk);
    size_t ln_bound = from_text_bound(rx, chunk);
    dig_t *hi = dig_alloc(hn_bound);
    dig_t *lo = dig_alloc(ln_bound);
    size_t hn = from_text_rec(rx, pt, vals, n - chunk, hi);
    size_t ln = from_text_rec(rx, pt, vals + n - chunk, chunk, lo);
    size_t pn = pt->len[level];
    size_t rn = hn + pn;
    dig_zero(out, rn + 1);
    if (hn != 0) {
        size_t ts = mul_scratch(hn, pn);
        dig_t *t = ts ? dig_alloc(ts) : nullptr;
        dig_mul(out, hi, hn, pt->dig[level], pn, t);
        dig_free(t);
    } else {
        rn = 0;
    }
    if (rn < ln) {
        rn = ln;
    }
    dig_t c = dig_add(out, out, rn, lo, ln);
    if (c != 0) {
        out[rn++] = c;
    }
    dig_free(hi);
    dig_free(lo);
    return dig_norm(out, rn);
}

}  // namespace

// ---- Life cycle ------------------------------------------------------------------------------

void mpz_init_zero(mpz_t *z) {
    z->neg = 0;
    z->fixed_dig = 0;
    z->alloc = 0;
    z->len = 0;
    z->dig = nullptr;
}

void mpz_init_from_int(mpz_t *z, vn_int_t val) {
    mpz_init_zero(z);
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, vn_int_t val) {
    VN_ASSERT(alloc >= MPZ_NUM_DIG_FOR_INT);
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = static_cast<uint32_t>(alloc);
    z->len = 0;
    z->dig = dig;
    mpz_set_from_int(z, val);
}

void mpz_init_fixed_from_ll(mpz_t *z, mpz_dig_t *dig, size_t alloc, long long val) {
    VN_ASSERT(alloc >= MPZ_NUM_DIG_FOR_LL);
    z->neg = 0;
    z->fixed_dig = 1;
    z->alloc = static_cast<uint32_t>(alloc);
    z->len = 0;
    z->dig = dig;
    mpz_set_from_ll(z, val);
}

void mpz_deinit(mpz_t *z) {
    if (!z->fixed_dig) {
        dig_free(z->dig);
    }
    mpz_init_zero(z);
}

void mpz_move(mpz_t *dest, mpz_t *src) {
    if (dest == src) {
        return;
    }
    if (dest->fixed_dig) {
        VN_FATAL_IF(src->len > dest->alloc);
        dig_copy(dest->dig, src->dig, src->len);
        dest->len = src->len;
        dest->neg = src->neg;
        mpz_deinit(src);
        return;
    }
    dig_free(dest->dig);
    *dest = *src;
    dest->fixed_dig = 0;
    VN_ASSERT(!src->fixed_dig);
    mpz_init_zero(src);
}

// ---- Setting ---------------------------------------------------------------------------------

void mpz_set(mpz_t *dest, const mpz_t *src) {
    if (dest == src) {
        return;
    }
    mpz_need_dig(dest, src->len);
    dig_copy(dest->dig, src->dig, src->len);
    dest->len = src->len;
    dest->neg = src->neg;
}

void mpz_set_from_int(mpz_t *z, vn_int_t val) {
    mpz_set_from_ll(z, val);
}

void mpz_set_from_ll(mpz_t *z, long long val) {
    unsigned long long u = val < 0 ? 0ull - static_cast<unsigned long long>(val) : static_cast<unsigned long long>(val);
    mpz_set_from_ull(z, u);
    z->neg = val < 0;
}

void mpz_set_from_ull(mpz_t *z, unsigned long long val) {
    size_t n = 0;
    for (unsigned long long v = val; v != 0; v >>= DIG_BITS) {
        ++n;
    }
    mpz_need_dig(z, n);
    for (size_t i = 0; i < n; ++i) {
        z->dig[i] = static_cast<dig_t>(val);
        val >>= DIG_BITS;
    }
    z->len = n;
    z->neg = 0;
}

void mpz_set_from_float(mpz_t *z, vn_float_t val) {
    uint32_t bits;
    memcpy(&bits, &val, sizeof(bits));
    bool neg = (bits >> 31) != 0;
    int exp = static_cast<int>((bits >> 23) & 0xff);
    uint32_t frac = bits & 0x7fffff;
    VN_ASSERT(exp != 0xff);  // finite only
    if (exp < 127) {
        mpz_set_from_int(z, 0);
        return;
    }
    // |val| = (2^23 + frac) * 2^(exp - 150)
    uint32_t m = frac | 0x800000u;
    int shift = exp - 150;
    if (shift <= 0) {
        mpz_set_from_ull(z, m >> -shift);
    } else {
        mpz_set_from_ull(z, m);
        mpz_shl_inpl(z, z, static_cast<size_t>(shift));
    }
    z->neg = neg && z->len != 0;
}

size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base) {
    radix_t rx = radix_of(base);
    // Count the digits first so that the value array and the digits fit exactly.
    size_t used = 0;
    size_t n_digits = 0;
    for (; used < len; ++used) {
        if (str[used] == '_') {
            continue;
        }
        if (char_value(str[used]) >= base) {
            break;
        }
        ++n_digits;
    }
    mpz_t r;
    mpz_init_zero(&r);
    if (rx.log2_base != 0) {
        // Powers of two: bits straight into place, least significant text digit first.
        size_t bits = n_digits * rx.log2_base;
        mpz_need_dig(&r, bits / DIG_BITS + 1);
        dig_zero(r.dig, bits / DIG_BITS + 1);
        size_t bit = 0;
        for (size_t i = used; i-- > 0;) {
            if (str[i] == '_') {
                continue;
            }
            ddig_t v = char_value(str[i]);
            size_t di = bit / DIG_BITS;
            unsigned off = static_cast<unsigned>(bit % DIG_BITS);
            ddig_t w = v << off;
            r.dig[di] = static_cast<dig_t>(r.dig[di] | static_cast<dig_t>(w));
            if ((w >> DIG_BITS) != 0) {
                r.dig[di + 1] = static_cast<dig_t>(r.dig[di + 1] | static_cast<dig_t>(w >> DIG_BITS));
            }
            bit += rx.log2_base;
        }
        mpz_finish(&r, bits / DIG_BITS + 1, neg);
    } else if (n_digits > 0) {
        uint8_t *vals = static_cast<uint8_t *>(m_malloc_without_collect(n_digits));
        size_t k = 0;
        for (size_t i = 0; i < used; ++i) {
            if (str[i] != '_') {
                vals[k++] = static_cast<uint8_t>(char_value(str[i]));
            }
        }
        size_t bound = from_text_bound(rx, n_digits);
        mpz_need_dig(&r, bound);
        dig_zero(r.dig, bound);
        size_t rn;
        if (n_digits <= rx.k * STR_DC_THRESHOLD) {
            rn = from_text_basecase(rx, vals, n_digits, r.dig);
        } else {
            pow_table_t pt;
            pow_table_init(&pt, rx);
            rn = from_text_rec(rx, &pt, vals, n_digits, r.dig);
            pow_table_free(&pt);
        }
        m_free(vals);
        mpz_finish(&r, rn, neg);
    }
    mpz_move(z, &r);
    return used;
}

void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf) {
    size_t n = (len + 1) / 2;
    mpz_t r;
    mpz_init_room(&r, n);
    dig_zero(r.dig, n);
    for (size_t i = 0; i < len; ++i) {
        // Byte i counting from the least significant end.
        uint8_t b = big_endian ? buf[len - 1 - i] : buf[i];
        r.dig[i / 2] = static_cast<dig_t>(r.dig[i / 2] | (static_cast<dig_t>(b) << (8 * (i % 2))));
    }
    mpz_finish(&r, n, false);
    mpz_move(z, &r);
}

// ---- Tests and queries -----------------------------------------------------------------------

int mpz_cmp_mag(const mpz_t *lhs, const mpz_t *rhs) {
    return dig_cmp(lhs->dig, lhs->len, rhs->dig, rhs->len);
}

int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs) {
    if (lhs->neg != rhs->neg) {
        return lhs->neg ? -1 : 1;
    }
    int c = mpz_cmp_mag(lhs, rhs);
    return lhs->neg ? -c : c;
}

size_t mpz_bit_length(const mpz_t *z) {
    if (z->len == 0) {
        return 0;
    }
    return z->len * DIG_BITS - clz16(z->dig[z->len - 1]);
}

vn_int_t mpz_truncated(const mpz_t *z) {
    uint32_t low = 0;
    if (z->len > 0) {
        low = z->dig[0];
    }
    if (z->len > 1) {
        low |= static_cast<uint32_t>(z->dig[1]) << DIG_BITS;
    }
    if (z->neg) {
        low = 0u - low;
    }
    return static_cast<vn_int_t>(low);
}

bool mpz_as_ull_checked(const mpz_t *z, unsigned long long *value) {
    if (z->neg || z->len > MPZ_NUM_DIG_FOR_LL) {
        return false;
    }
    unsigned long long v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << DIG_BITS) | z->dig[i];
    }
    *value = v;
    return true;
}

bool mpz_as_ll_checked(const mpz_t *z, long long *value) {
    if (z->len > MPZ_NUM_DIG_FOR_LL) {
        return false;
    }
    unsigned long long v = 0;
    for (size_t i = z->len; i-- > 0;) {
        v = (v << DIG_BITS) | z->dig[i];
    }
    if (v > static_cast<unsigned long long>(INT64_MAX)) {
        return false;
    }
    *value = z->neg ? -static_cast<long long>(v) : static_cast<long long>(v);
    return true;
}

bool mpz_as_int_checked(const mpz_t *z, vn_int_t *value) {
    long long v;
    if (!mpz_as_ll_checked(z, &v) || v > VN_INT_MAX || v < -static_cast<long long>(VN_INT_MAX)) {
        return false;
    }
    *value = static_cast<vn_int_t>(v);
    return true;
}

bool mpz_as_uint_checked(const mpz_t *z, vn_uint_t *value) {
    unsigned long long v;
    if (!mpz_as_ull_checked(z, &v) || v > VN_UINT_MAX) {
        return false;
    }
    *value = static_cast<vn_uint_t>(v);
    return true;
}

vn_float_t mpz_as_float(const mpz_t *z) {
    size_t bits = mpz_bit_length(z);
    vn_float_t f;
    if (bits <= 32) {
        uint32_t v = 0;
        for (size_t i = z->len; i-- > 0;) {
            v = (v << DIG_BITS) | z->dig[i];
        }
        f = static_cast<vn_float_t>(v);  // one correct rounding
    } else if (bits > 129) {
        f = HUGE_VALF;
    } else {
        // The top 32 bits, with bit 0 set when any bit below them is: the float's rounding
        // (24 bits) then sees the same halfway decision as with all the bits.
        size_t low = bits - 32;
        uint32_t top = 0;
        bool sticky = false;
        for (size_t i = 0; i < z->len; ++i) {
            size_t lo_bit = i * DIG_BITS;
            ddig_t d = z->dig[i];
            if (lo_bit + DIG_BITS <= low) {
                sticky |= d != 0;
            } else if (lo_bit < low) {
                unsigned cut = static_cast<unsigned>(low - lo_bit);
                sticky |= (d & ((1u << cut) - 1)) != 0;
                top |= static_cast<uint32_t>(d >> cut);
            } else {
                top |= static_cast<uint32_t>(d << (lo_bit - low));
            }
        }
        top |= sticky ? 1u : 0u;
        f = std::ldexp(static_cast<vn_float_t>(top), static_cast<int>(low));
    }
    return z->neg ? -f : f;
}

vn_float_t mpz_true_divide(const mpz_t *lhs, const mpz_t *rhs) {
    VN_ASSERT(rhs->len != 0);
    bool neg = (lhs->neg != 0) != (rhs->neg != 0);
    if (lhs->len == 0) {
        return neg ? -0.0f : 0.0f;
    }
    long la = static_cast<long>(mpz_bit_length(lhs));
    long lb = static_cast<long>(mpz_bit_length(rhs));
    vn_float_t f;
    if (la - lb > 130) {
        f = HUGE_VALF;
    } else if (lb - la > 160) {
        f = 0.0f;
    } else {
        // q = floor(|lhs| 2^s / |rhs|) has 26 or 27 bits; bit 0 records a non-zero remainder.
        // q is exact as a double and so is q 2^-s, which leaves one rounding, to float.
        long s = lb - la + 26;
        mpz_t num, den, q, r;
        mpz_init_zero(&num);
        mpz_init_zero(&den);
        mpz_abs_inpl(&num, lhs);
        mpz_abs_inpl(&den, rhs);
        if (s > 0) {
            mpz_shl_inpl(&num, &num, static_cast<size_t>(s));
        } else if (s < 0) {
            mpz_shl_inpl(&den, &den, static_cast<size_t>(-s));
        }
        mag_divmod(&q, &r, mag(&num), mag(&den));
        unsigned long long qv = 0;
        bool ok = mpz_as_ull_checked(&q, &qv);
        VN_ASSERT(ok && qv < (1ull << 28));
        (void)ok;
        if (r.len != 0) {
            qv |= 1;
        }
        mpz_deinit(&num);
        mpz_deinit(&den);
        mpz_deinit(&q);
        mpz_deinit(&r);
        f = static_cast<vn_float_t>(std::ldexp(static_cast<double>(qv), static_cast<int>(-s)));
    }
    return neg ? -f : f;
}

void mpz_as_bytes(const mpz_t *z, bool big_endian, size_t len, uint8_t *buf) {
    // Two's complement of a negative number: the complement of (|z| - 1), computed on the fly
    // with a borrow.
    unsigned borrow = z->neg ? 1 : 0;
    for (size_t i = 0; i < len; ++i) {
        size_t di = i / 2;
        unsigned d = di < z->len ? z->dig[di] : 0;
        unsigned b = (d >> (8 * (i % 2))) & 0xff;
        if (z->neg) {
            unsigned t = b - borrow;
            borrow = t > 0xff ? 1 : 0;
            b = ~t & 0xff;
        }
        buf[big_endian ? len - 1 - i : i] = static_cast<uint8_t>(b);
    }
}

// ---- Arithmetic ------------------------------------------------------------------------------

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = 0;
}

void mpz_neg_inpl(mpz_t *dest, const mpz_t *z) {
    mpz_set(dest, z);
    dest->neg = dest->len != 0 && !z->neg;
}

void mpz_not_inpl(mpz_t *dest, const mpz_t *z) {
    // ~z = -z - 1: -(|z| + 1) for z >= 0, |z| - 1 for z < 0.
    mpz_t r;
    dig_t one = 1;
    if (z->neg) {
        mag_sub(&r, mag(z), mag_t{&one, 1});
        r.neg = 0;
    } else {
        mag_add(&r, mag(z), mag_t{&one, 1});
        r.neg = 1;
    }
    mpz_move(dest, &r);
}

void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t ds = rhs / DIG_BITS;
    unsigned bs = static_cast<unsigned>(rhs % DIG_BITS);
    if (ds > MAX_DIGITS) {
        m_malloc_fail(MAX_DIGITS);
    }
    size_t n = lhs->len + ds + 1;
    mpz_t r;
    mpz_init_room(&r, n);
    dig_zero(r.dig, ds);
    if (bs == 0) {
        dig_copy(r.dig + ds, lhs->dig, lhs->len);
        r.dig[n - 1] = 0;
    } else {
        r.dig[n - 1] = dig_lshift(r.dig + ds, lhs->dig, lhs->len, bs);
    }
    mpz_finish(&r, n, lhs->neg);
    mpz_move(dest, &r);
}

void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs) {
    if (lhs->len == 0 || rhs == 0) {
        mpz_set(dest, lhs);
        return;
    }
    size_t ds = rhs / DIG_BITS;
    unsigned bs = static_cast<unsigned>(rhs % DIG_BITS);
    if (ds >= lhs->len) {
        // Everything shifted out: 0, or -1 for a negative number.
        mpz_set_from_int(dest, lhs->neg ? -1 : 0);
        return;
    }
    bool lost = false;  // a set bit was shifted out
    for (size_t i = 0; i < ds && !lost; ++i) {
        lost = lhs->dig[i] != 0;
    }
    size_t n = lhs->len - ds;
    mpz_t r;
    mpz_init_room(&r, n + 1);
    if (bs == 0) {
        dig_copy(r.dig, lhs->dig + ds, n);
    } else {
        lost |= dig_rshift(r.dig, lhs->dig + ds, n, bs) != 0;
    }
    r.dig[n] = 0;
    if (lhs->neg && lost) {
        // Toward negative infinity: one more in magnitude.
        r.dig[n] = dig_add_1(r.dig, r.dig, n, 1);
        ++n;
    }
    mpz_finish(&r, n, lhs->neg);
    mpz_move(dest, &r);
}

// lhs + rhs, with rhs's sign taken as `rhs_neg` (so subtraction is the same walk).
static void mpz_add_signed(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, bool rhs_neg) {
    mpz_t r;
    if ((lhs->neg != 0) == rhs_neg) {
        mag_add(&r, mag(lhs), mag(rhs));
        r.neg = r.len != 0 && lhs->neg;
    } else {
        bool neg = mag_sub(&r, mag(lhs), mag(rhs));
        r.neg = r.len != 0 && (neg != (lhs->neg != 0));
    }
    mpz_move(dest, &r);
}

void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, rhs, rhs->neg != 0);
}

void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_add_signed(dest, lhs, rhs, rhs->neg == 0);
}

void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_t r;
    mag_mul(&r, mag(lhs), mag(rhs));
    r.neg = r.len != 0 && (lhs->neg != rhs->neg);
    mpz_move(dest, &r);
}

namespace {

enum bitop_t : uint8_t { BITOP_AND, BITOP_OR, BITOP_XOR };

// Bitwise operation on two's complement forms. A negative operand's digits are those of
// ~(|x| - 1), produced on the fly as ~d + carry with an initial carry of one; a negative result
// is turned back into a magnitude the same way.
void mpz_bitop(bitop_t op, mpz_t *dest, const mpz_t *a, const mpz_t *b) {
    bool an = a->neg, bn = b->neg;
    bool rn = op == BITOP_AND ? (an && bn) : op == BITOP_OR ? (an || bn) : (an != bn);
    size_t n = (a->len > b->len ? a->len : b->len) + 1;
    mpz_t r;
    mpz_init_room(&r, n);
    ddig_t ca = an, cb = bn, cr = rn;
    for (size_t i = 0; i < n; ++i) {
        ddig_t xa = i < a->len ? a->dig[i] : 0;
        ddig_t xb = i < b->len ? b->dig[i] : 0;
        if (an) {
            xa = (~xa & DIG_MASK) + ca;
            ca = xa >> DIG_BITS;
            xa &= DIG_MASK;
        }
        if (bn) {
            xb = (~xb & DIG_MASK) + cb;
            cb = xb >> DIG_BITS;
            xb &= DIG_MASK;
        }
        ddig_t x = op == BITOP_AND ? (xa & xb) : op == BITOP_OR ? (xa | xb) : (xa ^ xb);
        if (rn) {
            x = (~x & DIG_MASK) + cr;
            cr = x >> DIG_BITS;
            x &= DIG_MASK;
        }
        r.dig[i] = static_cast<dig_t>(x);
    }
    mpz_finish(&r, n, rn);
    mpz_move(dest, &r);
}

}  // namespace

void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitop(BITOP_AND, dest, lhs, rhs);
}

void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitop(BITOP_OR, dest, lhs, rhs);
}

void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    mpz_bitop(BITOP_XOR, dest, lhs, rhs);
}

void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs) {
    VN_ASSERT(!rhs->neg);
    // Square and multiply from the lowest exponent bit, on copies of the operands.
    mpz_t base, result;
    mpz_init_zero(&base);
    mpz_init_from_int(&result, 1);
    mpz_set(&base, lhs);
    size_t bits = mpz_bit_length(rhs);
    for (size_t i = 0; i < bits; ++i) {
        if ((rhs->dig[i / DIG_BITS] >> (i % DIG_BITS)) & 1) {
            mpz_mul_inpl(&result, &result, &base);
        }
        if (i + 1 < bits) {
            mpz_mul_inpl(&base, &base, &base);
        }
    }
    mpz_deinit(&base);
    mpz_move(dest, &result);
}

void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod) {
    VN_ASSERT(!rhs->neg && mod->len != 0);
    // Residues in 0 .. |mod| - 1; a negative modulus moves the result into mod + 1 .. 0 at the
    // end, as floor division does.
    mpz_t m, base, result, t;
    mpz_init_zero(&m);
    mpz_abs_inpl(&m, mod);
    mpz_init_zero(&base);
    mpz_divmod_inpl(nullptr, &base, lhs, &m);
    mpz_init_from_int(&result, 1);
    mpz_divmod_inpl(nullptr, &result, &result, &m);
    mpz_init_zero(&t);
    size_t bits = mpz_bit_length(rhs);
    for (size_t i = 0; i < bits; ++i) {
        if ((rhs->dig[i / DIG_BITS] >> (i % DIG_BITS)) & 1) {
            mpz_mul_inpl(&t, &result, &base);
            mpz_divmod_inpl(nullptr, &result, &t, &m);
        }
        if (i + 1 < bits) {
            mpz_mul_inpl(&t, &base, &base);
            mpz_divmod_inpl(nullptr, &base, &t, &m);
        }
    }
    if (mod->neg && result.len != 0) {
        mpz_sub_inpl(&result, &result, &m);
    }
    mpz_deinit(&m);
    mpz_deinit(&base);
    mpz_deinit(&t);
    mpz_move(dest, &result);
}

void mpz_divmod_inpl(mpz_t *quo, mpz_t *rem, const mpz_t *lhs, const mpz_t *rhs) {
    VN_FATAL_IF(rhs->len == 0);
    mpz_t q, r;
    bool nonzero = mag_divmod(quo != nullptr ? &q : nullptr, rem != nullptr ? &r : nullptr, mag(lhs), mag(rhs));
    bool signs_differ = (lhs->neg != 0) != (rhs->neg != 0);
    if (signs_differ && nonzero) {
        // Floor: one more in the quotient's magnitude, and the remainder becomes |rhs| - |r|
        // with the sign of rhs; both in place.
        if (quo != nullptr) {
            dig_t c = dig_add_1(q.dig, q.dig, q.len, 1);
            if (c != 0) {
                mpz_need_dig(&q, q.len + 1);
                q.dig[q.len++] = c;
            }
        }
        if (rem != nullptr) {
            VN_ASSERT(r.alloc >= rhs->len);
            dig_sub(r.dig, rhs->dig, rhs->len, r.dig, r.len);
            r.len = dig_norm(r.dig, rhs->len);
        }
    }
    // The remainder is stored first: quo may be the same record as an operand.
    if (rem != nullptr) {
        r.neg = r.len != 0 && rhs->neg;
        mpz_move(rem, &r);
    }
    if (quo != nullptr) {
        q.neg = q.len != 0 && signs_differ;
        mpz_move(quo, &q);
    }
}

// ---- Text ------------------------------------------------------------------------------------

size_t mpz_digits_size(const mpz_t *z, unsigned int base) {
    return text_digits_bound(mpz_bit_length(z), base);
}

size_t mpz_digits_inpl(const mpz_t *z, unsigned int base, char base_char, char *str) {
    radix_t rx = radix_of(base);
    if (z->len == 0) {
        str[0] = '0';
        return 1;
    }
    size_t cap = mpz_digits_size(z, base);
    char *end = str + cap;
    size_t n;
    if (rx.log2_base != 0) {
        n = to_text_pow2(rx, z->dig, z->len, end, 0, base_char);
    } else {
        dig_t *x = dig_alloc(z->len);
        dig_copy(x, z->dig, z->len);
        if (z->len < STR_DC_THRESHOLD) {
            n = to_text_basecase(rx, x, z->len, end, 0, base_char);
        } else {
            pow_table_t pt;
            pow_table_init(&pt, rx);
            n = to_text_rec(rx, &pt, x, z->len, end, 0, base_char);
            pow_table_free(&pt);
        }
        dig_free(x);
    }
    VN_ASSERT(n <= cap);
    memmove(str, end - n, n);
    return n;
}

size_t mpz_as_str_size(const mpz_t *z, unsigned int base, const char *prefix, char comma) {
    size_t digits = mpz_digits_size(z, base);
    size_t group = base == 10 ? 3 : 4;
    size_t seps = comma ? digits / group : 0;
    size_t pre = prefix ? strlen(prefix) : 0;
    return digits + seps + pre + 2;  // sign and the zero byte
}

size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma,
                       char *str) {
    size_t size = mpz_as_str_size(z, base, prefix, comma);
    size_t cap = mpz_digits_size(z, base);
    // The plain digits go to the tail of the buffer; the text is then built from the front.
    // Every separator inserted was counted in the room before the digits, so the writing
    // position never overtakes the reading position.
    char *digits = str + size - cap;
    size_t nd = mpz_digits_inpl(z, base, base_char, digits);
    char *out = str;
    if (z->neg) {
        *out++ = '-';
    }
    if (prefix) {
        size_t pl = strlen(prefix);
        memcpy(out, prefix, pl);
        out += pl;
    }
    size_t group = base == 10 ? 3 : 4;
    for (size_t i = 0; i < nd; ++i) {
        if (comma && i > 0 && (nd - i) % group == 0) {
            *out++ = comma;
        }
        VN_ASSERT(out <= digits + i);
        *out++ = digits[i];
    }
    *out = '\0';
    return static_cast<size_t>(out - str);
}
