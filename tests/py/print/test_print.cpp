// vn_printf and the padding, integer and float printers.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../vn_fixture.h"

namespace {

// Arguments are taken by value, so string literals decay to the pointers that %s reads. Each
// argument's type must match its directive, as with printf.
template <typename... A> std::string fmt(const char *f, A... args) {
    std::string out;
    vn_print_t print = vn_test::string_print(&out);
    int n = vn_printf(&print, f, args...);
    // The returned count must cover everything written, padding included, so each use of fmt()
    // checks it as well as the text.
    EXPECT_EQ(static_cast<size_t>(n), out.size()) << f;
    return out;
}

// prec comes earlier here than in vn_print_float, where it is last. The tests pass -1 to leave the
// precision at its default.
std::string ffmt(float f, char kind, int prec, unsigned flags = 0, char fill = ' ', int width = 0) {
    std::string out;
    vn_print_t print = vn_test::string_print(&out);
    vn_print_float(&print, f, kind, flags, fill, width, prec);
    return out;
}

// How a float object prints: format g, the repr precision, always a decimal point.
std::string repr(float f) {
    // The flag supplies the ".0" of whole numbers: 1.0f gives "1.0" here, while the plain general
    // format gives just "1".
    return ffmt(f, 'g', 99, PF_FLAG_ALWAYS_DECIMAL);
}

// The value is packed straight into an object word, so v must lie in the small integer range. The
// letter 'a' is where digits above 9 start, giving "ff" for 255.
std::string vn_int(vn_int_t v, int base, unsigned flags, char fill = ' ', int width = 0, int prec = 0) {
    std::string out;
    vn_print_t print = vn_test::string_print(&out);
    vn_print_vn_int(&print, VN_OBJ_NEW_SMALL_INT(v), base, 'a', flags, fill, width, prec);
    return out;
}

}  // namespace

class PrintTest : public VnFixture {};

