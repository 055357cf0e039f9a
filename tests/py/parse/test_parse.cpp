// The parser: tree shapes, folding, const(), syntax errors, and nesting without recursion.
//
// Trees are compared as the text vn_parse_node_print writes: one node a line, children
// indented by two, struct nodes as "rule line N (n=children)".
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "parse_fixture.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/reader.h"
#include "py/obj.h"
#include "py/parse.h"

namespace {

// Source text goes through parse_eval, parse_file, parse_single or parse_text, and the returned
// text, a tree or an exception, is compared with the expected one. Expression tests keep source
// and result side by side in tables that check_eval_cases walks. Tests that need real nodes, a
// counted stream or a failing allocator call the lexer and vn_parse directly, inside a catch that
// turns a raise into a value. Those that walk or discard a tree clear it themselves, and
// allocation failure has to be switched off again before anything else uses the heap.
struct tree_case_t {
    const char *src;
    const char *tree;
};

// Uses a non-fatal check, so one wrong case does not hide the rest; the source is added to the
// message because the failing line is the same for every entry.
void check_eval_cases(const tree_case_t *cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(parse_eval(cases[i].src), cases[i].tree) << "source: " << cases[i].src;
    }
}
// Needs the array itself: with a pointer, sizeof would give the pointer's size and the count would
// be wrong.
#define CHECK_EVAL(t) check_eval_cases(t, sizeof(t) / sizeof((t)[0]))

// Shows when a wrapper node is kept. A list rule with a single child is replaced by that child, so
// most one-statement sources have no file_input_2 around them.
TEST_F(ParseTest, ModuleShapes) {
    // Calls parse_text because parse_eval would strip the eval_input wrapper that this check is
    // about.
    EXPECT_EQ(parse_text("x", 1, VN_PARSE_EVAL_INPUT),
              "eval_input line 1 (n=2)\n"
              "  id x\n"
              "  eval_input_2 line 1 (n=0)\n");
    // An empty module still has a root, with a NULL child in place of the statements.
    EXPECT_EQ(parse_file(""), "file_input line 1 (n=1)\n  NULL\n");
    EXPECT_EQ(parse_file("x = 1\n"),
              "expr_stmt line 1 (n=2)\n"
              "  id x\n"
              "  int 1\n");
    EXPECT_EQ(parse_file("x = 1\ny = 2\n"),
              "file_input_2 line 1 (n=2)\n"
              "  expr_stmt line 1 (n=2)\n"
              "    id x\n"
              "    int 1\n"
              "  expr_stmt line 2 (n=2)\n"
              "    id y\n"
              "    int 2\n");
    // Absent parts keep their slot as NULL, so a child's index has a fixed meaning: the body is
    // the fourth child whether or not the third is there. A plain parameter is a bare id, while
    // one with a default needs its own node.
    EXPECT_EQ(parse_file("def f(a, b=1):\n    return a\n"),
              "funcdef line 1 (n=5)\n"
              "  id f\n"
              "  typedargslist line 1 (n=2)\n"
              "    id a\n"
              "    typedargslist_name line 1 (n=3)\n"
              "      id b\n"
              "      NULL\n"
              "      int 1\n"
              "  NULL\n"
              "  return_stmt line 2 (n=1)\n"
              "    id a\n"
              "  NULL\n");
    // Each block holds one statement, so it appears as that statement without a suite node. The
    // single elif likewise stands directly in the third slot, and the else body in the fourth.
    EXPECT_EQ(parse_file("if a:\n    b\nelif c:\n    d\nelse:\n    e\n"),
              "if_stmt line 1 (n=4)\n"
              "  id a\n"
              "  expr_stmt line 2 (n=2)\n"
              "    id b\n"
              "    NULL\n"
              "  if_stmt_elif line 3 (n=2)\n"
              "    id c\n"
              "    expr_stmt line 4 (n=2)\n"
              "      id d\n"
              "      NULL\n"
              "  expr_stmt line 6 (n=2)\n"
              "    id e\n"
              "    NULL\n");
    // The parentheses and commas of the import list leave no node. A name without "as" has NULL as
    // its second child.
    EXPECT_EQ(parse_file("import a.b as c\nfrom . import (x, y)\n"),
              "file_input_2 line 1 (n=2)\n"
              "  import_name line 1 (n=1)\n"
              "    dotted_as_name line 1 (n=2)\n"
              "      dotted_name line 1 (n=2)\n"
              "        id a\n"
              "        id b\n"
              "      id c\n"
              "  import_from line 2 (n=2)\n"
              "    tok .\n"
              "    import_as_names line 2 (n=2)\n"
              "      import_as_name line 2 (n=2)\n"
              "        id x\n"
              "        NULL\n"
              "      import_as_name line 2 (n=2)\n"
              "        id y\n"
              "        NULL\n");
}

