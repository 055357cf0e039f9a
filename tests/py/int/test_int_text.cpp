// Integers to and from text in every base, the literal syntax of the number parser, and int().
#include "int_tables.h"
#include "num_test.h"

using namespace num_test;
using namespace int_tables;

namespace {


// Checks integer formatting, text parsing, the int() constructor and conversion from float.
// formatted and parsed wrap the two directions, so a test can compare strings, and parsed gives an
// exception line where the text is rejected. Tables cover prefixes, separators, literal syntax and
// errors, while long generated texts are sent through both directions. Other tests look beneath
// the text, at which buffer is used, at writes outside it, and at whether a result is a small
// integer or a long object.
std::string formatted(vn_obj_t x, int base, const char *prefix = nullptr, char base_char = 'a', char comma = 0) {
    char small[8];
    // Starting with eight bytes makes longer results replace the buffer, so the text must be read
    // through the returned pointer and not through `small`.
    char *buf = small;
    size_t size = sizeof(small);
    size_t len;
    char *s = vn_obj_int_formatted(&buf, &size, &len, x, base, prefix, base_char, comma);
    EXPECT_EQ(strlen(s), len);
    // Copied before returning, since s may point into `small`, which ends with this call.
    std::string out;
    out.append(s, len);
    return out;
}

// The parsed value's repr, or the exception line.
std::string parsed(const std::string &text, int base) {
    vn_obj_t r = VN_OBJ_NULL;
    vn_obj_t exc = vn_test::catch_exc([&] { r = vn_parse_num_integer(text.data(), text.size(), base, nullptr); });
    return exc != VN_OBJ_NULL ? vn_test::exception_line(exc) : R(r);
}

class IntText : public VnFixture {};

TEST_F(IntText, EveryBaseBothWays) {
    // A row must hold canonical forms, because both strings are compared exactly: value as repr
    // prints it, and text with lower-case letters and no prefix.
    for (const text_row_t &row : TEXT_ROWS) {
        SCOPED_TRACE(std::string(row.value) + " in base " + std::to_string(row.base));
        vn_obj_t v = I(row.value);
        EXPECT_EQ(formatted(v, row.base), row.text);
        EXPECT_EQ(parsed(row.text, row.base), row.value);
    }
}

TEST_F(IntText, PrefixSeparatorsAndLetterCase) {
    // Separators are counted from the right over the digits alone, every three in base 10 and
    // every four in bases 2 and 16. The sign goes before the prefix, as in -0x1234_5678, and a
    // comma of 0 means no separator.
    static const struct {
        const char *value;
        int base;
        const char *prefix;
        // base_char sets the case of digits above 9 only. The prefix is copied as given, which is
        // why the upper-case row passes 0X itself.
        char base_char, comma;
        const char *text;
    } cases[] = {
        {"1234567", 10, nullptr, 'a', ',', "1,234,567"},
        {"-1234567", 10, nullptr, 'a', ',', "-1,234,567"},
        {"123", 10, nullptr, 'a', ',', "123"},
        {"1234", 10, nullptr, 'a', '_', "1_234"},
        {"-305419896", 16, "0x", 'a', '_', "-0x1234_5678"},
        {"-305419896", 16, "0X", 'A', 0, "-0X12345678"},
        {"3735928559", 16, nullptr, 'A', 0, "DEADBEEF"},
        {"5", 2, "0b", 'a', '_', "0b101"},
        {"255", 2, "0b", 'a', '_', "0b1111_1111"},
        {"123456789012345678901234567890", 10, nullptr, 'a', ',', "123,456,789,012,345,678,901,234,567,890"},
        {"-18446744073709551615", 16, "0x", 'a', '_', "-0xffff_ffff_ffff_ffff"},
        {"0", 8, "0o", 'a', 0, "0o0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(formatted(I(c.value), c.base, c.prefix, c.base_char, c.comma), c.text);
    }
    EXPECT_EQ(formatted(vn_const_true, 10), "1");
    EXPECT_EQ(formatted(vn_const_false, 2, "0b"), "0b0");
}

// The caller's buffer is used when it is large enough; otherwise a heap buffer replaces it.
TEST_F(IntText, FormattedBufferHandling) {
    char local[64];
    char *buf = local;
    size_t size = sizeof(local);
    size_t len;
    // Three characters fit, so the returned pointer is the local array and size is left alone.
    char *s = vn_obj_int_formatted(&buf, &size, &len, I("-42"), 10, nullptr, 'a', 0);
    EXPECT_EQ(s, local);
    EXPECT_EQ(size, sizeof(local));
    // 10^100 has 101 digits and cannot fit in 64 bytes, so buf and size now describe the
    // replacement.
    s = vn_obj_int_formatted(&buf, &size, &len, binop(VN_BINARY_OP_POWER, I("10"), I("100")), 10, nullptr, 'a', 0);
    EXPECT_NE(s, local);
    // Strictly greater, because the terminator needs a byte beyond the 101 digits.
    EXPECT_GT(size, 101u);
    EXPECT_EQ(len, 101u);
    EXPECT_EQ(s[0], '1');
    EXPECT_EQ(s[101], '\0');
}

// Text is written only inside the room mpz_as_str_size reserves, in every base (a power-of-two
// base once wrote one digit per bit of the whole top 16-bit digit, before the buffer's start).
TEST_F(IntText, TextStaysInsideItsBuffer) {
    // 131071 is 17 one bits, so its top 16-bit digit holds a single significant bit. In base 2 it
    // needs 17 characters, where writing out both digits in full would take 32.
    for (const char *v : {"1", "131071", "-131071", "1073741824", "-340282366920938463463374607431768211455"}) {
        vn_obj_t x = I(v);
        // Backing store for tmp when x is a small integer, which has no mpz of its own. It has to
        // stay in scope as long as z is used.
        mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
        mpz_t tmp;
        const mpz_t *z = &tmp;
        if (VN_OBJ_IS_SMALL_INT(x)) {
            mpz_init_fixed_from_int(&tmp, dig, MPZ_NUM_DIG_FOR_INT, VN_OBJ_SMALL_INT_VALUE(x));
        } else {
            // A long integer's own mpz is read in place, without a copy.
            z = &static_cast<const vn_obj_int_t *>(VN_OBJ_TO_PTR(x))->mpz;
        }
        for (unsigned base = 2; base <= 36; ++base) {
            for (char comma : {'\0', '_'}) {
                size_t size = mpz_as_str_size(z, base, "0x", comma);
                // 32 guard characters, then the reserved `size` bytes, then 32 more guards. A
                // write just outside either end changes a '#'.
                std::string guarded(size + 64, '#');
                char *buf = &guarded[32];
                size_t len = mpz_as_str_inpl(z, base, "0x", 'a', comma, buf);
                // Strict, because the reserved size must also have room for the terminator that
                // len does not count.
                EXPECT_LT(len, size);
                EXPECT_EQ(guarded.substr(0, 32), std::string(32, '#')) << v << " base " << base;
                EXPECT_EQ(guarded.substr(32 + size), std::string(32, '#')) << v << " base " << base;
            }
        }
    }
}

TEST_F(IntText, LiteralSyntax) {
    static const struct {
        const char *text;
        // 0 takes the base from the prefix, or 10 without one, so 010 is ten. An error names the
        // base actually in use: 0x alone with base 0 is reported as base 16. Other values must lie
        // in 2 to 36.
        int base;
        const char *result;
    } cases[] = {
        {"0", 0, "0"},
        {"-0", 0, "0"},
        {"+17", 0, "17"},
        {"  42  ", 0, "42"},
        {"\t-42\n", 10, "-42"},
        {"0x1F", 0, "31"},
        {"0X1f", 0, "31"},
        {"0o17", 0, "15"},
        {"0O17", 0, "15"},
        {"0b101", 0, "5"},
        {"-0b101", 0, "-5"},
        {"0x10", 16, "16"},
        {"0b1", 16, "177"},  // the prefix is not base 16's: hexadecimal digits 0, b, 1
        {"0b1", 36, "397"},
        {"010", 0, "10"},
        {"1_000_000", 0, "1000000"},
        {"0x_ff", 0, "255"},
        {"zz", 36, "1295"},
        {"ZZ", 36, "1295"},
        {"1073741823", 10, "1073741823"},
        {"1073741824", 10, "1073741824"},
        {"-1073741824", 10, "-1073741824"},
        {"-1073741825", 10, "-1073741825"},
        {"123456789012345678901234567890", 10, "123456789012345678901234567890"},
        {"-1_2345_6789_0123_4567_8901_2345", 10, "-1234567890123456789012345"},
        {"0xffffffffffffffffffffffff", 0, "79228162514264337593543950335"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"   ", 10, "ValueError: invalid syntax for integer with base 10"},
        {"-", 10, "ValueError: invalid syntax for integer with base 10"},
        {"12a", 10, "ValueError: invalid syntax for integer with base 10"},
        {"1 2", 10, "ValueError: invalid syntax for integer with base 10"},
        {"--1", 10, "ValueError: invalid syntax for integer with base 10"},
        {"0x", 0, "ValueError: invalid syntax for integer with base 16"},
        {"0b2", 0, "ValueError: invalid syntax for integer with base 2"},
        {"0x1g", 16, "ValueError: invalid syntax for integer with base 16"},
        {"12345678901234567890x", 10, "ValueError: invalid syntax for integer with base 10"},
        {"1", 1, "ValueError: base must be 2-36"},
        {"1", 37, "ValueError: base must be 2-36"},
        {"1", -1, "ValueError: base must be 2-36"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parsed(c.text, c.base), c.result) << "'" << c.text << "' base " << c.base;
    }
}

TEST_F(IntText, ParsedValuesAreNormalised) {
    // Equality here is between object words, so it proves that the parser returned a small
    // integer. The limits are -2^30 and 2^30 - 1, and the value one above them must be a long
    // object.
    EXPECT_EQ(I("1073741823"), VN_OBJ_NEW_SMALL_INT(1073741823));
    EXPECT_EQ(I("-1073741824"), VN_OBJ_NEW_SMALL_INT(-1073741824));
    EXPECT_FALSE(VN_OBJ_IS_SMALL_INT(I("1073741824")));
    // Leading zeros beyond the small range of digits still give a small value.
    EXPECT_EQ(I("000000000000000000000000000042"), VN_OBJ_NEW_SMALL_INT(42));
}

// Long texts go through the splitting conversions; they must agree with themselves both ways
// and with the simple cases.
TEST_F(IntText, LongTextsRoundTrip) {
    std::string ten = "1" + std::string(5000, '0');
    vn_obj_t p = binop(VN_BINARY_OP_POWER, I("10"), I("5000"));
    EXPECT_EQ(formatted(p, 10), ten);
    EXPECT_EQ(vn_obj_equal(I(ten), p), true);
    for (int base : {3, 7, 10, 16, 36}) {
        std::string digits;
        for (int i = 0; i < 3000; ++i) {
            // A fixed pattern, so failures repeat. The i / 13 term matters in base 7, where i * 7
            // contributes nothing and the digit would otherwise stay 0; there it gives runs of 13
            // equal digits.
            int d = (i * 7 + i / 13) % base;
            digits += static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        }
        // The pattern starts with 0, which formatting would drop, and the comparison below would
        // then fail.
        digits[0] = '1';
        vn_obj_t v = vn_parse_num_integer(digits.data(), digits.size(), base, nullptr);
        EXPECT_EQ(formatted(v, base), digits) << "base " << base;
    }
    // Leading zeros and separators in a long text.
    std::string padded = std::string(2000, '0') + "123" + std::string(1000, '_') + "456";
    // Neither the 2000 zeros nor the 1000 consecutive underscores add to the value.
    EXPECT_EQ(parsed(padded, 10), "123456");
}

TEST_F(IntText, IntConstructor) {
    // The caller builds the argument objects before catch_exc starts, so a reported exception
    // comes from the construction itself.
    auto text = [](std::initializer_list<vn_obj_t> args) {
        vn_obj_t r = VN_OBJ_NULL;
        vn_obj_t exc = vn_test::catch_exc([&] { r = make(&vn_type_int, args); });
        return exc != VN_OBJ_NULL ? vn_test::exception_line(exc) : R(r);
    };
    EXPECT_EQ(text({}), "0");
    EXPECT_EQ(text({I("5")}), "5");
    EXPECT_EQ(text({vn_const_true}), "1");
    EXPECT_EQ(text({str("  -12 ")}), "-12");
    // The default base is 10, not 0, so prefixes are not recognised unless base 0 or a matching
    // base is given, as two lines below.
    EXPECT_EQ(text({str("0x10")}), "ValueError: invalid syntax for integer with base 10");
    EXPECT_EQ(text({str("ff"), I("16")}), "255");
    EXPECT_EQ(text({str("0x10"), I("0")}), "16");
    EXPECT_EQ(text({bytes("77")}), "77");
    EXPECT_EQ(text({bytes("z"), I("36")}), "35");
    // Conversion drops the fraction towards zero, so -3.9 gives -3 and not the floor, -4.
    EXPECT_EQ(text({F(3.9f)}), "3");
    EXPECT_EQ(text({F(-3.9f)}), "-3");
    EXPECT_EQ(text({F(1e10f)}), "10000001024");  // the object word drops two mantissa bits of 1e10
    EXPECT_EQ(text({F(-1e30f)}), "-1000000015047466219876688855040");
    // NaN and the infinities raise different types: ValueError for the first, OverflowError for
    // the others.
    EXPECT_EQ(text({F(__builtin_nanf(""))}), "ValueError: can't convert NaN to int");
    EXPECT_EQ(text({F(__builtin_inff())}), "OverflowError: can't convert inf to int");
    EXPECT_EQ(text({F(-__builtin_inff())}), "OverflowError: can't convert inf to int");
    EXPECT_EQ(text({vn_const_none}), "TypeError: can't convert NoneType to int");
    // An explicit base is refused for an integer argument even when it equals the default 10.
    EXPECT_EQ(text({I("5"), I("10")}), "TypeError: int() can't convert non-string with explicit base");
    EXPECT_EQ(text({str("1"), I("1")}), "ValueError: base must be 2-36");
    EXPECT_EQ(text({str("1"), I("2"), I("3")}), "TypeError: function expected at most 2 arguments, got 3");
}

// Floats up to 2^29 become small integers directly; beyond, the conversion is exact.
TEST_F(IntText, FromFloat) {
    EXPECT_EQ(vn_obj_new_int_from_float(536870912.0f), VN_OBJ_NEW_SMALL_INT(536870912));
    EXPECT_EQ(vn_obj_new_int_from_float(-0.99f), VN_OBJ_NEW_SMALL_INT(0));
    // 2^30 - 64 is the largest float below 2^30, as floats there are 64 apart. It lies past 2^29
    // but must still come back as a small integer.
    EXPECT_EQ(vn_obj_new_int_from_float(1073741824.0f - 64.0f), VN_OBJ_NEW_SMALL_INT(1073741760));
    EXPECT_EQ(R(vn_obj_new_int_from_float(1073741824.0f)), "1073741824");
    EXPECT_FALSE(VN_OBJ_IS_SMALL_INT(vn_obj_new_int_from_float(1073741824.0f)));
    // The largest finite float, 2^128 - 2^104, uses all 24 mantissa bits. The function takes a raw
    // float, so none are lost to an object word as they are with F().
    EXPECT_EQ(R(vn_obj_new_int_from_float(3.4028235e38f)), "340282346638528859811704183484516925440");
}

}  // namespace
