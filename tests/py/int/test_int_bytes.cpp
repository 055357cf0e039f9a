// int.from_bytes / int.to_bytes / bit_length, machine-word conversions and hashing.
#include <vector>

#include "num_test.h"

using namespace num_test;

namespace {

// Tests int's byte conversions, bit length, machine-word and float conversions and three-argument
// power by comparing results, mostly as text. int_method looks a method up in the type's own
// dictionary, and call runs it with a receiver, positional and keyword arguments, turning a result
// or a raised exception into one string. Tables of expected strings can therefore hold successes
// and errors side by side. Tests of functions outside that dictionary call the C++ API directly,
// with raised or catch_exc where an exception is expected.
struct kw_t {
    qstr name;
    vn_obj_t value;
};

// Finds a method in int's class dictionary.
vn_obj_t int_method(qstr name) {
    // The scan reads the first `used` slots, so it relies on the entries being packed at the front
    // of the table. Names compare as object words, because the keys are qstr objects.
    const vn_map_t *map = &VN_OBJ_TYPE_GET_SLOT(&vn_type_int, locals_dict)->map;
    for (size_t i = 0; i < map->used; ++i) {
        if (map->table[i].key == VN_OBJ_NEW_QSTR(name)) {
            return map->table[i].value;
        }
    }
    // A null object, not an exception, marks a name the dictionary does not hold.
    return VN_OBJ_NULL;
}

// Calls int.<name>(first, *pos, **kw) and returns the repr of the result (bytes as their
// content in brackets) or the exception line. A class method gets the type as `first`.
std::string call(qstr name, vn_obj_t first, std::vector<vn_obj_t> pos, std::vector<kw_t> kw = {}) {
    vn_obj_t fun = int_method(name);
    // from_bytes is stored wrapped as a class method. Unwrapping gives the bare function, which no
    // longer receives the type by itself, so the caller has to supply INT_TYPE as `first`.
    if (vn_obj_is_type(fun, &vn_type_classmethod)) {
        fun = static_cast<const vn_rom_obj_static_class_method_t *>(VN_OBJ_TO_PTR(fun))->fun;
    }
    // Layout the call expects: receiver, positionals, then name and value alternating. For
    // to_bytes(258, 2, byteorder="little") that is four words, passed with 2 positional arguments
    // and 1 keyword, since the keyword count is in pairs.
    std::vector<vn_obj_t> args{first};
    args.insert(args.end(), pos.begin(), pos.end());
    for (const kw_t &k : kw) {
        args.push_back(VN_OBJ_NEW_QSTR(k.name));
        args.push_back(k.value);
    }
    vn_obj_t r = VN_OBJ_NULL;
    // r is assigned only if the call returns; after a raise it stays null and exc alone is
    // meaningful.
    vn_obj_t exc = vn_test::catch_exc([&] { r = vn_call_function_n_kw(fun, pos.size() + 1, kw.size(), args.data()); });
    if (exc != VN_OBJ_NULL) {
        return vn_test::exception_line(exc);
    }
    if (vn_obj_is_type(r, &vn_type_bytes)) {
        std::string hex;
        // The unsigned type matters: a plain char of 0xff may be negative and would print as
        // ffffffff, overrunning the two digits that t has room for. %02x keeps leading zeros, so
        // the text also shows the length of the result.
        for (unsigned char c : bytes_content(r)) {
            char t[4];
            snprintf(t, sizeof(t), "%02x", c);
            hex += t;
        }
        return "[" + hex + "]";
    }
    return R(r);
}

// Shared by the tests as ready-made arguments: a pointer to the static type object and two
// interned names.
const vn_obj_t INT_TYPE = VN_OBJ_FROM_PTR(&vn_type_int);
const vn_obj_t LITTLE = VN_OBJ_NEW_QSTR(VN_QSTR_little);
const vn_obj_t BIG = VN_OBJ_NEW_QSTR(VN_QSTR_big);

class IntBytes : public VnFixture {};

TEST_F(IntBytes, ToBytes) {
    // The rows sit on the edges of what n bytes hold: 0 to 256^n - 1 unsigned, -2^(8n-1) to
    // 2^(8n-1) - 1 signed. With one signed byte 127 and -128 fit, while 128 and -129 overflow.
    // Zero is the one value shown to fit in no bytes, and a negative value without signed=True
    // overflows at a length that would hold it signed.
    static const struct {
        // Decimal text, because some rows need more than 64 bits.
        const char *value;
        int length;
        bool little, is_signed;
        const char *result;
    } cases[] = {
        {"255", 1, true, false, "[ff]"},
        {"256", 1, true, false, "OverflowError: value must fit in 1 byte(s)"},
        {"-1", 2, true, true, "[ffff]"},
        {"-1", 2, true, false, "OverflowError: value must fit in 2 byte(s)"},
        {"1", 4, false, false, "[00000001]"},
        {"1", 4, true, false, "[01000000]"},
        {"0", 0, false, false, "[]"},
        {"1", 0, false, false, "OverflowError: value must fit in 0 byte(s)"},
        {"127", 1, false, true, "[7f]"},
        {"128", 1, false, true, "OverflowError: value must fit in 1 byte(s)"},
        {"-128", 1, false, true, "[80]"},
        {"-129", 1, false, true, "OverflowError: value must fit in 1 byte(s)"},
        {"-1073741824", 4, false, true, "[c0000000]"},
        {"4294967295", 4, false, false, "[ffffffff]"},
        {"4294967296", 4, false, false, "OverflowError: value must fit in 4 byte(s)"},
        {"18446744073709551615", 9, false, false, "[00ffffffffffffffff]"},
        {"-9223372036854775808", 8, false, true, "[8000000000000000]"},
        {"-9223372036854775809", 8, false, true, "OverflowError: value must fit in 8 byte(s)"},
        {"-9223372036854775809", 9, true, true, "[ffffffffffffff7fff]"},
        {"-340282366920938463463374607431768211455", 17, false, true, "[ff00000000000000000000000000000001]"},
        {"5", -1, false, false, "ValueError: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " length " + std::to_string(c.length));
        std::vector<kw_t> kw;
        // The keyword is passed only when true, so the remaining rows also check that unsigned is
        // the default.
        if (c.is_signed) {
            kw.push_back({VN_QSTR_signed, vn_const_true});
        }
        EXPECT_EQ(call(VN_QSTR_to_bytes, I(c.value), {VN_OBJ_NEW_SMALL_INT(c.length), c.little ? LITTLE : BIG}, kw),
                  c.result);
    }
    // Defaults: length 1, big-endian; the byte order also by keyword and as a str object.
    EXPECT_EQ(call(VN_QSTR_to_bytes, I("7"), {}), "[07]");
    // 258 is 0x0102, so the low byte 02 comes first.
    EXPECT_EQ(call(VN_QSTR_to_bytes, I("258"), {I("2")}, {{VN_QSTR_byteorder, str("little")}}), "[0201]");
    EXPECT_EQ(call(VN_QSTR_to_bytes, I("1"), {I("1"), str("middle")}), "ValueError: Invalid byteorder");
}

TEST_F(IntBytes, FromBytes) {
    // Four-byte rows straddle the small integer limit: 0x3fffffff is 2^30 - 1, the largest small
    // value, and 0x40000000 is the first beyond it. The last row has twenty zero bytes before the
    // 5, which must not change the value.
    static const struct {
        // A std::string, since the data can contain zero bytes. Those rows pass an explicit
        // length, because a bare literal would be cut at its first zero.
        std::string data;
        bool little;
        const char *result;
    } cases[] = {
        {std::string("\x01\x00", 2), true, "1"},
        {std::string("\x01\x00", 2), false, "256"},
        {"", false, "0"},
        {"\x3f\xff\xff\xff", false, "1073741823"},
        {std::string("\x40\x00\x00\x00", 4), false, "1073741824"},
        {"\xff\xff\xff\xff", false, "4294967295"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09", false, "18591708106338011145"},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09", true, "166599134359138271745"},
        {std::string(20, '\0') + "\x05", false, "5"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(call(VN_QSTR_from_bytes, INT_TYPE, {bytes(c.data), c.little ? LITTLE : BIG}), c.result);
    }
    // Without a byte order the data is read big-endian: 0x1234 is 4660, whereas little-endian
    // would give 13330.
    EXPECT_EQ(call(VN_QSTR_from_bytes, INT_TYPE, {bytes("\x12\x34")}), "4660");
    EXPECT_EQ(call(VN_QSTR_from_bytes, INT_TYPE, {bytes("\x12"), str("sideways")}), "ValueError: Invalid byteorder");
    EXPECT_EQ(call(VN_QSTR_from_bytes, INT_TYPE, {bytes("\x12"), BIG}, {{VN_QSTR_signed, vn_const_true}}),
              "NotImplementedError: signed=True");
    EXPECT_EQ(call(VN_QSTR_from_bytes, INT_TYPE, {I("5")}), "TypeError: object with buffer protocol required");
}

// to_bytes and from_bytes agree on every length around the digit boundaries.
TEST_F(IntBytes, RoundTripBothOrders) {
    for (const char *v : {"0", "1", "255", "65535", "65536", "1073741824", "79228162514264337593543950335"}) {
        // 2^96 - 1 first fits at 12 bytes, so going on to 14 also covers padded results for the
        // largest value.
        for (int len = 1; len <= 14; ++len) {
            for (vn_obj_t order : {LITTLE, BIG}) {
                vn_obj_t fun = int_method(VN_QSTR_to_bytes);
                vn_obj_t args[] = {I(v), VN_OBJ_NEW_SMALL_INT(len), order};
                vn_obj_t b = VN_OBJ_NULL;
                // Lengths that are too short raise and are skipped. For 65536 (0x10000) that is 1
                // and 2, leaving 3 to 14 to be compared.
                if (vn_test::catch_exc([&] { b = vn_call_function_n_kw(fun, 3, 0, args); }) != VN_OBJ_NULL) {
                    continue;  // does not fit
                }
                vn_obj_t back[] = {INT_TYPE, b, order};
                vn_obj_t from = static_cast<const vn_rom_obj_static_class_method_t *>(
                                    VN_OBJ_TO_PTR(int_method(VN_QSTR_from_bytes)))->fun;
                // bytes made by to_bytes have the bytes type, which has no buffer here:
                // copy them into the test's buffer object.
                back[1] = bytes(bytes_content(b));
                EXPECT_EQ(R(vn_call_function_n_kw(from, 3, 0, back)), v) << len;
            }
        }
    }
}

TEST_F(IntBytes, BitLength) {
    EXPECT_EQ(call(VN_QSTR_bit_length, I("0"), {}), "0");
    EXPECT_EQ(call(VN_QSTR_bit_length, I("-1"), {}), "1");
    // The length is that of the magnitude. -2^30 is still a small integer and 2^30 is already a
    // long one, so these two lines check that both representations give 31.
    EXPECT_EQ(call(VN_QSTR_bit_length, I("-1073741824"), {}), "31");
    EXPECT_EQ(call(VN_QSTR_bit_length, I("1073741824"), {}), "31");
    EXPECT_EQ(call(VN_QSTR_bit_length, vn_const_true, {}), "1");
    EXPECT_EQ(call(VN_QSTR_bit_length, binop(VN_BINARY_OP_LSHIFT, I("1"), I("1000")), {}), "1001");
}

TEST_F(IntBytes, MachineWordConversions) {
    EXPECT_EQ(vn_obj_int_get_checked(I("2147483647")), 2147483647);
    EXPECT_EQ(vn_obj_int_get_checked(I("-2147483647")), -2147483647);
    // The capture builds x before raised() runs the lambda, so the exception can only come from
    // the conversion and not from parsing.
    EXPECT_EQ(raised([x = I("2147483648")] { vn_obj_int_get_checked(x); }),
              "OverflowError: overflow converting long int to machine word");
    // The accepted range is symmetric: -2^31 raises although a 32-bit signed integer could hold
    // it.
    EXPECT_EQ(raised([x = I("-2147483648")] { vn_obj_int_get_checked(x); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(vn_obj_int_get_uint_checked(I("4294967295")), 4294967295u);
    EXPECT_EQ(raised([x = I("-1")] { vn_obj_int_get_uint_checked(x); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(vn_obj_int_get_ll_checked(I("-9223372036854775807")), -9223372036854775807ll);
    EXPECT_EQ(vn_obj_int_get_ull_checked(I("18446744073709551615")), 18446744073709551615ull);
    EXPECT_EQ(raised([x = I("18446744073709551616")] { vn_obj_int_get_ull_checked(x); }),
              "OverflowError: overflow converting long int to machine word");

    // Truncation keeps the low 32 bits with the sign applied: the value the hash is made of.
    EXPECT_EQ(vn_obj_int_get_truncated(I("4294967297")), 1);
    // The low 32 bits are taken from the magnitude, 2^32 + 1, giving 1, and the sign is applied
    // afterwards.
    EXPECT_EQ(vn_obj_int_get_truncated(I("-4294967297")), -1);
    // 2^31 keeps its bit pattern 0x80000000, which reads as INT32_MIN. The checked conversion
    // above raises for the same value.
    EXPECT_EQ(vn_obj_int_get_truncated(I("2147483648")), INT32_MIN);
    EXPECT_EQ(vn_obj_int_sign(I("-100000000000000000000")), -1);
    EXPECT_EQ(vn_obj_int_sign(I("0")), 0);
    EXPECT_EQ(vn_obj_int_sign(vn_const_true), 1);

    // The constructors from machine values normalise.
    EXPECT_EQ(vn_obj_new_int_from_uint(1073741823u), VN_OBJ_NEW_SMALL_INT(1073741823));
    EXPECT_EQ(R(vn_obj_new_int_from_uint(4294967295u)), "4294967295");
    // The magnitude 2^63 has no signed 64-bit form, so this value cannot be converted by plain
    // negation.
    EXPECT_EQ(R(vn_obj_new_int_from_ll(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(R(vn_obj_new_int_from_ull(UINT64_MAX)), "18446744073709551615");
    // Comparing object words passes only if the result is the small integer itself; a long object
    // of equal value would fail.
    EXPECT_EQ(vn_obj_new_int_from_ll(-1073741824), VN_OBJ_NEW_SMALL_INT(-1073741824));
    EXPECT_EQ(R(vn_obj_new_int(INT32_MIN)), "-2147483648");
}

TEST_F(IntBytes, FloatConversion) {
    // Nearest float, ties to even, beyond 2^24 and across many digits.
    EXPECT_EQ(vn_obj_int_as_float_impl(I("16777217")), 16777216.0f);
    // 2^24 + 3 lies halfway between 16777218 and 16777220, and the tie goes to the one with the
    // even mantissa. The line before rounds down by the same rule.
    EXPECT_EQ(vn_obj_int_as_float_impl(I("16777219")), 16777220.0f);
    // This is -(2^55 + 1). Floats of that size are 2^32 apart, so the trailing 1 is lost.
    EXPECT_EQ(vn_obj_int_as_float_impl(I("-36028797018963969")), -36028797018963968.0f);
    // Just above the halfway point between two floats: the bits far below decide.
    EXPECT_EQ(vn_obj_int_as_float_impl(binop(VN_BINARY_OP_ADD, binop(VN_BINARY_OP_POWER, I("2"), I("80")),
                                             binop(VN_BINARY_OP_ADD, binop(VN_BINARY_OP_POWER, I("2"), I("56")), I("1")))),
              1208925964835117332381696.0f);  // 2^80 + 2^57
    EXPECT_EQ(vn_obj_int_as_float_impl(binop(VN_BINARY_OP_POWER, I("2"), I("127"))), 1.7014118e38f);
    // Past the largest finite float the result is infinity with the operand's sign, not an
    // exception.
    EXPECT_EQ(vn_obj_int_as_float_impl(binop(VN_BINARY_OP_POWER, I("2"), I("128"))), __builtin_inff());
    EXPECT_EQ(vn_obj_int_as_float_impl(vn_obj_int_unary_op(VN_UNARY_OP_NEGATIVE, binop(VN_BINARY_OP_POWER, I("10"), I("400")))),
              -__builtin_inff());
}

TEST_F(IntBytes, Pow3) {
    auto pow3 = [](const char *b, const char *e, const char *m) {
        vn_obj_t r = VN_OBJ_NULL;
        vn_obj_t exc = vn_test::catch_exc([&] { r = vn_obj_int_pow3(I(b), I(e), I(m)); });
        return exc != VN_OBJ_NULL ? vn_test::exception_line(exc) : R(r);
    };
    EXPECT_EQ(pow3("4", "13", "497"), "445");
    // The result takes the sign of the modulus: 4^13 leaves 445, so the negative base gives -445 +
    // 497 = 52. With modulus -497, on the next line, it is 445 - 497 = -52.
    EXPECT_EQ(pow3("-4", "13", "497"), "52");
    EXPECT_EQ(pow3("4", "13", "-497"), "-52");
    // A zero exponent must still be reduced: 1 modulo 1 is 0.
    EXPECT_EQ(pow3("2", "0", "1"), "0");
    // The exponent is 10^21, too large for 64 bits, and the full power could never be stored, so
    // reduction has to happen during the exponentiation.
    EXPECT_EQ(pow3("3", "1000000000000000000000", "1000000007"), "526304509");
    EXPECT_EQ(pow3("123456789123456789", "987654321987654321", "1000000000000000000039"),
              "539009770014094613232");
    EXPECT_EQ(pow3("2", "-1", "5"), "ValueError: pow() 2nd argument cannot be negative");
    EXPECT_EQ(pow3("2", "3", "0"), "ValueError: pow() 3rd argument cannot be 0");
}

}  // namespace
