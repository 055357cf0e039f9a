// Long integers: sizes on both sides of the thresholds where multiplication, division and text
// conversion switch to their sub-quadratic algorithms (32, 64 and 40 digits of 16 bits), checked
// by arithmetic identities and against values computed by CPython.
#include <functional>

#include "num_test.h"

using namespace num_test;

namespace {

class IntLarge : public VnFixture {
  protected:
    size_t heap_bytes() const override {
        return 16u << 20;
    }
};

// A pseudo-random positive number of `digits` 16-bit digits (top digit non-zero).
vn_obj_t number(size_t digits, uint32_t seed) {
    std::string hex;
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < digits * 4; ++i) {
        x = x * 1664525u + 1013904223u;
        hex += "0123456789abcdef"[(x >> 28) & 15];
    }
    hex[0] = "123456789abcdef"[seed % 15];
    return vn_parse_num_integer(hex.data(), hex.size(), 16, nullptr);
}

vn_obj_t op(vn_binary_op_t o, vn_obj_t a, vn_obj_t b) {
    return binop(o, a, b);
}

bool eq(vn_obj_t a, vn_obj_t b) {
    return vn_obj_equal(a, b);
}

std::string text(vn_obj_t x, int base = 10) {
    char small[8];
    char *buf = small;
    size_t size = sizeof(small);
    size_t len;
    char *s = vn_obj_int_formatted(&buf, &size, &len, x, base, nullptr, 'a', 0);
    std::string out;
    out.append(s, len);
    return out;
}

TEST_F(IntLarge, ProductsAndQuotientsAgree) {
    static const size_t sizes[] = {1, 2, 3, 31, 32, 33, 47, 63, 64, 65, 100, 127, 128, 129, 200, 513, 1500};
    uint32_t seed = 1;
    for (size_t an : sizes) {
        for (size_t bn : sizes) {
            vn_obj_t a = number(an, seed++);
            vn_obj_t b = number(bn, seed++);
            SCOPED_TRACE(std::to_string(an) + " x " + std::to_string(bn) + " digits");
            vn_obj_t p = op(VN_BINARY_OP_MULTIPLY, a, b);
            EXPECT_TRUE(eq(op(VN_BINARY_OP_FLOOR_DIVIDE, p, b), a));
            EXPECT_TRUE(eq(op(VN_BINARY_OP_MODULO, p, a), VN_OBJ_NEW_SMALL_INT(0)));
            // n = q b + r with 0 <= r < b, for n just below a multiple of b.
            vn_obj_t n = op(VN_BINARY_OP_SUBTRACT, p, I("1"));
            vn_obj_t q = op(VN_BINARY_OP_FLOOR_DIVIDE, n, b);
            vn_obj_t r = op(VN_BINARY_OP_MODULO, n, b);
            EXPECT_TRUE(eq(op(VN_BINARY_OP_ADD, op(VN_BINARY_OP_MULTIPLY, q, b), r), n));
            EXPECT_TRUE(eq(r, op(VN_BINARY_OP_SUBTRACT, b, I("1"))));
            // Negative operands: floor semantics hold at every size.
            vn_obj_t nb = vn_obj_int_unary_op(VN_UNARY_OP_NEGATIVE, b);
            vn_obj_t q2 = op(VN_BINARY_OP_FLOOR_DIVIDE, n, nb);
            vn_obj_t r2 = op(VN_BINARY_OP_MODULO, n, nb);
            EXPECT_TRUE(eq(op(VN_BINARY_OP_ADD, op(VN_BINARY_OP_MULTIPLY, q2, nb), r2), n));
            EXPECT_TRUE(op(VN_BINARY_OP_LESS_EQUAL, r2, I("0")) == vn_const_true);
            EXPECT_TRUE(op(VN_BINARY_OP_LESS, nb, r2) == vn_const_true);
        }
        collect();
    }
}

