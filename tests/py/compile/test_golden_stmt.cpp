// Golden disassembly of statements compiled from source: loops (and the counting range loop),
// if chains with constant conditions, exception blocks, with, async, definitions, decorators,
// comprehensions, generators, imports, assignments and del. Each case is a small function and
// the code it compiles to, as py/showbc prints it.
#include <gtest/gtest.h>

#include "compile_fixture.h"

// A for loop keeps its iterator in four stack slots; break drops them on its way out (past the
// else suite), continue goes back to FOR_ITER.
TEST_F(CompileTest, ForLoopBreakContinueElse) {
    // The body ends in an explicit continue, so it never falls off its end, and the else suite is
    // a lone call. This lets the three ways out of the body (break, continue, exhaustion) show up
    // as separate jumps in the code.
    const char *src = R"(def f(it):
    for x in it:
        if x:
            break
        continue
    else:
        g()
)";
    // A two-way jump holds its distance from the end of the instruction, biased by 0x40: 42 47 at
    // 12 ends at 14 and goes 7 forward to 21, while 42 32 at 14 ends at 16 and goes 14 back to 2.
    // FOR_ITER only jumps forward, so its 0c is plain: 4 + 12 = 16. The exhausted path reaches 16
    // without any POP_TOP and meets the break path at 21, so FOR_ITER itself has to drop the four
    // iterator slots when it ends.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  5f             GET_ITER_STACK
     2  4b 0c          FOR_ITER 16
     4  c1             STORE_FAST_MULTI 1
     5  b1             LOAD_FAST_MULTI 1
     6  44 46          POP_JUMP_IF_FALSE 14
     8  59             POP_TOP
     9  59             POP_TOP
    10  59             POP_TOP
    11  59             POP_TOP
    12  42 47          JUMP 21
    14  42 32          JUMP 2
    16  12 04          LOAD_GLOBAL g
    18  34 00          CALL_FUNCTION n=0 kw=0
    20  59             POP_TOP
    21  51             LOAD_CONST_NONE
    22  63             RETURN_VALUE
)");
}

// `for NAME in range(...)` counts on the stack without a range object: a constant end stays in
// the code, any other end is kept below the counter; a negative step compares with `>`; a start
// with side effects is evaluated before the end. A step that is not a small-integer constant
// makes an ordinary loop over range().
TEST_F(CompileTest, RangeLoopsCount) {
    // Each loop covers one shape: a constant negative step, a lone end, a start known only at run
    // time, two calls whose order matters, and a step held in a variable, which rules out counting
    // because the direction of the comparison is not known at compile time.
    const char *src = R"(def f(n, s):
    for i in range(10, 0, -2):
        pass
    for i in range(3):
        pass
    for i in range(n, 10):
        pass
    for i in range(g(), h()):
        pass
    for i in range(0, 10, s):
        pass
)";
    // Each counting loop jumps to its test first, so an empty range never assigns i. For range(10,
    // 0, -2) the counter passes the test as 10, 8, 6, 4 and 2, then 0 > 0 fails and i is left at
    // 2. The DUP_TOP before each store keeps the counter apart from i, so assigning i in a body
    // cannot change the count. In the fourth loop g() runs before h(), and ROT_TWO then puts the
    // end below the counter; the test copies both, swaps the copies to compare counter < end, and
    // two POP_TOPs clean up afterwards.
    EXPECT_EQ(instructions(src, "f"), R"(     0  8a             LOAD_CONST_SMALL_INT_MULTI 10
     1  42 44          JUMP 7
     3  57             DUP_TOP
     4  c2             STORE_FAST_MULTI 2
     5  7e             LOAD_CONST_SMALL_INT_MULTI -2
     6  e5             BINARY_OP_MULTI INPLACE_ADD
     7  57             DUP_TOP
     8  80             LOAD_CONST_SMALL_INT_MULTI 0
     9  d8             BINARY_OP_MULTI MORE
    10  43 37          POP_JUMP_IF_TRUE 3
    12  59             POP_TOP
    13  80             LOAD_CONST_SMALL_INT_MULTI 0
    14  42 44          JUMP 20
    16  57             DUP_TOP
    17  c2             STORE_FAST_MULTI 2
    18  81             LOAD_CONST_SMALL_INT_MULTI 1
    19  e5             BINARY_OP_MULTI INPLACE_ADD
    20  57             DUP_TOP
    21  83             LOAD_CONST_SMALL_INT_MULTI 3
    22  d7             BINARY_OP_MULTI LESS
    23  43 37          POP_JUMP_IF_TRUE 16
    25  59             POP_TOP
    26  b0             LOAD_FAST_MULTI 0
    27  42 44          JUMP 33
    29  57             DUP_TOP
    30  c2             STORE_FAST_MULTI 2
    31  81             LOAD_CONST_SMALL_INT_MULTI 1
    32  e5             BINARY_OP_MULTI INPLACE_ADD
    33  57             DUP_TOP
    34  8a             LOAD_CONST_SMALL_INT_MULTI 10
    35  d7             BINARY_OP_MULTI LESS
    36  43 37          POP_JUMP_IF_TRUE 29
    38  59             POP_TOP
    39  12 05          LOAD_GLOBAL g
    41  34 00          CALL_FUNCTION n=0 kw=0
    43  12 06          LOAD_GLOBAL h
    45  34 00          CALL_FUNCTION n=0 kw=0
    47  5a             ROT_TWO
    48  42 44          JUMP 54
    50  57             DUP_TOP
    51  c2             STORE_FAST_MULTI 2
    52  81             LOAD_CONST_SMALL_INT_MULTI 1
    53  e5             BINARY_OP_MULTI INPLACE_ADD
    54  58             DUP_TOP_TWO
    55  5a             ROT_TWO
    56  d7             BINARY_OP_MULTI LESS
    57  43 37          POP_JUMP_IF_TRUE 50
    59  59             POP_TOP
    60  59             POP_TOP
    61  12 07          LOAD_GLOBAL range
    63  80             LOAD_CONST_SMALL_INT_MULTI 0
    64  8a             LOAD_CONST_SMALL_INT_MULTI 10
    65  b1             LOAD_FAST_MULTI 1
    66  34 03          CALL_FUNCTION n=3 kw=0
    68  5f             GET_ITER_STACK
    69  4b 03          FOR_ITER 74
    71  c2             STORE_FAST_MULTI 2
    72  42 3b          JUMP 69
    74  51             LOAD_CONST_NONE
    75  63             RETURN_VALUE
)");
}

