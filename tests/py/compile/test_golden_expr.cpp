// Golden disassembly of expressions compiled from source: constants, names, operators,
// conditions, displays, subscripts and calls. Each case is a small function and the code it
// compiles to, as py/showbc prints it; a changed encoding or instruction choice shows up in the
// diff of the expected text.
#include <gtest/gtest.h>

#include "compile_fixture.h"

// Small integers -16..47 are one byte; beyond them a signed var-int that gets an extra leading
// byte when the top group's bit 6 disagrees with the sign (64, -65); the ends of the 31-bit
// small-integer range still fit; 2**30 is a big integer constant.
TEST_F(CompileTest, SmallIntBoundaries) {
    // Every value goes to the same local, so each store is the same byte and only the loads
    // differ. The values come in pairs around a limit: 47/48 and -16/-17 for the one-byte form,
    // 64/-64/-65 for the one-byte operand, and the last three for the small-integer range.
    const char *src = R"(def f():
    a = 47
    a = 48
    a = -16
    a = -17
    a = 64
    a = -64
    a = -65
    a = 1073741823
    a = -1073741824
    a = 1073741824
)";
    // The one-byte form is 0x70 + (n + 16), so -16 gives 70 and 47 gives af. Otherwise 7-bit
    // groups follow opcode 22, high group first, with bit 7 set on all but the last byte. 64 alone
    // would be 40, which reads as -64, so a zero group goes in front: 80 40. For -65 the low group
    // 3f would read as 63, so ff comes first. The function has no return statement, hence the
    // final None and RETURN_VALUE.
    EXPECT_EQ(instructions(src, "f"), R"(     0  af             LOAD_CONST_SMALL_INT_MULTI 47
     1  c0             STORE_FAST_MULTI 0
     2  22 30          LOAD_CONST_SMALL_INT 48
     4  c0             STORE_FAST_MULTI 0
     5  70             LOAD_CONST_SMALL_INT_MULTI -16
     6  c0             STORE_FAST_MULTI 0
     7  22 6f          LOAD_CONST_SMALL_INT -17
     9  c0             STORE_FAST_MULTI 0
    10  22 80 40       LOAD_CONST_SMALL_INT 64
    13  c0             STORE_FAST_MULTI 0
    14  22 40          LOAD_CONST_SMALL_INT -64
    16  c0             STORE_FAST_MULTI 0
    17  22 ff 3f       LOAD_CONST_SMALL_INT -65
    20  c0             STORE_FAST_MULTI 0
    21  22 83 ff ff ff 7f LOAD_CONST_SMALL_INT 1073741823
    27  c0             STORE_FAST_MULTI 0
    28  22 fc 80 80 80 00 LOAD_CONST_SMALL_INT -1073741824
    34  c0             STORE_FAST_MULTI 0
    35  23 00          LOAD_CONST_OBJ #0 1073741824
    37  c0             STORE_FAST_MULTI 0
    38  51             LOAD_CONST_NONE
    39  63             RETURN_VALUE
)");
}

// Constant objects go through the module's obj_table: equal floats and equal long strings share
// an entry, 0.0 and -0.0 do not; short strings are interned names; None, True, False have
// opcodes of their own; () builds an empty tuple.
TEST_F(CompileTest, ConstantsShareTableEntries) {
    // Repeated values check sharing, and 0.0 returns after -0.0 because the two compare equal: a
    // lookup by plain numeric equality would merge them and lose the sign. The tuple holds an
    // integer, a string and a float to show that it is treated as one constant.
    const char *src = R"(def f():
    a = 0.0
    a = -0.0
    a = 0.0
    a = 1.5
    a = 1.5
    a = "a long string literal"
    a = "a long string literal"
    a = "short"
    a = b"bytes"
    a = (1, "two", 3.0)
    a = ...
    a = None
    a = True
    a = False
    a = ()
)";
    // Entries are numbered in order of first use, so the third load goes back to #0 and 1.5
    // becomes #2. The minus of -0.0 is already folded, as no UNARY_OP appears. 'short' is loaded
    // through a name index (3) rather than an object entry, but b'bytes', just as short, takes
    // object #4. The tuple is a single entry, #5, and its items get none of their own here.
    // Ellipsis is an ordinary table object too.
    EXPECT_EQ(instructions(src, "f"), R"(     0  23 00          LOAD_CONST_OBJ #0 0.0
     2  c0             STORE_FAST_MULTI 0
     3  23 01          LOAD_CONST_OBJ #1 -0.0
     5  c0             STORE_FAST_MULTI 0
     6  23 00          LOAD_CONST_OBJ #0 0.0
     8  c0             STORE_FAST_MULTI 0
     9  23 02          LOAD_CONST_OBJ #2 1.5
    11  c0             STORE_FAST_MULTI 0
    12  23 02          LOAD_CONST_OBJ #2 1.5
    14  c0             STORE_FAST_MULTI 0
    15  23 03          LOAD_CONST_OBJ #3 'a long string literal'
    17  c0             STORE_FAST_MULTI 0
    18  23 03          LOAD_CONST_OBJ #3 'a long string literal'
    20  c0             STORE_FAST_MULTI 0
    21  10 03          LOAD_CONST_STRING 'short'
    23  c0             STORE_FAST_MULTI 0
    24  23 04          LOAD_CONST_OBJ #4 b'bytes'
    26  c0             STORE_FAST_MULTI 0
    27  23 05          LOAD_CONST_OBJ #5 (1, 'two', 3.0)
    29  c0             STORE_FAST_MULTI 0
    30  23 06          LOAD_CONST_OBJ #6 Ellipsis
    32  c0             STORE_FAST_MULTI 0
    33  51             LOAD_CONST_NONE
    34  c0             STORE_FAST_MULTI 0
    35  52             LOAD_CONST_TRUE
    36  c0             STORE_FAST_MULTI 0
    37  50             LOAD_CONST_FALSE
    38  c0             STORE_FAST_MULTI 0
    39  2a 00          BUILD_TUPLE 0
    41  c0             STORE_FAST_MULTI 0
    42  51             LOAD_CONST_NONE
    43  63             RETURN_VALUE
)");
}