// Covers the rules where position or node kind carries the meaning. Comparison operators alternate
// with operands, and two-word operators become nodes of their own. In a slice the node kind tells
// which part came first: 1:2 starts with subscript_2, while ::3, having no start, begins with
// subscript_3. The last entry expects an error; parse_eval hands such text back unchanged because
// it doesn't begin with the eval_input line.
TEST_F(ParseTest, ExpressionShapes) {
    static const tree_case_t cases[] = {
        {"a if b else c",
         "test_if_expr line 1 (n=2)\n"
         "  id a\n"
         "  test_if_else line 1 (n=2)\n"
         "    id b\n"
         "    id c\n"},
        {"f(a for a in b)",
         "atom_expr_normal line 1 (n=2)\n"
         "  id f\n"
         "  trailer_paren line 1 (n=1)\n"
         "    argument line 1 (n=2)\n"
         "      id a\n"
         "      comp_for line 1 (n=4)\n"
         "        id a\n"
         "        id b\n"
         "        NULL\n"
         "        NULL\n"},
        {"[*a]",
         "atom_bracket line 1 (n=1)\n"
         "  star_expr line 1 (n=1)\n"
         "    id a\n"},
        {"f(x, *y, k=1, **z)",
         "atom_expr_normal line 1 (n=2)\n"
         "  id f\n"
         "  trailer_paren line 1 (n=1)\n"
         "    arglist line 1 (n=4)\n"
         "      id x\n"
         "      arglist_star line 1 (n=1)\n"
         "        id y\n"
         "      argument line 1 (n=2)\n"
         "        id k\n"
         "        int 1\n"
         "      arglist_dbl_star line 1 (n=1)\n"
         "        id z\n"},
        {"a < b <= c",
         "comparison line 1 (n=5)\n"
         "  id a\n"
         "  tok <\n"
         "  id b\n"
         "  tok <=\n"
         "  id c\n"},
        {"a not in b is not c",
         "comparison line 1 (n=5)\n"
         "  id a\n"
         "  comp_op_not_in line 1 (n=0)\n"
         "  id b\n"
         "  comp_op_is line 1 (n=1)\n"
         "    comp_op_is_not line 1 (n=0)\n"
         "  id c\n"},
        {"x[1:2, ::3]",
         "atom_expr_normal line 1 (n=2)\n"
         "  id x\n"
         "  trailer_bracket line 1 (n=1)\n"
         "    subscriptlist line 1 (n=2)\n"
         "      subscript_2 line 1 (n=2)\n"
         "        int 1\n"
         "        subscript_3 line 1 (n=1)\n"
         "          int 2\n"
         "      subscript_3 line 1 (n=1)\n"
         "        subscript_3c line 1 (n=1)\n"
         "          int 3\n"},
        {"lambda x: x",
         "lambdef line 1 (n=3)\n"
         "  id x\n"
         "  id x\n"
         "  NULL\n"},
        {"{1: a, 2: b}",
         "atom_brace line 1 (n=1)\n"
         "  dictorsetmaker line 1 (n=2)\n"
         "    dictorsetmaker_item line 1 (n=2)\n"
         "      int 1\n"
         "      id a\n"
         "    dictorsetmaker_list line 1 (n=1)\n"
         "      dictorsetmaker_item line 1 (n=2)\n"
         "        int 2\n"
         "        id b\n"},
        {"'a' 'b' b'c'",    // two tokens: a STRING and a BYTES, side by side is not Python
         "SyntaxError: invalid syntax @1"},
    };
    CHECK_EVAL(cases);
}