// Quotients of up to two digits by divisors of three digits or more are estimated from the
// divisor's top 32 bits and then corrected. Divisors whose top bits are 0x80000000 with every
// lower bit set make the estimate too large by the most; remainders of 0 and b - 1 sit at
// either end of the range the quotient must hold for.
TEST_F(IntLarge, ShortQuotientsAreCorrected) {
    auto shl1 = [](size_t bits) { return op(VN_BINARY_OP_LSHIFT, I("1"), VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(bits))); };
    auto minus1 = [](vn_obj_t x) { return op(VN_BINARY_OP_SUBTRACT, x, I("1")); };
    static const char *const quotients[] = {"0", "1", "9", "65535", "65536", "2147483648", "4294967294", "4294967295", "4294967296"};
    for (size_t bits : {33, 47, 48, 49, 63, 64, 65, 200, 1601}) {
        vn_obj_t divisors[] = {
            op(VN_BINARY_OP_ADD, shl1(bits - 1), minus1(shl1(bits - 32))),  // top bits 0x80000000, then ones
            shl1(bits - 1),                                                   // a single bit
            minus1(shl1(bits)),                                               // all ones
            number((bits + 15) / 16, static_cast<uint32_t>(bits)),
        };
        for (vn_obj_t b : divisors) {
            for (const char *qt : quotients) {
                vn_obj_t q = I(qt);
                for (vn_obj_t r : {I("0"), I("1"), minus1(b)}) {
                    SCOPED_TRACE(std::to_string(bits) + " bits, q " + qt + ", b " + text(b, 16) + ", r " + text(r, 16));
                    vn_obj_t a = op(VN_BINARY_OP_ADD, op(VN_BINARY_OP_MULTIPLY, q, b), r);
                    EXPECT_EQ(text(op(VN_BINARY_OP_FLOOR_DIVIDE, a, b)), text(q));
                    EXPECT_EQ(text(op(VN_BINARY_OP_MODULO, a, b)), text(r));
                    // The floor adjustment for a negative divisor works on the same remainder.
                    vn_obj_t nb = vn_obj_int_unary_op(VN_UNARY_OP_NEGATIVE, b);
                    vn_obj_t nr = op(VN_BINARY_OP_MODULO, a, nb);
                    EXPECT_EQ(text(nr), text(eq(r, I("0")) ? r : op(VN_BINARY_OP_SUBTRACT, r, b)));
                }
            }
        }
        collect();
    }
}

TEST_F(IntLarge, SquaresMatchProducts) {
    for (size_t n : {20, 31, 32, 33, 64, 65, 130, 700}) {
        vn_obj_t a = number(n, static_cast<uint32_t>(n));
        vn_obj_t b = number(n, static_cast<uint32_t>(n) + 1000);
        vn_obj_t a_copy = op(VN_BINARY_OP_ADD, a, I("0"));
        // (a + b)^2 = a^2 + 2ab + b^2, with the squares taken from one operand (the squaring
        // path) and the product from two.
        vn_obj_t s = op(VN_BINARY_OP_ADD, a, b);
        vn_obj_t lhs = op(VN_BINARY_OP_MULTIPLY, s, s);
        vn_obj_t rhs = op(VN_BINARY_OP_ADD, op(VN_BINARY_OP_ADD, op(VN_BINARY_OP_MULTIPLY, a, a),
                                               op(VN_BINARY_OP_MULTIPLY, op(VN_BINARY_OP_MULTIPLY, a_copy, b), I("2"))),
                          op(VN_BINARY_OP_POWER, b, I("2")));
        EXPECT_TRUE(eq(lhs, rhs)) << n;
    }
}