// Module-level names are looked up by name; a function reaches globals with the global form.
TEST_F(CompileTest, NameForms) {
    // The function only reads x, so x is global there without a declaration; y is assigned and
    // deleted, and would be a local but for the global statement.
    const char *src = R"(x = 1
del x
def f():
    global y
    y = x
    del y
)";
    // The operand is an index into the name table the module shares with its functions: x is 2 and
    // f is 3. A def at module level is an ordinary store by name of the function just made.
    EXPECT_EQ(instructions(src, "<module>"), R"(     0  81             LOAD_CONST_SMALL_INT_MULTI 1
     1  16 02          STORE_NAME x
     3  19 02          DELETE_NAME x
     5  32 00          MAKE_FUNCTION #0 f
     7  16 03          STORE_NAME f
     9  51             LOAD_CONST_NONE
    10  63             RETURN_VALUE
)");
    // x keeps index 2 from the module code, while y, first met here, gets 4, after f. The global
    // statement itself emits no code; it only selects the opcodes for y.
    EXPECT_EQ(instructions(src, "f"), R"(     0  12 02          LOAD_GLOBAL x
     2  17 04          STORE_GLOBAL y
     4  1a 04          DELETE_GLOBAL y
     6  51             LOAD_CONST_NONE
     7  63             RETURN_VALUE
)");
}

// A local captured by an inner function becomes a cell after the other locals; the inner
// function receives it as its first (free) slot, shown as "*" among the argument names, and
// reaches it (and deletes it) through the cell.
TEST_F(CompileTest, ClosureCellsAndFreeVariables) {
    // c is assigned before inner is defined and rebound inside it, so both functions must share
    // one variable and copying the value into the closure would not do. g is bound in neither
    // function, so it stays a global and takes no cell.
    const char *src = R"(def outer(p):
    c = p
    def inner(q):
        nonlocal c
        c = q + c
        del c
        return g
    return inner
)";
    // The slots are p = 0, inner = 1 and c = 2: the captured local comes last although it is
    // assigned first. STORE_DEREF 2 writes through the cell, while LOAD_FAST_MULTI 2 pushes the
    // cell itself for MAKE_CLOSURE to take. n_state 4 is these three slots plus one operand on the
    // stack.
    EXPECT_EQ(dis_function(src, "outer"), R"(function outer
  signature: n_state 4, n_exc_stack 0, pos 1, kwonly 0, defaults 0, flags -
  args: p
  cells: 2
  lines: 0:2 3:3 8:8
  prelude 9 bytes, bytecode 10 bytes
     0  b0             LOAD_FAST_MULTI 0
     1  27 02          STORE_DEREF 2
     3  b2             LOAD_FAST_MULTI 2
     4  20 00 01       MAKE_CLOSURE #0 inner cells=1
     7  c1             STORE_FAST_MULTI 1
     8  b1             LOAD_FAST_MULTI 1
     9  63             RETURN_VALUE
)");
    // pos 2 counts the hidden cell argument as well as q, which therefore sits in slot 1. The
    // cells row is empty because inner receives a cell and creates none. The nonlocal statement
    // emits nothing, so the line table starts at 0:5. Two slots and at most two operands make
    // n_state 4.
    EXPECT_EQ(dis_function(src, "inner"), R"(function inner
  signature: n_state 4, n_exc_stack 0, pos 2, kwonly 0, defaults 0, flags -
  args: * q
  cells:
  lines: 0:5 6:6 8:7
  prelude 10 bytes, bytecode 11 bytes
     0  b1             LOAD_FAST_MULTI 1
     1  25 00          LOAD_DEREF 0
     3  f2             BINARY_OP_MULTI ADD
     4  27 00          STORE_DEREF 0
     6  29 00          DELETE_DEREF 0
     8  12 07          LOAD_GLOBAL g
    10  63             RETURN_VALUE
)");
}