// Separates grouping from tuples. Parentheses around one expression vanish, and a comma makes a
// tuple, so (1) is an int and (1,) a constant. A tuple folds only when all its items are
// constants, nested tuples included; one name in it keeps the nodes. A list of constants stays
// unfolded, since a list is mutable and each evaluation has to build a new one.
TEST_F(ParseTest, Parentheses) {
    static const tree_case_t cases[] = {
        {"(1)", "int 1\n"},
        {"((x))", "id x\n"},
        {"()", "atom_paren line 1 (n=1)\n  NULL\n"},
        {"(1,)", "const (1,)\n"},
        {"(1, 2)", "const (1, 2)\n"},
        {"(1, (2, 'a'), None)", "const (1, (2, 'a'), None)\n"},
        {"(x, 1)",
         "atom_paren line 1 (n=1)\n"
         "  testlist_comp line 1 (n=2)\n"
         "    id x\n"
         "    int 1\n"},
        {"(x,)",
         "atom_paren line 1 (n=1)\n"
         "  testlist_comp line 1 (n=1)\n"
         "    id x\n"},
        {"[1, 2]",
         "atom_bracket line 1 (n=1)\n"
         "  testlist_comp line 1 (n=2)\n"
         "    int 1\n"
         "    int 2\n"},
        {"(x for x in y)",
         "atom_paren line 1 (n=1)\n"
         "  testlist_comp line 1 (n=2)\n"
         "    id x\n"
         "    comp_for line 1 (n=4)\n"
         "      id x\n"
         "      id y\n"
         "      NULL\n"
         "      NULL\n"},
        {"1, 2", "const (1, 2)\n"},
        {"x, 2",
         "testlist line 1 (n=2)\n"
         "  id x\n"
         "  int 2\n"},
    };
    CHECK_EVAL(cases);
}

// A result in the small range prints as "int", other numbers as "const". The cases also pin
// precedence: 6 ^ 3 & 2 is 6 ^ 2 = 4, and -2 ** 2 is -(2 ** 2) = -4. Where the whole can't be
// folded, its operands still are, as the -1 in 1 << -1 shows. x + 1 + 2 keeps both numbers because
// it means (x + 1) + 2, and adding 1 and 2 first could change what x's type does.
TEST_F(ParseTest, ArithmeticFolding) {
    static const tree_case_t cases[] = {
        {"2 + 3 * 4", "int 14\n"},
        {"(2 + 3) * 4", "int 20\n"},
        {"7 // 2 - 7 % 3", "int 2\n"},
        {"1 << 4 | 1", "int 17\n"},
        {"6 ^ 3 & 2", "int 4\n"},
        {"-5", "int -5\n"},
        {"~5", "int -6\n"},
        {"- - 5", "int 5\n"},
        {"2 ** 10", "int 1024\n"},
        {"-2 ** 2", "int -4\n"},
        {"2 ** -1", "const 0.5\n"},
        {"1 / 2", "const 0.5\n"},
        {"1.5 * 2", "const 3.0\n"},
        {"-1.5", "const -1.5\n"},
        {"1073741823 + 1", "const 1073741824\n"},      // leaves the small-integer range
        {"2 ** 100", "const 1267650600228229401496703205376\n"},
        // left for run time: errors, complex results, non-numbers
        {"1 / 0",
         "term line 1 (n=3)\n"
         "  int 1\n"
         "  tok /\n"
         "  int 0\n"},
        {"1 << -1",
         "shift_expr line 1 (n=3)\n"
         "  int 1\n"
         "  tok <<\n"
         "  int -1\n"},
        {"1 + 2j",
         "arith_expr line 1 (n=3)\n"
         "  int 1\n"
         "  tok +\n"
         "  const 2j\n"},
        {"2 @ 3",
         "term line 1 (n=3)\n"
         "  int 2\n"
         "  tok @\n"
         "  int 3\n"},
        {"~1.5",
         "factor_2 line 1 (n=2)\n"
         "  tok ~\n"
         "  const 1.5\n"},
        {"'a' * 2",
         "term line 1 (n=3)\n"
         "  str 'a'\n"
         "  tok *\n"
         "  int 2\n"},
        {"x + 1 + 2",
         "arith_expr line 1 (n=5)\n"
         "  id x\n"
         "  tok +\n"
         "  int 1\n"
         "  tok +\n"
         "  int 2\n"},
    };
    CHECK_EVAL(cases);
}