// With an else suite, the exhausted loop drops the end and counter before it, and a break drops
// them on its own path.
TEST_F(CompileTest, RangeLoopWithElseAndBreak) {
    // Both the else suite and the code after the loop return, with different values, so a loop
    // that mixed up its exits would show it: n = 1 only sees i = 0 and returns 1, while n = 3
    // breaks at i = 1 and returns 2.
    const char *src = R"(def f(n):
    for i in range(n):
        if i:
            break
    else:
        return 1
    return 2
)";
    // The end n is pushed before the start 0 with no ROT_TWO, since a constant start has no side
    // effect that could be reordered. The two exits must each remove exactly two values:
    // exhaustion does so at 18 and 19 before the else suite, and break jumps past that suite to
    // its own pair at 22 and 23. Sharing one pair would either run the else suite after a break or
    // leave the stack unbalanced.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  80             LOAD_CONST_SMALL_INT_MULTI 0
     2  42 49          JUMP 13
     4  57             DUP_TOP
     5  c1             STORE_FAST_MULTI 1
     6  b1             LOAD_FAST_MULTI 1
     7  44 42          POP_JUMP_IF_FALSE 11
     9  42 4b          JUMP 22
    11  81             LOAD_CONST_SMALL_INT_MULTI 1
    12  e5             BINARY_OP_MULTI INPLACE_ADD
    13  58             DUP_TOP_TWO
    14  5a             ROT_TWO
    15  d7             BINARY_OP_MULTI LESS
    16  43 32          POP_JUMP_IF_TRUE 4
    18  59             POP_TOP
    19  59             POP_TOP
    20  81             LOAD_CONST_SMALL_INT_MULTI 1
    21  63             RETURN_VALUE
    22  59             POP_TOP
    23  59             POP_TOP
    24  82             LOAD_CONST_SMALL_INT_MULTI 2
    25  63             RETURN_VALUE
)");
}

// The counting loop does not consult the name `range`, even when the program rebinds it.
TEST_F(CompileTest, RangeIsNotLookedUp) {
    // Rebinding range to list makes the difference visible: a real call would be list(3), which
    // raises TypeError because an int is not iterable.
    const char *src = R"(range = list
for i in range(3):
    pass
)";
    // No instruction loads range after the STORE_NAME at 2. At module level i is a name rather
    // than a numbered slot, so its store takes two bytes where a function needs one, and the jump
    // back at 15 covers 10 bytes (36 is 0x40 - 10), from 17 to 7.
    EXPECT_EQ(instructions(src, "<module>"), R"(     0  11 02          LOAD_NAME list
     2  16 03          STORE_NAME range
     4  80             LOAD_CONST_SMALL_INT_MULTI 0
     5  42 45          JUMP 12
     7  57             DUP_TOP
     8  16 04          STORE_NAME i
    10  81             LOAD_CONST_SMALL_INT_MULTI 1
    11  e5             BINARY_OP_MULTI INPLACE_ADD
    12  57             DUP_TOP
    13  83             LOAD_CONST_SMALL_INT_MULTI 3
    14  d7             BINARY_OP_MULTI LESS
    15  43 36          POP_JUMP_IF_TRUE 7
    17  59             POP_TOP
    18  51             LOAD_CONST_NONE
    19  63             RETURN_VALUE
)");
}

// A constant-false clause is dropped; a constant-true one ends the chain; `while True` has no
// initial jump; `while 0` leaves only its else suite.
TEST_F(CompileTest, ConstantConditions) {
    // Every constant form appears once: a false if, a true elif followed by an else that can't
    // run, an endless loop left only by break, and a loop that never starts but still owes its
    // else suite.
    const char *src = R"(def f(a):
    if False:
        return 1
    elif a:
        return 2
    elif True:
        return 3
    else:
        return 4
    while True:
        if a:
            break
    while 0:
        a()
    else:
        return 5
)";
    // Neither return 1, return 4 nor the call a() leaves any code. Both remaining branches of the
    // chain return, yet the loop after it is still compiled from 7 on. With no condition to test,
    // the loop is its body plus the JUMP 7 at 12; break leaves through the JUMP 14 at 10 and needs
    // no pops, because a while loop keeps nothing on the stack.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  44 42          POP_JUMP_IF_FALSE 5
     3  82             LOAD_CONST_SMALL_INT_MULTI 2
     4  63             RETURN_VALUE
     5  83             LOAD_CONST_SMALL_INT_MULTI 3
     6  63             RETURN_VALUE
     7  b0             LOAD_FAST_MULTI 0
     8  44 42          POP_JUMP_IF_FALSE 12
    10  42 42          JUMP 14
    12  42 39          JUMP 7
    14  85             LOAD_CONST_SMALL_INT_MULTI 5
    15  63             RETURN_VALUE
)");
}

// A jump out of a with block and a try/finally runs their exit code: UNWIND_JUMP counts the
// exception levels to leave and marks a break out of a for loop (its iterator is dropped).
TEST_F(CompileTest, BreakAndContinueUnwindBlocks) {
    // Both jumps sit inside two nested blocks within the loop, so each has to run the with exit
    // first and the finally suite second before it arrives.
    const char *src = R"(def f(it):
    for x in it:
        try:
            with x:
                if x:
                    break
                continue
        finally:
            pass
)";
    // The jump distance is counted from the end of its own byte, before the level byte: 4a at 15
    // gives 16 + 10 = 26, and 2f at 18 gives 19 - 17 = 2. The level byte is 2 for the with and the
    // finally, plus 0x80 when the iterator has to go too. That flag replaces the four POP_TOPs of
    // a plain break, which could not run early because the exit code still comes first. No None is
    // pushed before WITH_CLEANUP since the with body never falls through, but one is at 22,
    // reached when the context manager swallows an exception.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  5f             GET_ITER_STACK
     2  4b 16          FOR_ITER 26
     4  c1             STORE_FAST_MULTI 1
     5  49 10          SETUP_FINALLY 23
     7  b1             LOAD_FAST_MULTI 1
     8  47 0a          SETUP_WITH 20
    10  59             POP_TOP
    11  b1             LOAD_FAST_MULTI 1
    12  44 43          POP_JUMP_IF_FALSE 17
    14  40 4a 82       UNWIND_JUMP 26 levels=2 for
    17  40 2f 02       UNWIND_JUMP 2 levels=2
    20  5c             WITH_CLEANUP
    21  5d             END_FINALLY
    22  51             LOAD_CONST_NONE
    23  5d             END_FINALLY
    24  42 28          JUMP 2
    26  51             LOAD_CONST_NONE
    27  63             RETURN_VALUE
)");
}