// A closure with defaults takes them below its cells.
TEST_F(CompileTest, ClosureWithDefaults) {
    // inner has one positional default and one keyword-only default, which travel in different
    // containers, and it captures x, a parameter of outer.
    const char *src = R"(def outer(x):
    def inner(a=1, *, b=2):
        return a + b + x
    return inner
)";
    // The stack is built in the order MAKE_CLOSURE_DEFARGS expects: the tuple (1,) of positional
    // defaults, the dict {'b': 2} of keyword-only defaults, then the cell. The dict starts empty
    // and STORE_MAP adds the pair, value pushed before key. A captured parameter keeps its
    // argument slot, so the cell for x is loaded from slot 0 and not from a slot after the locals.
    EXPECT_EQ(instructions(src, "outer"), R"(     0  81             LOAD_CONST_SMALL_INT_MULTI 1
     1  2a 01          BUILD_TUPLE 1
     3  2c 00          BUILD_MAP 0
     5  82             LOAD_CONST_SMALL_INT_MULTI 2
     6  10 04          LOAD_CONST_STRING 'b'
     8  62             STORE_MAP
     9  b0             LOAD_FAST_MULTI 0
    10  21 00 01       MAKE_CLOSURE_DEFARGS #0 inner cells=1
    13  c1             STORE_FAST_MULTI 1
    14  b1             LOAD_FAST_MULTI 1
    15  63             RETURN_VALUE
)");
}

// Slots 0..15 have one-byte loads and stores; slot 16 needs the _N forms.
TEST_F(CompileTest, SixteenLocalsAndBeyond) {
    // The chained assignment creates 17 locals in slot order, so a15 is the last with a one-byte
    // form and a16 the first without. The return reads both sides of that limit.
    const char *src = R"(def f():
    a0 = a1 = a2 = a3 = a4 = a5 = a6 = a7 = a8 = a9 = a10 = a11 = a12 = a13 = a14 = a15 = a16 = 0
    del a16
    return a15 + a16
)";
    // Chain targets are stored from left to right, with a DUP_TOP before each store but the last,
    // which consumes the value. The one-byte forms add the slot to b0 for loads and c0 for stores:
    // slot 15 is bf and cf. Slot 16 would run into c0, a store, and d0, a unary operator, so the
    // _N forms carry it as operand byte 10. The load of a16 after its del is still an ordinary
    // one.
    EXPECT_EQ(instructions(src, "f"), R"(     0  80             LOAD_CONST_SMALL_INT_MULTI 0
     1  57             DUP_TOP
     2  c0             STORE_FAST_MULTI 0
     3  57             DUP_TOP
     4  c1             STORE_FAST_MULTI 1
     5  57             DUP_TOP
     6  c2             STORE_FAST_MULTI 2
     7  57             DUP_TOP
     8  c3             STORE_FAST_MULTI 3
     9  57             DUP_TOP
    10  c4             STORE_FAST_MULTI 4
    11  57             DUP_TOP
    12  c5             STORE_FAST_MULTI 5
    13  57             DUP_TOP
    14  c6             STORE_FAST_MULTI 6
    15  57             DUP_TOP
    16  c7             STORE_FAST_MULTI 7
    17  57             DUP_TOP
    18  c8             STORE_FAST_MULTI 8
    19  57             DUP_TOP
    20  c9             STORE_FAST_MULTI 9
    21  57             DUP_TOP
    22  ca             STORE_FAST_MULTI 10
    23  57             DUP_TOP
    24  cb             STORE_FAST_MULTI 11
    25  57             DUP_TOP
    26  cc             STORE_FAST_MULTI 12
    27  57             DUP_TOP
    28  cd             STORE_FAST_MULTI 13
    29  57             DUP_TOP
    30  ce             STORE_FAST_MULTI 14
    31  57             DUP_TOP
    32  cf             STORE_FAST_MULTI 15
    33  26 10          STORE_FAST_N 16
    35  28 10          DELETE_FAST 16
    37  bf             LOAD_FAST_MULTI 15
    38  24 10          LOAD_FAST_N 16
    40  f2             BINARY_OP_MULTI ADD
    41  63             RETURN_VALUE
)");
}

