// Complex numbers: text both ways, the constructor, arithmetic, powers, comparisons and the
// attributes.
#include <cmath>

#include "../int/num_test.h"

using namespace num_test;

namespace {

// The real part comes first, so C(0, 2) is 2j and C(2, 0) is (2+0j).
vn_obj_t C(vn_float_t re, vn_float_t im) {
    return vn_obj_new_complex(re, im);
}

// Failures come back as the exception's text, so one table can hold good and bad input alike. With
// force_complex a plain number becomes complex too: "3" gives (3+0j), while "2.5" without it stays
// 2.5.
std::string parsed(const std::string &text, bool force_complex = true) {
    vn_obj_t r = VN_OBJ_NULL;
    // r stays null when the parser raises, so exc has to be looked at before r is used.
    vn_obj_t exc = vn_test::catch_exc([&] { r = vn_parse_num_decimal(text.data(), text.size(), true, force_complex, nullptr); });
    return exc != VN_OBJ_NULL ? vn_test::exception_line(exc) : R(r);
}

std::string attr(vn_obj_t o, qstr name) {
    // Both slots start as null because a missing attribute is recognised by dest[0] being left
    // untouched.
    vn_obj_t dest[2] = {VN_OBJ_NULL, VN_OBJ_NULL};
    VN_OBJ_TYPE_GET_SLOT(&vn_type_complex, attr)(o, name, dest);
    if (dest[0] == VN_OBJ_NULL) {
        return "<missing>";
    }
    if (dest[1] != VN_OBJ_NULL) {
        // dest[0] holds the function and dest[1] its self, so the address of dest[1] serves as an
        // argument array of length one.
        return R(vn_call_function_n_kw(dest[0], 1, 0, &dest[1]));  // a bound method
    }
    return R(dest[0]);
}

class Complex : public VnFixture {};

TEST_F(Complex, Repr) {
    // A zero real part is left out together with the parentheses, even when it is -0.0: C(-0.0f,
    // 1) prints 1j, so the sign of that zero is lost. The imaginary part keeps its sign, down to
    // -0j.
    EXPECT_EQ(R(C(0, 2)), "2j");
    EXPECT_EQ(R(C(1, -2)), "(1-2j)");
    EXPECT_EQ(R(C(1.5f, 0)), "(1.5+0j)");
    EXPECT_EQ(R(C(0, 0)), "0j");
    EXPECT_EQ(R(C(0, -0.0f)), "-0j");
    EXPECT_EQ(R(C(-0.0f, 1)), "1j");
    // Infinity and NaN still need an explicit sign between the parts, or the two would run
    // together.
    EXPECT_EQ(R(C(1, __builtin_inff())), "(1+infj)");
    EXPECT_EQ(R(C(1, -__builtin_inff())), "(1-infj)");
    EXPECT_EQ(R(C(__builtin_nanf(""), __builtin_nanf(""))), "(nan+nanj)");
    EXPECT_EQ(R(C(1e20f, 1e-5f)), "(1e+20+1e-05j)");
}

TEST_F(Complex, Parsing) {
    // A bare j counts as 1j and the real part may be left out. When there are two parts the second
    // must carry the j and nothing may follow it, so "1+2", "1j+2" and "1+2jj" fail. Spaces around
    // the number are accepted, and the sign of a NaN is dropped.
    static const struct {
        const char *text;
        const char *result;
    } cases[] = {
        {"1+2j", "(1+2j)"},       {" -1.5-2.5J ", "(-1.5-2.5j)"},
        {"-j", "-1j"},            {"j", "1j"},              {"1+j", "(1+1j)"},
        {"1-j", "(1-1j)"},        {"2.5e3j", "2500j"},      {"1e1-1e1j", "(10-10j)"},
        {"3", "(3+0j)"},          {"  3  ", "(3+0j)"},      {"infj", "infj"},
        {"-nan+infj", "(nan+infj)"},
        {"1+", "ValueError: invalid syntax for number"},
        {"1+2", "ValueError: invalid syntax for number"},
        {"j1", "ValueError: invalid syntax for number"},
        {"1j+2", "ValueError: invalid syntax for number"},
        {"1+2jj", "ValueError: invalid syntax for number"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(parsed(c.text), c.result) << "'" << c.text << "'";
    }
    // A literal with allow_imag only: a j suffix makes it imaginary, a plain number stays real.
    EXPECT_EQ(parsed("2j", false), "2j");
    EXPECT_EQ(parsed("2.5", false), "2.5");
    // Without force_complex the text has to be a single number, so a sum of two parts is refused.
    EXPECT_EQ(parsed("1+2j", false), "ValueError: invalid syntax for number");
}

TEST_F(Complex, Constructor) {
    auto text = [](std::initializer_list<vn_obj_t> args) {
        vn_obj_t r = VN_OBJ_NULL;
        vn_obj_t exc = vn_test::catch_exc([&] { r = make(&vn_type_complex, args); });
        return exc != VN_OBJ_NULL ? vn_test::exception_line(exc) : R(r);
    };
    EXPECT_EQ(text({}), "0j");
    EXPECT_EQ(text({I("1"), I("2")}), "(1+2j)");
    EXPECT_EQ(text({F(1.5f)}), "(1.5+0j)");
    EXPECT_EQ(text({str("1-2j")}), "(1-2j)");
    // The printed form reads back.
    EXPECT_EQ(text({str("(1+2j)")}), "(1+2j)");
    // Spaces are accepted outside the parentheses as well as inside them.
    EXPECT_EQ(text({str(" ( -1.5-2.5J ) ")}), "(-1.5-2.5j)");
    // Parentheses must enclose a number and must come as a pair.
    EXPECT_EQ(text({str("()")}), "ValueError: invalid syntax for number");
    EXPECT_EQ(text({str("(1+2j")}), "ValueError: invalid syntax for number");
    // real + imag * 1j where both are complex: (1+1j) + (1+1j)*1j = 2j.
    EXPECT_EQ(text({C(1, 1), C(1, 1)}), "2j");
    // The argument count is what is refused here: the string "1" would parse on its own.
    EXPECT_EQ(text({str("1"), I("2")}), "TypeError: complex() can't take second arg if first is a string");
    EXPECT_EQ(text({vn_const_none}), "TypeError: can't convert NoneType to complex");
    vn_obj_t c = C(3, 4);
    // This compares object words, not values: a complex passed alone comes back as the same
    // object, not a copy.
    EXPECT_EQ(make(&vn_type_complex, {c}), c);
}

TEST_F(Complex, Arithmetic) {
    vn_obj_t a = C(1, 2), b = C(3, -4);
    EXPECT_EQ(op_text(VN_BINARY_OP_ADD, a, b), "(4-2j)");
    EXPECT_EQ(op_text(VN_BINARY_OP_SUBTRACT, a, b), "(-2+6j)");
    // The j squared term feeds back into the real part: 3 - 4j + 6j + 8 = 11+2j.
    EXPECT_EQ(op_text(VN_BINARY_OP_MULTIPLY, a, b), "(11+2j)");
    // Multiplying by the conjugate gives (-5+10j) over 3*3 + 4*4 = 25, which is -0.2+0.4j.
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, a, b), "(-0.2+0.4j)");
    // The divisor has no real part, so a scaling step that divided by the real part would fail
    // here.
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, C(1, 1), C(0, 2)), "(0.5-0.5j)");
    // Real operands on either side, and big ones.
    EXPECT_EQ(op_text(VN_BINARY_OP_ADD, a, I("1")), "(2+2j)");
    // Operand order has to survive when the complex is on the right: 1 - (1+2j) is -2j, not 2j.
    EXPECT_EQ(op_text(VN_BINARY_OP_SUBTRACT, I("1"), a), "-2j");
    EXPECT_EQ(op_text(VN_BINARY_OP_MULTIPLY, F(0.5f), a), "(0.5+1j)");
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, I("2"), C(0, 1)), "-2j");
    EXPECT_EQ(op_text(VN_BINARY_OP_MULTIPLY, a, I("100000000000000000000")), "(1e+20+2e+20j)");
    EXPECT_EQ(op_text(VN_BINARY_OP_INPLACE_ADD, a, vn_const_true), "(2+2j)");
    // Scaling keeps large divisors from overflowing an intermediate square.
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, C(1e30f, 1e30f), C(1e30f, 1e30f)), "(1+0j)");

    // The divisor counts as zero when both parts are zero, and an int zero is treated the same
    // way. C(0, 2) above is a valid divisor.
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, a, C(0, 0)), "ZeroDivisionError: complex divide by zero");
    EXPECT_EQ(op_text(VN_BINARY_OP_TRUE_DIVIDE, a, I("0")), "ZeroDivisionError: complex divide by zero");
    EXPECT_EQ(op_text(VN_BINARY_OP_FLOOR_DIVIDE, a, I("1")), "TypeError: can't truncate-divide a complex number");
    EXPECT_EQ(op_text(VN_BINARY_OP_FLOOR_DIVIDE, I("1"), a), "TypeError: can't truncate-divide a complex number");
    // Called directly with the left operand's parts 1 and 2, the operator declines with null
    // instead of raising, both for an operation it lacks and for an operand that is not a number.
    EXPECT_EQ(vn_obj_complex_binary_op(VN_BINARY_OP_MODULO, 1, 2, I("1")), VN_OBJ_NULL);
    EXPECT_EQ(vn_obj_complex_binary_op(VN_BINARY_OP_ADD, 1, 2, vn_const_none), VN_OBJ_NULL);
}

