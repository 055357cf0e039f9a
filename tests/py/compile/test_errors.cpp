// Every syntax error the compiler reports (and those of scope analysis, which it reports),
// raised by a source that triggers it: the message, the line of the offending node, and the
// scope the traceback entry names.
#include <gtest/gtest.h>

#include <string>

#include "compile_fixture.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

namespace {

struct error_case_t {
    const char *src;
    const char *error;  // "<Type>: <message> @<line> <block>"
};

const error_case_t error_cases[] = {
    {"def f(**k, a):\n    pass\n", "SyntaxError: invalid syntax @1 f"},
    {"def f(*a, *b):\n    pass\n", "SyntaxError: invalid syntax @1 f"},
    {"def f(a, b, a):\n    pass\n", "SyntaxError: argument name reused @1 f"},
    {"lambda x, x: 0\n", "SyntaxError: argument name reused @1 <lambda>"},
    {"def f():\n    x = 1\n    global x\n", "SyntaxError: identifier redefined as global @3 f"},
    {"def f():\n    x = 1\n    def g():\n        x = 2\n        nonlocal x\n", "SyntaxError: identifier redefined as nonlocal @5 g"},
    {"x = 1\nnonlocal x\n", "SyntaxError: can't declare nonlocal in outer code @2 <module>"},
    {"def f():\n    nonlocal x\n", "SyntaxError: no binding for nonlocal found @2 f"},
    {"def f():\n    pass\nbreak\n", "SyntaxError: 'break'/'continue' outside loop @3 <module>"},
    {"while x:\n    def f():\n        continue\n", "SyntaxError: 'break'/'continue' outside loop @3 f"},
    {"class C:\n    return 1\n", "SyntaxError: 'return' outside function @2 C"},
    {"x = 1\nyield x\n", "SyntaxError: 'yield' outside function @2 <module>"},
    {"class C:\n    yield\n", "SyntaxError: 'yield' outside function @2 C"},
    {"[(yield) for x in y]\n", "SyntaxError: 'yield' outside function @1 <listcomp>"},
    {"await x\n", "SyntaxError: 'await' outside function @1 <module>"},
    {"async def f():\n    yield from g()\n", "SyntaxError: 'yield from' inside async function @2 f"},
    {"def f():\n    async for x in y:\n        pass\n", "SyntaxError: async for/with outside async function @2 f"},
    {"def f():\n    async with x:\n        pass\n", "SyntaxError: async for/with outside async function @2 f"},
    {"f() = 1\n", "SyntaxError: can't assign to expression @1 <module>"},
    {"1 = x\n", "SyntaxError: can't assign to expression @1 <module>"},
    {"[x for x in y] = z\n", "SyntaxError: can't assign to expression @1 <module>"},
    {"x + 1 += 2\n", "SyntaxError: can't assign to expression @1 <module>"},
    {"(a, b) += 1\n", "SyntaxError: can't assign to expression @1 <module>"},
    {"del f()\n", "SyntaxError: can't delete expression @1 <module>"},
    {"del 1\n", "SyntaxError: can't delete expression @1 <module>"},
    {"del (a, b + 1)\n", "SyntaxError: can't delete expression @1 <module>"},
    {"*a, *b = c\n", "SyntaxError: multiple *x in assignment @1 <module>"},
    {"x = *a\n", "SyntaxError: *x must be assignment target @1 <module>"},
    {"[*a]\n", "SyntaxError: *x must be assignment target @1 <module>"},
    {"try:\n    pass\nexcept:\n    pass\nexcept ValueError:\n    pass\n", "SyntaxError: default 'except' must be last @3 <module>"},
    {"def f():\n    from m import *\n", "SyntaxError: import * not at module level @2 f"},
    {"@vantor.native\ndef f():\n    pass\n", "SyntaxError: invalid vantor decorator @1 <module>"},
    {"@vantor.bytecode(1)\ndef f():\n    pass\n", "SyntaxError: invalid vantor decorator @1 <module>"},
    {"def f(a=1, b):\n    pass\n", "SyntaxError: non-default argument follows default argument @1 <module>"},
    {"lambda a=1, b: 0\n", "SyntaxError: non-default argument follows default argument @1 <module>"},
    {"f(a=1, b)\n", "SyntaxError: positional arg after keyword arg @1 <module>"},
    {"f(**a, b)\n", "SyntaxError: positional arg after ** @1 <module>"},
    {"f(**a, *b)\n", "SyntaxError: * arg after ** @1 <module>"},
    {"f(1=2)\n", "SyntaxError: LHS of keyword arg must be an id @1 <module>"},
    {"f(a for a in b, c)\n", "SyntaxError: invalid syntax @1 <module>"},
    {"class C:\n    def m():\n        return super().m()\n", "SyntaxError: super() can't find self @3 m"},
    {"class C:\n    def m(*args):\n        return super()\n", "SyntaxError: super() can't find self @3 m"},
    {"{1: 2, 3}\n", "SyntaxError: expecting key:value for dict @1 <module>"},
    {"{1, 2: 3}\n", "SyntaxError: expecting just a value for set @1 <module>"},
    {"class C:\n    [(y := 1) for x in z]\n", "SyntaxError: invalid syntax @2 <listcomp>"},
    {"def f():\n    [x := 1 for x in y]\n", "SyntaxError: identifier redefined as nonlocal @2 <listcomp>"},
};

}  // namespace

