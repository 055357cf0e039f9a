// A tiny evaluator of Python snippets for the string tests, so that cases read as Python:
//
//     EXPECT_EQ(str_test::run("'a,b,,c'.split(',')"), "['a', 'b', '', 'c']");
//     EXPECT_EQ(str_test::run("a = bytearray(b'abc'); a[1:2] = b'XYZ'; a"), "bytearray(b'aXYZc')");
//
// It knows literals (str, bytes, int, float, None, True, False, tuples, lists, dicts), variables,
// method calls with keyword arguments, subscripts and slices (slices are built on the native
// stack, as the interpreter does for types that accept them), the operators + * % == != < <=
// > >= in, not in, += *=, the calls str() bytes() bytearray() repr() len() hash() list(),
// and type attributes such as bytes.fromhex. Operators go straight to the left operand's
// binary_op slot ("in" to the container's), which is the code under test.
//
// Statements are separated by ';'. The result is the repr of the last statement when it is an
// expression (empty otherwise), or the exception line ("ValueError: empty separator") when
// one was raised.
#pragma once

#include <string>

#include "../vn_fixture.h"

namespace str_test {

std::string run(const char *program);

// The repr of a value (lists and tuples item by item, everything else by its print slot).
std::string repr(vn_obj_t o);

// Evaluates one expression; raises through the non-local return on error.
vn_obj_t eval(const char *expr);

}  // namespace str_test

class StrTest : public VnFixture {};

// One case of a table: a program and the text it must give.
struct StrCase {
    const char *program;
    const char *expected;
};

inline void PrintTo(const StrCase &c, std::ostream *os) {
    *os << c.program;
}

// Runs a table of cases, reporting each failing program.
#define STR_EXPECT_CASES(cases)                                                                 \
    for (const StrCase &c_ : (cases)) {                                                         \
        EXPECT_EQ(str_test::run(c_.program), std::string(c_.expected)) << "program: " << c_.program; \
    }