// Unreachable code after a return in the same block produces no bytes.
TEST_F(CompileTest, CodeAfterReturnTakesNoSpace) {
    // The dropped lines include a second return, so the test also shows that a later return
    // doesn't revive the code after the first one.
    const char *src = R"(def f():
    return 1
    x = 2
    return x
)";
    // The implicit return of None at the end of a function is left out as well, for the same
    // reason.
    EXPECT_EQ(instructions(src, "f"), R"(     0  81             LOAD_CONST_SMALL_INT_MULTI 1
     1  63             RETURN_VALUE
)");
}

// Bare raise re-raises, `raise e` raises an object, `raise e from c` chains.
TEST_F(CompileTest, RaiseForms) {
    // The try body and the handler both end in a raise, so control never falls out of either of
    // them.
    const char *src = R"(def f(e, c):
    try:
        raise
    except:
        raise e from c
    raise e
)";
    // The handler starts with the exception on the stack, and a bare except drops it at 3 because
    // no name wants it. Since the clause matches everything, there is no END_FINALLY to pass an
    // unmatched exception on, and since neither suite completes, no POP_EXCEPT_JUMP is needed.
    // RAISE_FROM takes the exception pushed first and its cause on top. The last raise ends the
    // function without an implicit return.
    EXPECT_EQ(instructions(src, "f"), R"(     0  48 01          SETUP_EXCEPT 3
     2  64             RAISE_LAST
     3  59             POP_TOP
     4  b0             LOAD_FAST_MULTI 0
     5  b1             LOAD_FAST_MULTI 1
     6  66             RAISE_FROM
     7  b0             LOAD_FAST_MULTI 0
     8  65             RAISE_OBJ
)");
}

// Clauses test in order and the last re-raises; `as err` deletes the name however the clause
// ends (a finally block around its body); the else suite runs outside the except block.
TEST_F(CompileTest, TryExceptElseFinally) {
    // The calls g(), g(1), g(err), g(2) and g(3) carry different arguments so that each suite can
    // be told apart in the listing.
    const char *src = R"(def f(g):
    try:
        g()
    except (KeyError, IndexError):
        g(1)
    except ValueError as err:
        g(err)
    else:
        g(2)
    finally:
        g(3)
)";
    // Without an exception, 8 leaves the except block for the else suite at 51; a handled one goes
    // to 56 and skips it. Each test works on a copy of the exception, so a failed match leaves it
    // for the next clause, and END_FINALLY at 50 raises it again if none fits. The inner finally
    // at 43 stores None before deleting err, so the delete finds a bound name even when the body
    // has already deleted it. The None at 56 tells the outer finally that nothing is pending.
    // Three nested blocks give n_exc_stack 3: outer finally, except, inner finally.
    EXPECT_EQ(dis_function(src, "f"), R"(function f
  signature: n_state 9, n_exc_stack 3, pos 1, kwonly 0, defaults 0, flags -
  args: g
  cells:
  lines: 0:2 4:3 10:4 21:5 28:6 37:7 51:9 57:11
  prelude 13 bytes, bytecode 65 bytes
     0  49 37          SETUP_FINALLY 57
     2  48 06          SETUP_EXCEPT 10
     4  b0             LOAD_FAST_MULTI 0
     5  34 00          CALL_FUNCTION n=0 kw=0
     7  59             POP_TOP
     8  4a 29          POP_EXCEPT_JUMP 51
    10  57             DUP_TOP
    11  12 04          LOAD_GLOBAL KeyError
    13  12 05          LOAD_GLOBAL IndexError
    15  2a 02          BUILD_TUPLE 2
    17  df             BINARY_OP_MULTI EXCEPTION_MATCH
    18  44 48          POP_JUMP_IF_FALSE 28
    20  59             POP_TOP
    21  b0             LOAD_FAST_MULTI 0
    22  81             LOAD_CONST_SMALL_INT_MULTI 1
    23  34 01          CALL_FUNCTION n=1 kw=0
    25  59             POP_TOP
    26  4a 1c          POP_EXCEPT_JUMP 56
    28  57             DUP_TOP
    29  12 06          LOAD_GLOBAL ValueError
    31  df             BINARY_OP_MULTI EXCEPTION_MATCH
    32  44 50          POP_JUMP_IF_FALSE 50
    34  c1             STORE_FAST_MULTI 1
    35  49 06          SETUP_FINALLY 43
    37  b0             LOAD_FAST_MULTI 0
    38  b1             LOAD_FAST_MULTI 1
    39  34 01          CALL_FUNCTION n=1 kw=0
    41  59             POP_TOP
    42  51             LOAD_CONST_NONE
    43  51             LOAD_CONST_NONE
    44  c1             STORE_FAST_MULTI 1
    45  28 01          DELETE_FAST 1
    47  5d             END_FINALLY
    48  4a 06          POP_EXCEPT_JUMP 56
    50  5d             END_FINALLY
    51  b0             LOAD_FAST_MULTI 0
    52  82             LOAD_CONST_SMALL_INT_MULTI 2
    53  34 01          CALL_FUNCTION n=1 kw=0
    55  59             POP_TOP
    56  51             LOAD_CONST_NONE
    57  b0             LOAD_FAST_MULTI 0
    58  83             LOAD_CONST_SMALL_INT_MULTI 3
    59  34 01          CALL_FUNCTION n=1 kw=0
    61  59             POP_TOP
    62  5d             END_FINALLY
    63  51             LOAD_CONST_NONE
    64  63             RETURN_VALUE
)");
}