TEST_F(Complex, Powers) {
    // The comparison is on exact text, so a tiny rounding residue in the real part would print as
    // a two-part number and fail. Squaring gives 1 + 2j - 1 = 2j.
    EXPECT_EQ(op_text(VN_BINARY_OP_POWER, C(1, 1), I("2")), "2j");
    EXPECT_EQ(op_text(VN_BINARY_OP_POWER, C(0, 1), I("4")), "(1+0j)");
    EXPECT_EQ(op_text(VN_BINARY_OP_POWER, C(0, 2), I("-1")), "-0.5j");
    // A zero base is accepted with exponent 0, giving 1, and with a positive one, giving 0.
    // Negative and complex exponents raise.
    EXPECT_EQ(op_text(VN_BINARY_OP_POWER, C(0, 0), I("0")), "(1+0j)");
    EXPECT_EQ(op_text(VN_BINARY_OP_POWER, C(0, 0), I("2")), "0j");
    EXPECT_EQ(op_text(VN_BINARY_OP_POWER, C(0, 0), C(0, 1)), "ZeroDivisionError: 0.0 to a complex power");
    EXPECT_EQ(op_text(VN_BINARY_OP_POWER, C(0, 0), I("-1")), "ZeroDivisionError: 0.0 to a complex power");
    // The general case, through the logarithm: e ** (i pi) is about -1.
    vn_obj_t r = binop(VN_BINARY_OP_POWER, F(2.7182817f), C(0, 3.1415927f));
    vn_float_t re, im;
    vn_obj_complex_get(r, &re, &im);
    EXPECT_NEAR(re, -1.0f, 1e-5f);
    EXPECT_NEAR(im, 0.0f, 1e-5f);
    // 2 ** 0.5j and 1j ** 0.5.
    vn_obj_complex_get(binop(VN_BINARY_OP_POWER, C(0, 1), F(0.5f)), &re, &im);
    // The square root halves the angle of 1j from 90 to 45 degrees, so both parts are 1/sqrt(2).
    EXPECT_NEAR(re, 0.70710677f, 1e-6f);
    EXPECT_NEAR(im, 0.70710677f, 1e-6f);
}

