// Shared helpers of the compiler tests: source text compiled as a module, and the result as
// disassembly text (py/showbc.h) or as the syntax error it raised.
//
//     EXPECT_EQ(dis("x = 1\n"), "function <module>\n  signature: ...");
//     EXPECT_EQ(dis_function("def f():\n    return 1\n", "f"), "function f\n ...");
//     EXPECT_EQ(compile_error("return 1\n"), "SyntaxError: 'return' outside function @1 <module>");
#pragma once

#include <string>

#include "../vn_fixture.h"
#include "py/parse.h"

class CompileTest : public VnFixture {
  protected:
    size_t heap_bytes() const override {
        return 8 * 1024 * 1024;
    }
};

// The disassembly of every code record of the module compiled from src ("test.py"), or the
// exception it raised, as compile_error writes it.
std::string dis(const std::string &src, vn_parse_input_kind_t kind = VN_PARSE_FILE_INPUT);
// Only the block of the function, class or comprehension named `name` (the first one).
std::string dis_function(const std::string &src, const char *name);
// Only the instruction lines of that block.
std::string instructions(const std::string &src, const char *name);
// "<Type>: <message> @<line> <block>" for the exception compiling src raised, or "no error".
std::string compile_error(const std::string &src, vn_parse_input_kind_t kind = VN_PARSE_FILE_INPUT);