// In "or", a false constant is dropped unless it is last, and a true one ends the chain; "and" is
// the mirror image. The last operand has to stay because it can be the value of the whole: x or
// False yields False when x is false. In x or True or y, y can never be reached, but x must still
// be evaluated.
TEST_F(ParseTest, LogicalFolding) {
    static const tree_case_t cases[] = {
        {"True or f()", "tok True\n"},
        {"False or x", "id x\n"},
        {"x or False", "or_test line 1 (n=2)\n  id x\n  tok False\n"},   // the last is kept
        {"x or True or y", "or_test line 1 (n=2)\n  id x\n  tok True\n"},
        {"0 and f()", "int 0\n"},
        {"1 and x", "id x\n"},
        {"x and 1 and y", "and_test line 1 (n=2)\n  id x\n  id y\n"},
        {"not False", "tok True\n"},
        {"not 0", "tok True\n"},
        {"not 'a'", "tok False\n"},
        {"not x", "not_test_2 line 1 (n=1)\n  id x\n"},
        {"None or ()", "atom_paren line 1 (n=1)\n  NULL\n"},
    };
    CHECK_EVAL(cases);
}

// Each source declares and uses its constant in one parse, since the uses are replaced while
// parsing.
TEST_F(ParseTest, ConstDeclarations) {
    // The assignment stays, with the const() call reduced to its value, so X also exists at run
    // time; the later X + 1 becomes 10 + 1 = 11.
    EXPECT_EQ(parse_file("X = const(10)\ny = X + 1\n"),
              "file_input_2 line 1 (n=2)\n"
              "  expr_stmt line 1 (n=2)\n"
              "    id X\n"
              "    int 10\n"
              "  expr_stmt line 2 (n=2)\n"
              "    id y\n"
              "    int 11\n");
    // With a leading underscore the assignment itself is replaced by a pass statement, while later
    // uses still get the value: 5 * 2 = 10.
    EXPECT_EQ(parse_file("_Y = const(5)\nz = _Y * 2\n"),
              "file_input_2 line 1 (n=2)\n"
              "  pass_stmt line 0 (n=0)\n"
              "  expr_stmt line 2 (n=2)\n"
              "    id z\n"
              "    int 10\n");
    // The declaration keeps its string leaf, but the use is replaced by the constant object and so
    // prints as "const" rather than "str".
    EXPECT_EQ(parse_file("S = const('text')\nt = S\n"),
              "file_input_2 line 1 (n=2)\n"
              "  expr_stmt line 1 (n=2)\n"
              "    id S\n"
              "    str 'text'\n"
              "  expr_stmt line 2 (n=2)\n"
              "    id t\n"
              "    const 'text'\n");
    // an attribute of the same name is not the constant
    EXPECT_EQ(parse_file("X = const(1)\na.X\n"),
              "file_input_2 line 1 (n=2)\n"
              "  expr_stmt line 1 (n=2)\n"
              "    id X\n"
              "    int 1\n"
              "  expr_stmt line 2 (n=2)\n"
              "    atom_expr_normal line 2 (n=2)\n"
              "      id a\n"
              "      trailer_period line 2 (n=1)\n"
              "        id X\n"
              "    NULL\n");
    // The two failures differ in form, a plain name and an expression that doesn't fold, and the
    // line is that of the const() call.
    EXPECT_EQ(parse_file("x = 1\nZ = const(len)\n"), "SyntaxError: not a constant @2");
    EXPECT_EQ(parse_file("Z = const(1 + x)\n"), "SyntaxError: not a constant @1");
}

