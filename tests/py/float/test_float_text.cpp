// Float text: the repr form, parsing with single-precision results, infinities, NaN, negative
// zero, and float().
#include <cmath>

#include "float_tables.h"
#include "../int/num_test.h"

using namespace num_test;
using namespace float_tables;

namespace {

// Reads the bits unchanged, so the sign of a zero and the exact NaN pattern stay visible;
// from_bits() is the way back.
uint32_t bits_of(vn_float_t f) {
    uint32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
}

vn_float_t from_bits(uint32_t b) {
    vn_float_t f;
    memcpy(&f, &b, sizeof(f));
    return f;
}

// The float word's value as IEEE bits, or the exception line.
std::string parsed(const std::string &text) {
    vn_obj_t r = VN_OBJ_NULL;
    // The two false flags turn off imaginary and complex input, so "1j" is an error here.
    vn_obj_t exc = vn_test::catch_exc([&] { r = vn_parse_num_decimal(text.data(), text.size(), false, false, nullptr); });
    if (exc != VN_OBJ_NULL) {
        return vn_test::exception_line(exc);
    }
    char hex[16];
    // r is read only after the exception check, since it is still null when parsing failed.
    snprintf(hex, sizeof(hex), "0x%08x", bits_of(vn_obj_float_get(r)));
    return hex;
}

std::string hex(uint32_t b) {
    char t[16];
    snprintf(t, sizeof(t), "0x%08x", b);
    return t;
}

class FloatText : public VnFixture {};

TEST_F(FloatText, ParsesToTheNearestSingle) {
    for (const parse_row_t &row : PARSE_ROWS) {
        EXPECT_EQ(parsed(row.text), hex(row.bits)) << "'" << row.text << "'";
    }
}

TEST_F(FloatText, SpecialValuesAndErrors) {
    // Names are matched in any mix of cases, and a NaN loses its sign. An underscore between
    // digits is skipped, so "1e1_0" is 1e10: the nearest single is 0x501502f9, but the stored word
    // does not keep the lowest two bits and reads back as 0x501502fa. Digits are required in both
    // the mantissa and the exponent.
    static const struct {
        const char *text;
        const char *result;
    } cases[] = {
        {"inf", "0x7f800000"},      {"-Infinity", "0xff800000"}, {"+INF", "0x7f800000"},
        {"infinity", "0x7f800000"}, {"nan", "0x7fc00000"},       {"-NaN", "0x7fc00000"},
        {"  nan\n", "0x7fc00000"},  {"1e1_0", "0x501502fa"},
        {"", "ValueError: invalid syntax for number"},
        {" ", "ValueError: invalid syntax for number"},
        {".", "ValueError: invalid syntax for number"},
        {"1e", "ValueError: invalid syntax for number"},
        {"1e+", "ValueError: invalid syntax for number"},
        {"e5", "ValueError: invalid syntax for number"},
        {"1.2.3", "ValueError: invalid syntax for number"},
        {"1e5x", "ValueError: invalid syntax for number"},
        {"--1", "ValueError: invalid syntax for number"},
        {"1 2", "ValueError: invalid syntax for number"},
        {"infx", "ValueError: invalid syntax for number"},
        {"nana", "ValueError: invalid syntax for number"},
        {"j", "ValueError: invalid syntax for number"},
        {"1j", "ValueError: invalid syntax for number"},
        {"0x10", "ValueError: invalid syntax for number"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parsed(c.text), c.result) << "'" << c.text << "'";
    }
    // An exponent far beyond any float neither overflows nor wraps.
    EXPECT_EQ(parsed("1e99999999999999999999"), "0x7f800000");
    // Too small a result settles at zero, just as too large a one settles at infinity.
    EXPECT_EQ(parsed("1e-99999999999999999999"), "0x00000000");
    // A zero mantissa wins over the exponent; multiplying zero by an infinite scale would give
    // NaN.
    EXPECT_EQ(parsed("0e99999999999"), "0x00000000");
    // The digit 1 stands at 10 ** -2001 and the exponent brings it back to 10 ** -1. Leading zeros
    // must therefore be counted before anything is clamped to zero or infinity.
    std::string many_zeros = "0." + std::string(2000, '0') + "1e2000";
    EXPECT_EQ(parsed(many_zeros), "0x3dcccccf");  // 0.1
}

TEST_F(FloatText, ReprForms) {
    for (const repr_row_t &row : REPR_ROWS) {
        EXPECT_EQ(R(F(from_bits(row.bits))), row.repr) << hex(row.bits);
    }
    EXPECT_EQ(R(F(__builtin_inff())), "inf");
    EXPECT_EQ(R(F(-__builtin_inff())), "-inf");
    EXPECT_EQ(R(F(__builtin_nanf(""))), "nan");
    EXPECT_EQ(vn_test::to_string(F(1.5f), PRINT_STR), "1.5");
    // The values print reads back to themselves (ignoring the two bits the word drops).
    for (uint32_t b = 0x00800000; b < 0x7f000000; b += 0x00f1234b) {
        std::string text = R(F(from_bits(b)));
        vn_obj_t back = vn_parse_num_decimal(text.data(), text.size(), false, false, nullptr);
        // Both sides have gone through the float word, and the mask clears the two lowest bits.
        EXPECT_EQ(bits_of(vn_obj_float_get(back)) & ~3u, bits_of(vn_obj_float_get(F(from_bits(b)))) & ~3u) << text;
    }
}

// Every NaN is the one quiet NaN; negative zero keeps its sign.
TEST_F(FloatText, WordEncoding) {
    // Object words are compared here, so a NaN with another sign and payload must be stored
    // identically, even though NaN values are unequal.
    EXPECT_EQ(F(__builtin_nanf("")), F(-__builtin_nanf("0x123")));
    EXPECT_EQ(F(0.0f), static_cast<vn_obj_t>(0x80800002u));
    // The two zeros are equal as values but must be different words, or the sign could not be read
    // back.
    EXPECT_NE(F(0.0f), F(-0.0f));
    EXPECT_TRUE(std::signbit(vn_obj_float_get(F(-0.0f))));
}

TEST_F(FloatText, FloatConstructor) {
    // Returns either the result's text or the exception line, so both kinds of case share one
    // form.
    auto text = [](std::initializer_list<vn_obj_t> args) {
        vn_obj_t r = VN_OBJ_NULL;
        vn_obj_t exc = vn_test::catch_exc([&] { r = make(&vn_type_float, args); });
        return exc != VN_OBJ_NULL ? vn_test::exception_line(exc) : R(r);
    };
    EXPECT_EQ(text({}), "0.0");
    EXPECT_EQ(text({str(" -1.5 ")}), "-1.5");
    EXPECT_EQ(text({bytes("2.5e3")}), "2500.0");
    EXPECT_EQ(text({str("-inf")}), "-inf");
    EXPECT_EQ(text({F(0.25f)}), "0.25");
    EXPECT_EQ(text({I("7")}), "7.0");
    EXPECT_EQ(text({vn_const_true}), "1.0");
    // The integer is rounded to a single and printed with seven significant digits.
    EXPECT_EQ(text({I("123456789012345678901234567890")}), "1.234568e+29");
    EXPECT_EQ(text({str("abc")}), "ValueError: invalid syntax for number");
    EXPECT_EQ(text({vn_const_none}), "TypeError: can't convert NoneType to float");
    EXPECT_EQ(text({F(1.0f), F(2.0f)}), "TypeError: function expected at most 1 arguments, got 2");
}

}  // namespace
