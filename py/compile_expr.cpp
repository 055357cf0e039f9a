// Expressions: operators, conditions, calls and trailers, displays, comprehensions, lambdas,
// yield and await.
//
// Every expression leaves exactly one value on the stack. Where two paths meet with different
// depths (a failed comparison chain, the two arms of a conditional expression) the emitter's
// linear count is corrected so that it matches the path that arrives at the label.
#include "py/compile_internal.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- Conditions ---------------------------------------------------------------------------

void c_if_cond(compiler_t *comp, vn_parse_node_t pn, bool jump_if, uint16_t label) {
    // Callers such as the loops below don't test for an error after each operand, so a recorded
    // error has to end the work here. No code is emitted from then on.
    if (comp->compile_error != VN_OBJ_NULL) {
        return;
    }
    // Nested `or`, `and` and `not` conditions recurse through this function directly, without
    // passing through compile_node, so the native stack needs its own check here.
    vn_cstack_check();
    // A constant condition needs no test and pushes nothing. With a false constant and jump_if
    // false the jump is unconditional; with jump_if true it can never be taken, so nothing is
    // emitted and control falls through. The true constant below is the mirror case.
    if (vn_parse_node_is_const_false(pn)) {
        if (!jump_if) {
            EMIT(jump, label);
        }
        return;
    }
    if (vn_parse_node_is_const_true(pn)) {
        if (jump_if) {
            EMIT(jump, label);
        }
        return;
    }
    if (VN_PARSE_NODE_IS_STRUCT(pn)) {
        vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
        unsigned rule = VN_PARSE_NODE_STRUCT_KIND(pns);
        size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
        if (rule == VN_PN_or_test || rule == VN_PN_and_test) {
            // `or` jumping on truth (and `and` on falsehood): any operand decides. Otherwise
            // every operand but the last can only decide the other way, which skips the test.
            bool decides = rule == VN_PN_or_test;
            EMIT(set_source_line, pns->source_line);
            // For `a or b` with jump_if true both operands are tested and either may jump to
            // label. With jump_if false, a true `a` goes to l_skip, past the remaining test, and
            // only a false `b` jumps to label.
            if (jump_if == decides) {
                for (size_t i = 0; i < n; i++) {
                    c_if_cond(comp, pns->nodes[i], jump_if, label);
                }
            } else {
                uint16_t l_skip = comp_next_label(comp);
                for (size_t i = 0; i + 1 < n; i++) {
                    c_if_cond(comp, pns->nodes[i], !jump_if, l_skip);
                }
                // The last operand settles the result, so it is tested in the caller's own sense
                // and against the caller's label. l_skip comes right after it, where a condition
                // that doesn't jump continues.
                c_if_cond(comp, pns->nodes[n - 1], jump_if, label);
                EMIT(label_assign, l_skip);
            }
            return;
        }
        // No negated value is computed: `not a` with jump_if false becomes a test of `a` with
        // jump_if true, and nested `not`s keep flipping the sense.
        if (rule == VN_PN_not_test_2) {
            c_if_cond(comp, pns->nodes[0], !jump_if, label);
            return;
        }
    }
    // The general case pushes the value and the jump pops it whether or not it is taken, so a
    // condition leaves the stack depth as it found it on both paths.
    compile_node(comp, pn);
    EMIT(pop_jump_if, jump_if, label);
}

// ---- Operators ----------------------------------------------------------------------------

void compile_generic_tuple(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // The elements are pushed left to right and then folded by one build into a single tuple,
    // which keeps the rule of one value for each expression.
    size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
    }
    EMIT(build, n, VN_EMIT_BUILD_TUPLE);
}

// cond is the truth value that ends the evaluation: true for `or`, false for `and`. The jump keeps
// the deciding operand on the stack, while falling through pops it before the next one is pushed,
// so one value arrives at l_end either way. The result is an operand itself, not a bool. `a or b
// or c` has two such jumps; `c` needs none because it is the result if reached.
static void compile_or_and_test(compiler_t *comp, vn_parse_node_struct_t *pns, bool cond) {
    uint16_t l_end = comp_next_label(comp);
    size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i + 1 < n; i++) {
        compile_node(comp, pns->nodes[i]);
        EMIT(jump_if_or_pop, cond, l_end);
    }
    compile_node(comp, pns->nodes[n - 1]);
    EMIT(label_assign, l_end);
}

void compile_or_test(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_or_and_test(comp, pns, true);
}

void compile_and_test(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_or_and_test(comp, pns, false);
}

void compile_not_test_2(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT(unary_op, VN_UNARY_OP_NOT);
}