// Folding needs exactly errno.NAME with an integer entry. A further attribute, as in
// errno.ENOENT.real, leaves the whole chain as it was.
TEST_F(ParseTest, ErrnoConstants) {
    // Has to come before the first parse; without it the module's table would be empty or hold
    // names from an earlier test.
    errno_standin_prepare();
    static const tree_case_t cases[] = {
        {"errno.ENOENT", "int 2\n"},
        {"errno.EROFS + 1", "int 31\n"},
        // not an integer, not in the module, or not the errno module: left alone
        {"errno.errorcode",
         "atom_expr_normal line 1 (n=2)\n"
         "  id errno\n"
         "  trailer_period line 1 (n=1)\n"
         "    id errorcode\n"},
        {"errno.EBOGUS",
         "atom_expr_normal line 1 (n=2)\n"
         "  id errno\n"
         "  trailer_period line 1 (n=1)\n"
         "    id EBOGUS\n"},
        {"os.ENOENT",
         "atom_expr_normal line 1 (n=2)\n"
         "  id os\n"
         "  trailer_period line 1 (n=1)\n"
         "    id ENOENT\n"},
        {"errno.ENOENT.real",
         "atom_expr_normal line 1 (n=2)\n"
         "  id errno\n"
         "  atom_expr_trailers line 1 (n=2)\n"
         "    trailer_period line 1 (n=1)\n"
         "      id ENOENT\n"
         "    trailer_period line 1 (n=1)\n"
         "      id real\n"},
    };
    CHECK_EVAL(cases);
    // The import statement is kept beside the folded value, since the program may use the module
    // in other ways.
    EXPECT_EQ(parse_file("import errno\nx = errno.ENOENT\n"),
              "file_input_2 line 1 (n=2)\n"
              "  import_name line 1 (n=1)\n"
              "    id errno\n"
              "  expr_stmt line 2 (n=2)\n"
              "    id x\n"
              "    int 2\n");
}

// Evaluating a constant has no effect, so in a module the statement becomes a pass statement that
// keeps its line number.
TEST_F(ParseTest, LoneConstantStatementsVanishInModules) {
    EXPECT_EQ(parse_file("'doc'\nx = 1\n"),
              "file_input_2 line 1 (n=2)\n"
              "  pass_stmt line 1 (n=0)\n"
              "  expr_stmt line 2 (n=2)\n"
              "    id x\n"
              "    int 1\n");
    EXPECT_EQ(parse_file("1.5\n"), "pass_stmt line 1 (n=0)\n");
    // at the prompt the value is printed, so it stays
    EXPECT_EQ(parse_single("'doc'\n"), "expr_stmt line 1 (n=2)\n  str 'doc'\n  NULL\n");
    // a name is not a constant: looking it up may raise
    EXPECT_EQ(parse_file("x\n"), "expr_stmt line 1 (n=2)\n  id x\n  NULL\n");
}

// Strings print as "str" when the node holds an interned name and as "const" when it holds an
// object. The f-string case shows the rewriting: f'{a}' has the same tree as '{}'.format(a), with
// the argument in an arglist even though it is alone.
TEST_F(ParseTest, Literals) {
    static const tree_case_t cases[] = {
        {"'short'", "str 'short'\n"},
        {"'a long literal text'", "const 'a long literal text'\n"},   // not interned
        {"b'abc'", "const b'abc'\n"},
        {"1.5", "const 1.5\n"},
        {"1e3", "const 1000.0\n"},
        {"2j", "const 2j\n"},
        {"0x7f", "int 127\n"},
        {"0o17 + 0b11", "int 18\n"},
        {"1_000", "int 1000\n"},
        {"1073741824", "const 1073741824\n"},
        {"...", "tok ...\n"},
        {"f'{a}'",
         "atom_expr_normal line 1 (n=2)\n"
         "  str '{}'\n"
         "  atom_expr_trailers line 1 (n=2)\n"
         "    trailer_period line 1 (n=1)\n"
         "      id format\n"
         "    trailer_paren line 1 (n=1)\n"
         "      arglist line 1 (n=1)\n"
         "        id a\n"},
    };
    CHECK_EVAL(cases);
    // An existing interned string is used as it is, whatever its length.
    EXPECT_EQ(parse_eval("'__qualname__'"), "str '__qualname__'\n");
}

