// The element codec: sizes and alignment per mode, packed values in both byte orders, range
// checks, half precision, and the native element access of arrays.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../vn_fixture.h"
#include "py/binary.h"

using vn_test::catch_exc;
using vn_test::exception_line;

class BinaryTest : public VnFixture {};

namespace {

// Goes through the general constructor because the tables need values beyond the small-integer
// range, such as INT64_MIN.
vn_obj_t I(long long v) {
    return vn_obj_new_int_from_ll(v);
}
// For values above INT64_MAX, which I() can't take.
vn_obj_t U(unsigned long long v) {
    return vn_obj_new_int_from_ull(v);
}
vn_obj_t F(float f) {
    return vn_obj_new_float(f);
}

// Writes the bytes in memory order, high digit first, so byte order is visible in the text: -2 as
// a little-endian 'h' reads "feff".
std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The bytes of one packed value, or the exception line.
std::string pack(char mode, char code, vn_obj_t v) {
    // Eight bytes hold the largest element packed here, a 'q', 'Q' or 'd'.
    uint8_t buf[8] = {};
    uint8_t *p = buf;
    vn_obj_t exc = catch_exc([&] { vn_binary_set_val(mode, code, v, buf, &p); });
    if (exc != VN_OBJ_NULL) {
        return exception_line(exc);
    }
    // The length comes from how far the codec moved p, so a wrong step shows up as a string that
    // is too short or too long.
    return hex(buf, static_cast<size_t>(p - buf));
}

}  // namespace

// Explicit byte orders report alignment 1 whatever the size, while '@' aligns each number to its
// own size. The last entry's code is the character with value 1, not the digit '1'.
TEST_F(BinaryTest, SizesAndAlignment) {
    struct Case {
        char mode, code;
        size_t size, align;
    };
    static const Case cases[] = {
        {'@', 'b', 1, 1}, {'@', 'B', 1, 1}, {'@', 'x', 1, 1}, {'@', 's', 1, 1}, {'@', 'h', 2, 2},
        {'@', 'e', 2, 2}, {'@', 'i', 4, 4}, {'@', 'L', 4, 4}, {'@', 'f', 4, 4}, {'@', 'q', 8, 8},
        {'@', 'd', 8, 8}, {'<', 'i', 4, 1}, {'>', 'Q', 8, 1}, {'!', 'h', 2, 1}, {'@', 1, 1, 1},
    };
    for (const Case &c : cases) {
        // Starts at zero, which is no valid alignment, so a result that was never stored fails the
        // comparison.
        size_t align = 0;
        EXPECT_EQ(vn_binary_get_size(c.mode, c.code, &align), c.size) << c.mode << c.code;
        EXPECT_EQ(align, c.align) << c.mode << c.code;
    }
    // '=' is a mode without any valid code; unknown codes fail in every mode.
    for (char mode : {'=', '@', '<'}) {
        for (char code : {'i', 'z', 'P', '\0'}) {
            // 'i' is a valid code in '@' and '<', so it belongs to the failing set only for '='.
            if (mode != '=' && code == 'i') {
                continue;
            }
            // The two lookups report a bad code differently: this one returns size 0, the other
            // raises.
            EXPECT_EQ(vn_binary_get_size_maybe(mode, code, nullptr), 0u) << mode << code;
            EXPECT_EQ(exception_line(catch_exc([&] { vn_binary_get_size(mode, code, nullptr); })),
                      "ValueError: bad typecode");
        }
    }
    // Arrays take element codes only.
    EXPECT_EQ(vn_binary_array_item_size('q'), 8u);
    // 'x' and 's' have a size in a packed format, as the table above shows, yet are refused as
    // array elements.
    for (char code : {'x', 's', 'z'}) {
        EXPECT_EQ(exception_line(catch_exc([&] { vn_binary_array_item_size(code); })), "ValueError: bad typecode");
    }
}