// An assert raises AssertionError (called with the message, if any) when the test fails.
TEST_F(CompileTest, Assert) {
    // One assert comes without a message and one with, since the two raise differently.
    const char *src = R"(def f(x):
    assert x
    assert x, "message"
)";
    // Without a message the class itself is raised, uncalled. The message is loaded only after the
    // test has failed, so an expensive or failing message expression costs nothing while the
    // assertion holds.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  43 43          POP_JUMP_IF_TRUE 6
     3  12 04          LOAD_GLOBAL AssertionError
     5  65             RAISE_OBJ
     6  b0             LOAD_FAST_MULTI 0
     7  43 47          POP_JUMP_IF_TRUE 16
     9  12 04          LOAD_GLOBAL AssertionError
    11  10 05          LOAD_CONST_STRING 'message'
    13  34 01          CALL_FUNCTION n=1 kw=0
    15  65             RAISE_OBJ
    16  51             LOAD_CONST_NONE
    17  63             RETURN_VALUE
)");
}

// Items are entered left to right and left innermost first; a target may unpack.
TEST_F(CompileTest, WithItems) {
    // The first target unpacks into two names and the second item has none, so both ways of
    // consuming the entered value are covered.
    const char *src = R"(def f(a, b):
    with a as (p, q), b:
        p(q)
)";
    // SETUP_WITH leaves the entered value on the stack: the first item unpacks it into p and q,
    // the second pops it at 10. The unpacking already lies inside the first block, so if it fails,
    // a is still exited. Evaluation of b comes later and is covered in the same way. The None
    // pushed before each WITH_CLEANUP stands for a normal exit; the handlers at 17 and 20 start
    // just after it, because an exception brings its own value there.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b0             LOAD_FAST_MULTI 0
     1  47 11          SETUP_WITH 20
     3  30 02          UNPACK_SEQUENCE 2
     5  c2             STORE_FAST_MULTI 2
     6  c3             STORE_FAST_MULTI 3
     7  b1             LOAD_FAST_MULTI 1
     8  47 07          SETUP_WITH 17
    10  59             POP_TOP
    11  b2             LOAD_FAST_MULTI 2
    12  b3             LOAD_FAST_MULTI 3
    13  34 01          CALL_FUNCTION n=1 kw=0
    15  59             POP_TOP
    16  51             LOAD_CONST_NONE
    17  5c             WITH_CLEANUP
    18  5d             END_FINALLY
    19  51             LOAD_CONST_NONE
    20  5c             WITH_CLEANUP
    21  5d             END_FINALLY
    22  51             LOAD_CONST_NONE
    23  63             RETURN_VALUE
)");
}

// async with awaits __aenter__, then runs the body in a finally block whose every exit awaits
// __aexit__ (with the exception, or three Nones while a return or jump is carried on); async
// for awaits __anext__ in an except block that turns StopAsyncIteration into the loop's end.
TEST_F(CompileTest, AsyncWithAndFor) {
    // The two statements follow each other rather than nest, so their blocks never overlap and one
    // exception level is enough for the function.
    const char *src = R"(async def f(m, it):
    async with m as v:
        v()
    async for x in it:
        g(x)
)";
    // m stays on the stack below the body for the exit call. On an exception, 29 to 40 arrange the
    // stack as exception, __aexit__, class, exception, None; the bottom copy lets END_FINALLY
    // raise it again unless the awaited result is true, when None replaces it. A pending return or
    // jump lies as two values above m, so two ROT_THREEs at 55 bring m to the top with both kept
    // beneath. In the async for, 90 leaves the except block before x is stored, so a
    // StopAsyncIteration raised by g(x) is not taken for the end of the loop. The iterator is
    // dropped at 111.
    EXPECT_EQ(dis_function(src, "f"), R"(function f
  signature: n_state 11, n_exc_stack 1, pos 2, kwonly 0, defaults 0, flags generator async
  args: m it
  cells:
  lines: 0:2 15:3 72:4 103:5
  prelude 15 bytes, bytecode 114 bytes
     0  b0             LOAD_FAST_MULTI 0
     1  57             DUP_TOP
     2  14 05          LOAD_METHOD __aenter__
     4  36 00          CALL_METHOD n=0 kw=0
     6  14 06          LOAD_METHOD __await__
     8  36 00          CALL_METHOD n=0 kw=0
    10  51             LOAD_CONST_NONE
    11  68             YIELD_FROM
    12  c2             STORE_FAST_MULTI 2
    13  49 08          SETUP_FINALLY 23
    15  b2             LOAD_FAST_MULTI 2
    16  34 00          CALL_FUNCTION n=0 kw=0
    18  59             POP_TOP
    19  51             LOAD_CONST_NONE
    20  5a             ROT_TWO
    21  42 62          JUMP 57
    23  57             DUP_TOP
    24  12 07          LOAD_GLOBAL BaseException
    26  df             BINARY_OP_MULTI EXCEPTION_MATCH
    27  44 5a          POP_JUMP_IF_FALSE 55
    29  5a             ROT_TWO
    30  13 08          LOAD_ATTR __aexit__
    32  5a             ROT_TWO
    33  57             DUP_TOP
    34  5b             ROT_THREE
    35  57             DUP_TOP
    36  13 09          LOAD_ATTR __class__
    38  5a             ROT_TWO
    39  51             LOAD_CONST_NONE
    40  34 03          CALL_FUNCTION n=3 kw=0
    42  14 06          LOAD_METHOD __await__
    44  36 00          CALL_METHOD n=0 kw=0
    46  51             LOAD_CONST_NONE
    47  68             YIELD_FROM
    48  44 42          POP_JUMP_IF_FALSE 52
    50  59             POP_TOP
    51  51             LOAD_CONST_NONE
    52  5d             END_FINALLY
    53  42 51          JUMP 72
    55  5b             ROT_THREE
    56  5b             ROT_THREE
    57  14 08          LOAD_METHOD __aexit__
    59  51             LOAD_CONST_NONE
    60  51             LOAD_CONST_NONE
    61  51             LOAD_CONST_NONE
    62  36 03          CALL_METHOD n=3 kw=0
    64  14 06          LOAD_METHOD __await__
    66  36 00          CALL_METHOD n=0 kw=0
    68  51             LOAD_CONST_NONE
    69  68             YIELD_FROM
    70  59             POP_TOP
    71  5d             END_FINALLY
    72  b1             LOAD_FAST_MULTI 1
    73  14 0a          LOAD_METHOD __aiter__
    75  36 00          CALL_METHOD n=0 kw=0
    77  48 0d          SETUP_EXCEPT 92
    79  57             DUP_TOP
    80  14 0b          LOAD_METHOD __anext__
    82  36 00          CALL_METHOD n=0 kw=0
    84  14 06          LOAD_METHOD __await__
    86  36 00          CALL_METHOD n=0 kw=0
    88  51             LOAD_CONST_NONE
    89  68             YIELD_FROM
    90  4a 0a          POP_EXCEPT_JUMP 102
    92  57             DUP_TOP
    93  12 0c          LOAD_GLOBAL StopAsyncIteration
    95  df             BINARY_OP_MULTI EXCEPTION_MATCH
    96  44 43          POP_JUMP_IF_FALSE 101
    98  59             POP_TOP
    99  4a 0a          POP_EXCEPT_JUMP 111
   101  5d             END_FINALLY
   102  c3             STORE_FAST_MULTI 3
   103  12 0d          LOAD_GLOBAL g
   105  b3             LOAD_FAST_MULTI 3
   106  34 01          CALL_FUNCTION n=1 kw=0
   108  59             POP_TOP
   109  42 1e          JUMP 77
   111  59             POP_TOP
   112  51             LOAD_CONST_NONE
   113  63             RETURN_VALUE
)");
}

