// The emitter driven through its API: the instruction each operation emits (as golden
// disassembly), operand boundaries, the prelude, constants, children and overflow.
#include <gtest/gtest.h>

#include <string>

#include "emit_fixture.h"

namespace {

// Interns the text, but the operand that reaches the bytecode is not this global qstr number. It
// is an index into the module's own table, handed out on first use, so a name used twice in one
// test shows the same operand byte both times.
qstr Q(const char *s) {
    return qstr_from_str(s);
}

// Pushes one value through a by-name lookup, so it shows up as LOAD_NAME and not LOAD_GLOBAL. It
// raises the stack depth by one, and each caller has to balance that with an operation that
// consumes the value.
void load_name(emit_t *e, const char *name) {
    vn_emit_bc_load_global(e, Q(name), VN_EMIT_IDOP_GLOBAL_NAME);
}

// Pushes None and returns it, which costs two bytes (51 63) and leaves the tracked depth where it
// was before the call. It matches the callback shape emit_scope takes, so it can also be passed
// directly as a whole function body.
void return_none(emit_t *e) {
    vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
    vn_emit_bc_return_value(e);
}

}  // namespace

// The slot numbers are plain arguments here: the module scope declares no locals, yet slot 300 is
// accepted and encoded. The listing's n_state of 5 is therefore stack alone, reached when five
// loads are outstanding before the first store.
TEST_F(EmitTest, NamesAndLocals) {
    module_emit_t m;
    module_emit_begin(&m);
    scope_t *s = module_scope();
    emit_scope(&m, s, [&](emit_t *e) {
        // Slots 0 to 15 are folded into the opcode (b0 to bf), so 15 and 16 sit on either side of
        // the switch to LOAD_FAST_N. The last slot needs a two-byte operand: 300 = 2 * 128 + 44,
        // written high group first with the continuation bit set, as 82 2c.
        for (size_t slot : {0, 15, 16, 300}) {
            vn_emit_bc_load_local(e, Q("a"), slot, VN_EMIT_IDOP_LOCAL_FAST);
        }
        // The deref form keeps its operand byte even for a small slot; only the fast form has the
        // one-byte range.
        vn_emit_bc_load_local(e, Q("a"), 2, VN_EMIT_IDOP_LOCAL_DEREF);
        for (size_t slot : {0, 15, 16}) {
            vn_emit_bc_store_local(e, Q("a"), slot, VN_EMIT_IDOP_LOCAL_FAST);
        }
        vn_emit_bc_store_local(e, Q("a"), 2, VN_EMIT_IDOP_LOCAL_DEREF);
        // Four stores have consumed four of the five loaded values, so this pop takes the last one
        // and the deletes start from an empty stack.
        vn_emit_bc_pop_top(e);
        vn_emit_bc_delete_local(e, Q("a"), 3, VN_EMIT_IDOP_LOCAL_FAST);
        vn_emit_bc_delete_local(e, Q("a"), 1, VN_EMIT_IDOP_LOCAL_DEREF);
        // Only global operations put names in the table. The "a" passed with the locals above
        // leaves no trace, as those carry a slot, so x becomes index 2 and y index 3.
        vn_emit_bc_load_global(e, Q("x"), VN_EMIT_IDOP_GLOBAL_NAME);
        vn_emit_bc_load_global(e, Q("y"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_store_global(e, Q("x"), VN_EMIT_IDOP_GLOBAL_NAME);
        vn_emit_bc_store_global(e, Q("y"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_delete_global(e, Q("x"), VN_EMIT_IDOP_GLOBAL_NAME);
        vn_emit_bc_delete_global(e, Q("y"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        return_none(e);
    });
    // qstr indices: 0 the file, 1 the scope's name, then in order of use
    EXPECT_EQ(disassemble(&m, s->raw_code), R"(function <module>
  signature: n_state 5, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags -
  args:
  cells:
  lines: 0:1
  prelude 3 bytes, bytecode 34 bytes
     0  b0             LOAD_FAST_MULTI 0
     1  bf             LOAD_FAST_MULTI 15
     2  24 10          LOAD_FAST_N 16
     4  24 82 2c       LOAD_FAST_N 300
     7  25 02          LOAD_DEREF 2
     9  c0             STORE_FAST_MULTI 0
    10  cf             STORE_FAST_MULTI 15
    11  26 10          STORE_FAST_N 16
    13  27 02          STORE_DEREF 2
    15  59             POP_TOP
    16  28 03          DELETE_FAST 3
    18  29 01          DELETE_DEREF 1
    20  11 02          LOAD_NAME x
    22  12 03          LOAD_GLOBAL y
    24  16 02          STORE_NAME x
    26  17 03          STORE_GLOBAL y
    28  19 02          DELETE_NAME x
    30  1a 03          DELETE_GLOBAL y
    32  51             LOAD_CONST_NONE
    33  63             RETURN_VALUE
)");
}

// Small integers from -16 to 47 take one byte; others a signed var-int at the boundaries of
// its groups.
TEST_F(EmitTest, Constants) {
    module_emit_t m;
    module_emit_begin(&m);
    scope_t *s = module_scope();
    // The first group holds seven bits and its bit 0x40 is the sign. 63 fits as 3f, but 64 would
    // read as negative and becomes 80 40; -64 fits as 40, while -65 becomes ff 3f, that is -1 *
    // 128 + 63. The same step recurs one group later between 8191 (bf 7f) and 8192 (80 c0 00). The
    // last two entries are printed in the listing as 2^30 - 1 and -2^30, so the expected text
    // holds only where small integers have that range.
    const vn_int_t ints[] = {-17, -16, 0, 47, 48, 63, 64, -64, -65, 8191, 8192, VN_SMALL_INT_MAX, VN_SMALL_INT_MIN};
    emit_scope(&m, s, [&](emit_t *e) {
        vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_FALSE);
        vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
        vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_TRUE);
        // Unlike False, None and True, Ellipsis has no opcode of its own and goes through the
        // constant object table as entry 0. The float below becomes entry 1, so swapping the two
        // calls would change both operands.
        vn_emit_bc_load_const_tok(e, VN_TOKEN_ELLIPSIS);
        // The string is loaded by its index in the name table, not from the object table. The
        // quote and newline are there to show that the disassembler escapes them when printing.
        vn_emit_bc_load_const_str(e, Q("it's\n"));
        vn_emit_bc_load_const_obj(e, vn_obj_new_float(1.5f));
        vn_emit_bc_load_null(e);
        // One pop for each of the seven constants loaded above.
        for (int i = 0; i < 7; i++) {
            vn_emit_bc_pop_top(e);
        }
        for (vn_int_t v : ints) {
            // Values from -16 to 47 become a single byte equal to 0x80 plus the value: -16 gives
            // 70, 0 gives 80 and 47 gives af. Outside that range the opcode 22 is followed by the
            // variable-length operand.
            vn_emit_bc_load_const_small_int(e, v);
            vn_emit_bc_pop_top(e);
        }
        return_none(e);
    });
    EXPECT_EQ(instructions(&m, s->raw_code), R"(     0  50             LOAD_CONST_FALSE
     1  51             LOAD_CONST_NONE
     2  52             LOAD_CONST_TRUE
     3  23 00          LOAD_CONST_OBJ #0 Ellipsis
     5  10 02          LOAD_CONST_STRING 'it\'s\n'
     7  23 01          LOAD_CONST_OBJ #1 1.5
     9  53             LOAD_NULL
    10  59             POP_TOP
    11  59             POP_TOP
    12  59             POP_TOP
    13  59             POP_TOP
    14  59             POP_TOP
    15  59             POP_TOP
    16  59             POP_TOP
    17  22 6f          LOAD_CONST_SMALL_INT -17
    19  59             POP_TOP
    20  70             LOAD_CONST_SMALL_INT_MULTI -16
    21  59             POP_TOP
    22  80             LOAD_CONST_SMALL_INT_MULTI 0
    23  59             POP_TOP
    24  af             LOAD_CONST_SMALL_INT_MULTI 47
    25  59             POP_TOP
    26  22 30          LOAD_CONST_SMALL_INT 48
    28  59             POP_TOP
    29  22 3f          LOAD_CONST_SMALL_INT 63
    31  59             POP_TOP
    32  22 80 40       LOAD_CONST_SMALL_INT 64
    35  59             POP_TOP
    36  22 40          LOAD_CONST_SMALL_INT -64
    38  59             POP_TOP
    39  22 ff 3f       LOAD_CONST_SMALL_INT -65
    42  59             POP_TOP
    43  22 bf 7f       LOAD_CONST_SMALL_INT 8191
    46  59             POP_TOP
    47  22 80 c0 00    LOAD_CONST_SMALL_INT 8192
    51  59             POP_TOP
    52  22 83 ff ff ff 7f LOAD_CONST_SMALL_INT 1073741823
    58  59             POP_TOP
    59  22 fc 80 80 80 00 LOAD_CONST_SMALL_INT -1073741824
    65  59             POP_TOP
    66  51             LOAD_CONST_NONE
    67  63             RETURN_VALUE
)");
}

TEST_F(EmitTest, AttributesSubscriptsAndStack) {
    module_emit_t m;
    module_emit_begin(&m);
    scope_t *s = module_scope();
    emit_scope(&m, s, [&](emit_t *e) {
        load_name(e, "o");
        // This value stays at the bottom of the stack and is what the STORE_ATTR two calls later
        // consumes, together with the object loaded after it.
        vn_emit_bc_attr(e, Q("a"), VN_EMIT_ATTR_LOAD);  // the value to store
        load_name(e, "o");
        vn_emit_bc_attr(e, Q("a"), VN_EMIT_ATTR_STORE);
        load_name(e, "o");
        // Deletion has no opcode of its own. It is a store of a null value, and since STORE_ATTR
        // wants the value beneath the object, LOAD_NULL is followed by ROT_TWO to put it there.
        vn_emit_bc_attr(e, Q("a"), VN_EMIT_ATTR_DELETE);
        load_name(e, "o");
        vn_emit_bc_load_const_small_int(e, 1);
        // As with the attribute above, the loaded item becomes the value for the store that
        // follows, which takes three entries: value, object, index.
        vn_emit_bc_subscr(e, VN_EMIT_ATTR_LOAD);
        load_name(e, "o");
        vn_emit_bc_load_const_small_int(e, 1);
        vn_emit_bc_subscr(e, VN_EMIT_ATTR_STORE);
        load_name(e, "o");
        vn_emit_bc_load_const_small_int(e, 1);
        // The null is pushed on top of object and index and has to sink below both, hence
        // ROT_THREE here where the attribute case needs ROT_TWO.
        vn_emit_bc_subscr(e, VN_EMIT_ATTR_DELETE);
        load_name(e, "o");
        vn_emit_bc_load_method(e, Q("m"), false);
        // The super form consumes three entries and leaves two, while the ordinary form turns one
        // into two. The sequence is not meaningful Python and only the depth count matters: 1
        // after loading o, 2 after the first call, 1 after this one.
        vn_emit_bc_load_method(e, Q("m"), true);
        vn_emit_bc_load_build_class(e);
        vn_emit_bc_dup_top(e);
        vn_emit_bc_dup_top_two(e);
        vn_emit_bc_rot_two(e);
        vn_emit_bc_rot_three(e);
        // From depth 1 the class builder, DUP_TOP and DUP_TOP_TWO raise it to 2, 3 and 5, and the
        // rotations leave it alone, so five pops empty the stack.
        for (int i = 0; i < 5; i++) {
            vn_emit_bc_pop_top(e);
        }
        return_none(e);
    });
    EXPECT_EQ(instructions(&m, s->raw_code), R"(     0  11 02          LOAD_NAME o
     2  13 03          LOAD_ATTR a
     4  11 02          LOAD_NAME o
     6  18 03          STORE_ATTR a
     8  11 02          LOAD_NAME o
    10  53             LOAD_NULL
    11  5a             ROT_TWO
    12  18 03          STORE_ATTR a
    14  11 02          LOAD_NAME o
    16  81             LOAD_CONST_SMALL_INT_MULTI 1
    17  55             LOAD_SUBSCR
    18  11 02          LOAD_NAME o
    20  81             LOAD_CONST_SMALL_INT_MULTI 1
    21  56             STORE_SUBSCR
    22  11 02          LOAD_NAME o
    24  81             LOAD_CONST_SMALL_INT_MULTI 1
    25  53             LOAD_NULL
    26  5b             ROT_THREE
    27  56             STORE_SUBSCR
    28  11 02          LOAD_NAME o
    30  14 04          LOAD_METHOD m
    32  15 04          LOAD_SUPER_METHOD m
    34  54             LOAD_BUILD_CLASS
    35  57             DUP_TOP
    36  58             DUP_TOP_TWO
    37  5a             ROT_TWO
    38  5b             ROT_THREE
    39  59             POP_TOP
    40  59             POP_TOP
    41  59             POP_TOP
    42  59             POP_TOP
    43  59             POP_TOP
    44  51             LOAD_CONST_NONE
    45  63             RETURN_VALUE
)");
    // The peak is the 5 entries present after DUP_TOP_TWO. A wrong stack effect in one of the
    // operations before it would show up here even if the listing still matched.
    EXPECT_EQ(s->stack_size, 5);
}

// Unary operations 0..3 and binary operations 0..34 have one-byte opcodes; `not in` and
// `is not` are `in` and `is` followed by `not`.
TEST_F(EmitTest, OperatorsBuildingAndUnpacking) {
    module_emit_t m;
    module_emit_begin(&m);
    scope_t *s = module_scope();
    emit_scope(&m, s, [&](emit_t *e) {
        load_name(e, "a");
        for (int op = 0; op < 4; op++) {
            // The opcode is d0 plus the operator's number, so this loop depends on the enumeration
            // order POSITIVE, NEGATIVE, INVERT, NOT.
            vn_emit_bc_unary_op(e, static_cast<vn_unary_op_t>(op));
        }
        // Binary opcodes are d7 plus the operator's number. The list takes the first and last of
        // each run: comparisons from LESS (d7) to EXCEPTION_MATCH (df), in-place from INPLACE_OR
        // (e0) to INPLACE_POWER (ec), plain from OR (ed) to POWER (f9). The two negated forms come
        // last because they produce two instructions each, such as dd d3 for `not in`.
        for (vn_binary_op_t op : {VN_BINARY_OP_LESS, VN_BINARY_OP_EXCEPTION_MATCH, VN_BINARY_OP_INPLACE_OR,
                                  VN_BINARY_OP_INPLACE_POWER, VN_BINARY_OP_OR, VN_BINARY_OP_ADD, VN_BINARY_OP_POWER,
                                  VN_BINARY_OP_NOT_IN, VN_BINARY_OP_IS_NOT}) {
            // Each round pushes one operand and folds it into the running result, so the depth
            // returns to one and a single pop after the loop is enough.
            load_name(e, "b");
            vn_emit_bc_binary_op(e, op);
        }
        vn_emit_bc_pop_top(e);
        for (vn_int_t i = 1; i <= 3; i++) {
            vn_emit_bc_load_const_small_int(e, i);
        }
        vn_emit_bc_build(e, 3, VN_EMIT_BUILD_TUPLE);
        // The list takes the tuple just built as its one element, so the depth stays at one.
        vn_emit_bc_build(e, 1, VN_EMIT_BUILD_LIST);
        vn_emit_bc_build(e, 0, VN_EMIT_BUILD_SET);
        // The 2 does not count stack entries. BUILD_MAP consumes nothing and pushes a map, and
        // STORE_MAP then takes one key and value pair and leaves the map in place.
        vn_emit_bc_build(e, 2, VN_EMIT_BUILD_MAP);
        vn_emit_bc_load_const_small_int(e, 1);
        vn_emit_bc_load_const_small_int(e, 2);
        vn_emit_bc_store_map(e);
        vn_emit_bc_load_const_small_int(e, 1);
        vn_emit_bc_load_const_small_int(e, 2);
        vn_emit_bc_build(e, 2, VN_EMIT_BUILD_SLICE);
        for (int i = 0; i < 3; i++) {
            vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
        }
        vn_emit_bc_build(e, 3, VN_EMIT_BUILD_SLICE);
        // The operand packs the stack index and the kind of comprehension as index * 4 + kind,
        // with list 0, dict 1 and set 2. Index 5 gives 20 (14), index 9 for the dict gives 37
        // (25), and 300 for the set gives 1202, which needs two bytes: 89 32.
        vn_emit_bc_store_comp(e, SCOPE_LIST_COMP, 5);
        vn_emit_bc_load_const_small_int(e, 1);
        // A dict comprehension consumes a key and a value, which is why one more constant is
        // loaded first; the list and set forms consume one entry.
        vn_emit_bc_store_comp(e, SCOPE_DICT_COMP, 9);
        vn_emit_bc_store_comp(e, SCOPE_SET_COMP, 300);
        vn_emit_bc_unpack_sequence(e, 3);
        // The two counts share one operand, left + right * 256, so 1 and 2 give 513, written 84
        // 01. The instruction replaces one value with four: one on the left, the starred list and
        // two on the right.
        vn_emit_bc_unpack_ex(e, 1, 2);
        // Two entries remain after the comprehension stores. Unpacking three makes that four, and
        // the starred unpack makes it seven.
        for (int i = 0; i < 7; i++) {
            vn_emit_bc_pop_top(e);
        }
        return_none(e);
    });
    EXPECT_EQ(instructions(&m, s->raw_code), R"(     0  11 02          LOAD_NAME a
     2  d0             UNARY_OP_MULTI POSITIVE
     3  d1             UNARY_OP_MULTI NEGATIVE
     4  d2             UNARY_OP_MULTI INVERT
     5  d3             UNARY_OP_MULTI NOT
     6  11 03          LOAD_NAME b
     8  d7             BINARY_OP_MULTI LESS
     9  11 03          LOAD_NAME b
    11  df             BINARY_OP_MULTI EXCEPTION_MATCH
    12  11 03          LOAD_NAME b
    14  e0             BINARY_OP_MULTI INPLACE_OR
    15  11 03          LOAD_NAME b
    17  ec             BINARY_OP_MULTI INPLACE_POWER
    18  11 03          LOAD_NAME b
    20  ed             BINARY_OP_MULTI OR
    21  11 03          LOAD_NAME b
    23  f2             BINARY_OP_MULTI ADD
    24  11 03          LOAD_NAME b
    26  f9             BINARY_OP_MULTI POWER
    27  11 03          LOAD_NAME b
    29  dd             BINARY_OP_MULTI IN
    30  d3             UNARY_OP_MULTI NOT
    31  11 03          LOAD_NAME b
    33  de             BINARY_OP_MULTI IS
    34  d3             UNARY_OP_MULTI NOT
    35  59             POP_TOP
    36  81             LOAD_CONST_SMALL_INT_MULTI 1
    37  82             LOAD_CONST_SMALL_INT_MULTI 2
    38  83             LOAD_CONST_SMALL_INT_MULTI 3
    39  2a 03          BUILD_TUPLE 3
    41  2b 01          BUILD_LIST 1
    43  2d 00          BUILD_SET 0
    45  2c 02          BUILD_MAP 2
    47  81             LOAD_CONST_SMALL_INT_MULTI 1
    48  82             LOAD_CONST_SMALL_INT_MULTI 2
    49  62             STORE_MAP
    50  81             LOAD_CONST_SMALL_INT_MULTI 1
    51  82             LOAD_CONST_SMALL_INT_MULTI 2
    52  2e 02          BUILD_SLICE 2
    54  51             LOAD_CONST_NONE
    55  51             LOAD_CONST_NONE
    56  51             LOAD_CONST_NONE
    57  2e 03          BUILD_SLICE 3
    59  2f 14          STORE_COMP list index=5
    61  81             LOAD_CONST_SMALL_INT_MULTI 1
    62  2f 25          STORE_COMP dict index=9
    64  2f 89 32       STORE_COMP set index=300
    67  30 03          UNPACK_SEQUENCE 3
    69  31 84 01       UNPACK_EX left=1 right=2
    72  59             POP_TOP
    73  59             POP_TOP
    74  59             POP_TOP
    75  59             POP_TOP
    76  59             POP_TOP
    77  59             POP_TOP
    78  59             POP_TOP
    79  51             LOAD_CONST_NONE
    80  63             RETURN_VALUE
)");
}

// Jumps, blocks, loops and the code they make unreachable (the constant after
// POP_EXCEPT_JUMP takes no bytes).
TEST_F(EmitTest, ControlFlow) {
    module_emit_t m;
    module_emit_begin(&m);
    scope_t *s = module_scope();
    emit_scope(&m, s, [&](emit_t *e) {
        // Label 0 is placed before its use so that one jump goes backwards. Conditional jumps
        // store a signed distance from the end of the instruction plus 0x40: from offset 8 back to
        // 0 is -8, stored as 38, and from 4 forward to 52 is 48, stored as 70.
        vn_emit_bc_label_assign(e, 0);
        load_name(e, "c");
        vn_emit_bc_pop_jump_if(e, true, 1);
        load_name(e, "c");
        vn_emit_bc_pop_jump_if(e, false, 0);
        load_name(e, "c");
        vn_emit_bc_jump_if_or_pop(e, true, 1);
        load_name(e, "c");
        vn_emit_bc_jump_if_or_pop(e, false, 1);
        // Block setups only go forward, so their distance is stored without the 0x40 bias: 18 + 0c
        // reaches 30. The FINALLY setup below shares the target and stores 0a, being two bytes
        // closer.
        vn_emit_bc_setup_block(e, 2, VN_EMIT_SETUP_BLOCK_EXCEPT);
        vn_emit_bc_setup_block(e, 2, VN_EMIT_SETUP_BLOCK_FINALLY);
        load_name(e, "m");
        vn_emit_bc_setup_block(e, 3, VN_EMIT_SETUP_BLOCK_WITH);
        vn_emit_bc_pop_top(e);
        // Emits LOAD_CONST_NONE first and places label 3 after it, at 26. Normal flow thus arrives
        // with None on the stack, while the jump from SETUP_WITH skips that load.
        vn_emit_bc_with_cleanup(e, 3);
        vn_emit_bc_end_finally(e);
        vn_emit_bc_pop_except_jump(e, 4);
        // This load and the pop after it follow an unconditional jump, so neither produces bytes.
        // The next label makes code reachable again, and the POP_TOP at offset 30 is the one from
        // the handler.
        vn_emit_bc_load_const_small_int(e, 99);
        vn_emit_bc_pop_top(e);
        vn_emit_bc_label_assign(e, 2);
        vn_emit_bc_start_except_handler(e);
        vn_emit_bc_end_except_handler(e);
        vn_emit_bc_pop_top(e);
        vn_emit_bc_label_assign(e, 4);
        load_name(e, "it");
        // With true the iterator is built in place on the stack and occupies four slots. The later
        // call with false produces plain GET_ITER, which leaves a single entry that one pop
        // removes.
        vn_emit_bc_get_iter(e, true);
        vn_emit_bc_label_assign(e, 5);
        vn_emit_bc_for_iter(e, 6);
        vn_emit_bc_store_global(e, Q("i"), VN_EMIT_IDOP_GLOBAL_NAME);
        // The flag is combined with the label number in one argument. With no handlers to unwind,
        // leaving the loop becomes four POP_TOPs, one for each iterator slot, and an ordinary
        // JUMP.
        vn_emit_bc_unwind_jump(e, 6 | VN_EMIT_BREAK_FROM_FOR, 0);  // break
        // Nothing jumps to labels 7, 8 and 9. They are placed only because each unwind ends the
        // reachable code, and without a label the next one would not be emitted.
        vn_emit_bc_label_assign(e, 7);
        vn_emit_bc_unwind_jump(e, 5, 0);                           // continue
        vn_emit_bc_label_assign(e, 8);
        vn_emit_bc_unwind_jump(e, 5, 2);                           // continue out of two handlers
        vn_emit_bc_label_assign(e, 9);
        // With handlers to leave, the count goes in an extra byte whose top bit marks a break from
        // a for loop, so one level gives 81. The distance is measured from before that byte: 49 +
        // 2 + 1 = 52.
        vn_emit_bc_unwind_jump(e, 6 | VN_EMIT_BREAK_FROM_FOR, 1);  // break out of one
        vn_emit_bc_label_assign(e, 6);
        // Adds no instruction, so label 6 and label 1 both land on offset 52; it only affects the
        // depth count, removing the iterator's slots.
        vn_emit_bc_for_iter_end(e);
        vn_emit_bc_label_assign(e, 1);
        load_name(e, "it");
        vn_emit_bc_get_iter(e, false);
        vn_emit_bc_pop_top(e);
        // Expands into a normal path, which pushes None under the context manager and jumps to
        // label 10, and an exception path that tests for BaseException and jumps to label 12 if it
        // does not match. Label 11 is placed inside the call, at offset 60, so the test must not
        // assign it.
        vn_emit_bc_async_with_setup_finally(e, 10, 11, 12);
        vn_emit_bc_label_assign(e, 10);
        vn_emit_bc_label_assign(e, 12);
        vn_emit_bc_pop_top(e);
        // A jump to the very next instruction is still emitted, with distance zero stored as 40.
        vn_emit_bc_jump(e, 13);
        vn_emit_bc_label_assign(e, 13);
        return_none(e);
    });
    EXPECT_EQ(instructions(&m, s->raw_code), R"(     0  11 02          LOAD_NAME c
     2  43 70          POP_JUMP_IF_TRUE 52
     4  11 02          LOAD_NAME c
     6  44 38          POP_JUMP_IF_FALSE 0
     8  11 02          LOAD_NAME c
    10  45 28          JUMP_IF_TRUE_OR_POP 52
    12  11 02          LOAD_NAME c
    14  46 24          JUMP_IF_FALSE_OR_POP 52
    16  48 0c          SETUP_EXCEPT 30
    18  49 0a          SETUP_FINALLY 30
    20  11 03          LOAD_NAME m
    22  47 02          SETUP_WITH 26
    24  59             POP_TOP
    25  51             LOAD_CONST_NONE
    26  5c             WITH_CLEANUP
    27  5d             END_FINALLY
    28  4a 01          POP_EXCEPT_JUMP 31
    30  59             POP_TOP
    31  11 04          LOAD_NAME it
    33  5f             GET_ITER_STACK
    34  4b 10          FOR_ITER 52
    36  16 05          STORE_NAME i
    38  59             POP_TOP
    39  59             POP_TOP
    40  59             POP_TOP
    41  59             POP_TOP
    42  42 48          JUMP 52
    44  42 34          JUMP 34
    46  40 32 02       UNWIND_JUMP 34 levels=2
    49  40 41 81       UNWIND_JUMP 52 levels=1 for
    52  11 04          LOAD_NAME it
    54  5e             GET_ITER
    55  59             POP_TOP
    56  51             LOAD_CONST_NONE
    57  5a             ROT_TWO
    58  42 46          JUMP 66
    60  57             DUP_TOP
    61  12 06          LOAD_GLOBAL BaseException
    63  df             BINARY_OP_MULTI EXCEPTION_MATCH
    64  44 40          POP_JUMP_IF_FALSE 66
    66  59             POP_TOP
    67  42 40          JUMP 69
    69  51             LOAD_CONST_NONE
    70  63             RETURN_VALUE
)");
    // the deepest point: the iterator's four slots and the unwind state reserved at UNWIND_JUMP
    EXPECT_EQ(s->stack_size, 7);
}

// Functions, closures and calls; the children are printed after their parent, and each
// child's prelude shows its signature, parameter names and cells.
TEST_F(EmitTest, FunctionsCallsAndChildren) {
    module_emit_t m;
    module_emit_begin(&m);
    uintptr_t node_outer[4];
    uintptr_t node_f[4];
    uintptr_t node_g[4];
    uintptr_t node_h[4];
    scope_t *outer = named_scope(SCOPE_FUNCTION, "outer", node_outer);
    scope_t *f = named_scope(SCOPE_FUNCTION, "f", node_f);
    scope_t *g = named_scope(SCOPE_FUNCTION, "g", node_g);
    scope_t *h = named_scope(SCOPE_FUNCTION, "h", node_h);
    scope_t *l = scope_new(SCOPE_LAMBDA, VN_PARSE_NODE_NULL, VN_EMIT_OPT_BYTECODE);
    f->parent = g->parent = h->parent = l->parent = outer;
    // outer has cells u and v; f(a, b=1, *args, c, **kw) whose b and x are cells; g a
    // generator; h a closure over u and v; the lambda over u, with keyword-only defaults
    scope_find_or_add_id(outer, Q("u"), ID_INFO_KIND_CELL);
    scope_find_or_add_id(outer, Q("v"), ID_INFO_KIND_CELL);
    // One flag is passed through all the declarations of f, so it carries the fact that a star was
    // seen. That is what makes c, declared after *args, keyword-only: the signature shows pos 2
    // and kwonly 1.
    bool star = false;
    scope_declare_param(f, Q("a"), SCOPE_PARAM_PLAIN, &star);
    scope_declare_param(f, Q("b"), SCOPE_PARAM_PLAIN, &star);
    scope_declare_param(f, Q("args"), SCOPE_PARAM_STAR, &star);
    scope_declare_param(f, Q("c"), SCOPE_PARAM_PLAIN, &star);
    scope_declare_param(f, Q("kw"), SCOPE_PARAM_DBL_STAR, &star);
    // Creates x as a local of f; its kind is then changed to cell below. All kinds must be settled
    // before the slots are computed. Named parameters come first, then *args and **kw, then x, so
    // b is slot 1 and x slot 5, the "cells: 1 5" in the listing.
    vn_emit_common_get_id_for_modification(f, Q("x"));
    scope_find(f, Q("b"))->kind = ID_INFO_KIND_CELL;
    scope_find(f, Q("x"))->kind = ID_INFO_KIND_CELL;
    f->num_def_pos_args = 1;
    scope_find_or_add_id(h, Q("u"), ID_INFO_KIND_FREE);
    scope_find_or_add_id(h, Q("v"), ID_INFO_KIND_FREE);
    scope_find_or_add_id(l, Q("u"), ID_INFO_KIND_FREE);
    // Set by hand because no parameter is declared for the lambda; the listing therefore shows the
    // flag with a keyword-only count of zero.
    l->scope_flags |= VN_SCOPE_FLAG_DEFKWARGS;
    for (scope_t *x : {outer, f, g, h, l}) {
        scope_compute_slots(x);
    }

    emit_scope(&m, outer, [&](emit_t *e) {
        // The opcode follows the counts passed here and not the scope, so f gets plain
        // MAKE_FUNCTION although it records one positional default.
        vn_emit_bc_make_function(e, f, 0, 0);
        vn_emit_bc_store_global(e, Q("f"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        // The variants with defaults expect two entries, the positional tuple and then the keyword
        // dict. Both must be pushed when either count is nonzero, with null for an absent one; g
        // gets two nulls as only the encoding is checked.
        vn_emit_bc_load_null(e);
        vn_emit_bc_load_null(e);
        vn_emit_bc_make_function(e, g, 1, 0);
        vn_emit_bc_store_global(e, Q("g"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_load_local(e, Q("u"), 0, VN_EMIT_IDOP_LOCAL_FAST);  // the cells themselves
        vn_emit_bc_load_local(e, Q("v"), 1, VN_EMIT_IDOP_LOCAL_FAST);
        vn_emit_bc_make_closure(e, h, 2, 0, 0);
        vn_emit_bc_pop_top(e);
        // No positional defaults, then an empty dict for the keyword ones, and the closed-over
        // cell last, on top of both.
        vn_emit_bc_load_null(e);
        vn_emit_bc_build(e, 0, VN_EMIT_BUILD_MAP);
        vn_emit_bc_load_local(e, Q("u"), 0, VN_EMIT_IDOP_LOCAL_FAST);
        vn_emit_bc_make_closure(e, l, 1, 0, 1);
        vn_emit_bc_pop_top(e);
        // f(1); f(k=2, *a); o.m(3); o.m(*a)
        vn_emit_bc_load_global(e, Q("f"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_load_const_small_int(e, 1);
        vn_emit_bc_call_function(e, 1, 0, 0);
        vn_emit_bc_pop_top(e);
        vn_emit_bc_load_global(e, Q("f"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_load_global(e, Q("a"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_load_const_str(e, Q("k"));
        vn_emit_bc_load_const_small_int(e, 2);
        vn_emit_bc_load_const_small_int(e, 1);  // star-argument bitmap: position 0
        // The positional and keyword counts share an operand, positional + keyword * 256, so 1 and
        // 1 give 257, or 82 01. Function, argument, key, value and bitmap make five entries,
        // outer's deepest point; with its two cell slots that gives n_state 7.
        vn_emit_bc_call_function(e, 1, 1, 1);
        vn_emit_bc_pop_top(e);
        vn_emit_bc_load_global(e, Q("o"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_load_method(e, Q("m"), false);
        vn_emit_bc_load_const_small_int(e, 3);
        vn_emit_bc_call_method(e, 1, 0, 0);
        vn_emit_bc_pop_top(e);
        vn_emit_bc_load_global(e, Q("o"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_load_method(e, Q("m"), false);
        vn_emit_bc_load_global(e, Q("a"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_load_const_small_int(e, 1);
        vn_emit_bc_call_method(e, 1, 0, 1);
        vn_emit_bc_pop_top(e);
        // from mod import x; from mod import *
        vn_emit_bc_load_const_small_int(e, 0);
        vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
        vn_emit_bc_import(e, Q("mod"), VN_EMIT_IMPORT_NAME);
        // Pushes the imported name and keeps the module beneath it, so the star import below can
        // consume the same module. The star form has no operand, so the name passed to it does not
        // appear in the listing.
        vn_emit_bc_import(e, Q("x"), VN_EMIT_IMPORT_FROM);
        vn_emit_bc_store_global(e, Q("x"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_import(e, VN_QSTR_, VN_EMIT_IMPORT_STAR);
        vn_emit_bc_load_global(e, Q("e"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_raise_varargs(e, 1);
        // Unused as a jump target, like label 1 below. A raise ends reachable code, and a label is
        // needed before the next raise can be emitted.
        vn_emit_bc_label_assign(e, 0);
        vn_emit_bc_raise_varargs(e, 0);
        vn_emit_bc_label_assign(e, 1);
        vn_emit_bc_load_global(e, Q("e"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_load_global(e, Q("c"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_raise_varargs(e, 2);
    });
    // The order of these calls is part of the expected text, since all functions share the name
    // table. Emitting f adds its parameter b as index 12, so "it" in g becomes 13 (0d).
    emit_scope(&m, f, return_none);
    emit_scope(&m, g, [&](emit_t *e) {
        vn_emit_bc_load_const_small_int(e, 1);
        // No generator flag is set on g's scope in this test; emitting a yield is what marks the
        // function, both in the prelude and in raw_code.
        vn_emit_bc_yield(e, VN_EMIT_YIELD_VALUE);
        vn_emit_bc_pop_top(e);
        vn_emit_bc_load_global(e, Q("it"), VN_EMIT_IDOP_GLOBAL_GLOBAL);
        vn_emit_bc_get_iter(e, false);
        vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
        vn_emit_bc_yield(e, VN_EMIT_YIELD_FROM);
        vn_emit_bc_return_value(e);
    });
    for (scope_t *x : {h, l}) {
        emit_scope(&m, x, [&](emit_t *e) {
            // Closed-over variables occupy the first slots and are counted as leading positional
            // arguments, printed as "*". So u is slot 0 in both bodies, with pos 2 for h and pos 1
            // for the lambda.
            vn_emit_bc_load_local(e, Q("u"), 0, VN_EMIT_IDOP_LOCAL_DEREF);
            vn_emit_bc_return_value(e);
        });
    }
    EXPECT_EQ(disassemble(&m, outer->raw_code), R"(function outer
  signature: n_state 7, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags -
  args:
  cells: 0 1
  lines: 0:1
  prelude 6 bytes, bytecode 78 bytes
     0  32 00          MAKE_FUNCTION #0 f
     2  17 02          STORE_GLOBAL f
     4  53             LOAD_NULL
     5  53             LOAD_NULL
     6  33 01          MAKE_FUNCTION_DEFARGS #1 g
     8  17 03          STORE_GLOBAL g
    10  b0             LOAD_FAST_MULTI 0
    11  b1             LOAD_FAST_MULTI 1
    12  20 02 02       MAKE_CLOSURE #2 h cells=2
    15  59             POP_TOP
    16  53             LOAD_NULL
    17  2c 00          BUILD_MAP 0
    19  b0             LOAD_FAST_MULTI 0
    20  21 03 01       MAKE_CLOSURE_DEFARGS #3 <lambda> cells=1
    23  59             POP_TOP
    24  12 02          LOAD_GLOBAL f
    26  81             LOAD_CONST_SMALL_INT_MULTI 1
    27  34 01          CALL_FUNCTION n=1 kw=0
    29  59             POP_TOP
    30  12 02          LOAD_GLOBAL f
    32  12 04          LOAD_GLOBAL a
    34  10 05          LOAD_CONST_STRING 'k'
    36  82             LOAD_CONST_SMALL_INT_MULTI 2
    37  81             LOAD_CONST_SMALL_INT_MULTI 1
    38  35 82 01       CALL_FUNCTION_VAR_KW n=1 kw=1
    41  59             POP_TOP
    42  12 06          LOAD_GLOBAL o
    44  14 07          LOAD_METHOD m
    46  83             LOAD_CONST_SMALL_INT_MULTI 3
    47  36 01          CALL_METHOD n=1 kw=0
    49  59             POP_TOP
    50  12 06          LOAD_GLOBAL o
    52  14 07          LOAD_METHOD m
    54  12 04          LOAD_GLOBAL a
    56  81             LOAD_CONST_SMALL_INT_MULTI 1
    57  37 01          CALL_METHOD_VAR_KW n=1 kw=0
    59  59             POP_TOP
    60  80             LOAD_CONST_SMALL_INT_MULTI 0
    61  51             LOAD_CONST_NONE
    62  1b 08          IMPORT_NAME mod
    64  1c 09          IMPORT_FROM x
    66  17 09          STORE_GLOBAL x
    68  69             IMPORT_STAR
    69  12 0a          LOAD_GLOBAL e
    71  65             RAISE_OBJ
    72  64             RAISE_LAST
    73  12 0a          LOAD_GLOBAL e
    75  12 0b          LOAD_GLOBAL c
    77  66             RAISE_FROM

function f
  signature: n_state 7, n_exc_stack 0, pos 2, kwonly 1, defaults 1, flags **kwargs *args
  args: a b c
  cells: 1 5
  lines: 0:1
  prelude 12 bytes, bytecode 2 bytes
     0  51             LOAD_CONST_NONE
     1  63             RETURN_VALUE

function g
  signature: n_state 2, n_exc_stack 0, pos 0, kwonly 0, defaults 0, flags generator
  args:
  cells:
  lines: 0:1
  prelude 4 bytes, bytecode 9 bytes
     0  81             LOAD_CONST_SMALL_INT_MULTI 1
     1  67             YIELD_VALUE
     2  59             POP_TOP
     3  12 0d          LOAD_GLOBAL it
     5  5e             GET_ITER
     6  51             LOAD_CONST_NONE
     7  68             YIELD_FROM
     8  63             RETURN_VALUE

function h
  signature: n_state 3, n_exc_stack 0, pos 2, kwonly 0, defaults 0, flags -
  args: * *
  cells:
  lines: 0:1
  prelude 5 bytes, bytecode 3 bytes
     0  25 00          LOAD_DEREF 0
     2  63             RETURN_VALUE

function <lambda>
  signature: n_state 2, n_exc_stack 0, pos 1, kwonly 0, defaults 0, flags kwonly-defaults
  args: *
  cells:
  lines: 0:1
  prelude 8 bytes, bytecode 3 bytes
     0  25 00          LOAD_DEREF 0
     2  63             RETURN_VALUE
)");
    EXPECT_TRUE(g->raw_code->is_generator);
    EXPECT_FALSE(g->raw_code->is_async);
    EXPECT_FALSE(f->raw_code->is_generator);
    // Fatal, unlike the checks around it, because the loop below indexes this array.
    ASSERT_NE(outer->raw_code->children, nullptr);
    // Children are numbered in the order outer makes them, which is the #0 to #3 in its listing,
    // so this array must follow the order of the make calls.
    scope_t *children[] = {f, g, h, l};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(outer->raw_code->children[i], children[i]->raw_code);
    }
    EXPECT_EQ(f->raw_code->children, nullptr);  // makes no function
}