// The comparison operator of a comp_op node.
static vn_binary_op_t comparison_op(vn_parse_node_t pn) {
    if (VN_PARSE_NODE_IS_TOKEN(pn)) {
        uintptr_t tok = VN_PARSE_NODE_LEAF_ARG(pn);
        if (tok == VN_TOKEN_KW_IN) {
            return VN_BINARY_OP_IN;
        }
        VN_ASSERT(tok >= VN_TOKEN_OP_LESS && tok <= VN_TOKEN_OP_NOT_EQUAL);
        // The operation is found by its offset from the first comparison token. The static_assert
        // below compares only the two ends of the range, so the operators in between must be kept
        // in the same order in both enums.
        return static_cast<vn_binary_op_t>(VN_BINARY_OP_LESS + (tok - VN_TOKEN_OP_LESS));
    }
    vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
    if (VN_PARSE_NODE_STRUCT_KIND(pns) == VN_PN_comp_op_not_in) {
        return VN_BINARY_OP_NOT_IN;
    }
    VN_ASSERT(VN_PARSE_NODE_STRUCT_KIND(pns) == VN_PN_comp_op_is);
    // Both `is` and `is not` arrive as the same node kind; the child is null for plain `is` and
    // present when `not` follows.
    return VN_PARSE_NODE_IS_NULL(pns->nodes[0]) ? VN_BINARY_OP_IS : VN_BINARY_OP_IS_NOT;
}
static_assert(VN_TOKEN_OP_NOT_EQUAL - VN_TOKEN_OP_LESS == VN_BINARY_OP_NOT_EQUAL - VN_BINARY_OP_LESS,
              "the comparison tokens are in the order of the comparison operations");

// Operands sit at even indexes and operators at odd ones, so `a < b` has n = 3 and `a < b < c` has
// n = 5. The first form is a plain binary operation; a longer chain needs labels because it stops
// at the first false link.
void compile_comparison(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // comparison: operand (op operand)+; a chain evaluates each inner operand once
    size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    if (n == 3) {
        compile_node(comp, pns->nodes[2]);
        EMIT(binary_op, comparison_op(pns->nodes[1]));
        return;
    }
    uint16_t l_fail = comp_next_label(comp);
    // The loop handles each link but the last; with n = 5 it runs for i = 1 only. The stack goes
    // from (a, b) to (a, b, b) after the dup and (b, a, b) after the rotation, then to (b,
    // result). A true result is popped, which leaves b as the left operand of the next link; a
    // false one jumps with (b, False) still there.
    for (size_t i = 1; i + 2 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        EMIT(dup_top);
        EMIT(rot_three);
        EMIT(binary_op, comparison_op(pns->nodes[i]));
        EMIT(jump_if_or_pop, false, l_fail);
    }
    compile_node(comp, pns->nodes[n - 1]);
    EMIT(binary_op, comparison_op(pns->nodes[n - 2]));
    uint16_t l_end = comp_next_label(comp);
    // The path where every link but the last held has just one value, the last result, so it must
    // jump over the clean-up of the failed path.
    EMIT(jump, l_end);
    EMIT(label_assign, l_fail);
    EMIT(adjust_stack_size, 1);  // a failed link leaves (operand, False)
    // The operand kept for the next link lies under the False. Swapping the two and popping drops
    // it, so both paths reach l_end with one value.
    EMIT(rot_two);
    EMIT(pop_top);
    EMIT(label_assign, l_end);
}

// A starred expression compiled as an ordinary value is an error. Call arguments don't come here,
// because compile_trailer_paren_helper takes the operand out of the star node itself.
void compile_star_expr(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_syntax_error(comp, comp_node(pns), VN_ERROR_TEXT("*x must be assignment target"));
}

// `|`, `^`, `&`: one operator per rule.
void compile_binary_op(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // The operation is computed from the rule number by a fixed offset. The static_assert below
    // checks all three rules, so reordering the grammar rules or the operations stops the build
    // instead of emitting the wrong operator.
    auto op = static_cast<vn_binary_op_t>(VN_PARSE_NODE_STRUCT_KIND(pns) - 13);
    size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // Applying the operator right after each operand makes the chain left-associative: `a | b | c`
    // becomes a, b, or, c, or.
    for (size_t i = 1; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
        EMIT(binary_op, op);
    }
}
static_assert(VN_PN_expr - 13 == VN_BINARY_OP_OR && VN_PN_xor_expr - 13 == VN_BINARY_OP_XOR &&
              VN_PN_and_expr - 13 == VN_BINARY_OP_AND);

// Shifts, sums and products: operand (operator-token operand)*.
void compile_term(compiler_t *comp, vn_parse_node_struct_t *pns) {
    size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
    compile_node(comp, pns->nodes[0]);
    // For `a - b + c` the nodes are a, -, b, +, c: i = 1 compiles b and subtracts, i = 3 compiles
    // c and adds. The operator token becomes the operation by a fixed offset, which the assert
    // below checks for two operators; the others handled here need the same offset.
    for (size_t i = 1; i + 1 < n; i += 2) {
        compile_node(comp, pns->nodes[i + 1]);
        EMIT(binary_op, static_cast<vn_binary_op_t>(VN_PARSE_NODE_LEAF_ARG(pns->nodes[i]) - 36));
    }
}
static_assert(VN_TOKEN_OP_DBL_LESS - 36 == VN_BINARY_OP_LSHIFT && VN_TOKEN_OP_PERCENT - 36 == VN_BINARY_OP_MODULO);

void compile_factor_2(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[1]);
    uintptr_t tok = VN_PARSE_NODE_LEAF_ARG(pns->nodes[0]);
    // The operand is already on the stack when the operator is chosen. A token that is neither
    // plus nor minus is taken as inversion, so a new unary operator would need a case of its own
    // here.
    EMIT(unary_op, tok == VN_TOKEN_OP_PLUS    ? VN_UNARY_OP_POSITIVE
                   : tok == VN_TOKEN_OP_MINUS ? VN_UNARY_OP_NEGATIVE
                                              : VN_UNARY_OP_INVERT);
}

void compile_power(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    compile_node(comp, pns->nodes[1]);
    EMIT(binary_op, VN_BINARY_OP_POWER);
}