// Positional defaults make a tuple; keyword-only defaults a dict (the positional ones, if any,
// are packed first); the function records how many positional defaults it has.
TEST_F(CompileTest, Defaults) {
    // The four functions cover the combinations: both kinds of default, positional only,
    // keyword-only alone, and a lambda. In g, c follows *args without a default, so it must appear
    // in neither the tuple nor the dict.
    const char *src = R"(def f(d1, d2, k1, k2):
    def g(a, b=d1, *args, c, d=k1, **kw):
        pass
    def h(a=d1, b=d2):
        pass
    def i(*, k=k2):
        pass
    return lambda x, y=1: x + y
)";
    // MAKE_FUNCTION_DEFARGS expects two values in a fixed order, the tuple and then the dict, so
    // LOAD_NULL fills whichever is absent: above the tuple for h and the lambda, below the dict
    // for i. STORE_MAP takes the value first and the key on top, hence k1 before 'd'. The defaults
    // are evaluated here in f, once per definition. The n_state of 11 is seven locals plus the
    // deepest stack: tuple, dict, value and key while g is built.
    EXPECT_EQ(dis_function(src, "f"), R"(function f
  signature: n_state 11, n_exc_stack 0, pos 4, kwonly 0, defaults 0, flags -
  args: d1 d2 k1 k2
  cells:
  lines: 0:2 12:4 20:6 30:8
  prelude 12 bytes, bytecode 37 bytes
     0  b0             LOAD_FAST_MULTI 0
     1  2a 01          BUILD_TUPLE 1
     3  2c 00          BUILD_MAP 0
     5  b2             LOAD_FAST_MULTI 2
     6  10 07          LOAD_CONST_STRING 'd'
     8  62             STORE_MAP
     9  33 00          MAKE_FUNCTION_DEFARGS #0 g
    11  c4             STORE_FAST_MULTI 4
    12  b0             LOAD_FAST_MULTI 0
    13  b1             LOAD_FAST_MULTI 1
    14  2a 02          BUILD_TUPLE 2
    16  53             LOAD_NULL
    17  33 01          MAKE_FUNCTION_DEFARGS #1 h
    19  c5             STORE_FAST_MULTI 5
    20  53             LOAD_NULL
    21  2c 00          BUILD_MAP 0
    23  b3             LOAD_FAST_MULTI 3
    24  10 08          LOAD_CONST_STRING 'k'
    26  62             STORE_MAP
    27  33 02          MAKE_FUNCTION_DEFARGS #2 i
    29  c6             STORE_FAST_MULTI 6
    30  81             LOAD_CONST_SMALL_INT_MULTI 1
    31  2a 01          BUILD_TUPLE 1
    33  53             LOAD_NULL
    34  33 03          MAKE_FUNCTION_DEFARGS #3 <lambda>
    36  63             RETURN_VALUE
)");
    // The defaults count is 1, for b alone; the default of d shows only as the kwonly-defaults
    // flag. The star parameters are flags too and missing from the args line, but they still take
    // slots: four named parameters, args, kw and one stack entry for None make n_state 7.
    EXPECT_EQ(dis_function(src, "g"), R"(function g
  signature: n_state 7, n_exc_stack 0, pos 2, kwonly 2, defaults 1, flags **kwargs *args kwonly-defaults
  args: a b c d
  cells:
  lines: 0:3
  prelude 13 bytes, bytecode 2 bytes
     0  51             LOAD_CONST_NONE
     1  63             RETURN_VALUE
)");
}

// Decorators are evaluated first, in order, then applied innermost first.
TEST_F(CompileTest, Decorators) {
    // One decorator is a plain name and the other a call on an attribute, so the listing shows
    // whether the whole decorator expression runs before the function is made.
    const char *src = R"(@dec
@mod.dec(1)
def f():
    pass
)";
    // The decorators wait on the stack in source order with the function on top, so the first call
    // applies the result of mod.dec(1) and the second applies dec: f = dec(mod.dec(1)(f)). The
    // name f is stored once, after both calls, so it is never bound to the undecorated function.
    // The name dec has the same index 2 as a variable at 0 and as an attribute at 4.
    EXPECT_EQ(instructions(src, "<module>"), R"(     0  11 02          LOAD_NAME dec
     2  11 03          LOAD_NAME mod
     4  13 02          LOAD_ATTR dec
     6  81             LOAD_CONST_SMALL_INT_MULTI 1
     7  34 01          CALL_FUNCTION n=1 kw=0
     9  32 00          MAKE_FUNCTION #0 f
    11  34 01          CALL_FUNCTION n=1 kw=0
    13  34 01          CALL_FUNCTION n=1 kw=0
    15  16 04          STORE_NAME f
    17  51             LOAD_CONST_NONE
    18  63             RETURN_VALUE
)");
}