// Packs each value and compares the bytes, then packs again and reads back. The rows cover the
// ends of the 32-bit and 64-bit ranges, and True and integers given to codes of another kind. 1 <<
// 40 sets only byte 5, counted from the low end.
TEST_F(BinaryTest, PackedValuesInBothByteOrders) {
    struct Case {
        char mode, code;
        vn_obj_t value;
        const char *bytes;
    };
    const Case cases[] = {
        {'<', 'h', I(-2), "feff"},
        {'>', 'h', I(-2), "fffe"},
        {'!', 'H', I(0x1234), "1234"},
        {'<', 'i', I(-1073741825), "ffffffbf"},  // just below the small-integer range
        {'<', 'I', U(0xffffffffu), "ffffffff"},
        {'>', 'l', I(INT32_MIN), "80000000"},
        {'<', 'q', I(-2), "feffffffffffffff"},
        {'>', 'q', I(INT64_MIN), "8000000000000000"},
        {'<', 'Q', U(UINT64_MAX), "ffffffffffffffff"},
        {'>', 'Q', I(1), "0000000000000001"},
        {'<', 'Q', I(1ll << 40), "0000000000010000"},
        {'<', 'b', vn_const_true, "01"},
        {'<', 'f', F(1.5f), "0000c03f"},
        {'>', 'f', I(2), "40000000"},
        {'<', 'd', F(1.0f), "000000000000f03f"},
        {'>', 'd', F(-2.0f), "c000000000000000"},
        {'<', 'e', F(1.0f), "003c"},
        {'>', 'e', F(-2.0f), "c000"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pack(c.mode, c.code, c.value), c.bytes) << c.mode << c.code;
    }
    // And back.
    for (const Case &c : cases) {
        uint8_t buf[8] = {};
        uint8_t *p = buf;
        vn_binary_set_val(c.mode, c.code, c.value, buf, &p);
        const uint8_t *q = buf;
        vn_obj_t back = vn_binary_get_val(c.mode, c.code, buf, &q);
        // The reader must consume exactly as many bytes as the writer produced.
        EXPECT_EQ(q, p);
        // Compares by value, since a packed True or an integer packed as 'f' need not come back as
        // the same kind of object.
        EXPECT_TRUE(vn_obj_equal(back, c.value)) << c.mode << c.code << " read " << vn_test::to_string(back);
    }
}

// Most integer rows sit just outside a limit: 'b' holds -128 to 127, so 128 and -129 are the first
// values refused. The last two rows fail on type instead, before any range matters.
TEST_F(BinaryTest, IntegersThatDoNotFitAreRefused) {
    struct Case {
        char code;
        vn_obj_t value;
        const char *line;
    };
    const Case cases[] = {
        {'b', I(128), "OverflowError: value must fit in 1 byte(s)"},
        {'b', I(-129), "OverflowError: value must fit in 1 byte(s)"},
        {'B', I(-1), "OverflowError: value must fit in 1 byte(s)"},
        {'B', I(256), "OverflowError: value must fit in 1 byte(s)"},
        {'h', I(40000), "OverflowError: value must fit in 2 byte(s)"},
        {'H', I(-1), "OverflowError: value must fit in 2 byte(s)"},
        {'i', I(1ll << 31), "OverflowError: value must fit in 4 byte(s)"},
        {'i', I(-(1ll << 31) - 1), "OverflowError: value must fit in 4 byte(s)"},
        {'I', I(1ll << 32), "OverflowError: value must fit in 4 byte(s)"},
        {'I', I(-1), "OverflowError: value must fit in 4 byte(s)"},
        {'I', I(-(1ll << 31)), "OverflowError: value must fit in 4 byte(s)"},  // a big negative
        {'q', U(1ull << 63), "OverflowError: value must fit in 8 byte(s)"},
        {'Q', I(-1), "OverflowError: value must fit in 8 byte(s)"},
        {'h', F(1.0f), "TypeError: can't convert float to int"},
        {'f', vn_const_none, "TypeError: can't convert NoneType to float"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pack('<', c.code, c.value), c.line) << c.code;
    }
    // A refused value writes nothing.
    uint8_t buf[4] = {1, 2, 3, 4};
    uint8_t *p = buf;
    // 70000 is above 65535, the largest 'H'. Both the buffer and the position must stay as they
    // were.
    catch_exc([&] { vn_binary_set_val('<', 'H', I(70000), buf, &p); });
    EXPECT_EQ(hex(buf, 4), "01020304");
    EXPECT_EQ(p, buf);
}