void compile_test_if_expr(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // test_if_expr: value, test_if_else (condition, other value)
    vn_parse_node_struct_t *pns_else = VN_PARSE_NODE_STRUCT(pns->nodes[1]);
    uint16_t l_fail = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    // The condition is evaluated first although it comes second in the source. `x if c else y`
    // becomes: test c and go to l_fail if false, push x, jump to l_end, then at l_fail push y.
    // Only one arm is evaluated.
    c_if_cond(comp, pns_else->nodes[0], false, l_fail);
    compile_node(comp, pns->nodes[0]);
    EMIT(jump, l_end);
    EMIT(label_assign, l_fail);
    EMIT(adjust_stack_size, -1);  // the other arm starts without the first one's value
    compile_node(comp, pns_else->nodes[1]);
    EMIT(label_assign, l_end);
}

// ---- Assignment expressions ---------------------------------------------------------------

// `name := value` inside a comprehension binds the name in the enclosing function (or module):
// the comprehension declares it nonlocal (or global) there (scope pass only).
static void compile_declare_namedexpr_target(compiler_t *comp, vn_parse_node_t pn_target, qstr qst) {
    // The caller has checked that the current scope is a comprehension, so the search starts at
    // its parent and climbs through nested comprehensions to the first scope of another kind. Only
    // the current scope and that outer one are changed here; comprehensions in between are left
    // alone.
    scope_t *scope = comp->scope_cur;
    scope_t *outer = scope->parent;
    while (comp_is_comprehension_scope(outer->kind)) {
        outer = outer->parent;
    }
    if (outer->kind == SCOPE_CLASS) {
        // A class body's names are not visible to the functions inside it.
        compile_syntax_error(comp, pn_target, VN_ERROR_TEXT("invalid syntax"));
        return;
    }
    // A load met before in this comprehension has not decided the name yet.
    id_info_t *id = scope_find(scope, qst);
    // Only an implicit-global record is reset. A record of any other kind goes to the declare call
    // unchanged, and if that call returns a message it becomes the syntax error at the target.
    if (id != nullptr && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = ID_INFO_KIND_UNDECIDED;
    }
    const char *msg;
    id_info_t *outer_id = scope_find(outer, qst);
    // The name is global if the outer scope is the module, or if the enclosing function has itself
    // declared it global. In the second case a nonlocal declaration would have no function
    // variable to refer to.
    if (outer->kind == SCOPE_MODULE || (outer_id != nullptr && outer_id->kind == ID_INFO_KIND_GLOBAL_EXPLICIT)) {
        msg = scope_declare_global(scope, qst);
    } else {
        // The outer function must have the name as one it assigns before the comprehension
        // declares it nonlocal. In `def f(): [y := x for x in s]` this is what gives f a variable
        // y, even though nothing else in f assigns it.
        vn_emit_common_get_id_for_modification(outer, qst);
        msg = scope_declare_nonlocal(scope, qst);
    }
    if (msg != nullptr) {
        compile_syntax_error(comp, pn_target, msg);
    }
}

void compile_namedexpr_helper(compiler_t *comp, vn_parse_node_t pn_target, vn_parse_node_t pn_value) {
    if (!VN_PARSE_NODE_IS_ID(pn_target)) {
        compile_syntax_error(comp, pn_target, VN_ERROR_TEXT("can't assign to expression"));
        return;
    }
    qstr qst = comp_leaf_qstr(pn_target);
    // The declaration has to come before the value and the store are compiled: both may record the
    // name in the comprehension's scope, and a store without it would treat the target as the
    // comprehension's own.
    if (comp->pass == VN_PASS_SCOPE && comp_is_comprehension_scope(comp->scope_cur->kind)) {
        compile_declare_namedexpr_target(comp, pn_target, qst);
    }
    compile_node(comp, pn_value);
    // The store consumes one copy of the value; the other stays as the result of the expression.
    EMIT(dup_top);
    compile_store_id(comp, qst);
}

void compile_namedexpr_test(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_namedexpr_helper(comp, pns->nodes[0], pns->nodes[1]);
}

// ---- Lambdas and comprehensions -----------------------------------------------------------

void compile_lambdef(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // lambdef: parameters, body, scope
    if (comp->pass == VN_PASS_SCOPE) {
        // The scope is created once, in the scope pass, and kept in the node's third slot; later
        // passes read it back from there. That slot then holds a scope pointer cast to a node, so
        // it must not be compiled as a child. A lambda asks for bytecode whatever its surroundings
        // use, while a comprehension takes over the options of the enclosing scope.
        scope_t *s = compile_new_scope(comp, SCOPE_LAMBDA, comp_node(pns), VN_EMIT_OPT_BYTECODE);
        pns->nodes[2] = reinterpret_cast<vn_parse_node_t>(s);
    }
    scope_t *s = reinterpret_cast<scope_t *>(pns->nodes[2]);
    size_t n_pos;
    size_t n_kw;
    // Default values belong to the enclosing scope: they are pushed here, each time the lambda
    // expression runs, and compile_make_function is told how many there are.
    compile_funcdef_lambdef_defaults(comp, &pns->nodes[0], VN_PN_varargslist, &n_pos, &n_kw);
    if (comp->compile_error != VN_OBJ_NULL) {
        return;
    }
    // The counts are used only once the defaults have compiled without error. Each pass writes the
    // same values again, which is harmless, and since a parent scope is compiled before its
    // children they are in place when the lambda's own code is produced.
    s->num_def_pos_args = static_cast<uint16_t>(n_pos);
    if (n_kw > 0) {
        s->scope_flags |= VN_SCOPE_FLAG_DEFKWARGS;
    }
    compile_make_function(comp, s, n_pos, n_kw);
}

