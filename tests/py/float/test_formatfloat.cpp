// Float presentation types of format specs, against CPython's format() for values that
// single precision holds exactly.
#include <cctype>

#include "../int/num_test.h"
#include "py/formatfloat.h"
#include "py/vnprint.h"

using namespace num_test;

namespace {

// format(f, spec) through vn_print_float_presentation, with the format spec
// [[fill]align][sign][0][width][,|_][.precision][type] turned into its flags the way
// str.format does.
std::string format(vn_float_t f, const std::string &spec) {
    size_t i = 0;
    unsigned flags = 0;
    char fill = ' ';
    // '>' maps to no flag, the same as a spec without alignment, so both end up right-adjusted.
    auto align_flag = [](char c) -> unsigned {
        return c == '<' ? PF_FLAG_LEFT_ADJUST : c == '^' ? PF_FLAG_CENTER_ADJUST : c == '=' ? PF_FLAG_PAD_AFTER_SIGN : 0u;
    };
    // The second character is tested first so that the fill can be any character, even one of the
    // alignment signs: "*>10.1f" gives fill '*' and parsing goes on at index 2. The size tests
    // matter because strchr also matches the terminating NUL: without them "f" would read spec[1]
    // as NUL and count as having an alignment.
    if (spec.size() >= 2 && strchr("<>^=", spec[1])) {
        fill = spec[0];
        flags |= align_flag(spec[1]);
        i = 2;
    } else if (!spec.empty() && strchr("<>^=", spec[0])) {
        flags |= align_flag(spec[0]);
        i = 1;
    }
    if (i < spec.size() && (spec[i] == '+' || spec[i] == ' ' || spec[i] == '-')) {
        // '-' is consumed but sets no flag, since negative values show their sign anyway.
        flags |= spec[i] == '+' ? PF_FLAG_SHOW_SIGN : spec[i] == ' ' ? PF_FLAG_SPACE_SIGN : 0u;
        ++i;
    }
    // Only a zero directly before the width is the padding switch; later zeros are width digits.
    // "010.1f" thus gives fill '0' and width 10, while "10.1f" keeps the space.
    if (i < spec.size() && spec[i] == '0') {
        fill = '0';
        flags |= PF_FLAG_PAD_AFTER_SIGN;
        ++i;
    }
    int width = 0;
    while (i < spec.size() && isdigit(static_cast<unsigned char>(spec[i]))) {
        width = width * 10 + (spec[i++] - '0');
    }
    if (i < spec.size() && (spec[i] == ',' || spec[i] == '_')) {
        // The separator character itself is stored in the flags, shifted above the other bits.
        flags |= static_cast<unsigned>(spec[i++]) << PF_FLAG_SEP_POS;
    }
    // -1 stands for no precision given, which differs from 0: "f" prints 1234.500000 but ".0f"
    // prints 1234.
    int prec = -1;
    if (i < spec.size() && spec[i] == '.') {
        prec = 0;
        ++i;
        while (i < spec.size() && isdigit(static_cast<unsigned char>(spec[i]))) {
            prec = prec * 10 + (spec[i++] - '0');
        }
    }
    // 0 stands for a spec that names no type.
    char type = i < spec.size() ? spec[i] : 0;
    std::string out;
    vn_print_t print = vn_test::string_print(&out);
    int n = 0;
    vn_obj_t exc = vn_test::catch_exc([&] { n = vn_print_float_presentation(&print, f, type, flags, fill, width, prec); });
    // An exception replaces whatever was printed before it, so callers compare error text like any
    // other result.
    if (exc != VN_OBJ_NULL) {
        return vn_test::exception_line(exc);
    }
    // The returned count has to cover padding and separators too.
    EXPECT_EQ(static_cast<size_t>(n), out.size()) << spec;
    return out;
}

class FormatFloat : public VnFixture {};

TEST_F(FormatFloat, PresentationTypes) {
    const float inf = __builtin_inff(), nan = __builtin_nanf("");
    // Exact ties round to even: 1234.5 with ".0f" gives 1234, and 0.25 with ".1" gives 0.2.
    static const struct {
        float value;
        const char *spec, *text;
    } cases[] = {
        {1234.5f, "e", "1.234500e+03"},   {1234.5f, ".2e", "1.23e+03"},   {1234.5f, "E", "1.234500E+03"},
        {1234.5f, "f", "1234.500000"},    {1234.5f, ".1f", "1234.5"},     {1234.5f, ".0f", "1234"},
        {inf, "F", "INF"},                {nan, "f", "nan"},              {1234.5f, "g", "1234.5"},
        {1234.5f, ".2g", "1.2e+03"},      {1234.5f, ".2G", "1.2E+03"},    {1234.5f, "n", "1234.5"},
        {0.25f, "%", "25.000000%"},       {0.25f, ".1%", "25.0%"},        {0.5f, "%", "50.000000%"},
        {1234.5f, "", "1234.5"},          {3.0f, "", "3.0"},              {3.0f, ".3", "3.0"},
        {1234.5f, ".2", "1.2e+03"},       {0.25f, ".1", "0.2"},           {-1.5f, "e", "-1.500000e+00"},
        {0.0f, "e", "0.000000e+00"},      {-0.0f, "g", "-0"},             {100.0f, ".3g", "100"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format(c.value, c.spec), c.text) << "'" << c.spec << "'";
    }
    EXPECT_EQ(format(1.0f, "d"), "ValueError: unknown format code 'd' for object of type 'float'");
    EXPECT_TRUE(vn_float_presentation_is_valid('%'));
    EXPECT_TRUE(vn_float_presentation_is_valid(0));
    EXPECT_FALSE(vn_float_presentation_is_valid('x'));
}

TEST_F(FormatFloat, SignsPaddingAndGrouping) {
    const float inf = __builtin_inff();
    // Zero padding is grouped as well and may exceed the width by one, because the text can't
    // start with a separator: for "010,.1f", 001,234.5 has 9 characters and the next zero needs a
    // comma after it, giving 11.
    static const struct {
        float value;
        const char *spec, *text;
    } cases[] = {
        {1234.5f, "+.1f", "+1234.5"},
        {1234.5f, " .1f", " 1234.5"},
        {-0.125f, "+", "-0.125"},
        {1234.5f, "10.1f", "    1234.5"},
        {1234.5f, "<10.1f", "1234.5    "},
        {1234.5f, "^10.1f", "  1234.5  "},
        {1234.5f, "010.1f", "00001234.5"},
        {1234.5f, "+010.1f", "+0001234.5"},
        {-0.125f, "010.2f", "-000000.12"},
        {1234.5f, "*>10.1f", "****1234.5"},
        {-1234.5f, "=+10.1f", "-   1234.5"},
        {1234567.5f, ",.1f", "1,234,567.5"},
        {1234567.5f, "_.1f", "1_234_567.5"},
        {1234.5f, "010,.1f", "0,001,234.5"},
        {-1234.5f, "011,.1f", "-0,001,234.5"},
        {1234.5f, ">12,.1f", "     1,234.5"},
        {-1234.5f, "<12,.1f", "-1,234.5    "},
        {123.0f, ",", "123.0"},
        {12345678.0f, ",", "12,345,678.0"},
        {12345678.0f, ",.0f", "12,345,678"},
        {12345678.0f, "030,.1f", "0,000,000,000,000,012,345,678.0"},
        {inf, "+8", "    +inf"},
        {inf, "08", "00000inf"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(format(c.value, c.spec), c.text) << "'" << c.spec << "'";
    }
    // Zero padding wider than any buffer.
    std::string wide = format(1.5f, "0300,.1f");
    // 224 integer digits, 74 commas and ".5" make exactly 300, so no extra zero is needed here.
    EXPECT_EQ(wide.size(), 300u);
    EXPECT_EQ(wide.substr(wide.size() - 7), "0,001.5");
    EXPECT_EQ(wide[0], '0');
}

}  // namespace