// __build_class__ gets the body function, the name, the bases and the keywords. A method that
// uses super() makes __class__ a cell of the class body, which returns it; super().name(...)
// loads the method from the (class, self) pair without making a super object. A class attribute
// is not visible to a method as a bare name.
TEST_F(CompileTest, ClassDefinitionAndBody) {
    // The keyword in the class header must reach the class-building call and not the body. The
    // bare attr in m looks like a use of the class attribute, but has to resolve as a global.
    const char *src = R"(class C(Base, metaclass=M):
    attr = 1
    def m(self):
        return super().m(attr)
)";
    // n=3 counts the body function, 'C' and Base; the metaclass name and its value are two stack
    // items but one keyword, kw=1. Both counts share one operand, kw * 256 + n = 259, written in
    // 7-bit groups as 82 03 (2 * 128 + 3). With the callee, six values are on the stack at the
    // call and there are no locals, hence n_state 6.
    EXPECT_EQ(dis_function(src, "<module>"), R"(function <module>
  signature: n_state 6, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags -
  args:
  cells:
  lines: 0:1
  prelude 3 bytes, bytecode 18 bytes
     0  54             LOAD_BUILD_CLASS
     1  32 00          MAKE_FUNCTION #0 C
     3  10 02          LOAD_CONST_STRING 'C'
     5  11 03          LOAD_NAME Base
     7  10 04          LOAD_CONST_STRING 'metaclass'
     9  11 05          LOAD_NAME M
    11  34 82 03       CALL_FUNCTION n=3 kw=1
    14  16 02          STORE_NAME C
    16  51             LOAD_CONST_NONE
    17  63             RETURN_VALUE
)");
    // Slot 0 is the cell for __class__. The class body uses the name forms, as the module does,
    // and first copies __name__ to __module__ and sets __qualname__. Both LOAD_FAST_MULTI 0 push
    // the cell itself and not its content: once for the closure of m, once as the return value,
    // since the class does not exist yet while its body runs.
    EXPECT_EQ(dis_function(src, "C"), R"(function C
  signature: n_state 2, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags -
  args:
  cells: 0
  lines: 0:1 8:2 11:3
  prelude 6 bytes, bytecode 19 bytes
     0  11 06          LOAD_NAME __name__
     2  16 07          STORE_NAME __module__
     4  10 02          LOAD_CONST_STRING 'C'
     6  16 08          STORE_NAME __qualname__
     8  81             LOAD_CONST_SMALL_INT_MULTI 1
     9  16 09          STORE_NAME attr
    11  b0             LOAD_FAST_MULTI 0
    12  20 00 01       MAKE_CLOSURE #0 m cells=1
    15  16 0a          STORE_NAME m
    17  b0             LOAD_FAST_MULTI 0
    18  63             RETURN_VALUE
)");
    // The cell is the hidden first argument, so self is in slot 1. LOAD_SUPER_METHOD takes super,
    // the class read through the cell, and self from the stack. CALL_METHOD counts only attr, n=1,
    // not self. attr has name index 9 here and in the class body; only the opcode makes it a
    // global lookup.
    EXPECT_EQ(dis_function(src, "m"), R"(function m
  signature: n_state 5, n_exc_stack 0, pos 2, kwonly 0, defaults 0, flags -
  args: * self
  cells:
  lines: 0:4
  prelude 7 bytes, bytecode 12 bytes
     0  12 0d          LOAD_GLOBAL super
     2  25 00          LOAD_DEREF 0
     4  b1             LOAD_FAST_MULTI 1
     5  15 0a          LOAD_SUPER_METHOD m
     7  12 09          LOAD_GLOBAL attr
     9  36 01          CALL_METHOD n=1 kw=0
    11  63             RETURN_VALUE
)");
}

// super() on its own (or followed by anything but a method call) is a call of super with the
// class and the first argument.
TEST_F(CompileTest, SuperWithoutMethodCall) {
    // One super() is followed by an attribute that is not called, the other stands alone. The
    // unused x makes it visible that the first argument is passed and not the last one.
    const char *src = R"(class C:
    def m(self, x):
        return super().attr, super()
)";
    // Both uses push super, the class from the cell in slot 0 and self from slot 1, then call with
    // n=2; x would be slot 2. The attribute is read from the result with a plain LOAD_ATTR. No
    // object is kept between the two uses: the whole sequence is emitted again.
    EXPECT_EQ(instructions(src, "m"), R"(     0  12 0a          LOAD_GLOBAL super
     2  25 00          LOAD_DEREF 0
     4  b1             LOAD_FAST_MULTI 1
     5  34 02          CALL_FUNCTION n=2 kw=0
     7  13 0b          LOAD_ATTR attr
     9  12 0a          LOAD_GLOBAL super
    11  25 00          LOAD_DEREF 0
    13  b1             LOAD_FAST_MULTI 1
    14  34 02          CALL_FUNCTION n=2 kw=0
    16  2a 02          BUILD_TUPLE 2
    18  63             RETURN_VALUE
)");
}