void compile_comprehension(compiler_t *comp, vn_parse_node_struct_t *pns, scope_kind_t kind) {
    // The node: element, comp_for (target, iterable, further clauses, scope)
    vn_parse_node_struct_t *pns_comp_for = VN_PARSE_NODE_STRUCT(pns->nodes[1]);
    // A comprehension is compiled as a function of one argument that is called at once. For `[f(x)
    // for x in s]` the enclosing scope pushes the function, then s, then calls; the element and
    // the further clauses belong to the child scope. As with lambdas, the scope is made in the
    // scope pass and stored in the node.
    if (comp->pass == VN_PASS_SCOPE) {
        scope_t *s = compile_new_scope(comp, kind, comp_node(pns), comp->scope_cur->emit_options);
        pns_comp_for->nodes[3] = reinterpret_cast<vn_parse_node_t>(s);
    }
    scope_t *s = reinterpret_cast<scope_t *>(pns_comp_for->nodes[3]);
    compile_make_function(comp, s, 0, 0);
    // The outermost iterable belongs to the enclosing scope; a generator gets it as an iterator.
    compile_node(comp, pns_comp_for->nodes[1]);
    // Taking the iterator here means that a non-iterable fails where the generator expression is
    // written, not at its first use. The other kinds are passed the iterable as it is.
    if (kind == SCOPE_GEN_EXPR) {
        EMIT(get_iter, false);
    }
    EMIT(call_function, 1, 0, 0);
}

// ---- Displays -----------------------------------------------------------------------------

// The items of a parenthesised or bracketed display (null: none, a testlist_comp: its items,
// anything else: itself).
static size_t display_items(vn_parse_node_t *pn, vn_parse_node_t **items) {
    return vn_parse_node_extract_list(pn, VN_PN_testlist_comp, items);
}

void compile_atom_paren(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // The same node kind holds both a comprehension and a list of items, so the comprehension has
    // to be recognised before the items are extracted. Otherwise its for clause would be compiled
    // as an element.
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], VN_PN_testlist_comp) &&
        comp_is_comprehension(VN_PARSE_NODE_STRUCT(pns->nodes[0]))) {
        compile_comprehension(comp, VN_PARSE_NODE_STRUCT(pns->nodes[0]), SCOPE_GEN_EXPR);
        return;
    }
    vn_parse_node_t *items;
    size_t n = display_items(&pns->nodes[0], &items);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, items[i]);
    }
    // Whatever gets this far becomes a tuple: `()` gives n = 0 and an empty one, and a single item
    // gives a tuple of one. A merely parenthesised expression must therefore not arrive as this
    // node.
    EMIT(build, n, VN_EMIT_BUILD_TUPLE);
}

void compile_atom_bracket(compiler_t *comp, vn_parse_node_struct_t *pns) {
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[0], VN_PN_testlist_comp) &&
        comp_is_comprehension(VN_PARSE_NODE_STRUCT(pns->nodes[0]))) {
        compile_comprehension(comp, VN_PARSE_NODE_STRUCT(pns->nodes[0]), SCOPE_LIST_COMP);
        return;
    }
    vn_parse_node_t *items;
    size_t n = display_items(&pns->nodes[0], &items);
    // Unlike a comprehension, a plain list is evaluated in the current scope. All its items are on
    // the stack together until the build, so a long display raises the stack size the function
    // needs; `[]` pushes none.
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, items[i]);
    }
    EMIT(build, n, VN_EMIT_BUILD_LIST);
}

namespace {

// The items of a brace display without a comprehension: the first one, then the list that
// follows it (dictorsetmaker: item, dictorsetmaker_list (item list)).
struct brace_items_t {
    // A view into the parse tree that owns nothing and is valid only as long as the tree is. The
    // split mirrors the grammar, which keeps the first item outside the list: `{a, b, c}` has
    // first = a and n_rest = 2, so count() is 3 and at(2) is rest[1]. count() is never zero, so
    // empty braces must be dealt with before it is used.
    vn_parse_node_t first;
    size_t n_rest;
    vn_parse_node_t *rest;
    size_t count() const {
        return 1 + n_rest;
    }
    vn_parse_node_t at(size_t i) const {
        return i == 0 ? first : rest[i - 1];
    }
};

// False when the display is a comprehension (or empty, or a single item of its own).
bool brace_items(vn_parse_node_struct_t *pns_maker, brace_items_t *out) {
    // When this returns false, out has not been touched, so a caller may fill it with a default
    // beforehand.
    if (!VN_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[1], VN_PN_dictorsetmaker_list)) {
        return false;
    }
    vn_parse_node_struct_t *pns_list = VN_PARSE_NODE_STRUCT(pns_maker->nodes[1]);
    out->first = pns_maker->nodes[0];
    out->n_rest = vn_parse_node_extract_list(&pns_list->nodes[0], VN_PN_dictorsetmaker_list2, &out->rest);
    return true;
}

}  // namespace

