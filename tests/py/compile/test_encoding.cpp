// What the compiler leaves in the encoding: jump forms at their boundaries, the line table, the
// prelude; and the module-level behaviours of the driver (interactive input, eval input, lone
// constants, optimisation levels, the tables shared by all functions of a module).
#include <gtest/gtest.h>

#include <string>

#include "compile_fixture.h"
#include "py/bc.h"
#include "py/compile.h"
#include "py/lexer.h"
#include "py/runtime.h"
#include "py/vnstate.h"

namespace {

// n4 statements of four bytes (a = a + 1) and n3 of three (a = 48), indented for a block.
std::string body(int n4, int n3) {
    std::string s;
    for (int i = 0; i < n4; i++) {
        s += "        a = a + 1\n";
    }
    for (int i = 0; i < n3; i++) {
        s += "        a = 48\n";
    }
    return s;
}

// The instruction lines of f that contain `what`.
std::string lines_with(const std::string &src, const char *what) {
    std::string text = instructions(src, "f");
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol - pos + 1);
        if (line.find(what) != std::string::npos) {
            out += line;
        }
        pos = eol + 1;
    }
    return out;
}

}  // namespace

// A forward (unsigned) label takes one byte up to an offset of 127 (the try body plus its
// POP_EXCEPT_JUMP here), two bytes from 128.
TEST_F(CompileTest, UnsignedJumpFormBoundary) {
    std::string head = "def f(a):\n    try:\n";
    std::string tail = "    except:\n        pass\n";
    EXPECT_EQ(lines_with(head + body(29, 3) + tail, "SETUP_EXCEPT"), "     0  48 7f          SETUP_EXCEPT 129\n");
    EXPECT_EQ(lines_with(head + body(30, 2) + tail, "SETUP_EXCEPT"), "     0  48 80 01       SETUP_EXCEPT 131\n");
}

// A signed label takes one byte for offsets -64..63: the loop's bottom test jumps back over a
// body of 61 bytes (and the test's own load) in one byte, over 62 bytes in two; the jump to
// the test at the top is forward and short in both.
TEST_F(CompileTest, SignedJumpFormBoundary) {
    std::string head = "def f(a):\n    while a:\n";
    EXPECT_EQ(lines_with(head + body(13, 3), "JUMP"),
              "     0  42 7d          JUMP 63\n"
              "    64  43 00          POP_JUMP_IF_TRUE 2\n");
    EXPECT_EQ(lines_with(head + body(14, 2), "JUMP"),
              "     0  42 7e          JUMP 64\n"
              "    65  43 be 7f       POP_JUMP_IF_TRUE 2\n");
}

// Lines are recorded per statement; a gap of 2000 blank lines is one two-byte entry (there is
// one per 2047 lines), and the table never goes backwards (the decorator lines come before the
// def's).
TEST_F(CompileTest, LineTable) {
    std::string gap = "def f():\n    x = 1\n" + std::string(2000, '\n') + "    return x\n";
    EXPECT_EQ(dis_function(gap, "f"), R"(function f
  signature: n_state 2, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags -
  args:
  cells:
  lines: 0:2 2:2003
  prelude 6 bytes, bytecode 4 bytes
     0  81             LOAD_CONST_SMALL_INT_MULTI 1
     1  c0             STORE_FAST_MULTI 0
     2  b0             LOAD_FAST_MULTI 0
     3  63             RETURN_VALUE
)");
    // 3001 lines: a full entry of 2047 and one more for the rest
    std::string gap2 = "def f():\n    x = 1\n" + std::string(3000, '\n') + "    return x\n";
    EXPECT_NE(dis_function(gap2, "f").find("lines: 0:2 2:3003\n  prelude 8 bytes"), std::string::npos);

    const char *src = R"(x = 1

y = (x +
     2)
@dec
def f():
    pass
)";
    EXPECT_EQ(dis_function(src, "<module>"), R"(function <module>
  signature: n_state 2, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags -
  args:
  cells:
  lines: 0:1 3:3 9:5
  prelude 5 bytes, bytecode 19 bytes
     0  81             LOAD_CONST_SMALL_INT_MULTI 1
     1  16 02          STORE_NAME x
     3  11 02          LOAD_NAME x
     5  82             LOAD_CONST_SMALL_INT_MULTI 2
     6  f2             BINARY_OP_MULTI ADD
     7  16 03          STORE_NAME y
     9  11 04          LOAD_NAME dec
    11  32 00          MAKE_FUNCTION #0 f
    13  34 01          CALL_FUNCTION n=1 kw=0
    15  16 05          STORE_NAME f
    17  51             LOAD_CONST_NONE
    18  63             RETURN_VALUE
)");
}

// The code before a body's first statement belongs to the definition's line: a class body's
// prologue, a comprehension's loop.
TEST_F(CompileTest, ScopeStartsAtItsDefinitionLine) {
    const char *src = "\n\nclass C:\n    x = 1\n\n\nz = [i\n     for i in y]\n";
    EXPECT_NE(dis_function(src, "C").find("lines: 0:3 8:4\n"), std::string::npos) << dis(src);
    EXPECT_NE(dis_function(src, "<listcomp>").find("lines: 0:7\n"), std::string::npos) << dis(src);
}