// One byte per operation; `not in` and `is not` are the positive test and a `not`; operators
// follow Python's precedence.
TEST_F(CompileTest, UnaryAndBinaryOperators) {
    // One tuple holds all the results, so the operators appear in source order in a single
    // listing. The mixed expressions without parentheses pin down precedence and left-to-right
    // grouping.
    const char *src = R"(def f(a, b, c):
    return (-a, +a, ~a, not a, a | b ^ c & a, a << b >> c, a + b - c, a * b @ c / a // b % c, a ** b,
            a < b, a > b, a == b, a <= b, a >= b, a != b, a in b, a not in b, a is b, a is not b)
)";
    // In a | b ^ c & a all four operands are pushed before AND, XOR and OR run, so the tightest
    // operator comes first. The shift, additive and multiplicative groups instead apply each
    // operator as soon as its right operand is loaded, which is left association. The negated
    // tests have no opcode of their own: `not in` is dd then d3, `is not` is de then d3. The 19
    // results give the tuple operand 13 in hex.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  d1             UNARY_OP_MULTI NEGATIVE
     2  b0             LOAD_FAST_MULTI 0
     3  d0             UNARY_OP_MULTI POSITIVE
     4  b0             LOAD_FAST_MULTI 0
     5  d2             UNARY_OP_MULTI INVERT
     6  b0             LOAD_FAST_MULTI 0
     7  d3             UNARY_OP_MULTI NOT
     8  b0             LOAD_FAST_MULTI 0
     9  b1             LOAD_FAST_MULTI 1
    10  b2             LOAD_FAST_MULTI 2
    11  b0             LOAD_FAST_MULTI 0
    12  ef             BINARY_OP_MULTI AND
    13  ee             BINARY_OP_MULTI XOR
    14  ed             BINARY_OP_MULTI OR
    15  b0             LOAD_FAST_MULTI 0
    16  b1             LOAD_FAST_MULTI 1
    17  f0             BINARY_OP_MULTI LSHIFT
    18  b2             LOAD_FAST_MULTI 2
    19  f1             BINARY_OP_MULTI RSHIFT
    20  b0             LOAD_FAST_MULTI 0
    21  b1             LOAD_FAST_MULTI 1
    22  f2             BINARY_OP_MULTI ADD
    23  b2             LOAD_FAST_MULTI 2
    24  f3             BINARY_OP_MULTI SUBTRACT
    25  b0             LOAD_FAST_MULTI 0
    26  b1             LOAD_FAST_MULTI 1
    27  f4             BINARY_OP_MULTI MULTIPLY
    28  b2             LOAD_FAST_MULTI 2
    29  f5             BINARY_OP_MULTI MAT_MULTIPLY
    30  b0             LOAD_FAST_MULTI 0
    31  f7             BINARY_OP_MULTI TRUE_DIVIDE
    32  b1             LOAD_FAST_MULTI 1
    33  f6             BINARY_OP_MULTI FLOOR_DIVIDE
    34  b2             LOAD_FAST_MULTI 2
    35  f8             BINARY_OP_MULTI MODULO
    36  b0             LOAD_FAST_MULTI 0
    37  b1             LOAD_FAST_MULTI 1
    38  f9             BINARY_OP_MULTI POWER
    39  b0             LOAD_FAST_MULTI 0
    40  b1             LOAD_FAST_MULTI 1
    41  d7             BINARY_OP_MULTI LESS
    42  b0             LOAD_FAST_MULTI 0
    43  b1             LOAD_FAST_MULTI 1
    44  d8             BINARY_OP_MULTI MORE
    45  b0             LOAD_FAST_MULTI 0
    46  b1             LOAD_FAST_MULTI 1
    47  d9             BINARY_OP_MULTI EQUAL
    48  b0             LOAD_FAST_MULTI 0
    49  b1             LOAD_FAST_MULTI 1
    50  da             BINARY_OP_MULTI LESS_EQUAL
    51  b0             LOAD_FAST_MULTI 0
    52  b1             LOAD_FAST_MULTI 1
    53  db             BINARY_OP_MULTI MORE_EQUAL
    54  b0             LOAD_FAST_MULTI 0
    55  b1             LOAD_FAST_MULTI 1
    56  dc             BINARY_OP_MULTI NOT_EQUAL
    57  b0             LOAD_FAST_MULTI 0
    58  b1             LOAD_FAST_MULTI 1
    59  dd             BINARY_OP_MULTI IN
    60  b0             LOAD_FAST_MULTI 0
    61  b1             LOAD_FAST_MULTI 1
    62  dd             BINARY_OP_MULTI IN
    63  d3             UNARY_OP_MULTI NOT
    64  b0             LOAD_FAST_MULTI 0
    65  b1             LOAD_FAST_MULTI 1
    66  de             BINARY_OP_MULTI IS
    67  b0             LOAD_FAST_MULTI 0
    68  b1             LOAD_FAST_MULTI 1
    69  de             BINARY_OP_MULTI IS
    70  d3             UNARY_OP_MULTI NOT
    71  2a 13          BUILD_TUPLE 19
    73  63             RETURN_VALUE
)");
}

// Each inner operand of a chain is evaluated once; a failed link skips the rest and leaves False.
TEST_F(CompileTest, ComparisonChain) {
    // Three links are the fewest that show a first, a middle and a last one, and the last is
    // compiled differently.
    const char *src = R"(def f(a, b, c, d):
    return a < b <= c < d
)";
    // DUP_TOP and ROT_THREE turn a, b into b, a, b, so a copy of b stays below the first
    // comparison for the next link. If it is false, the jump to 17 keeps False above that spare b,
    // and ROT_TWO with POP_TOP removes the b. If it is true, the result is popped and b is the
    // left operand of the next test. The last link makes no copy, so JUMP 19 must skip the
    // cleanup, or it would pop below the result.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  b1             LOAD_FAST_MULTI 1
     2  57             DUP_TOP
     3  5b             ROT_THREE
     4  d7             BINARY_OP_MULTI LESS
     5  46 0a          JUMP_IF_FALSE_OR_POP 17
     7  b2             LOAD_FAST_MULTI 2
     8  57             DUP_TOP
     9  5b             ROT_THREE
    10  da             BINARY_OP_MULTI LESS_EQUAL
    11  46 04          JUMP_IF_FALSE_OR_POP 17
    13  b3             LOAD_FAST_MULTI 3
    14  d7             BINARY_OP_MULTI LESS
    15  42 42          JUMP 19
    17  5a             ROT_TWO
    18  59             POP_TOP
    19  63             RETURN_VALUE
)");
}