TEST_F(PrintTest, Directives) {
    // The sign counts towards the width and stands before the zeros: -42 in %05d becomes "-0042".
    EXPECT_EQ(fmt("%5s|%-5s|%05d|%x|%q", "ab", "ab", -42, 255u, static_cast<qstr>(VN_QSTR_len)), "   ab|ab   |-0042|ff|len");
    // The fmt() calls run while the table is built, so a wrong count is reported before any text
    // is compared. The lowest int is written as a subtraction because 2147483648 does not fit an
    // int. Precision cuts before width pads, so %6.3s of "abcdef" is three spaces and "abc"; a
    // minus flag overrides the zero flag.
    struct {
        std::string got, want;
    } cases[] = {
        {fmt("%d %d %i", 0, -2147483647 - 1, 7), "0 -2147483648 7"},
        {fmt("%u %X %x", 4294967295u, 0xabcu, 0u), "4294967295 ABC 0"},
        {fmt("%ld %lu", -5000000000l, 5000000000ul), "-5000000000 5000000000"},
        {fmt("%+d % d %+d", 5, 5, -5), "+5  5 -5"},
        {fmt("%c%c", 'o', 'k'), "ok"},
        {fmt("%b %b", 1, 0), "true false"},
        {fmt("%s|%.2s|%6.3s|", static_cast<const char *>(nullptr), "abcdef", "abcdef"), "(null)|ab|   abc|"},
        {fmt("%.*s", 3, "abcdef"), "abc"},
        {fmt("%.3q", static_cast<qstr>(VN_QSTR___init__)), "__i"},
        {fmt("%S", "template"), "template"},
        {fmt("100%%"), "100%"},
        {fmt("%p", reinterpret_cast<void *>(0x1234)), "0x1234"},
        {fmt("%P", reinterpret_cast<void *>(0xabc)), "0xABC"},
        {fmt("end%"), "end"},
        {fmt("%-4d|", 7), "7   |"},
        {fmt("%-05d|%05x", -42, 0xabu), "-42  |000ab"},
        {fmt("%e %f %g", 12345.678, 0.5, 0.0001), "1.234568e+04 0.500000 0.0001"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST_F(PrintTest, Padding) {
    std::string out;
    vn_print_t print = vn_test::string_print(&out);
    // Width 7 less 2 characters leaves 5 fills, split into 2 before and 3 after.
    vn_print_strn(&print, "ab", 2, PF_FLAG_CENTER_ADJUST, '*', 7);
    EXPECT_EQ(out, "**ab***") << "the odd extra fill goes after";
    // The printer keeps appending to the same string, so it is emptied before each further check.
    out.clear();
    vn_print_strn(&print, "x", 1, 0, ' ', 40);
    EXPECT_EQ(out, std::string(39, ' ') + "x") << "long padding in chunks";
    out.clear();
    // Width is a minimum: 7 characters in a field of 3 are neither padded nor cut.
    vn_print_strn(&print, "toolong", 7, 0, ' ', 3);
    EXPECT_EQ(out, "toolong");
}

TEST_F(PrintTest, Integers) {
    // The separator character itself travels in the flags word, shifted to PF_FLAG_SEP_POS, so it
    // can be or-ed with the other flags.
    unsigned comma = static_cast<unsigned>(',') << PF_FLAG_SEP_POS;
    unsigned under = static_cast<unsigned>('_') << PF_FLAG_SEP_POS;
    // Groups are three digits in decimal and four in hexadecimal. Zeros that fill the width are
    // grouped too, and a number may not begin with a separator: 1 in width 4 would be ",001", so
    // it grows to the five characters of "0,001". Sign and prefix use up width: "-0x00007" is 1 +
    // 2 + 5 = 8.
    struct {
        std::string got, want;
    } cases[] = {
        {vn_int(255, 16, PF_FLAG_SHOW_PREFIX), "0xff"},
        {vn_int(5, 2, PF_FLAG_SHOW_PREFIX), "0b101"},
        {vn_int(8, 8, PF_FLAG_SHOW_PREFIX), "010"},
        {vn_int(8, 8, PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER), "0o10"},
        {vn_int(-12, 10, 0), "-12"},
        {vn_int(12, 10, PF_FLAG_SHOW_SIGN), "+12"},
        {vn_int(12, 10, PF_FLAG_SPACE_SIGN), " 12"},
        {vn_int(1234567, 10, comma), "1,234,567"},
        {vn_int(0x12345, 16, under), "1_2345"},
        {vn_int(7, 10, 0, ' ', 0, 3), "007"},
        {vn_int(-7, 16, PF_FLAG_SHOW_PREFIX | PF_FLAG_PAD_AFTER_SIGN, '0', 8), "-0x00007"},
        {vn_int(1234, 10, comma | PF_FLAG_PAD_AFTER_SIGN, '0', 10), "00,001,234"},
        {vn_int(1, 10, comma | PF_FLAG_PAD_AFTER_SIGN, '0', 6), "00,001"},
        {vn_int(1, 10, comma | PF_FLAG_PAD_AFTER_SIGN, '0', 4), "0,001"},
        {vn_int(42, 10, PF_FLAG_LEFT_ADJUST, ' ', 5), "42   "},
        {vn_int(VN_SMALL_INT_MIN, 10, 0), "-1073741824"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
    std::string out;
    vn_print_t print = vn_test::string_print(&out);
    // vn_int() can only wrap small integers, so the bool object is handed to the printer directly.
    vn_print_vn_int(&print, vn_const_true, 10, 'a', 0, ' ', 0, 0);
    EXPECT_EQ(out, "1") << "bool prints as an integer";
}

TEST_F(PrintTest, FloatRepr) {
    // The rows straddle both switches to exponent form: 1e15 and 0.0001 stay positional, 1e16 and
    // 1e-5 do not. The float nearest 1e15 is not exactly that number, but one digit identifies it,
    // and zeros fill the rest.
    struct {
        float f;
        const char *want;
    } cases[] = {
        {1.0f, "1.0"},     {0.1f, "0.1"},         {1e16f, "1e+16"},      {100.0f, "100.0"},
        {0.0f, "0.0"},     {-0.0f, "-0.0"},       {1.5f, "1.5"},         {-2.25f, "-2.25"},
        {1e-5f, "1e-05"},  {0.0001f, "0.0001"},   {123456.0f, "123456.0"}, {1e15f, "1000000000000000.0"},
        {3.4e38f, "3.4e+38"}, {1e-45f, "1e-45"},  {INFINITY, "inf"},     {-INFINITY, "-inf"},
        {NAN, "nan"},      {2.0f / 3.0f, "0.6666667"}, {1234.5f, "1234.5"},
    };
    for (auto c : cases) {
        EXPECT_EQ(repr(c.f), c.want) << c.want;
    }
}

TEST_F(PrintTest, FloatReprReadsBack) {
    // The shortest text that reads back to the same word (ignoring the two low bits).
    srand(12345);
    for (int i = 0; i < 20000; i++) {
        // One rand() may yield as few as 15 bits, so two draws are combined, the first shifted
        // into the upper half.
        uint32_t b = (static_cast<uint32_t>(rand()) << 16) ^ static_cast<uint32_t>(rand());
        float f;
        memcpy(&f, &b, 4);
        // Infinities and NaNs have no digits to read back, so those bit patterns are skipped.
        if (!std::isfinite(f)) {
            continue;
        }
        // Storing the value first drops the bits an object cannot keep, so the text is made from a
        // value an object can really hold.
        float stored = vn_obj_float_get(vn_obj_new_float(f));
        std::string text = repr(stored);
        float back = strtof(text.c_str(), nullptr);
        uint32_t a, c;
        memcpy(&a, &back, 4);
        memcpy(&c, &stored, 4);
        // The mask clears the two low bits on both sides: words ending in 4 and 7 count as equal,
        // words ending in 4 and 8 do not.
        ASSERT_EQ(a & ~3u, c & ~3u) << text << " for bits " << std::hex << b;
    }
}

TEST_F(PrintTest, FloatFormats) {
    // A carry may lengthen the number: 9.9996 to three places is "10.000", and in exponent form
    // the exponent goes up instead. 0.125 is an exact tie, so it rounds to the even "0.12". The
    // percent flag only appends the sign, without scaling: 0.25 gives "0.2%". Precision 0 in
    // format g acts as one digit.
    struct {
        std::string got, want;
    } cases[] = {
        {ffmt(12345.678f, 'e', 3), "1.235e+04"},
        {ffmt(1e-5f, 'g', -1), "1e-05"},
        {ffmt(0.0001f, 'g', -1), "0.0001"},
        {ffmt(3.14159f, 'f', 2), "3.14"},
        {ffmt(3.14159f, 'f', 2, PF_FLAG_LEFT_ADJUST, ' ', 5), "3.14 "},
        {ffmt(3.14159f, 'f', 2, 0, ' ', 5), " 3.14"},
        {ffmt(0.5f, 'f', 0), "0"},  // halves round to even
        {ffmt(1.5f, 'f', 0), "2"},
        {ffmt(0.125f, 'f', 2), "0.12"},
        {ffmt(0.0006f, 'f', 3), "0.001"},
        {ffmt(0.00004f, 'f', 3), "0.000"},
        {ffmt(9.9996f, 'f', 3), "10.000"},
        {ffmt(9.9996f, 'e', 2), "1.00e+01"},
        {ffmt(1e20f, 'f', 0), "100000002000000000000"},  // nine digits, then zeros
        {ffmt(1e30f, 'f', 2), "1.00e+30"},  // too long for positional form
        {ffmt(1.0f, 'e', 0), "1e+00"},
        {ffmt(0.0f, 'E', 2), "0.00E+00"},
        {ffmt(123.456f, 'g', 4), "123.5"},
        {ffmt(123456789.0f, 'g', 4), "1.235e+08"},
        {ffmt(100.0f, 'g', 0), "1e+02"},
        {ffmt(1.0f, 'G', -1, PF_FLAG_SHOW_SIGN), "+1"},
        {ffmt(0.25f, 'f', 1, PF_FLAG_ADD_PERCENT), "0.2%"},
        {ffmt(-3.5f, 'f', 1, PF_FLAG_PAD_AFTER_SIGN, '0', 7), "-0003.5"},
        {ffmt(NAN, 'F', 2), "NAN"},
        {ffmt(-INFINITY, 'e', 2, 0, ' ', 6), "  -inf"},
        {ffmt(1e-40f, 'e', 2), "1.00e-40"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
    char buf[8];
    // The full text "123456.00" needs nine characters. Eight bytes hold seven and the terminator,
    // and the result counts what was stored, not what was wanted as snprintf would.
    EXPECT_EQ(vn_format_float(123456.0f, buf, sizeof(buf), 'f', 2, 0), 7) << "cut to the buffer";
    EXPECT_STREQ(buf, "123456.");
}