// Any yield makes a generator; yield from iterates its operand; a generator lambda returns None.
TEST_F(CompileTest, GeneratorsAndYieldFrom) {
    // The lambda contains a yield of its own, which makes the lambda a generator independently of
    // f.
    const char *src = R"(def f(it):
    yield
    yield 1
    x = yield from it
    return lambda: (yield)
)";
    // A yield expression evaluates to whatever is sent in, so the statement forms pop that value.
    // YIELD_FROM works on the iterator from GET_ITER with None above it as the first value to
    // send, and leaves the result of the delegation for x. The n_state of 4 is it and x plus those
    // two stack entries.
    EXPECT_EQ(dis_function(src, "f"), R"(function f
  signature: n_state 4, n_exc_stack 0, pos 1, kwonly 0, defaults 0, flags generator
  args: it
  cells:
  lines: 0:2 3:3 6:4 11:5
  prelude 9 bytes, bytecode 14 bytes
     0  51             LOAD_CONST_NONE
     1  67             YIELD_VALUE
     2  59             POP_TOP
     3  81             LOAD_CONST_SMALL_INT_MULTI 1
     4  67             YIELD_VALUE
     5  59             POP_TOP
     6  b0             LOAD_FAST_MULTI 0
     7  5e             GET_ITER
     8  51             LOAD_CONST_NONE
     9  68             YIELD_FROM
    10  c1             STORE_FAST_MULTI 1
    11  32 00          MAKE_FUNCTION #0 <lambda>
    13  63             RETURN_VALUE
)");
    // The value sent in is popped and None returned in its place, unlike an ordinary lambda, which
    // returns the value of its expression. The single line entry 0:5 shows that line numbers count
    // from the start of the whole source, not of the lambda.
    EXPECT_EQ(dis_function(src, "<lambda>"), R"(function <lambda>
  signature: n_state 1, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags generator
  args:
  cells:
  lines: 0:5
  prelude 6 bytes, bytecode 5 bytes
     0  51             LOAD_CONST_NONE
     1  67             YIELD_VALUE
     2  59             POP_TOP
     3  51             LOAD_CONST_NONE
     4  63             RETURN_VALUE
)");
}

// await calls __await__ and delegates to it; an async function is a generator as well.
TEST_F(CompileTest, Await) {
    // The first await discards its result and the second returns it; its operand is itself a
    // method call, so two calls are chained.
    const char *src = R"(async def f(a):
    await a
    return await a.b()
)";
    // The result of __await__ goes straight to YIELD_FROM with no GET_ITER, unlike in yield from.
    // The n_state of 3 is one local plus two stack entries, which is both what LOAD_METHOD pushes
    // and what YIELD_FROM needs.
    EXPECT_EQ(dis_function(src, "f"), R"(function f
  signature: n_state 3, n_exc_stack 0, pos 1, kwonly 0, defaults 0, flags generator async
  args: a
  cells:
  lines: 0:2 8:3
  prelude 11 bytes, bytecode 20 bytes
     0  b0             LOAD_FAST_MULTI 0
     1  14 04          LOAD_METHOD __await__
     3  36 00          CALL_METHOD n=0 kw=0
     5  51             LOAD_CONST_NONE
     6  68             YIELD_FROM
     7  59             POP_TOP
     8  b0             LOAD_FAST_MULTI 0
     9  14 05          LOAD_METHOD b
    11  36 00          CALL_METHOD n=0 kw=0
    13  14 04          LOAD_METHOD __await__
    15  36 00          CALL_METHOD n=0 kw=0
    17  51             LOAD_CONST_NONE
    18  68             YIELD_FROM
    19  63             RETURN_VALUE
)");
}