// and/or keep the deciding operand; the conditional expression evaluates one arm.
TEST_F(CompileTest, BooleanOperatorsAndConditionalExpression) {
    // The results are used as values here and not as conditions, so and/or must leave an operand
    // on the stack.
    const char *src = R"(def f(a, b, c):
    return (a or b or c, a and b, a if b else c)
)";
    // In a or b or c both tests jump straight to 7, where the deciding operand is already on the
    // stack; otherwise it is popped and the next one loaded. These jumps have unsigned offsets
    // from the next instruction: 45 04 at 1 leads to 3 + 4 = 7. The conditional expression tests b
    // first although a is written first, and its jumps are signed with 40 hex as zero: 44 43 at 12
    // leads to 14 + 3 = 17.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  45 04          JUMP_IF_TRUE_OR_POP 7
     3  b1             LOAD_FAST_MULTI 1
     4  45 01          JUMP_IF_TRUE_OR_POP 7
     6  b2             LOAD_FAST_MULTI 2
     7  b0             LOAD_FAST_MULTI 0
     8  46 01          JUMP_IF_FALSE_OR_POP 11
    10  b1             LOAD_FAST_MULTI 1
    11  b1             LOAD_FAST_MULTI 1
    12  44 43          POP_JUMP_IF_FALSE 17
    14  b0             LOAD_FAST_MULTI 0
    15  42 41          JUMP 18
    17  b2             LOAD_FAST_MULTI 2
    18  2a 03          BUILD_TUPLE 3
    20  63             RETURN_VALUE
)");
}

// In a condition, and/or/not compile to jumps only; `while` tests at the bottom.
TEST_F(CompileTest, ConditionsJumpWithoutBuildingValues) {
    // The if mixes all three operators, and the loop negates a parenthesised or, so the jump sense
    // has to be inverted for a whole subexpression.
    const char *src = R"(def f(a, b, c):
    if a and b or not c:
        return 1
    while not (a or b):
        g()
)";
    // A false a goes on to test c at 6, a true b enters the body at 9, and a true c skips it to
    // 11. No UNARY_OP NOT appears, because `not` only swaps which outcome jumps. In the loop a
    // true a leaves to 24, while a false b goes back to the body: 35 hex is -11 from the zero
    // point 40, and 24 - 11 = 13. The if body ends in a return, so no jump follows it.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  44 43          POP_JUMP_IF_FALSE 6
     3  b1             LOAD_FAST_MULTI 1
     4  43 43          POP_JUMP_IF_TRUE 9
     6  b2             LOAD_FAST_MULTI 2
     7  43 42          POP_JUMP_IF_TRUE 11
     9  81             LOAD_CONST_SMALL_INT_MULTI 1
    10  63             RETURN_VALUE
    11  42 45          JUMP 18
    13  12 06          LOAD_GLOBAL g
    15  34 00          CALL_FUNCTION n=0 kw=0
    17  59             POP_TOP
    18  b0             LOAD_FAST_MULTI 0
    19  43 43          POP_JUMP_IF_TRUE 24
    21  b1             LOAD_FAST_MULTI 1
    22  44 35          POP_JUMP_IF_FALSE 13
    24  51             LOAD_CONST_NONE
    25  63             RETURN_VALUE
)");
}

// Tuples, lists, dicts (each item's value, then its key) and sets.
TEST_F(CompileTest, Displays) {
    // The dict has its keys and values crossed, so the order in which each pair is pushed can be
    // read from the slots. The empty and one-item forms check that they need no special opcode.
    const char *src = R"(def f(a, b):
    return ((a, b), [a, b], [], {}, {a: b, b: a}, {a, b}, (), [a], {a})
)";
    // Tuples, lists and sets push all their items and then build, with the count as operand. A
    // dict is created first, BUILD_MAP 2, and each STORE_MAP takes a pair and leaves the dict on
    // the stack for the next one. For a: b the value b (slot 1) is loaded before the key a (slot
    // 0).
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  b1             LOAD_FAST_MULTI 1
     2  2a 02          BUILD_TUPLE 2
     4  b0             LOAD_FAST_MULTI 0
     5  b1             LOAD_FAST_MULTI 1
     6  2b 02          BUILD_LIST 2
     8  2b 00          BUILD_LIST 0
    10  2c 00          BUILD_MAP 0
    12  2c 02          BUILD_MAP 2
    14  b1             LOAD_FAST_MULTI 1
    15  b0             LOAD_FAST_MULTI 0
    16  62             STORE_MAP
    17  b0             LOAD_FAST_MULTI 0
    18  b1             LOAD_FAST_MULTI 1
    19  62             STORE_MAP
    20  b0             LOAD_FAST_MULTI 0
    21  b1             LOAD_FAST_MULTI 1
    22  2d 02          BUILD_SET 2
    24  2a 00          BUILD_TUPLE 0
    26  b0             LOAD_FAST_MULTI 0
    27  2b 01          BUILD_LIST 1
    29  b0             LOAD_FAST_MULTI 0
    30  2d 01          BUILD_SET 1
    32  2a 09          BUILD_TUPLE 9
    34  63             RETURN_VALUE
)");
}