// Stores the key:value items into the dict on top of the stack, in source order.
static void compile_dict_items(compiler_t *comp, const brace_items_t &items) {
    for (size_t i = 0; i < items.count(); i++) {
        vn_parse_node_t pn = items.at(i);
        if (!VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_dictorsetmaker_item)) {
            compile_syntax_error(comp, pn, VN_ERROR_TEXT("expecting key:value for dict"));
            return;
        }
        vn_parse_node_struct_t *pns_item = VN_PARSE_NODE_STRUCT(pn);
        // The value is pushed before the key, which puts the key on top for store_map. The store
        // consumes both and leaves the dict on top for the next item, so the stack doesn't grow
        // with the number of items.
        compile_node(comp, pns_item->nodes[1]);
        compile_node(comp, pns_item->nodes[0]);
        EMIT(store_map);
    }
}

void compile_atom_brace(compiler_t *comp, vn_parse_node_struct_t *pns) {
    vn_parse_node_t pn = pns->nodes[0];
    // Empty braces mean a dict, never a set.
    if (VN_PARSE_NODE_IS_NULL(pn)) {
        EMIT(build, 0, VN_EMIT_BUILD_MAP);
        return;
    }
    // A lone item such as `{a}` or `{k: v}` comes without a maker node, so the view starts as that
    // one item and is replaced only when a list follows.
    brace_items_t items = {pn, 0, nullptr};
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_dictorsetmaker)) {
        vn_parse_node_struct_t *pns_maker = VN_PARSE_NODE_STRUCT(pn);
        // A maker node without an item list is a comprehension, and its element tells which kind:
        // a key:value pair makes a dict, anything else a set.
        if (!brace_items(pns_maker, &items)) {
            bool is_dict = VN_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[0], VN_PN_dictorsetmaker_item);
            compile_comprehension(comp, pns_maker, is_dict ? SCOPE_DICT_COMP : SCOPE_SET_COMP);
            return;
        }
    }
    // The first item decides the type and the others must agree. `{1: 2, 3}` is taken as a dict
    // and fails at 3; `{1, 2: 3}` is taken as a set and fails at the pair.
    if (VN_PARSE_NODE_IS_STRUCT_KIND(items.first, VN_PN_dictorsetmaker_item)) {
        // The map is built before any pair is on the stack; the count only says how many stores
        // will follow. A set works the other way round: all its items are pushed first and the
        // build at the end collects them.
        EMIT(build, items.count(), VN_EMIT_BUILD_MAP);
        compile_dict_items(comp, items);
        return;
    }
    for (size_t i = 0; i < items.count(); i++) {
        vn_parse_node_t pn_item = items.at(i);
        if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_item, VN_PN_dictorsetmaker_item)) {
            compile_syntax_error(comp, pn_item, VN_ERROR_TEXT("expecting just a value for set"));
            return;
        }
        compile_node(comp, pn_item);
    }
    EMIT(build, items.count(), VN_EMIT_BUILD_SET);
}

// ---- Subscripts ---------------------------------------------------------------------------

// The stop and step of a slice whose start is on the stack; subscript_3: ':' [stop [':' step]]
static void compile_slice_rest(compiler_t *comp, vn_parse_node_struct_t *pns) {
    vn_parse_node_t pn = pns->nodes[0];
    vn_parse_node_t pn_step = VN_PARSE_NODE_NULL;
    if (VN_PARSE_NODE_IS_NULL(pn)) {
        EMIT(load_const_tok, VN_TOKEN_KW_NONE);  // a:
    } else if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_subscript_3c)) {
        EMIT(load_const_tok, VN_TOKEN_KW_NONE);  // a::step
        pn_step = VN_PARSE_NODE_STRUCT(pn)->nodes[0];
    } else if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_subscript_3d)) {
        vn_parse_node_struct_t *pns_3d = VN_PARSE_NODE_STRUCT(pn);  // a:stop:step
        compile_node(comp, pns_3d->nodes[0]);
        // The step sits one level deeper, inside the node for the second colon, and is null for
        // `a:stop:`.
        pn_step = VN_PARSE_NODE_STRUCT(pns_3d->nodes[1])->nodes[0];
    } else {
        compile_node(comp, pn);  // a:stop
    }
    // A step left out after the second colon counts as no step at all, so `a::` builds the same
    // two-part slice as `a:`. For `::2` the stack holds None, None, 2 and three values are taken.
    if (VN_PARSE_NODE_IS_NULL(pn_step)) {
        EMIT(build, 2, VN_EMIT_BUILD_SLICE);
    } else {
        compile_node(comp, pn_step);
        EMIT(build, 3, VN_EMIT_BUILD_SLICE);
    }
}

void compile_subscript_2(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // subscript_2: start, subscript_3
    compile_node(comp, pns->nodes[0]);
    compile_slice_rest(comp, VN_PARSE_NODE_STRUCT(pns->nodes[1]));
}

void compile_subscript_3(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // The missing start is pushed as None first, because compile_slice_rest expects a start
    // beneath whatever it adds.
    EMIT(load_const_tok, VN_TOKEN_KW_NONE);  // no start
    compile_slice_rest(comp, pns);
}

// ---- Calls and trailers -------------------------------------------------------------------