TEST_F(ParseTest, SyntaxErrors) {
    static const struct {
        const char *src;
        vn_parse_input_kind_t kind;
        const char *outcome;
    } cases[] = {
        {"  x = 1\n", VN_PARSE_FILE_INPUT, "IndentationError: unexpected indent @1"},
        {"if x:\n    y\n  z\n", VN_PARSE_FILE_INPUT,
         "IndentationError: unindent doesn't match any outer indent level @3"},
        {"x\n  y\n", VN_PARSE_FILE_INPUT, "IndentationError: unexpected indent @2"},
        {"f'{f\"{x}\"}'\n", VN_PARSE_FILE_INPUT, "SyntaxError: malformed f-string @1"},
        {"x = = 1\n", VN_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"x = 1\ny = (\n", VN_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @3"},
        {"if x:\npass\n", VN_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @2"},
        {"x = 'abc\n", VN_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"a ! b\n", VN_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"Foo.__debug__\n", VN_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"x = 1 +\n", VN_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"def f(:\n", VN_PARSE_FILE_INPUT, "SyntaxError: invalid syntax @1"},
        {"", VN_PARSE_EVAL_INPUT, "SyntaxError: invalid syntax @1"},
        {"1 2", VN_PARSE_EVAL_INPUT, "SyntaxError: invalid syntax @1"},
        {"x = 1", VN_PARSE_EVAL_INPUT, "SyntaxError: invalid syntax @1"},
        {"0x", VN_PARSE_EVAL_INPUT, "SyntaxError: invalid syntax for integer with base 16 @1"},
        {"\n12abc", VN_PARSE_FILE_INPUT, "SyntaxError: invalid syntax for integer with base 10 @2"},
        {"1.2.3", VN_PARSE_EVAL_INPUT, "SyntaxError: invalid syntax for number @1"},
        {"'\\N{DASH}'", VN_PARSE_EVAL_INPUT, "NotImplementedError: unicode name escapes"},
    };
    for (const auto &c : cases) {
        // strlen is enough as none of the sources contains a zero byte.
        EXPECT_EQ(parse_text(c.src, strlen(c.src), c.kind), c.outcome) << "source: " << c.src;
    }
}

TEST_F(ParseTest, DeepNestingUsesNoMachineStack) {
    // 5000 levels of parentheses: with a native frame per grammar rule (sixteen rules are open
    // per level) this would need megabytes of machine stack. The parentheses all vanish.
    const size_t depth = 5000;
    // Only the outcome matters here: the printed tree is a single leaf, so neither printing nor
    // comparing depends on the depth.
    std::string src = std::string(depth, '(') + "1" + std::string(depth, ')');
    EXPECT_EQ(parse_eval(src), "int 1\n");

    // Nested lists keep a node per level: walk down the chain without printing it.
    const size_t lists = 5000;
    std::string src2 = std::string(lists, '[') + std::string(lists, ']');
    size_t levels = 0;
    // A raise leaves the lambda by a jump that skips destructors, so the string and the counter
    // live outside it.
    vn_obj_t exc = vn_test::catch_exc([&] {
        vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<test>"), src2.data(), src2.size(), 0);
        vn_parse_tree_t tree = vn_parse(lex, VN_PARSE_EVAL_INPUT);
        // The root is the eval_input wrapper; its first child is the outermost list.
        vn_parse_node_t pn = VN_PARSE_NODE_STRUCT(tree.root)->nodes[0];
        // The innermost list is an atom_bracket too and is counted; its empty child ends the walk.
        while (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_atom_bracket)) {
            ++levels;
            pn = VN_PARSE_NODE_STRUCT(pn)->nodes[0];
        }
        // Comes after the walk, because the nodes belong to the tree.
        vn_parse_tree_clear(&tree);
    });
    // Checked along with the count, since a raise would have left the walk unfinished.
    EXPECT_EQ(exc, VN_OBJ_NULL);
    EXPECT_EQ(levels, lists);
}

// A million open parentheses need more parser state than the 16 MB heap of the fixture can hold.
// The point is that this ends in an exception and not a crash.
TEST_F(ParseTest, NestingBeyondTheHeapIsMemoryError) {
    std::string src = std::string(1000000, '(');
    std::string got = parse_eval(src);
    // Compares the 11 letters of the type name only, leaving the message free.
    EXPECT_EQ(got.substr(0, 11), "MemoryError");
    // The heap is still usable afterwards, and the lexer was released.
    EXPECT_EQ(parse_eval("1 + 1"), "int 2\n");
}

TEST_F(ParseTest, NodeHelpers) {
    nlr_buf_t nlr;
    // Any raise below returns here a second time with a nonzero value, so an unexpected exception
    // fails the assertion instead of ending the program.
    ASSERT_EQ(nlr_push(&nlr), 0);
    // Zero is the null node, which counts as an empty list.
    vn_parse_node_t pn_list = 0;
    vn_parse_node_t *nodes;
    EXPECT_EQ(vn_parse_node_extract_list(&pn_list, VN_PN_testlist, &nodes), 0u);
    // A node that is not of the list rule counts as a list of one, with nodes pointing at the
    // variable itself, so callers can loop without a special case.
    vn_parse_node_t leaf = vn_parse_node_new_leaf(VN_PARSE_NODE_ID, 5);
    EXPECT_EQ(vn_parse_node_extract_list(&leaf, VN_PN_testlist, &nodes), 1u);
    EXPECT_EQ(nodes[0], leaf);

    // A small integer has the same encoding as a node and as an object, which is why object macros
    // can build nodes here.
    vn_parse_node_t zero = VN_OBJ_NEW_SMALL_INT(0);
    vn_parse_node_t tru = vn_parse_node_new_leaf(VN_PARSE_NODE_TOKEN, VN_TOKEN_KW_TRUE);
    vn_parse_node_t none = vn_parse_node_new_leaf(VN_PARSE_NODE_TOKEN, VN_TOKEN_KW_NONE);
    EXPECT_TRUE(vn_parse_node_is_const_false(zero));
    EXPECT_TRUE(vn_parse_node_is_const_false(none));
    EXPECT_TRUE(vn_parse_node_is_const_true(tru));
    // A name is neither true nor false: its value is unknown until run time, so both tests must
    // say no.
    EXPECT_FALSE(vn_parse_node_is_const_true(leaf));
    EXPECT_FALSE(vn_parse_node_is_const_false(leaf));
    vn_obj_t o;
    EXPECT_TRUE(vn_parse_node_get_number_maybe(VN_OBJ_NEW_SMALL_INT(7), &o));
    EXPECT_EQ(o, VN_OBJ_NEW_SMALL_INT(7));
    // True is a token, not a number, so number folding doesn't pick it up.
    EXPECT_FALSE(vn_parse_node_get_number_maybe(tru, &o));
    // Pairs with the push above and must run before nlr goes out of scope.
    nlr_pop();
}

} // namespace