// A missing slice bound is None; a step makes a three-item slice; several subscripts a tuple.
TEST_F(CompileTest, SubscriptsAndSlices) {
    // The cases run from a plain index through each omitted bound to a step, then to tuples, of
    // which the last contains a slice.
    const char *src = R"(def f(x, a, b, c):
    return (x[a], x[a:b], x[a:], x[:b], x[:], x[a:b:c], x[::c], x[a, b], x[a:b, c])
)";
    // LOAD_SUBSCR takes the container and exactly one index object, so anything more complex is
    // built into one object first. x[:] pushes two None values for BUILD_SLICE 2, and x[::c] two
    // None values and c for BUILD_SLICE 3; without a step no third None is pushed. In x[a:b, c]
    // the slice is finished before c is loaded, and the two then form the tuple.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  b1             LOAD_FAST_MULTI 1
     2  55             LOAD_SUBSCR
     3  b0             LOAD_FAST_MULTI 0
     4  b1             LOAD_FAST_MULTI 1
     5  b2             LOAD_FAST_MULTI 2
     6  2e 02          BUILD_SLICE 2
     8  55             LOAD_SUBSCR
     9  b0             LOAD_FAST_MULTI 0
    10  b1             LOAD_FAST_MULTI 1
    11  51             LOAD_CONST_NONE
    12  2e 02          BUILD_SLICE 2
    14  55             LOAD_SUBSCR
    15  b0             LOAD_FAST_MULTI 0
    16  51             LOAD_CONST_NONE
    17  b2             LOAD_FAST_MULTI 2
    18  2e 02          BUILD_SLICE 2
    20  55             LOAD_SUBSCR
    21  b0             LOAD_FAST_MULTI 0
    22  51             LOAD_CONST_NONE
    23  51             LOAD_CONST_NONE
    24  2e 02          BUILD_SLICE 2
    26  55             LOAD_SUBSCR
    27  b0             LOAD_FAST_MULTI 0
    28  b1             LOAD_FAST_MULTI 1
    29  b2             LOAD_FAST_MULTI 2
    30  b3             LOAD_FAST_MULTI 3
    31  2e 03          BUILD_SLICE 3
    33  55             LOAD_SUBSCR
    34  b0             LOAD_FAST_MULTI 0
    35  51             LOAD_CONST_NONE
    36  51             LOAD_CONST_NONE
    37  b3             LOAD_FAST_MULTI 3
    38  2e 03          BUILD_SLICE 3
    40  55             LOAD_SUBSCR
    41  b0             LOAD_FAST_MULTI 0
    42  b1             LOAD_FAST_MULTI 1
    43  b2             LOAD_FAST_MULTI 2
    44  2a 02          BUILD_TUPLE 2
    46  55             LOAD_SUBSCR
    47  b0             LOAD_FAST_MULTI 0
    48  b1             LOAD_FAST_MULTI 1
    49  b2             LOAD_FAST_MULTI 2
    50  2e 02          BUILD_SLICE 2
    52  b3             LOAD_FAST_MULTI 3
    53  2a 02          BUILD_TUPLE 2
    55  55             LOAD_SUBSCR
    56  2a 09          BUILD_TUPLE 9
    58  63             RETURN_VALUE
)");
}

// OrderedDict with one dict display is called without arguments and filled item by item;
// any other argument is an ordinary call.
TEST_F(CompileTest, OrderedDictKeepsLiteralOrder) {
    // The four arguments are a filled dict display, an empty one, a name, and a set display, which
    // shares the braces but must not be taken for a dict.
    const char *src = R"(def f():
    return (OrderedDict({"b": 1, "a": 2}), OrderedDict({}), OrderedDict(x), OrderedDict({1, 2}))
)";
    // The first call has n=0, and each STORE_MAP adds a pair to the object it returned, first 'b'
    // and then 'a', so no intermediate dict is built. The empty display comes down to the bare
    // call. The name and the set are passed as one argument, n=1, the set after an ordinary
    // BUILD_SET 2.
    EXPECT_EQ(instructions(src, "f"), R"(     0  12 03          LOAD_GLOBAL OrderedDict
     2  34 00          CALL_FUNCTION n=0 kw=0
     4  81             LOAD_CONST_SMALL_INT_MULTI 1
     5  10 04          LOAD_CONST_STRING 'b'
     7  62             STORE_MAP
     8  82             LOAD_CONST_SMALL_INT_MULTI 2
     9  10 05          LOAD_CONST_STRING 'a'
    11  62             STORE_MAP
    12  12 03          LOAD_GLOBAL OrderedDict
    14  34 00          CALL_FUNCTION n=0 kw=0
    16  12 03          LOAD_GLOBAL OrderedDict
    18  12 06          LOAD_GLOBAL x
    20  34 01          CALL_FUNCTION n=1 kw=0
    22  12 03          LOAD_GLOBAL OrderedDict
    24  81             LOAD_CONST_SMALL_INT_MULTI 1
    25  82             LOAD_CONST_SMALL_INT_MULTI 2
    26  2d 02          BUILD_SET 2
    28  34 01          CALL_FUNCTION n=1 kw=0
    30  2a 04          BUILD_TUPLE 4
    32  63             RETURN_VALUE
)");
}