namespace {

enum arg_kind_t : uint8_t {
    ARG_POSITIONAL,
    ARG_STAR,      // *seq
    ARG_DBL_STAR,  // **mapping
    ARG_KEYWORD,   // name=value
    ARG_GENERATOR, // f(x for x in y)
    ARG_NAMEDEXPR, // f(name := value)
};

// The kind is read from the shape of the node alone. An argument node has a second child that is
// either a comp_for, a named-expression part or, failing both, the keyword's value; any node not
// recognised is positional.
arg_kind_t arg_kind(vn_parse_node_t pn) {
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_arglist_star)) {
        return ARG_STAR;
    }
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_arglist_dbl_star)) {
        return ARG_DBL_STAR;
    }
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_argument)) {
        vn_parse_node_t pn2 = VN_PARSE_NODE_STRUCT(pn)->nodes[1];
        if (VN_PARSE_NODE_IS_STRUCT_KIND(pn2, VN_PN_comp_for)) {
            return ARG_GENERATOR;
        }
        if (VN_PARSE_NODE_IS_STRUCT_KIND(pn2, VN_PN_argument_3)) {
            return ARG_NAMEDEXPR;
        }
        return ARG_KEYWORD;
    }
    return ARG_POSITIONAL;
}

// A star argument's position is a bit of a small-integer bitmap.
constexpr size_t MAX_STAR_POSITION = 29;

}  // namespace

void compile_trailer_paren_helper(compiler_t *comp, vn_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra) {
    // The callable, or what load_method left, must already be on the stack, along with
    // n_positional_extra arguments pushed by the caller. These count as the first positions, so
    // they shift the star bits too.
    vn_parse_node_t *args;
    size_t n_args = vn_parse_node_extract_list(&pn_arglist, VN_PN_arglist, &args);

    // Positional and star arguments go on the stack first, in order, then the keyword pairs
    // (a ** mapping is a pair with a null key): evaluation order is that of CPython, which
    // also evaluates every positional and star argument before any keyword argument.
    size_t n_positional = n_positional_extra;
    size_t star_bits = 0;
    bool have_star = false;
    bool seen_keyword = false;
    bool seen_dbl_star = false;
    // This first loop emits the positional and star arguments and checks the order of all of them.
    // Keywords and `**` mappings are only noted here; their code comes in the second loop.
    for (size_t i = 0; i < n_args && comp->compile_error == VN_OBJ_NULL; i++) {
        vn_parse_node_t pn = args[i];
        // The pointer is null for an argument that is a plain leaf. Only the cases whose kind
        // proves that the node is a struct use it.
        vn_parse_node_struct_t *pns = VN_PARSE_NODE_IS_STRUCT(pn) ? VN_PARSE_NODE_STRUCT(pn) : nullptr;
        switch (arg_kind(pn)) {
            case ARG_KEYWORD:
                if (!VN_PARSE_NODE_IS_ID(pns->nodes[0])) {
                    compile_syntax_error(comp, pn, VN_ERROR_TEXT("LHS of keyword arg must be an id"));
                    return;
                }
                seen_keyword = true;
                break;
            case ARG_DBL_STAR:
                seen_dbl_star = true;
                have_star = true;
                break;
            case ARG_STAR:
                // A star argument may follow a keyword, as in `f(k=1, *a)`, but not a `**`
                // mapping. A plain positional argument may follow neither.
                if (seen_dbl_star) {
                    compile_syntax_error(comp, pn, VN_ERROR_TEXT("* arg after **"));
                    return;
                }
                // Positions 0 to 29 have a bit, so the bitmap stays below 2 to the power 30. The
                // limit applies only to where a star argument stands; plain positional arguments
                // set no bit and aren't limited here.
                if (n_positional > MAX_STAR_POSITION) {
                    compile_syntax_error(comp, pn, VN_ERROR_TEXT("too many args"));
                    return;
                }
                // In `f(a, *b, c)` b has position 1, so the bitmap is 2 while n_positional ends at
                // 3. A star argument counts as one position however many values it expands to at
                // run time.
                star_bits |= size_t(1) << n_positional;
                have_star = true;
                compile_node(comp, pns->nodes[0]);
                n_positional++;
                break;
            default: {  // positional, generator, named expression
                if (seen_dbl_star) {
                    compile_syntax_error(comp, pn, VN_ERROR_TEXT("positional arg after **"));
                    return;
                }
                if (seen_keyword) {
                    compile_syntax_error(comp, pn, VN_ERROR_TEXT("positional arg after keyword arg"));
                    return;
                }
                arg_kind_t kind = arg_kind(pn);
                if (kind == ARG_GENERATOR) {
                    if (n_args != 1) {
                        // A generator argument among others needs its own parentheses.
                        compile_syntax_error(comp, pn, VN_ERROR_TEXT("invalid syntax"));
                        return;
                    }
                    compile_comprehension(comp, pns, SCOPE_GEN_EXPR);
                } else if (kind == ARG_NAMEDEXPR) {
                    compile_namedexpr_helper(comp, pns->nodes[0], VN_PARSE_NODE_STRUCT(pns->nodes[1])->nodes[0]);
                } else {
                    compile_node(comp, pn);
                }
                n_positional++;
                break;
            }
        }
    }

    size_t n_keyword = 0;
    // Each pair puts two values on the stack but counts as one: `f(x=1, **m)` pushes 'x', 1, null,
    // m and n_keyword is 2.
    for (size_t i = 0; i < n_args && comp->compile_error == VN_OBJ_NULL; i++) {
        vn_parse_node_t pn = args[i];
        arg_kind_t kind = arg_kind(pn);
        if (kind == ARG_KEYWORD) {
            vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
            EMIT(load_const_str, comp_leaf_qstr(pns->nodes[0]));
            compile_node(comp, pns->nodes[1]);
            n_keyword++;
        } else if (kind == ARG_DBL_STAR) {
            EMIT(load_null);
            compile_node(comp, VN_PARSE_NODE_STRUCT(pn)->nodes[0]);
            n_keyword++;
        }
    }

    // The bitmap must be pushed last, above the keyword pairs. It is pushed even when it is zero,
    // as for `f(**m)`, because a mapping needs the star form as well.
    if (have_star) {
        EMIT(load_const_small_int, static_cast<vn_int_t>(star_bits));
    }
    // The emitter only needs to know whether the star form is used; the bitmap is the operand
    // pushed just above.
    size_t star_form = have_star ? 1 : 0;
    // The method form fits only a stack prepared by load_method, so is_method_call must match what
    // the caller emitted before the arguments.
    if (is_method_call) {
        EMIT(call_method, n_positional, n_keyword, star_form);
    } else {
        EMIT(call_function, n_positional, n_keyword, star_form);
    }
}