// Interactive input prints the value of an expression statement through __repl_print__, also
// inside compound statements at the top level; a file only evaluates it (a lone constant
// statement emits nothing); eval input returns the value.
TEST_F(CompileTest, InteractiveFileAndEvalInput) {
    EXPECT_EQ(dis("1 + 1\n", VN_PARSE_SINGLE_INPUT), R"(function <module>
  signature: n_state 2, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags -
  args:
  cells:
  lines: 0:1
  prelude 3 bytes, bytecode 8 bytes
     0  11 02          LOAD_NAME __repl_print__
     2  82             LOAD_CONST_SMALL_INT_MULTI 2
     3  34 01          CALL_FUNCTION n=1 kw=0
     5  59             POP_TOP
     6  51             LOAD_CONST_NONE
     7  63             RETURN_VALUE
)");
    std::string loop = dis("for i in s:\n    i\n\n", VN_PARSE_SINGLE_INPUT);
    EXPECT_NE(loop.find("LOAD_NAME __repl_print__"), std::string::npos) << loop;
    std::string f = dis("def f(x):\n    x\n    1\n", VN_PARSE_SINGLE_INPUT);
    EXPECT_EQ(f.find("__repl_print__"), std::string::npos) << f;

    EXPECT_EQ(instructions("1 + 1\n'doc'\nx\n...\n", "<module>"), R"(     0  11 02          LOAD_NAME x
     2  59             POP_TOP
     3  51             LOAD_CONST_NONE
     4  63             RETURN_VALUE
)");
    EXPECT_EQ(dis("x + 1, 2", VN_PARSE_EVAL_INPUT), R"(function <module>
  signature: n_state 2, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags -
  args:
  cells:
  lines: 0:1
  prelude 3 bytes, bytecode 8 bytes
     0  11 02          LOAD_NAME x
     2  81             LOAD_CONST_SMALL_INT_MULTI 1
     3  f2             BINARY_OP_MULTI ADD
     4  82             LOAD_CONST_SMALL_INT_MULTI 2
     5  2a 02          BUILD_TUPLE 2
     7  63             RETURN_VALUE
)");
}

// At optimisation level 1 and above an assert compiles to nothing; at level 3 there is no line
// table either.
TEST_F(CompileTest, OptimisationLevels) {
    const char *src = "def f(x):\n    assert x, 'no'\n    return x\n";
    VN_STATE_VM(vn_optimise_value) = 1;
    EXPECT_EQ(dis_function(src, "f"), R"(function f
  signature: n_state 2, n_exc_stack 0, pos 1, kwonly 0, defaults 0, flags -
  args: x
  cells:
  lines: 0:3
  prelude 6 bytes, bytecode 2 bytes
     0  b0             LOAD_FAST_MULTI 0
     1  63             RETURN_VALUE
)");
    VN_STATE_VM(vn_optimise_value) = 3;
    EXPECT_NE(dis_function(src, "f").find("lines: 0:1\n  prelude 4 bytes"), std::string::npos) << dis(src);
    VN_STATE_VM(vn_optimise_value) = 0;
}

// Every function of a module shares the module's tables: a name or a constant used in several
// functions has one entry, and the source file name is qstr 0.
TEST_F(CompileTest, ModuleTablesAreShared) {
    const char *src = "def f():\n    return 'a long shared literal', name\ndef g():\n    return 'a long shared literal', name\n";
    vn_obj_t exc = vn_test::catch_exc([&] {
        vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("mod.py"), src, strlen(src), 0);
        vn_parse_tree_t tree = vn_parse(lex, VN_PARSE_FILE_INPUT);
        vn_module_context_t *context = m_new_obj<vn_module_context_t>();
        context->module.base.type = &vn_type_module;
        context->module.globals = vn_globals_get();
        vn_compile_to_raw_code(&tree, qstr_from_str("mod.py"), false, context);
        EXPECT_EQ(tree.root, VN_PARSE_NODE_NULL);  // the tree is cleared
        EXPECT_EQ(tree.chunk, nullptr);
        const vn_module_constants_t &cm = context->constants;
        EXPECT_EQ(cm.n_obj, 1u);
        ASSERT_GE(cm.n_qstr, 1u);
        EXPECT_STREQ(qstr_str(cm.qstr_table[0]), "mod.py");
        size_t n_name = 0;
        for (size_t i = 0; i < cm.n_qstr; i++) {
            n_name += cm.qstr_table[i] == qstr_from_str("name");
        }
        EXPECT_EQ(n_name, 1u);
    });
    EXPECT_EQ(exc, VN_OBJ_NULL);
}

// The module function made by vn_compile runs the module code with the current globals.
TEST_F(CompileTest, CompiledModuleRuns) {
    const char *src = "def sq(x):\n    return x * x\nresult = [sq(i) for i in range(4) if i != 2]\n";
    vn_obj_t exc = vn_test::catch_exc([&] {
        vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("run.py"), src, strlen(src), 0);
        vn_parse_tree_t tree = vn_parse(lex, VN_PARSE_FILE_INPUT);
        vn_obj_t fun = vn_compile(&tree, qstr_from_str("run.py"), false);
        vn_call_function_0(fun);
        EXPECT_EQ(vn_test::to_string(vn_load_name(qstr_from_str("result"))), "[0, 1, 9]");
    });
    EXPECT_EQ(exc, VN_OBJ_NULL) << vn_test::exception_text(exc);
}
