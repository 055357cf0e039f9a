// Number literals to objects, as int(), float() and complex() use them (no lexer: ValueError).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "parse_fixture.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/parsenum.h"
#include "py/vnprint.h"

namespace {

using ParseNumTest = ParseTest;

// repr of the converted object, or the exception text.
std::string convert(const char *text, int base) {
    // The buffer is shared by all calls, but returning it builds a std::string copy, so a later
    // conversion cannot change an earlier result.
    static char buf[256];
    buf[0] = '\0';
    nlr_buf_t nlr;
    // nlr_push gives 0 on the direct pass. A raise in the guarded block resumes here with a
    // nonzero value and drops to the last line, where nlr.ret_val holds the exception.
    if (nlr_push(&nlr) == 0) {
        // The base doubles as a mode: 0 and up selects the integer parser, a negative value the
        // decimal one. There -1 sets the first flag, -3 the second, and -2 leaves both false.
        vn_obj_t o = base >= 0 ? vn_parse_num_integer(text, strlen(text), base, nullptr)
                               : vn_parse_num_decimal(text, strlen(text), base == -1, base == -3, nullptr);
        vstr_t v;
        vn_print_t print;
        vstr_init_print(&v, 32, &print);
        vn_obj_print_helper(&print, o, PRINT_REPR);
        // A repr longer than 255 characters is cut here, which keeps the last byte of buf for the
        // terminator.
        size_t n = v.len < sizeof(buf) - 1 ? v.len : sizeof(buf) - 1;
        memcpy(buf, v.buf, n);
        buf[n] = '\0';
        // The handler lives in this stack frame, so it has to be removed before the normal return;
        // otherwise a later raise would jump into a dead frame.
        nlr_pop();
        return buf;
    }
    return exception_text(nlr.ret_val);
}

// These are negative so that they cannot collide with an integer base. convert() tests for the
// bare numbers -1 and -3, so a changed value must be changed there too.
constexpr int DECIMAL_IMAG = -1;      // allow a j suffix
constexpr int DECIMAL_REAL = -2;      // plain float
constexpr int DECIMAL_COMPLEX = -3;   // force complex

TEST_F(ParseNumTest, Integers) {
    // With base 0 the prefix picks the base, and the error text names the base picked: "0x"
    // reports 16, "-" reports 10. Digits run to z: "Zz" in base 36 is 35 * 36 + 35 = 1295, and
    // "0b1" in base 16 is 11 * 16 + 1 = 177.
    static const struct {
        const char *text;
        int base;
        const char *want;
    } cases[] = {
        {"0", 0, "0"},
        {"  42\t", 10, "42"},
        {"-0x1F", 0, "-31"},
        {"0x1F", 16, "31"},
        {"0b101", 0, "5"},
        {"0O17", 8, "15"},
        {"0b1", 16, "177"},                 // a prefix of another base is digits
        {"z", 36, "35"},
        {"Zz", 36, "1295"},
        {"1_000", 0, "1000"},
        {"+7", 0, "7"},
        {"010", 0, "10"},
        {"1073741823", 10, "1073741823"},
        {"-1073741824", 10, "-1073741824"},
        {"1073741824", 10, "1073741824"},   // the first big integer
        {"-99999999999999999999", 0, "-99999999999999999999"},
        {"0x1F", 10, "ValueError: invalid syntax for integer with base 10"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"-", 0, "ValueError: invalid syntax for integer with base 10"},
        {"0x", 0, "ValueError: invalid syntax for integer with base 16"},
        {"12a", 10, "ValueError: invalid syntax for integer with base 10"},
        {"1 2", 10, "ValueError: invalid syntax for integer with base 10"},
        {"8", 8, "ValueError: invalid syntax for integer with base 8"},
        {"1.0", 0, "ValueError: invalid syntax for integer with base 10"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(convert(c.text, c.base), c.want) << "int('" << c.text << "', " << c.base << ")";
    }
    // a base outside 2..36 is an argument error, not a syntax error
    EXPECT_EQ(convert("1", 1).substr(0, 10), "ValueError");
    // Ten characters are just the length of "ValueError", so the type is pinned and the wording
    // stays free. 1 and 37 lie directly outside the two ends of the range.
    EXPECT_EQ(convert("1", 37).substr(0, 10), "ValueError");
}

TEST_F(ParseNumTest, Decimals) {
    // The mode decides what the same text means: "1j" is a number with DECIMAL_IMAG and an error
    // with DECIMAL_REAL, while "1+2j" needs DECIMAL_COMPLEX. A zero mantissa must win over a huge
    // exponent, hence 0.0 for "0e999999999999".
    static const struct {
        const char *text;
        int mode;
        const char *want;
    } cases[] = {
        {"1.5", DECIMAL_REAL, "1.5"},
        {"  -2.5e3 ", DECIMAL_REAL, "-2500.0"},
        {"inf", DECIMAL_REAL, "inf"},
        {"-Infinity", DECIMAL_REAL, "-inf"},
        {"NaN", DECIMAL_REAL, "nan"},
        {".5", DECIMAL_REAL, "0.5"},
        {"5.", DECIMAL_REAL, "5.0"},
        {"1_0.2_5", DECIMAL_REAL, "10.25"},
        {"1e39", DECIMAL_REAL, "inf"},                   // beyond single precision
        {"1e-50", DECIMAL_REAL, "0.0"},
        {"1e999999999999", DECIMAL_REAL, "inf"},         // no overflow of the exponent
        {"0e999999999999", DECIMAL_REAL, "0.0"},
        {"1j", DECIMAL_IMAG, "1j"},
        {"2.5J", DECIMAL_IMAG, "2.5j"},
        {"j", DECIMAL_IMAG, "1j"},
        {"1+2j", DECIMAL_COMPLEX, "(1+2j)"},
        {"1-j", DECIMAL_COMPLEX, "(1-1j)"},
        {"3", DECIMAL_COMPLEX, "(3+0j)"},
        {"1j", DECIMAL_REAL, "ValueError: invalid syntax for number"},
        {"", DECIMAL_REAL, "ValueError: invalid syntax for number"},
        {"1e", DECIMAL_REAL, "ValueError: invalid syntax for number"},
        {"1.2.3", DECIMAL_REAL, "ValueError: invalid syntax for number"},
        {"e5", DECIMAL_REAL, "ValueError: invalid syntax for number"},
        {"1+2j", DECIMAL_IMAG, "ValueError: invalid syntax for number"},
        {"1+x", DECIMAL_COMPLEX, "ValueError: invalid syntax for number"},
    };
    // Comparing text rather than values lets the nan row use plain equality, as a NaN never equals
    // itself.
    for (const auto &c : cases) {
        EXPECT_EQ(convert(c.text, c.mode), c.want) << "'" << c.text << "' mode " << c.mode;
    }
}

// The result is the single-precision float nearest to the decimal value, as the host's own
// correctly rounded conversion gives it, stored in the object word (which keeps 30 bits).
TEST_F(ParseNumTest, DecimalsRoundToNearestFloat) {
    // These sit at awkward spots: the largest finite float, the smallest normal and subnormal
    // ones, and more digits than 64 bits hold. 16777217 is 2^24 + 1, halfway between two
    // neighbouring floats.
    static const char *texts[] = {
        "0.1", "0.2", "0.3", "3.14159265358979", "2.718281828459045", "1e10", "1e-10",
        "123456789", "1234567890123", "0.000001234567", "3.4028235e38", "1.17549435e-38",
        "1.4e-45", "6.02214076e23", "9.999999e-5", "100000000000000000000000000001",
        "0.00000000000000000000000000000000000000000000000001e50", "16777217", "33554435",
    };
    for (const char *t : texts) {
        nlr_buf_t nlr;
        // If the parser raises, control returns here with a nonzero value and the assertion ends
        // the test.
        ASSERT_EQ(nlr_push(&nlr), 0);
        vn_obj_t o = vn_parse_num_decimal(t, strlen(t), false, false, nullptr);
        nlr_pop();
        // The expected value takes the same trip through an object, so both sides lose the same
        // low bits. strtof rounds once, straight to single precision; going through double could
        // round twice.
        float want = vn_obj_float_get(vn_obj_new_float(strtof(t, nullptr)));
        float got = vn_obj_float_get(o);
        EXPECT_EQ(memcmp(&got, &want, sizeof(float)), 0) << t << ": got " << got << " want " << want;
    }
}

} // namespace