// The writer pads from offset 1 to 4 before the 'i', then the 'h' fits at 8 and ends at 10.
TEST_F(BinaryTest, NativeModeAlignsFromTheRegionStart) {
    // "bih" in native mode: b at 0, i at 4, h at 8; the same with '<' packs tightly.
    uint8_t buf[16];
    // A fill other than zero shows that padding bytes are skipped, not written: they read back as
    // aa.
    memset(buf, 0xaa, sizeof(buf));
    uint8_t *p = buf;
    vn_binary_set_val('@', 'b', I(1), buf, &p);
    vn_binary_set_val('@', 'i', I(2), buf, &p);
    vn_binary_set_val('@', 'h', I(3), buf, &p);
    EXPECT_EQ(p - buf, 10);
    EXPECT_EQ(hex(buf, 10), "01aaaaaa020000000300");
    // Reading has to skip the same padding, or the 'i' would start at offset 1.
    const uint8_t *q = buf;
    EXPECT_EQ(vn_binary_get_val('@', 'b', buf, &q), VN_OBJ_NEW_SMALL_INT(1));
    EXPECT_EQ(vn_binary_get_val('@', 'i', buf, &q), VN_OBJ_NEW_SMALL_INT(2));
    EXPECT_EQ(vn_binary_get_val('@', 'h', buf, &q), VN_OBJ_NEW_SMALL_INT(3));

    // Alignment counts from p_base, not from the address.
    p = buf + 1;
    // The offset from the base is 0, so no padding is added and the two bytes end at buf + 3.
    vn_binary_set_val('@', 'h', I(-1), buf + 1, &p);
    EXPECT_EQ(p, buf + 3);
    p = buf;
    vn_binary_set_val('<', 'b', I(1), buf, &p);
    vn_binary_set_val('<', 'i', I(2), buf, &p);
    EXPECT_EQ(p - buf, 5);
}