TEST_F(Complex, ComparisonsAndUnary) {
    EXPECT_EQ(op_text(VN_BINARY_OP_EQUAL, C(1, 0), I("1")), "True");
    EXPECT_EQ(op_text(VN_BINARY_OP_EQUAL, I("1"), C(1, 0)), "True");
    EXPECT_EQ(op_text(VN_BINARY_OP_EQUAL, C(1, 0), F(1.0f)), "True");
    EXPECT_EQ(op_text(VN_BINARY_OP_EQUAL, C(1, 1), I("1")), "False");
    EXPECT_EQ(op_text(VN_BINARY_OP_NOT_EQUAL, C(1, 1), C(1, 1)), "False");
    EXPECT_EQ(op_text(VN_BINARY_OP_EQUAL, C(1, 2), C(1, 2)), "True");
    vn_obj_t nanc = C(__builtin_nanf(""), 0);
    // Equality must not take a shortcut for identical objects, since a NaN part makes the number
    // unequal to itself.
    EXPECT_FALSE(vn_obj_equal(nanc, nanc));
    // Complex numbers have no order, so even two with zero imaginary parts cannot be compared with
    // less-than.
    EXPECT_EQ(op_text(VN_BINARY_OP_LESS, C(1, 0), C(2, 0)), "TypeError: unsupported types");

    // The magnitude is a float, not a complex: sqrt(9 + 16) = 5.0.
    EXPECT_EQ(unop_text(VN_UNARY_OP_ABS, C(3, -4)), "5.0");
    EXPECT_EQ(unop_text(VN_UNARY_OP_NEGATIVE, C(1, -2)), "(-1+2j)");
    EXPECT_EQ(unop_text(VN_UNARY_OP_POSITIVE, C(1, -2)), "(1-2j)");
    EXPECT_EQ(unop_text(VN_UNARY_OP_BOOL, C(0, 0)), "False");
    // One nonzero part is enough for truth, whatever its sign.
    EXPECT_EQ(unop_text(VN_UNARY_OP_BOOL, C(0, -0.5f)), "True");
    // The hash combines the parts' integer hashes; a complex with no imaginary part hashes like
    // its real part.
    EXPECT_EQ(unop_text(VN_UNARY_OP_HASH, C(5, 3)), "6");
    EXPECT_EQ(unop_text(VN_UNARY_OP_HASH, C(2.5f, 0)), unop_text(VN_UNARY_OP_HASH, F(2.5f)));

    // Parts are handed out as floats, hence "-2.0" here, while conjugate is a method that attr()
    // calls before printing.
    EXPECT_EQ(attr(C(1.5f, -2), VN_QSTR_real), "1.5");
    EXPECT_EQ(attr(C(1.5f, -2), VN_QSTR_imag), "-2.0");
    EXPECT_EQ(attr(C(1.5f, -2), VN_QSTR_conjugate), "(1.5+2j)");
    EXPECT_EQ(attr(C(1.5f, -2), VN_QSTR_append), "<missing>");
}

}  // namespace