TEST_F(CompileTest, SyntaxErrors) {
    for (const error_case_t &c : error_cases) {
        EXPECT_EQ(compile_error(c.src), c.error) << "source:\n" << c.src;
    }
}

namespace {

// f(a0, ..., a<n-1>, *s)
std::string call_with_star_after(int n) {
    // built with append: GCC 12 warns falsely about chained string additions
    std::string s = "f(";
    for (int i = 0; i < n; i++) {
        s.append("a").append(std::to_string(i)).append(", ");
    }
    return s.append("*s)\n");
}

// f(1, 1, ..., 1) with n arguments
std::string call_with_args(int n) {
    std::string s = "f(";
    for (int i = 0; i < n; i++) {
        s.append("1, ");
    }
    return s.append(")\n");
}

}  // namespace

// A star argument's position is a bit of a small integer: positions up to 29 only.
TEST_F(CompileTest, StarArgumentPositionLimit) {
    EXPECT_EQ(compile_error(call_with_star_after(29)), "no error");
    EXPECT_EQ(compile_error(call_with_star_after(30)), "SyntaxError: too many args @1 <module>");
}

// Operands that do not fit their encoding are not syntax errors but a RuntimeError from the
// emitter: a call takes at most 255 positional arguments.
TEST_F(CompileTest, BytecodeOverflow) {
    EXPECT_EQ(compile_error(call_with_args(255)), "no error");
    EXPECT_EQ(compile_error(call_with_args(256)), "RuntimeError: bytecode overflow");
}

// Running out of memory at any allocation of the compiler raises MemoryError and leaves the
// heap consistent (the fixture verifies it); the parse tree is cleared all the same.
TEST_F(CompileTest, OutOfMemoryAtEveryAllocation) {
    const char *src = R"(def f(a, *b, c=1, **d):
    x = [i for i in a if i]
    try:
        with b as e:
            return lambda: e + x
    except E as err:
        raise err from None
class C(B):
    def m(self):
        return super().m()
)";
    bool compiled = false;
    for (long n = 0; n < 100000 && !compiled; n++) {
        vn_parse_tree_t tree = {VN_PARSE_NODE_NULL, nullptr};
        vn_obj_t exc = vn_test::catch_exc([&] {
            vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("oom.py"), src, strlen(src), 0);
            tree = vn_parse(lex, VN_PARSE_FILE_INPUT);
            vn_module_context_t *context = m_new_obj<vn_module_context_t>();
            context->module.base.type = &vn_type_module;
            context->module.globals = vn_globals_get();
            gc_fail_after(n);
            vn_compile_to_raw_code(&tree, qstr_from_str("oom.py"), false, context);
            gc_fail_after(-1);
            compiled = true;
        });
        gc_fail_after(-1);
        if (exc != VN_OBJ_NULL) {
            ASSERT_EQ(vn_test::exception_line(exc).substr(0, 11), "MemoryError") << "at allocation " << n;
        }
        EXPECT_EQ(tree.chunk, nullptr) << "at allocation " << n;
        collect();
    }
    EXPECT_TRUE(compiled);
}

// The parser accepts any nesting the heap can hold; the compiler recurses over the tree and
// stops with RuntimeError before the machine stack runs out.
TEST_F(CompileTest, DeepNestingStopsAtTheStackLimit) {
    auto nested = [](int depth) {
        return "x = " + std::string(depth, '[') + std::string(depth, ']') + "\n";
    };
    vn_stack_set_limit(96 * 1024);  // the fixture sets it again for the next test
    EXPECT_EQ(compile_error(nested(50)), "no error");
    EXPECT_EQ(compile_error(nested(20000)), "RuntimeError: maximum recursion depth exceeded");
    EXPECT_EQ(compile_error("x = " + std::string(20000, '-') + "1\n"), "no error");  // folded while parsing
    EXPECT_EQ(compile_error("if " + std::string(20000, '(') + "a" + std::string(20000, ')') + ":\n    pass\n"),
              "no error");  // redundant parentheses are dropped
}