// A comprehension is a function of its own, called with the outermost iterable (a generator
// expression gets an iterator): the collection lies below the iterators, four slots each, where
// STORE_COMP finds it; a dict item is the value, then the key. Names of the enclosing function
// are closed over.
TEST_F(CompileTest, Comprehensions) {
    // The dict and set forms use y from f while the others use only their own names, so both ways
    // of creating the inner function appear.
    const char *src = R"(def f(it, y):
    return ([x for x in it], {x: y for x in it}, {x for x in it if x if y}, (x for x in it),
            [(x, z) for x in it for z in x])
)";
    // The functions are numbered in source order. Those that use y are made by MAKE_CLOSURE, with
    // slot 1 pushed first as their one cell. Only the generator expression has GET_ITER applied
    // here, so an operand that can't be iterated fails when the expression is evaluated and not at
    // the first item; the others run to completion in the call and iterate inside it.
    EXPECT_EQ(instructions(src, "f"), R"(     0  32 00          MAKE_FUNCTION #0 <listcomp>
     2  b0             LOAD_FAST_MULTI 0
     3  34 01          CALL_FUNCTION n=1 kw=0
     5  b1             LOAD_FAST_MULTI 1
     6  20 01 01       MAKE_CLOSURE #1 <dictcomp> cells=1
     9  b0             LOAD_FAST_MULTI 0
    10  34 01          CALL_FUNCTION n=1 kw=0
    12  b1             LOAD_FAST_MULTI 1
    13  20 02 01       MAKE_CLOSURE #2 <setcomp> cells=1
    16  b0             LOAD_FAST_MULTI 0
    17  34 01          CALL_FUNCTION n=1 kw=0
    19  32 03          MAKE_FUNCTION #3 <genexpr>
    21  b0             LOAD_FAST_MULTI 0
    22  5e             GET_ITER
    23  34 01          CALL_FUNCTION n=1 kw=0
    25  32 04          MAKE_FUNCTION #4 <listcomp>
    27  b0             LOAD_FAST_MULTI 0
    28  34 01          CALL_FUNCTION n=1 kw=0
    30  2a 05          BUILD_TUPLE 5
    32  63             RETURN_VALUE
)");
    // STORE_COMP counts down from the top of the stack at 0: x is 0, the iterator 1 to 4 and the
    // list 5. Its operand holds the index times four plus the kind, so 14 is 5 * 4 + 0 for a list.
    // It consumes the item, and FOR_ITER drops the iterator at the end, which leaves the list on
    // top for the return. Two functions here are called <listcomp>; this is the code of #0, and
    // NestedComprehension checks the other shape.
    EXPECT_EQ(instructions(src, "<listcomp>"), R"(     0  2b 00          BUILD_LIST 0
     2  b0             LOAD_FAST_MULTI 0
     3  5f             GET_ITER_STACK
     4  4b 06          FOR_ITER 12
     6  c1             STORE_FAST_MULTI 1
     7  b1             LOAD_FAST_MULTI 1
     8  2f 14          STORE_COMP list index=5
    10  42 38          JUMP 4
    12  63             RETURN_VALUE
)");
    // The captured cell takes slot 0 and pushes the iterable to slot 1, and y is read through the
    // cell with LOAD_DEREF. Value and key both lie above the iterator, so the dict is one deeper
    // than a list would be: index 6, operand 6 * 4 + 1 = 0x19.
    EXPECT_EQ(instructions(src, "<dictcomp>"), R"(     0  2c 00          BUILD_MAP 0
     2  b1             LOAD_FAST_MULTI 1
     3  5f             GET_ITER_STACK
     4  4b 08          FOR_ITER 14
     6  c2             STORE_FAST_MULTI 2
     7  25 00          LOAD_DEREF 0
     9  b2             LOAD_FAST_MULTI 2
    10  2f 19          STORE_COMP dict index=6
    12  42 36          JUMP 4
    14  63             RETURN_VALUE
)");
    // Each condition that fails goes straight back to FOR_ITER at 4 for the next item, with
    // nothing to pop because the test has consumed its value. With one item on the stack the index
    // is 5 again, and kind 2 marks a set: 5 * 4 + 2 = 0x16.
    EXPECT_EQ(instructions(src, "<setcomp>"), R"(     0  2d 00          BUILD_SET 0
     2  b1             LOAD_FAST_MULTI 1
     3  5f             GET_ITER_STACK
     4  4b 0d          FOR_ITER 19
     6  c2             STORE_FAST_MULTI 2
     7  b2             LOAD_FAST_MULTI 2
     8  44 3a          POP_JUMP_IF_FALSE 4
    10  25 00          LOAD_DEREF 0
    12  44 36          POP_JUMP_IF_FALSE 4
    14  b2             LOAD_FAST_MULTI 2
    15  2f 16          STORE_COMP set index=5
    17  42 31          JUMP 4
    19  63             RETURN_VALUE
)");
    // The argument is already an iterator, so GET_ITER_STACK is not used; three null values around
    // it build the four slots that FOR_ITER expects. No collection lies below them. Each item is
    // yielded, the value sent back is popped to keep the stack level for the next round, and the
    // exhausted loop returns None.
    EXPECT_EQ(instructions(src, "<genexpr>"), R"(     0  53             LOAD_NULL
     1  b0             LOAD_FAST_MULTI 0
     2  53             LOAD_NULL
     3  53             LOAD_NULL
     4  4b 06          FOR_ITER 12
     6  c1             STORE_FAST_MULTI 1
     7  b1             LOAD_FAST_MULTI 1
     8  67             YIELD_VALUE
     9  59             POP_TOP
    10  42 38          JUMP 4
    12  51             LOAD_CONST_NONE
    13  63             RETURN_VALUE
)");
}

// A nested for clause iterates inside the comprehension, four slots further down.
TEST_F(CompileTest, NestedComprehension) {
    // The inner clause iterates over the variable of the outer one, so its iterator has to be made
    // afresh for every outer item: [[1, 2], [3]] gives ([1, 2], 1), ([1, 2], 2) and ([3], 3).
    const char *src = R"(def f(it):
    return [(x, z) for x in it for z in x]
)";
    // Counting from the top, the tuple is 0, the inner iterator 1 to 4, the outer 5 to 8 and the
    // list 9, so the operand is 9 * 4 = 0x24. When the inner loop runs out, FOR_ITER drops its
    // four slots and goes to 20, which jumps back to the outer FOR_ITER at 4 with only the list
    // and outer iterator left. Any extra value kept on the stack in between would make the index
    // wrong.
    EXPECT_EQ(instructions(src, "<listcomp>"), R"(     0  2b 00          BUILD_LIST 0
     2  b0             LOAD_FAST_MULTI 0
     3  5f             GET_ITER_STACK
     4  4b 10          FOR_ITER 22
     6  c1             STORE_FAST_MULTI 1
     7  b1             LOAD_FAST_MULTI 1
     8  5f             GET_ITER_STACK
     9  4b 09          FOR_ITER 20
    11  c2             STORE_FAST_MULTI 2
    12  b1             LOAD_FAST_MULTI 1
    13  b2             LOAD_FAST_MULTI 2
    14  2a 02          BUILD_TUPLE 2
    16  2f 24          STORE_COMP list index=9
    18  42 35          JUMP 9
    20  42 2e          JUMP 4
    22  63             RETURN_VALUE
)");
}

// import binds the top package (or, with `as`, the innermost module); from-imports take the
// level from the periods (an ellipsis counts three) and the names as a tuple.
TEST_F(CompileTest, Imports) {
    // In the fourth import only one of the two names is renamed, so the listing shows which name
    // is requested and which is bound.
    const char *src = R"(import a.b.c
import a.b.c as abc, d
from . import x
from ..m.n import y as z, w
from ... import q
from m import *
)";
    // Each IMPORT_NAME takes a level and a names value, None for a plain import. With None it
    // yields the top package, so the `as` form has to walk down through b and c. The tuple holds
    // the names as the module knows them, y and not z. IMPORT_FROM leaves the module in place for
    // the next name, so a POP_TOP follows the last one, while IMPORT_STAR consumes it. Where no
    // module is named, the IMPORT_NAME line ends in a space, which must stay because the text is
    // compared exactly.
    EXPECT_EQ(instructions(src, "<module>"), R"(     0  80             LOAD_CONST_SMALL_INT_MULTI 0
     1  51             LOAD_CONST_NONE
     2  1b 02          IMPORT_NAME a.b.c
     4  16 03          STORE_NAME a
     6  80             LOAD_CONST_SMALL_INT_MULTI 0
     7  51             LOAD_CONST_NONE
     8  1b 02          IMPORT_NAME a.b.c
    10  13 04          LOAD_ATTR b
    12  13 05          LOAD_ATTR c
    14  16 06          STORE_NAME abc
    16  80             LOAD_CONST_SMALL_INT_MULTI 0
    17  51             LOAD_CONST_NONE
    18  1b 07          IMPORT_NAME d
    20  16 07          STORE_NAME d
    22  81             LOAD_CONST_SMALL_INT_MULTI 1
    23  10 08          LOAD_CONST_STRING 'x'
    25  2a 01          BUILD_TUPLE 1
    27  1b 09          IMPORT_NAME 
    29  1c 08          IMPORT_FROM x
    31  16 08          STORE_NAME x
    33  59             POP_TOP
    34  82             LOAD_CONST_SMALL_INT_MULTI 2
    35  10 0a          LOAD_CONST_STRING 'y'
    37  10 0b          LOAD_CONST_STRING 'w'
    39  2a 02          BUILD_TUPLE 2
    41  1b 0c          IMPORT_NAME m.n
    43  1c 0a          IMPORT_FROM y
    45  16 0d          STORE_NAME z
    47  1c 0b          IMPORT_FROM w
    49  16 0b          STORE_NAME w
    51  59             POP_TOP
    52  83             LOAD_CONST_SMALL_INT_MULTI 3
    53  10 0e          LOAD_CONST_STRING 'q'
    55  2a 01          BUILD_TUPLE 1
    57  1b 09          IMPORT_NAME 
    59  1c 0e          IMPORT_FROM q
    61  16 0e          STORE_NAME q
    63  59             POP_TOP
    64  80             LOAD_CONST_SMALL_INT_MULTI 0
    65  10 0f          LOAD_CONST_STRING '*'
    67  2a 01          BUILD_TUPLE 1
    69  1b 10          IMPORT_NAME m
    71  69             IMPORT_STAR
    72  51             LOAD_CONST_NONE
    73  63             RETURN_VALUE
)");
}