TEST_F(IntLarge, TextOfLongNumbers) {
    vn_obj_t f = I("1");
    for (int i = 2; i <= 1000; ++i) {
        f = op(VN_BINARY_OP_MULTIPLY, f, VN_OBJ_NEW_SMALL_INT(i));
    }
    std::string ft = text(f);
    ASSERT_EQ(ft.size(), 2568u);
    int sum = 0;
    for (char c : ft) {
        sum += c - '0';
    }
    EXPECT_EQ(sum, 10539);
    EXPECT_EQ(ft.substr(0, 30), "402387260077093773543702433923");
    EXPECT_EQ(ft.substr(ft.size() - 280, 31), "5933983835777939410970027753472");
    EXPECT_TRUE(eq(I(ft), f));

    std::string t3 = text(op(VN_BINARY_OP_POWER, I("3"), I("20000")));
    ASSERT_EQ(t3.size(), 9543u);
    EXPECT_EQ(t3.substr(0, 30), "266130342721741979197820171224");
    EXPECT_EQ(t3.substr(t3.size() - 30), "538413244308807535253104400001");

    std::string h7 = text(op(VN_BINARY_OP_POWER, I("7"), I("5000")), 16);
    ASSERT_EQ(h7.size(), 3510u);
    EXPECT_EQ(h7.substr(0, 30), "1b5f2430e919052d843455a3bbd845");
    EXPECT_EQ(h7.substr(h7.size() - 30), "3e48ecbb39f2964908ff3c4870eac1");

    vn_obj_t n = op(VN_BINARY_OP_POWER, I("3"), I("3000"));
    vn_obj_t d = op(VN_BINARY_OP_POWER, I("7"), I("1200"));
    std::string q = text(op(VN_BINARY_OP_FLOOR_DIVIDE, n, d));
    std::string r = text(op(VN_BINARY_OP_MODULO, n, d));
    EXPECT_EQ(q.size(), 418u);
    EXPECT_EQ(q.substr(0, 30), "176244730861488848162823659807");
    EXPECT_EQ(q.substr(q.size() - 30), "509694104581768426601963985090");
    EXPECT_EQ(r.size(), 1015u);
    EXPECT_EQ(r.substr(0, 30), "102204743941916757524450527560");
    EXPECT_EQ(r.substr(r.size() - 30), "681656281581338597156296874911");
}

// Powers of ten are where the splitting conversion cuts: the zero runs must survive intact.
// head, then n copies of c, then tail.
std::string run(const char *head, size_t n, char c, const char *tail) {
    std::string s(head);
    s.append(n, c);
    s.append(tail);
    return s;
}

TEST_F(IntLarge, PowersOfTheBaseKeepTheirZeros) {
    for (int e : {39, 40, 159, 160, 161, 641, 2560, 5000}) {
        vn_obj_t p = op(VN_BINARY_OP_POWER, I("10"), VN_OBJ_NEW_SMALL_INT(e));
        size_t n = static_cast<size_t>(e);
        EXPECT_EQ(text(p), run("1", n, '0', ""));
        EXPECT_EQ(text(op(VN_BINARY_OP_SUBTRACT, p, I("1"))), run("", n, '9', ""));
        EXPECT_EQ(text(op(VN_BINARY_OP_ADD, p, I("1"))), run("1", n - 1, '0', "1"));
    }
}

// Each big operation fails cleanly at every one of its allocations: MemoryError, operands
// intact, a consistent heap (the fixture verifies it), and the right result once memory is
// there again.
TEST_F(IntLarge, MemoryErrorAtEveryAllocation) {
    vn_obj_t a = number(300, 7);
    vn_obj_t b = number(140, 8);
    const std::string a_text = text(a), b_text = text(b);
    struct case_t {
        const char *what;
        std::function<std::string()> run;
    };
    const case_t cases[] = {
        {"multiply", [&] { return text(op(VN_BINARY_OP_MULTIPLY, a, b)); }},
        {"floor divide", [&] { return text(op(VN_BINARY_OP_FLOOR_DIVIDE, a, b)); }},
        {"modulo", [&] { return text(op(VN_BINARY_OP_MODULO, vn_obj_int_unary_op(VN_UNARY_OP_NEGATIVE, a), b)); }},
        {"power", [&] { return text(op(VN_BINARY_OP_POWER, b, I("5"))); }},
        {"to text", [&] { return text(a); }},
        {"from text", [&] { return text(I(a_text)); }},
        {"true divide", [&] { return R(op(VN_BINARY_OP_TRUE_DIVIDE, a, b)); }},
    };
    for (const case_t &c : cases) {
        std::string expected = c.run();
        for (long n = 0;; ++n) {
            std::string got;
            gc_fail_after(n);
            vn_obj_t exc = vn_test::catch_exc([&] { got = c.run(); });
            gc_fail_after(-1);
            EXPECT_EQ(text(a), a_text) << c.what;
            EXPECT_EQ(text(b), b_text) << c.what;
            if (exc == VN_OBJ_NULL) {
                EXPECT_EQ(got, expected) << c.what;
                break;
            }
            ASSERT_TRUE(vn_obj_exception_match(exc, &vn_type_MemoryError)) << c.what << " " << vn_test::exception_line(exc);
            ASSERT_LT(n, 200) << c.what;
        }
    }
}

}  // namespace