// Positional arguments, keyword pairs, star arguments with their bitmap (bit = position), **
// as a pair with a null key (positional and star arguments go first, as CPython evaluates
// them), method calls without bound methods, a generator argument.
TEST_F(CompileTest, CallForms) {
    // The parameters are in slots g = 0, o = 1, a = 2 and m = 3. Each statement drops its result,
    // so every call sequence ends in a POP_TOP and can be read separately.
    const char *src = R"(def f(g, o, a, m):
    g()
    g(a, k=1)
    g(*a)
    g(a, *a, *a)
    g(**m)
    g(k=1, *a, **m)
    o.meth(a)
    o.attr.meth(k=a)
    o.attr(a)[0]
    o.meth(*a, **m)
    g(x for x in a)
)";
    // The star bitmap is pushed last, after the keyword pairs: g(a, *a, *a) has stars at positions
    // 1 and 2, so 2 + 4 = 6, and g(**m) still pushes 0. g(k=1, *a, **m) has one positional and two
    // pairs, 2 * 256 + 1 = 513, encoded 84 01. Of a dotted callee only the last name uses
    // LOAD_METHOD. For the generator argument, GET_ITER runs in f; the first call hands the
    // iterator to <genexpr>, and the second passes its result to g.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  34 00          CALL_FUNCTION n=0 kw=0
     3  59             POP_TOP
     4  b0             LOAD_FAST_MULTI 0
     5  b2             LOAD_FAST_MULTI 2
     6  10 07          LOAD_CONST_STRING 'k'
     8  81             LOAD_CONST_SMALL_INT_MULTI 1
     9  34 82 01       CALL_FUNCTION n=1 kw=1
    12  59             POP_TOP
    13  b0             LOAD_FAST_MULTI 0
    14  b2             LOAD_FAST_MULTI 2
    15  81             LOAD_CONST_SMALL_INT_MULTI 1
    16  35 01          CALL_FUNCTION_VAR_KW n=1 kw=0
    18  59             POP_TOP
    19  b0             LOAD_FAST_MULTI 0
    20  b2             LOAD_FAST_MULTI 2
    21  b2             LOAD_FAST_MULTI 2
    22  b2             LOAD_FAST_MULTI 2
    23  86             LOAD_CONST_SMALL_INT_MULTI 6
    24  35 03          CALL_FUNCTION_VAR_KW n=3 kw=0
    26  59             POP_TOP
    27  b0             LOAD_FAST_MULTI 0
    28  53             LOAD_NULL
    29  b3             LOAD_FAST_MULTI 3
    30  80             LOAD_CONST_SMALL_INT_MULTI 0
    31  35 82 00       CALL_FUNCTION_VAR_KW n=0 kw=1
    34  59             POP_TOP
    35  b0             LOAD_FAST_MULTI 0
    36  b2             LOAD_FAST_MULTI 2
    37  10 07          LOAD_CONST_STRING 'k'
    39  81             LOAD_CONST_SMALL_INT_MULTI 1
    40  53             LOAD_NULL
    41  b3             LOAD_FAST_MULTI 3
    42  81             LOAD_CONST_SMALL_INT_MULTI 1
    43  35 84 01       CALL_FUNCTION_VAR_KW n=1 kw=2
    46  59             POP_TOP
    47  b1             LOAD_FAST_MULTI 1
    48  14 08          LOAD_METHOD meth
    50  b2             LOAD_FAST_MULTI 2
    51  36 01          CALL_METHOD n=1 kw=0
    53  59             POP_TOP
    54  b1             LOAD_FAST_MULTI 1
    55  13 09          LOAD_ATTR attr
    57  14 08          LOAD_METHOD meth
    59  10 07          LOAD_CONST_STRING 'k'
    61  b2             LOAD_FAST_MULTI 2
    62  36 82 00       CALL_METHOD n=0 kw=1
    65  59             POP_TOP
    66  b1             LOAD_FAST_MULTI 1
    67  14 09          LOAD_METHOD attr
    69  b2             LOAD_FAST_MULTI 2
    70  36 01          CALL_METHOD n=1 kw=0
    72  80             LOAD_CONST_SMALL_INT_MULTI 0
    73  55             LOAD_SUBSCR
    74  59             POP_TOP
    75  b1             LOAD_FAST_MULTI 1
    76  14 08          LOAD_METHOD meth
    78  b2             LOAD_FAST_MULTI 2
    79  53             LOAD_NULL
    80  b3             LOAD_FAST_MULTI 3
    81  81             LOAD_CONST_SMALL_INT_MULTI 1
    82  37 82 01       CALL_METHOD_VAR_KW n=1 kw=1
    85  59             POP_TOP
    86  b0             LOAD_FAST_MULTI 0
    87  32 00          MAKE_FUNCTION #0 <genexpr>
    89  b2             LOAD_FAST_MULTI 2
    90  5e             GET_ITER
    91  34 01          CALL_FUNCTION n=1 kw=0
    93  34 01          CALL_FUNCTION n=1 kw=0
    95  59             POP_TOP
    96  51             LOAD_CONST_NONE
    97  63             RETURN_VALUE
)");
}