void compile_trailer_paren(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_trailer_paren_helper(comp, pns->nodes[0], false, 0);
}

void compile_trailer_bracket(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // The object being indexed is already on the stack from the atom or the previous trailer; the
    // load replaces it and the index with the result.
    compile_node(comp, pns->nodes[0]);
    EMIT(subscr, VN_EMIT_ATTR_LOAD);
}

void compile_trailer_period(compiler_t *comp, vn_parse_node_struct_t *pns) {
    EMIT(attr, comp_leaf_qstr(pns->nodes[0]), VN_EMIT_ATTR_LOAD);
}

size_t compile_num_trailers(vn_parse_node_struct_t *pns, vn_parse_node_t **trailers) {
    return vn_parse_node_extract_list(&pns->nodes[1], VN_PN_atom_expr_trailers, trailers);
}

// The argument of `OrderedDict(...)` when it is a dict display: its items are stored into the
// new object one by one, so that the literal's order survives.
static bool ordered_dict_display(vn_parse_node_t pn_trailer, brace_items_t *items) {
    if (!VN_PARSE_NODE_IS_STRUCT_KIND(pn_trailer, VN_PN_trailer_paren)) {
        return false;
    }
    vn_parse_node_t pn_arg = VN_PARSE_NODE_STRUCT(pn_trailer)->nodes[0];
    if (!VN_PARSE_NODE_IS_STRUCT_KIND(pn_arg, VN_PN_atom_brace)) {
        return false;
    }
    vn_parse_node_t pn = VN_PARSE_NODE_STRUCT(pn_arg)->nodes[0];
    if (VN_PARSE_NODE_IS_NULL(pn)) {
        // Only first is set for an empty display, so the caller must test it for null before using
        // the count or the rest.
        items->first = VN_PARSE_NODE_NULL;  // {}
        return true;
    }
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_dictorsetmaker_item)) {
        *items = {pn, 0, nullptr};
        return true;
    }
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_dictorsetmaker)) {
        vn_parse_node_struct_t *pns_maker = VN_PARSE_NODE_STRUCT(pn);
        // A set display or a comprehension gives false here, and the call is then compiled like
        // any other.
        return VN_PARSE_NODE_IS_STRUCT_KIND(pns_maker->nodes[0], VN_PN_dictorsetmaker_item) &&
               brace_items(pns_maker, items);
    }
    return false;
}