// The flags after the size are signedness and then big-endian order. With n = 2, the bytes 80 00
// read as big-endian signed give -(1 << 15) = -32768.
TEST_F(BinaryTest, GetIntSignExtendsEverySize) {
    const uint8_t ones[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const uint8_t top[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
    for (size_t n = 1; n <= 8; n++) {
        EXPECT_EQ(vn_binary_get_int(n, true, false, ones), -1) << n;
        // Size 8 is handled apart because shifting a 64-bit value by 64 is undefined.
        unsigned long long all = n == 8 ? ~0ull : (1ull << (8 * n)) - 1;
        EXPECT_EQ(static_cast<unsigned long long>(vn_binary_get_int(n, false, true, ones)), all) << n;
        EXPECT_EQ(vn_binary_get_int(n, true, true, top), n == 8 ? INT64_MIN : -(1ll << (8 * n - 1))) << n;
    }
    uint8_t out[3];
    // Three bytes show that sizes other than powers of two work as well.
    vn_binary_set_int(3, true, out, 0x123456);
    EXPECT_EQ(hex(out, 3), "123456");
    vn_binary_set_int(3, false, out, 0x123456);
    EXPECT_EQ(hex(out, 3), "563412");
}

TEST_F(BinaryTest, HalfPrecision) {
    struct Case {
        float f;
        uint16_t h;
    };
    const float sub = std::ldexp(1.0f, -24);  // the smallest subnormal half
    // A half keeps 10 fraction bits, so 1 + 2^-11 lies exactly between two halves. It becomes
    // 0x3c01, where rounding to even would give 0x3c00; 2^-25 is the same kind of tie and becomes
    // 0x0001. Code that switches to rounding to even fails these rows.
    const Case to_half[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3c00},
        {-2.5f, 0xc100},
        {65504.0f, 0x7bff},                     // the largest half
        {65520.0f, 0x7c00},                     // rounds up into infinity
        {1e6f, 0x7c00},
        {std::ldexp(1.0f, -14), 0x0400},        // the smallest normal
        {sub, 0x0001},
        {std::ldexp(1.0f, -25), 0x0001},        // half the smallest subnormal rounds up
        {std::ldexp(1.0f, -26), 0x0000},
        {std::ldexp(1.0f, -40), 0x0000},        // far below: zero
        {1023 * sub, 0x03ff},                   // the largest subnormal
        {1.0f + std::ldexp(1.0f, -11), 0x3c01}, // the first dropped bit set: rounds up
        {1.0f + std::ldexp(1.0f, -12), 0x3c00},
        {INFINITY, 0x7c00},
        {-INFINITY, 0xfc00},
    };
    for (const Case &c : to_half) {
        // Comparing the bits keeps -0.0 apart from 0.0, which a float comparison would treat as
        // equal.
        EXPECT_EQ(vn_binary_float_to_half(c.f), c.h) << c.f;
    }
    uint16_t nan = vn_binary_float_to_half(NAN);
    // Only the form of a NaN is fixed here: all exponent bits set and a nonzero fraction. With a
    // zero fraction it would be infinity.
    EXPECT_EQ(nan & 0x7c00, 0x7c00);
    EXPECT_NE(nan & 0x3ff, 0);

    // Every half value is exactly representable as a float, so exact comparison is right in this
    // direction.
    const Case from_half[] = {
        {0.0f, 0x0000}, {1.0f, 0x3c00}, {-2.5f, 0xc100}, {65504.0f, 0x7bff}, {sub, 0x0001},
        {1023 * sub, 0x03ff}, {std::ldexp(1.0f, -14), 0x0400}, {INFINITY, 0x7c00}, {-INFINITY, 0xfc00},
    };
    for (const Case &c : from_half) {
        EXPECT_EQ(vn_binary_float_from_half(c.h), c.f) << std::hex << c.h;
    }
    // A NaN is unequal to itself and -0.0 equals 0.0, so neither could be checked in the table.
    EXPECT_TRUE(std::isnan(vn_binary_float_from_half(0x7c01)));
    EXPECT_TRUE(std::signbit(vn_binary_float_from_half(0x8000)));
}

TEST_F(BinaryTest, NativeArrayElements) {
    // Room for four 8-byte elements. Index 2 then occupies bytes 16 to 23 at most, which leaves
    // neighbours on both sides, and the alignment suits the widest native access.
    alignas(8) uint8_t storage[32] = {};
    // Every element code, written and read back at index 2.
    struct Case {
        char code;
        vn_obj_t value;
    };
    const Case cases[] = {
        {'b', I(-5)}, {'B', I(250)}, {'h', I(-300)}, {'H', I(60000)}, {'i', I(INT32_MIN)},
        {'I', U(UINT32_MAX)}, {'l', I(-7)}, {'L', I(1ll << 31)}, {'q', I(INT64_MIN)},
        {'Q', U(UINT64_MAX)}, {'f', F(0.75f)}, {'d', F(-1.25f)}, {'e', F(0.5f)}, {1, I(200)},
    };
    for (const Case &c : cases) {
        memset(storage, 0, sizeof(storage));
        vn_binary_set_val_array(c.code, storage, 2, c.value);
        EXPECT_TRUE(vn_obj_equal(vn_binary_get_val_array(c.code, storage, 2), c.value)) << c.code;
        // The neighbours are untouched.
        size_t sz = vn_binary_get_size('@', c.code, nullptr);
        for (size_t i = 0; i < sizeof(storage); i++) {
            // For 'h' the element at index 2 covers bytes 4 and 5; everything else must still be
            // zero.
            if (i < 2 * sz || i >= 3 * sz) {
                ASSERT_EQ(storage[i], 0) << c.code << " byte " << i;
            }
        }
    }
    // A 'd' element is a real double; reading it back goes through single precision.
    double d;
    vn_obj_t tenth = F(0.1f);
    vn_binary_set_val_array('d', storage, 0, tenth);
    memcpy(&d, storage, sizeof(d));
    // The stored double is the single-precision 0.1 widened, which differs from the double literal
    // 0.1, so the expected value is widened the same way.
    EXPECT_EQ(d, static_cast<double>(vn_obj_float_get(tenth)));
    // A failed conversion leaves the element as it was.
    vn_binary_set_val_array('h', storage, 0, I(7));
    // 1 << 16 doesn't fit in two bytes, and the 7 stored before must survive the attempt.
    EXPECT_NE(catch_exc([&] { vn_binary_set_val_array('h', storage, 0, I(1 << 16)); }), VN_OBJ_NULL);
    EXPECT_EQ(vn_binary_get_val_array('h', storage, 0), VN_OBJ_NEW_SMALL_INT(7));
}