// Chains store the value left to right; a two-item swap needs no tuple; starred targets unpack
// with UNPACK_EX; augmented attributes and subscripts evaluate the object (and index) once; an
// annotation is not evaluated; del of attributes and subscripts stores a null value; := keeps
// the value.
TEST_F(CompileTest, Assignments) {
    // The global statement covers G, so the augmented assignment and the del have to use global
    // instructions, while every other assigned name gets a local slot after the three parameters.
    const char *src = R"(def f(o, s, v):
    global G
    a = b = v
    a, b = b, a
    a, *b, c = v
    *b, = v
    o.attr, s[0] = v
    o.attr += 1
    s[v] -= 1
    G += 1
    ann: int
    ann2: int = 5
    del o.attr, s[0], a, G
    if (w := v):
        return w
)";
    // Stores take the target on top and the value below, which explains the rotations: after s[v]
    // -= 1 computes s, v, result, ROT_THREE makes it result, s, v. Deleting uses the same layout
    // with a null as the value. In the swap both old values are pushed before either store.
    // UNPACK_EX packs its two counts into one number: 82 01 reads as 2 * 128 + 1 = 257, or 256 +
    // 1. The bare ann: int emits nothing but still reserves slot 6, so ann2 is 7 and w is 8.
    // DUP_TOP at 69 leaves v for the test once w is stored.
    EXPECT_EQ(instructions(src, "f"), R"(     0  b2             LOAD_FAST_MULTI 2
     1  57             DUP_TOP
     2  c3             STORE_FAST_MULTI 3
     3  c4             STORE_FAST_MULTI 4
     4  b4             LOAD_FAST_MULTI 4
     5  b3             LOAD_FAST_MULTI 3
     6  5a             ROT_TWO
     7  c3             STORE_FAST_MULTI 3
     8  c4             STORE_FAST_MULTI 4
     9  b2             LOAD_FAST_MULTI 2
    10  31 82 01       UNPACK_EX left=1 right=1
    13  c3             STORE_FAST_MULTI 3
    14  c4             STORE_FAST_MULTI 4
    15  c5             STORE_FAST_MULTI 5
    16  b2             LOAD_FAST_MULTI 2
    17  31 00          UNPACK_EX left=0 right=0
    19  c4             STORE_FAST_MULTI 4
    20  b2             LOAD_FAST_MULTI 2
    21  30 02          UNPACK_SEQUENCE 2
    23  b0             LOAD_FAST_MULTI 0
    24  18 06          STORE_ATTR attr
    26  b1             LOAD_FAST_MULTI 1
    27  80             LOAD_CONST_SMALL_INT_MULTI 0
    28  56             STORE_SUBSCR
    29  b0             LOAD_FAST_MULTI 0
    30  57             DUP_TOP
    31  13 06          LOAD_ATTR attr
    33  81             LOAD_CONST_SMALL_INT_MULTI 1
    34  e5             BINARY_OP_MULTI INPLACE_ADD
    35  5a             ROT_TWO
    36  18 06          STORE_ATTR attr
    38  b1             LOAD_FAST_MULTI 1
    39  b2             LOAD_FAST_MULTI 2
    40  58             DUP_TOP_TWO
    41  55             LOAD_SUBSCR
    42  81             LOAD_CONST_SMALL_INT_MULTI 1
    43  e6             BINARY_OP_MULTI INPLACE_SUBTRACT
    44  5b             ROT_THREE
    45  56             STORE_SUBSCR
    46  12 07          LOAD_GLOBAL G
    48  81             LOAD_CONST_SMALL_INT_MULTI 1
    49  e5             BINARY_OP_MULTI INPLACE_ADD
    50  17 07          STORE_GLOBAL G
    52  85             LOAD_CONST_SMALL_INT_MULTI 5
    53  c7             STORE_FAST_MULTI 7
    54  b0             LOAD_FAST_MULTI 0
    55  53             LOAD_NULL
    56  5a             ROT_TWO
    57  18 06          STORE_ATTR attr
    59  b1             LOAD_FAST_MULTI 1
    60  80             LOAD_CONST_SMALL_INT_MULTI 0
    61  53             LOAD_NULL
    62  5b             ROT_THREE
    63  56             STORE_SUBSCR
    64  28 03          DELETE_FAST 3
    66  1a 07          DELETE_GLOBAL G
    68  b2             LOAD_FAST_MULTI 2
    69  57             DUP_TOP
    70  c8             STORE_FAST_MULTI 8
    71  44 42          POP_JUMP_IF_FALSE 75
    73  b8             LOAD_FAST_MULTI 8
    74  63             RETURN_VALUE
    75  51             LOAD_CONST_NONE
    76  63             RETURN_VALUE
)");
}