void compile_atom_and_trailers(compiler_t *comp, vn_parse_node_struct_t *pns, size_t n_trailers) {
    vn_parse_node_t pn_atom = pns->nodes[0];
    vn_parse_node_t *trailers;
    // Only the array is wanted here; n_trailers says how many of its entries to compile, so a
    // caller can stop short and deal with the remaining ones itself.
    compile_num_trailers(pns, &trailers);
    size_t i = 0;

    if (n_trailers >= 1 && VN_PARSE_NODE_IS_ID(pn_atom)) {
        qstr name = comp_leaf_qstr(pn_atom);
        // The special form needs the bare name, an empty argument list and a function scope.
        // `super()` in a lambda or a comprehension, or with arguments, goes through the ordinary
        // path below.
        if (name == VN_QSTR_super && comp->scope_cur->kind == SCOPE_FUNCTION &&
            VN_PARSE_NODE_IS_STRUCT_KIND(trailers[0], VN_PN_trailer_paren) &&
            VN_PARSE_NODE_IS_NULL(VN_PARSE_NODE_STRUCT(trailers[0])->nodes[0])) {
            // super(): the class being defined (a cell the class body provides) and the
            // function's first argument.
            qstr self = compile_first_positional_param(comp->scope_cur);
            if (self == VN_QSTRnull) {
                compile_syntax_error(comp, trailers[0], VN_ERROR_TEXT("super() can't find self"));
                return;
            }
            // These three loads leave super, the class and the first argument in the order a
            // two-argument call expects. In the scope pass they also record the names, including
            // `__class__`, which the source never mentions.
            compile_load_id(comp, VN_QSTR_super);
            compile_load_id(comp, VN_QSTR___class__);
            compile_load_id(comp, self);
            if (n_trailers >= 3 && VN_PARSE_NODE_IS_STRUCT_KIND(trailers[1], VN_PN_trailer_period) &&
                VN_PARSE_NODE_IS_STRUCT_KIND(trailers[2], VN_PN_trailer_paren)) {
                // For `super().m(x)` the super form of load_method works from the three values
                // just pushed, so no separate call of super is emitted. Three trailers are used
                // up: the empty call, the name and its argument list.
                EMIT(load_method, comp_leaf_qstr(VN_PARSE_NODE_STRUCT(trailers[1])->nodes[0]), true);
                compile_trailer_paren_helper(comp, VN_PARSE_NODE_STRUCT(trailers[2])->nodes[0], true, 0);
                i = 3;
            } else {
                EMIT(call_function, 2, 0, 0);
                i = 1;
            }
        } else if (name == VN_QSTR_OrderedDict) {
            brace_items_t items;
            if (ordered_dict_display(trailers[0], &items)) {
                // The object is created by a call without arguments and stays on the stack while
                // compile_dict_items stores into it. This replaces the first trailer, so the walk
                // below resumes at the second.
                compile_load_id(comp, name);
                EMIT(call_function, 0, 0, 0);
                if (!VN_PARSE_NODE_IS_NULL(items.first)) {
                    compile_dict_items(comp, items);
                }
                i = 1;
            }
        }
    }
    // A special form above has already left its value on the stack and moved i past the trailers
    // it used. If i is still 0, the atom itself has yet to be loaded.
    if (i == 0) {
        compile_node(comp, pn_atom);
    }

    while (i < n_trailers && comp->compile_error == VN_OBJ_NULL) {
        // `.name(...)` calls the method without making a bound-method object.
        if (i + 1 < n_trailers && VN_PARSE_NODE_IS_STRUCT_KIND(trailers[i], VN_PN_trailer_period) &&
            VN_PARSE_NODE_IS_STRUCT_KIND(trailers[i + 1], VN_PN_trailer_paren)) {
            EMIT(set_source_line, VN_PARSE_NODE_STRUCT(trailers[i])->source_line);
            EMIT(load_method, comp_leaf_qstr(VN_PARSE_NODE_STRUCT(trailers[i])->nodes[0]), false);
            compile_trailer_paren_helper(comp, VN_PARSE_NODE_STRUCT(trailers[i + 1])->nodes[0], true, 0);
            i += 2;
        } else {
            compile_node(comp, trailers[i]);
            i += 1;
        }
    }
}

void compile_atom_expr_normal(compiler_t *comp, vn_parse_node_struct_t *pns) {
    vn_parse_node_t *trailers;
    size_t n = compile_num_trailers(pns, &trailers);
    compile_atom_and_trailers(comp, pns, n);
}

// ---- yield and await ----------------------------------------------------------------------

static bool scope_may_suspend(const scope_t *scope) {
    // Module, class and comprehension scopes are refused. A yield or await in the element of a
    // comprehension is therefore an error even inside a function, while one in the outermost
    // iterable is compiled in the enclosing scope and accepted.
    return scope->kind == SCOPE_FUNCTION || scope->kind == SCOPE_LAMBDA;
}

void compile_await(compiler_t *comp) {
    // The awaitable on top of the stack is replaced by the iterator its `__await__` returns. None
    // is the first value sent into it, and the yield-from leaves the iterator's final result as
    // the value of the await.
    EMIT(load_method, VN_QSTR___await__, false);
    EMIT(call_method, 0, 0, 0);
    EMIT(load_const_tok, VN_TOKEN_KW_NONE);
    EMIT(yield, VN_EMIT_YIELD_FROM);
}

void compile_atom_expr_await(compiler_t *comp, vn_parse_node_struct_t *pns) {
    if (!scope_may_suspend(comp->scope_cur)) {
        compile_syntax_error(comp, comp_node(pns), VN_ERROR_TEXT("'await' outside function"));
        return;
    }
    vn_parse_node_t *trailers;
    size_t n = compile_num_trailers(pns, &trailers);
    // The await applies to the whole chain: in `await a.b(c)` the call is completed first and its
    // result is awaited.
    compile_atom_and_trailers(comp, pns, n);
    compile_await(comp);
}

void compile_yield_expr(compiler_t *comp, vn_parse_node_struct_t *pns) {
    if (!scope_may_suspend(comp->scope_cur)) {
        compile_syntax_error(comp, comp_node(pns), VN_ERROR_TEXT("'yield' outside function"));
        return;
    }
    vn_parse_node_t pn = pns->nodes[0];
    // A bare `yield` hands out None. In both value forms the yielded value leaves the stack and
    // the value sent in on resumption takes its place, so the expression still leaves one value.
    if (VN_PARSE_NODE_IS_NULL(pn)) {
        EMIT(load_const_tok, VN_TOKEN_KW_NONE);
        EMIT(yield, VN_EMIT_YIELD_VALUE);
    } else if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_yield_arg_from)) {
        if (comp->scope_cur->scope_flags & VN_SCOPE_FLAG_ASYNC) {
            compile_syntax_error(comp, comp_node(pns), VN_ERROR_TEXT("'yield from' inside async function"));
            return;
        }
        compile_node(comp, VN_PARSE_NODE_STRUCT(pn)->nodes[0]);
        // Delegation needs an iterator with the first value to send above it, the same layout
        // compile_await sets up; here the iterator comes from the iterable itself.
        EMIT(get_iter, false);
        EMIT(load_const_tok, VN_TOKEN_KW_NONE);
        EMIT(yield, VN_EMIT_YIELD_FROM);
    } else {
        compile_node(comp, pn);
        EMIT(yield, VN_EMIT_YIELD_VALUE);
    }
}