namespace {

// A stream reader over a string that counts how often it is closed.
struct counted_stream_t {
    const char *text;
    size_t len;
    // Offset of the next unread byte; it never exceeds len.
    size_t pos;
    // Exactly 1 after a successful parse, and 0 or 1 after a failed one.
    int closes;
};

// Copies the smaller of what is left and what was asked for; once the text is used up that is 0
// bytes, which signals the end.
long counted_read(void *stream, uint8_t *buf, size_t size) {
    auto *s = static_cast<counted_stream_t *>(stream);
    size_t n = s->len - s->pos < size ? s->len - s->pos : size;
    memcpy(buf, s->text + s->pos, n);
    s->pos += n;
    return static_cast<long>(n);
}

void counted_close(void *stream) {
    ++static_cast<counted_stream_t *>(stream)->closes;
}

const vn_reader_stream_ops_t counted_ops = {counted_read, counted_close};

// Every allocation of a parse may fail: each outcome is either the normal tree or MemoryError,
// the source is closed exactly once, and the heap stays consistent (the fixture verifies it).
TEST_F(ParseTest, MemoryErrorAtEveryAllocation) {
    // Mixes constructs that allocate in different ways: a const() declaration, a nested f-string
    // joined to a long string, a tuple, a comprehension, a docstring and folded numbers.
    static const char src[] =
        "X = const(3)\n"
        "def f(a, b=X):\n"
        "    s = f'{a!r:>{b}} and {b=}' + 'a long literal string'\n"
        "    return (1, 2.5, b'xy', a) if a else [x * X for x in range(10)]\n"
        "class C:\n"
        "    '''doc'''\n"
        "    y = 2 ** 10 + 1 / 2\n";
    std::string normal = parse_file(src);
    // None of the names in the source contains "Error", so finding it would mean that the
    // reference parse itself had failed.
    ASSERT_EQ(normal.find("Error"), std::string::npos) << normal;

    static counted_stream_t stream;
    long failures = 0;
    long successes = 0;
    // Counts the allocations of one complete run to bound the loop. parse_file also builds the
    // text, so the count can exceed what the parse alone needs, and the last rounds can succeed.
    size_t before = gc_allocations();
    parse_file(src);
    long allocations = static_cast<long>(gc_allocations() - before);
    for (long n = 0; n <= allocations; ++n) {
        // Starts every round from an unread, unclosed stream; the -1 leaves out the terminating
        // zero of the array.
        stream = {src, sizeof(src) - 1, 0, 0};
        std::string got;
        vn_obj_t exc = vn_test::catch_exc([&] {
            vn_reader_t reader;
            // Armed before the reader is made, so that its own allocations are among those that
            // fail.
            gc_fail_after(n);
            vn_reader_new_stream(&reader, &stream, &counted_ops, 0);
            vn_lexer_t *lex = vn_lexer_new(qstr_from_str("<test>"), reader);
            vn_parse_tree_t tree = vn_parse(lex, VN_PARSE_FILE_INPUT);
            // Switched off as soon as the parse is done, so clearing the tree is not part of the
            // experiment.
            gc_fail_after(-1);
            vn_parse_tree_clear(&tree);
        });
        // Needed a second time because a raise skips the call inside the lambda; the checks and
        // the collection below must run with a working heap.
        gc_fail_after(-1);
        if (exc == VN_OBJ_NULL) {
            ++successes;   // the failed allocation had a fallback, or came after the parse
        } else {
            ++failures;
            // Any other exception type would mean that a failed allocation was mistaken for an
            // error in the source.
            ASSERT_TRUE(vn_obj_exception_match(exc, &vn_type_MemoryError))
                << "allocation " << n << ": " << vn_test::exception_line(exc);
        }
        // closed once, or never opened when the reader itself could not be made
        EXPECT_LE(stream.closes, 1) << "allocation " << n;
        // An unclosed stream is acceptable only with an exception; a parse that succeeds must have
        // closed it.
        if (stream.closes == 0) {
            EXPECT_NE(exc, VN_OBJ_NULL);
        }
        // Frees what an interrupted parse left behind, so that leftovers don't pile up and use up
        // the heap over the rounds.
        collect();
    }
    // Both outcomes must occur, otherwise the failure was never triggered or never had a round
    // that got through.
    EXPECT_GT(successes, 0);
    EXPECT_GT(failures, 10);
    // The same source must give the same tree after all those interrupted parses.
    EXPECT_EQ(parse_file(src), normal);
}

} // namespace

namespace {

// With no heap left for even the smallest stacks, the parse fails with its own message.
TEST_F(ParseTest, NoRoomForTheStacks) {
    std::string got;
    vn_obj_t exc = vn_test::catch_exc([&] {
        // Made while there is still room, so that the failure comes from vn_parse and not from the
        // lexer.
        vn_lexer_t *lex = vn_lexer_new_from_str_len(qstr_from_str("<test>"), "x", 1, 0);
        // Use up the heap in small blocks, chained so that a collection keeps them.
        void **chain = nullptr;
        // Each block holds nothing but the address of the previous one. The allocator returns null
        // instead of raising here, which ends the loop once not even a pointer-sized block is
        // left.
        while (void **p = static_cast<void **>(m_malloc_maybe(sizeof(void *)))) {
            *p = chain;
            chain = p;
        }
        vn_parse(lex, VN_PARSE_EVAL_INPUT);
    });
    // Stops the test when nothing was raised, as the next line needs an exception to print.
    ASSERT_NE(exc, VN_OBJ_NULL);
    EXPECT_EQ(vn_test::exception_line(exc), "MemoryError: Unable to init parser");
}

} // namespace
