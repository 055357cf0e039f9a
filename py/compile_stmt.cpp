// Statements: definitions, assignment, flow control, exception blocks, imports.
//
// Stack discipline. Every statement leaves the value stack as it found it. Where control paths
// meet at a label with different depths (a handler entered with the exception pushed, a loop
// left with its iterator), the emitter's linear count is corrected with adjust_stack_size so
// that it matches the path that really arrives there.
//
// Exception levels. Each SETUP_EXCEPT / SETUP_FINALLY / SETUP_WITH raises the level until the
// END_FINALLY that ends the block (an except handler's code still counts: its entry stays on
// the exception stack while it runs). break and continue unwind the levels entered since their
// loop began.
#include <cstring>

#include "py/compile_internal.h"
#include "py/misc.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vnstate.h"

// ---- Loops --------------------------------------------------------------------------------

namespace {

// What an enclosing loop needs back once a nested loop ends. The caller of start_loop keeps it in
// a local, so loops nest through the recursion of the compile functions and compiler_t holds just
// the innermost one.
struct loop_context_t {
    uint16_t break_label;
    uint16_t continue_label;
    // The level at which the outer loop began, which can be lower than the level at the nested
    // loop if that sits inside a try or with.
    uint16_t except_level;
    bool break_used;
};

// Makes the two labels the targets of break and continue and takes the current exception level as
// the loop's base. Call it before the loop opens blocks of its own, and pair it with end_loop:
// code that both labels lead to must expect exactly this level.
loop_context_t start_loop(compiler_t *comp, uint16_t break_label, uint16_t continue_label) {
    loop_context_t saved = {comp->break_label, comp->continue_label, comp->break_continue_except_level,
                            comp->break_used};
    comp->break_label = break_label;
    comp->continue_label = continue_label;
    comp->break_continue_except_level = comp->cur_except_level;
    // Cleared so that end_loop answers for this loop alone; a break already seen in the outer loop
    // waits in saved.
    comp->break_used = false;
    return saved;
}

// Returns whether the loop had a break.
bool end_loop(compiler_t *comp, const loop_context_t &saved) {
    // Read before the restore below overwrites it with the outer loop's flag.
    bool used = comp->break_used;
    comp->break_label = saved.break_label;
    comp->continue_label = saved.continue_label;
    comp->break_continue_except_level = saved.except_level;
    comp->break_used = saved.break_used;
    return used;
}

// The break label goes after the loop (and its else suite) only when a break jumps there:
// otherwise code that cannot be reached (after a return in the else suite) stays suppressed.
void place_break_label(compiler_t *comp, uint16_t label, bool used) {
    if (used) {
        EMIT(label_assign, label);
    }
}

}  // namespace

// The shared part of break and continue. The label is the one start_loop installed, so on a
// general for loop a break arrives here with the COMP_BREAK_FROM_FOR mark still in it.
static void compile_break_cont(compiler_t *comp, vn_parse_node_struct_t *pns, uint16_t label) {
    if (label == COMP_LABEL_INVALID) {
        compile_syntax_error(comp, comp_node(pns), VN_ERROR_TEXT("'break'/'continue' outside loop"));
        return;
    }
    // Both sides carry the mark or neither does, so no masking is needed. A continue does not
    // match, as a loop's two labels differ.
    if (label == comp->break_label) {
        comp->break_used = true;
    }
    // The difference is the number of blocks to unwind. In a loop begun at level 1, a break inside
    // a try suite in its body is at level 2, so one block is unwound and the one around the loop
    // stays open.
    EMIT(unwind_jump, label, static_cast<size_t>(comp->cur_except_level - comp->break_continue_except_level));
}

void compile_break_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_break_cont(comp, pns, comp->break_label);
}

void compile_continue_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_break_cont(comp, pns, comp->continue_label);
}

// Code order: a jump to the test, the body, the test with a jump back to the body, the else suite,
// the break label. With the test at the bottom, each round costs one conditional jump.
void compile_while_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // while_stmt: condition, body, else suite
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    loop_context_t saved = start_loop(comp, l_break, l_continue);
    // `while False` compiles to the else suite alone. The body is skipped in each pass, so a break
    // in it cannot set break_used and no break label is placed.
    if (!vn_parse_node_is_const_false(pns->nodes[0])) {
        uint16_t l_top = comp_next_label(comp);
        if (!vn_parse_node_is_const_true(pns->nodes[0])) {
            EMIT(jump, l_continue);  // the test is at the bottom
        }
        EMIT(label_assign, l_top);
        compile_node(comp, pns->nodes[1]);
        EMIT(label_assign, l_continue);
        // For a constant-true condition this folds to a plain jump back, so `while True` runs
        // without a test and its else suite is reached by no path.
        c_if_cond(comp, pns->nodes[0], true, l_top);
    }
    // The loop must end before its else suite is compiled: a break or continue written in that
    // suite belongs to the enclosing loop.
    bool break_used = end_loop(comp, saved);
    compile_node(comp, pns->nodes[2]);
    place_break_label(comp, l_break, break_used);
}

// `for name in range(start, end, step)` as a counting loop: the end (unless it is a small
// integer constant) and the counter stay on the stack, counter on top.
static void compile_for_stmt_optimised_range(compiler_t *comp, vn_parse_node_t pn_var, vn_parse_node_t pn_start,
                                             vn_parse_node_t pn_end, vn_parse_node_t pn_step,
                                             vn_parse_node_t pn_body, vn_parse_node_t pn_else) {
    // Worked case: range(10, 0, -3) keeps just the counter on the stack, since the end is
    // constant. It starts at 10, the body sees 10, 7, 4 and 1, and the next value, -2, fails the
    // test `counter > 0`.
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    uint16_t l_top = comp_next_label(comp);
    uint16_t l_test = comp_next_label(comp);
    // A small-integer end is loaded afresh for each test instead of taking a stack slot. This
    // choice fixes the stack layout for the whole loop: (end, counter) or (counter).
    bool end_on_stack = !VN_PARSE_NODE_IS_SMALL_INT(pn_end);
    // The direction of the comparison is chosen at compile time, which is why for_stmt_range_args
    // accepts just a constant step.
    bool step_negative = VN_PARSE_NODE_IS_SMALL_INT(pn_step) && VN_PARSE_NODE_LEAF_SMALL_INT(pn_step) < 0;

    // The arguments are evaluated once, in source order. The end goes below the counter; when
    // the start has side effects the two are swapped after evaluation.
    if (!end_on_stack) {
        // A constant end has nothing to evaluate, so the start goes straight in as the counter.
        compile_node(comp, pn_start);
    } else if (VN_PARSE_NODE_IS_SMALL_INT(pn_start)) {
        compile_node(comp, pn_end);
        // Loading a constant start last has no visible effect on evaluation order, and it puts the
        // counter on top without a swap.
        compile_node(comp, pn_start);
    } else {
        compile_node(comp, pn_start);
        compile_node(comp, pn_end);
        // (start, end) becomes (end, start), the layout that the loop expects.
        EMIT(rot_two);
    }
    // The test comes first, so an empty range leaves the loop variable unassigned and skips the
    // body.
    EMIT(jump, l_test);

    loop_context_t saved = start_loop(comp, l_break, l_continue);
    EMIT(label_assign, l_top);
    // The variable gets a copy. A body that assigns to its own loop variable therefore does not
    // change how often the loop runs.
    EMIT(dup_top);
    c_assign(comp, pn_var, ASSIGN_STORE);
    compile_node(comp, pn_body);
    EMIT(label_assign, l_continue);
    // continue lands before the step is added; were the label after the addition, a continue would
    // repeat the same counter value.
    compile_node(comp, pn_step);
    EMIT(binary_op, VN_BINARY_OP_INPLACE_ADD);
    EMIT(label_assign, l_test);
    if (end_on_stack) {
        // (end, counter) is doubled to (end, counter, end, counter), then the top two are swapped
        // so that the comparison reads counter first, end second. The lower pair survives for the
        // next round.
        EMIT(dup_top_two);
        EMIT(rot_two);
    } else {
        EMIT(dup_top);
        compile_node(comp, pn_end);
    }
    // A rising count goes on while the counter is less than the end, a falling one while it is
    // more; the end itself is excluded both ways.
    EMIT(binary_op, step_negative ? VN_BINARY_OP_MORE : VN_BINARY_OP_LESS);
    EMIT(pop_jump_if, true, l_top);
    bool break_used = end_loop(comp, saved);

    // Whatever the set-up left must be popped on each way out: end and counter, or the counter
    // alone.
    size_t n_pop = end_on_stack ? 2 : 1;
    if (VN_PARSE_NODE_IS_NULL(pn_else)) {
        // break carries no for mark here, so it arrives with the loop's values still on the stack,
        // just as the exhausted loop does. Both can share the pops below.
        EMIT(label_assign, l_break);
        for (size_t i = 0; i < n_pop; i++) {
            EMIT(pop_top);
        }
    } else {
        // The exhausted loop drops its values before the else suite; a break skips the suite
        // and drops them on its own path.
        uint16_t l_end = comp_next_label(comp);
        for (size_t i = 0; i < n_pop; i++) {
            EMIT(pop_top);
        }
        compile_node(comp, pn_else);
        if (break_used) {
            EMIT(jump, l_end);
            EMIT(label_assign, l_break);
            // The jump above left the linear count without the loop's values, but a break really
            // arrives with them, so they are counted back in before being popped.
            EMIT(adjust_stack_size, static_cast<int>(n_pop));
            for (size_t i = 0; i < n_pop; i++) {
                EMIT(pop_top);
            }
            EMIT(label_assign, l_end);
        }
    }
}

// Whether a for loop can count instead of iterating a range: `for NAME in range(...)` with one
// to three plain positional arguments, a third one being a non-zero small-integer constant.
static bool for_stmt_range_args(vn_parse_node_struct_t *pns, vn_parse_node_t *start, vn_parse_node_t *end,
                                vn_parse_node_t *step) {
    // Fills the three outputs as it goes, so they may be partly written when it returns false; the
    // caller ignores them then and compiles an ordinary loop.
    if (!VN_PARSE_NODE_IS_ID(pns->nodes[0]) || !VN_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], VN_PN_atom_expr_normal)) {
        return false;
    }
    vn_parse_node_struct_t *pns_it = VN_PARSE_NODE_STRUCT(pns->nodes[1]);
    if (!VN_PARSE_NODE_IS_ID(pns_it->nodes[0]) || comp_leaf_qstr(pns_it->nodes[0]) != VN_QSTR_range ||
        !VN_PARSE_NODE_IS_STRUCT_KIND(pns_it->nodes[1], VN_PN_trailer_paren)) {
        return false;
    }
    vn_parse_node_struct_t *pns_call = VN_PARSE_NODE_STRUCT(pns_it->nodes[1]);
    vn_parse_node_t *args;
    // A single argument is not wrapped in an arglist node; the extraction presents it as a list of
    // one.
    size_t n = vn_parse_node_extract_list(&pns_call->nodes[0], VN_PN_arglist, &args);
    // range() with no arguments or with more than three is left to the general loop, where the
    // real call deals with it.
    if (n < 1 || n > 3) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        // Starred, double-starred and keyword arguments leave the number or the meaning of the
        // values open until run time, so they cannot be counted here.
        if (VN_PARSE_NODE_IS_STRUCT_KIND(args[i], VN_PN_arglist_star) ||
            VN_PARSE_NODE_IS_STRUCT_KIND(args[i], VN_PN_arglist_dbl_star) ||
            VN_PARSE_NODE_IS_STRUCT_KIND(args[i], VN_PN_argument)) {
            return false;
        }
    }
    *start = VN_OBJ_NEW_SMALL_INT(0);
    *step = VN_OBJ_NEW_SMALL_INT(1);
    // range(5) becomes start 0, end 5, step 1, using the defaults set just above.
    if (n == 1) {
        *end = args[0];
        return true;
    }
    *start = args[0];
    *end = args[1];
    if (n == 3) {
        // A variable step would leave the direction of the test unknown, and a zero step would
        // make no progress. Both go through the real range call instead.
        if (!VN_PARSE_NODE_IS_SMALL_INT(args[2]) || VN_PARSE_NODE_LEAF_SMALL_INT(args[2]) == 0) {
            return false;
        }
        *step = args[2];
    }
    return true;
}

void compile_for_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // for_stmt: target, iterable, body, else suite
    vn_parse_node_t pn_start;
    vn_parse_node_t pn_end;
    vn_parse_node_t pn_step;
    // Each counting loop is compiled entirely by the helper, which makes its own labels and
    // handles the else suite. The rest of this method serves all other iterables.
    if (for_stmt_range_args(pns, &pn_start, &pn_end, &pn_step)) {
        compile_for_stmt_optimised_range(comp, pns->nodes[0], pn_start, pn_end, pn_step, pns->nodes[2], pns->nodes[3]);
        return;
    }
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    compile_node(comp, pns->nodes[1]);
    EMIT(get_iter, true);
    // A break leaves the loop with its four iterator slots: the mark has them dropped.
    loop_context_t saved = start_loop(comp, static_cast<uint16_t>(l_break | COMP_BREAK_FROM_FOR), l_continue);
    // continue comes straight back to fetching the next item, so the same label serves the end of
    // the body and a continue statement.
    EMIT(label_assign, l_continue);
    // Pushes the next item or goes to l_end when the iterator is exhausted; the target store below
    // consumes the item, leaving the iterator slots as they were.
    EMIT(for_iter, l_end);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    EMIT(jump, l_continue);
    EMIT(label_assign, l_end);
    // Exhaustion passes through here. A break goes round it, because its marked jump has dropped
    // the iterator slots already.
    EMIT(for_iter_end);
    // As with while, the else suite is compiled after the outer loop's targets are back in place.
    bool break_used = end_loop(comp, saved);
    compile_node(comp, pns->nodes[3]);
    place_break_label(comp, l_break, break_used);
}

// The else suite is reached through StopAsyncIteration, a break skips it, and both meet at the
// final pop of the iterator.
static void compile_async_for_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // The loop keeps the async iterator on the stack; each step awaits __anext__() inside an
    // except block, where StopAsyncIteration ends the loop and anything else is re-raised.
    uint16_t l_break = comp_next_label(comp);
    uint16_t l_continue = comp_next_label(comp);
    uint16_t l_except = comp_next_label(comp);
    uint16_t l_reraise = comp_next_label(comp);
    uint16_t l_got = comp_next_label(comp);
    uint16_t l_else = comp_next_label(comp);

    compile_node(comp, pns->nodes[1]);
    EMIT(load_method, VN_QSTR___aiter__, false);
    EMIT(call_method, 0, 0, 0);
    // Started before the except block is set up, so the loop's base level is the one outside that
    // block, which is also the level the body runs at.
    loop_context_t saved = start_loop(comp, l_break, l_continue);
    EMIT(label_assign, l_continue);
    // Each round opens the block anew, since a successful step closes it on the way to l_got.
    EMIT(setup_block, l_except, VN_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    // The block covers just the fetch of the next value. A StopAsyncIteration raised by the loop's
    // body happens outside it and is not mistaken for the end of the loop.
    EMIT(dup_top);
    EMIT(load_method, VN_QSTR___anext__, false);
    EMIT(call_method, 0, 0, 0);
    compile_await(comp);
    EMIT(pop_except_jump, l_got);

    EMIT(label_assign, l_except);  // (ait, exc)
    // The match consumes this copy, so the exception itself is still there to be dropped or
    // re-raised.
    EMIT(dup_top);
    EMIT(load_global, VN_QSTR_StopAsyncIteration, VN_EMIT_IDOP_GLOBAL_GLOBAL);
    EMIT(binary_op, VN_BINARY_OP_EXCEPTION_MATCH);
    EMIT(pop_jump_if, false, l_reraise);
    EMIT(pop_top);
    EMIT(pop_except_jump, l_else);
    EMIT(label_assign, l_reraise);
    EMIT(adjust_stack_size, 1);  // the exception is still there
    EMIT(end_finally);
    // The body below is compiled outside the block, so a break or continue in it does not unwind
    // this level.
    compile_decrease_except_level(comp);

    EMIT(label_assign, l_got);  // (ait, value)
    // The code just above ended with the exception consumed, but the path to l_got carries the
    // awaited value on top of the iterator.
    EMIT(adjust_stack_size, 1);
    c_assign(comp, pns->nodes[0], ASSIGN_STORE);
    compile_node(comp, pns->nodes[2]);
    EMIT(jump, l_continue);
    end_loop(comp, saved);

    EMIT(label_assign, l_else);
    compile_node(comp, pns->nodes[3]);
    // The break label has no for mark, so the iterator is still on the stack for a break too, and
    // one pop serves both ways out. For that reason the label is placed whether or not a break
    // occurred.
    EMIT(label_assign, l_break);
    EMIT(pop_top);  // the async iterator
}

// ---- if -----------------------------------------------------------------------------------

void compile_if_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // if_stmt: condition, body, elif clauses, else suite
    uint16_t l_done = comp_next_label(comp);
    vn_parse_node_t *elifs;
    size_t n_elif = vn_parse_node_extract_list(&pns->nodes[2], VN_PN_if_stmt_elif_list, &elifs);
    // Tells whether code follows a taken clause that has to be jumped over. A lone `if` without
    // else just falls out of its body.
    bool more_clauses = n_elif > 0 || !VN_PARSE_NODE_IS_NULL(pns->nodes[3]);

    // Clause 0 is the if, 1..n_elif the elifs. A constant-false condition drops its clause; a
    // constant-true one is taken unconditionally and ends the chain.
    for (size_t i = 0; i <= n_elif; i++) {
        vn_parse_node_t pn_cond;
        vn_parse_node_t pn_body;
        if (i == 0) {
            pn_cond = pns->nodes[0];
            pn_body = pns->nodes[1];
        } else {
            vn_parse_node_struct_t *pns_elif = VN_PARSE_NODE_STRUCT(elifs[i - 1]);
            // An elif clause is compiled here by hand rather than as a statement, so its line has
            // to be set explicitly; otherwise errors in its condition would show the line of
            // earlier code.
            EMIT(set_source_line, pns_elif->source_line);
            pn_cond = pns_elif->nodes[0];
            pn_body = pns_elif->nodes[1];
        }
        // The body is left out in each pass, so nothing in it takes effect, not even a global
        // declaration or a nested definition.
        if (vn_parse_node_is_const_false(pn_cond)) {
            continue;
        }
        // For `if a: X elif True: Y else: Z` this emits the test of a, then X, then Y without a
        // test; Z is not compiled at all.
        if (vn_parse_node_is_const_true(pn_cond)) {
            compile_node(comp, pn_body);
            EMIT(label_assign, l_done);
            return;
        }
        uint16_t l_fail = comp_next_label(comp);
        // Jumps when the condition is false, so the body follows directly and the next clause
        // starts at l_fail.
        c_if_cond(comp, pn_cond, false, l_fail);
        compile_node(comp, pn_body);
        if (i < n_elif || more_clauses) {
            EMIT(jump, l_done);
        }
        EMIT(label_assign, l_fail);
    }
    compile_node(comp, pns->nodes[3]);
    EMIT(label_assign, l_done);
}

// ---- Exception blocks ---------------------------------------------------------------------

// A finally suite runs with one more word above its block than a normal exit leaves: a return
// or a jump through it parks two words there (the value or destination, and a marker) where a
// normal exit or an exception leaves one. The emitter's linear count sees only the one.
static void compile_finally_suite(compiler_t *comp, vn_parse_node_t pn_finally) {
    // The added word enlarges the depth that the suite is counted at and is taken off again
    // afterwards, so the count after the block matches the normal exit. Without it, the suite's
    // deepest point would be underestimated when a return passes through.
    EMIT(adjust_stack_size, 1);
    compile_node(comp, pn_finally);
    EMIT(adjust_stack_size, -1);
}

// Order of the code: body, handler with its clauses in source order, re-raise, else suite, end.
// The emission is linear, so the stack count is put right wherever a clause has consumed the
// exception and the next one still expects it.
static void compile_try_except(compiler_t *comp, vn_parse_node_t pn_body, size_t n_except,
                               vn_parse_node_t *pn_excepts, vn_parse_node_t pn_else) {
    uint16_t l_handler = comp_next_label(comp);
    uint16_t l_else = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);

    EMIT(setup_block, l_handler, VN_EMIT_SETUP_BLOCK_EXCEPT);
    compile_increase_except_level(comp);
    compile_node(comp, pn_body);
    // A body that finishes normally closes the block before the else suite runs, so an exception
    // raised in the else suite is not caught by these handlers.
    EMIT(pop_except_jump, l_else);

    EMIT(label_assign, l_handler);
    EMIT(start_except_handler);  // the exception on the stack (and room for the handler's work)
    for (size_t i = 0; i < n_except; i++) {
        vn_parse_node_struct_t *pns_except = VN_PARSE_NODE_STRUCT(pn_excepts[i]);
        EMIT(set_source_line, pns_except->source_line);
        vn_parse_node_t pn_exc_type = pns_except->nodes[0];
        qstr name = VN_QSTRnull;
        if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_exc_type, VN_PN_try_stmt_as_name)) {
            vn_parse_node_struct_t *pns_as = VN_PARSE_NODE_STRUCT(pn_exc_type);
            pn_exc_type = pns_as->nodes[0];
            name = comp_leaf_qstr(pns_as->nodes[1]);
        }
        // A bare except matches everything, so clauses after it could not run; Python makes that a
        // syntax error. The type is null just for the bare form.
        if (VN_PARSE_NODE_IS_NULL(pn_exc_type) && i + 1 < n_except) {
            compile_syntax_error(comp, pn_excepts[i], VN_ERROR_TEXT("default 'except' must be last"));
            return;
        }
        uint16_t l_next = comp_next_label(comp);
        if (!VN_PARSE_NODE_IS_NULL(pn_exc_type)) {
            // The comparison uses up a copy. When it fails, control goes to l_next with the
            // original still on top for the next clause.
            EMIT(dup_top);
            compile_node(comp, pn_exc_type);
            EMIT(binary_op, VN_BINARY_OP_EXCEPTION_MATCH);
            EMIT(pop_jump_if, false, l_next);
        }
        if (name == VN_QSTRnull) {
            // An unnamed exception is not needed on the value stack once it has matched. It stays
            // known through the handler's exception entry, which a bare raise in the suite can
            // use.
            EMIT(pop_top);
            compile_node(comp, pns_except->nodes[1]);
        } else {
            // The name is cleared when the clause ends, however it ends, so that the exception
            // (and its traceback) does not stay reachable through it.
            uint16_t l_cleanup = comp_next_label(comp);
            // The store takes the exception off the value stack, which matches the pop in the
            // unnamed case.
            compile_store_id(comp, name);
            EMIT(setup_block, l_cleanup, VN_EMIT_SETUP_BLOCK_FINALLY);
            // Inside a named clause two levels are open: the handler and this cleanup block. A
            // break in the suite has to unwind both, clearing the name on its way.
            compile_increase_except_level(comp);
            compile_node(comp, pns_except->nodes[1]);
            // None tells the END_FINALLY that nothing is pending. An exception arriving at
            // l_cleanup sits in the same place, so the cleanup code is the same for both.
            EMIT(load_const_tok, VN_TOKEN_KW_NONE);
            EMIT(label_assign, l_cleanup);
            // Bound to None first, so that the delete that follows succeeds even if the suite has
            // already deleted the name itself.
            EMIT(load_const_tok, VN_TOKEN_KW_NONE);
            compile_store_id(comp, name);
            compile_delete_id(comp, name);
            EMIT(end_finally);
            compile_decrease_except_level(comp);
        }
        // Ends the handler and skips the other clauses as well as the else suite.
        EMIT(pop_except_jump, l_end);
        if (!VN_PARSE_NODE_IS_NULL(pn_exc_type)) {
            EMIT(label_assign, l_next);  // (a bare except is last: nothing follows it)
        }
        EMIT(adjust_stack_size, 1);  // the next clause sees the exception again
    }
    // No clause matched: re-raise.
    EMIT(end_finally);
    EMIT(end_except_handler);
    // The level is lowered after the last clause, not at l_handler, so a break or continue in a
    // handler also unwinds the handler's entry.
    compile_decrease_except_level(comp);

    EMIT(label_assign, l_else);
    compile_node(comp, pn_else);
    EMIT(label_assign, l_end);
}

static void compile_try_finally(compiler_t *comp, vn_parse_node_t pn_body, size_t n_except,
                                vn_parse_node_t *pn_excepts, vn_parse_node_t pn_else,
                                vn_parse_node_t pn_finally) {
    // try/except/finally is built as a try/except nested in the finally block. Exceptions from the
    // handlers and from the else suite therefore run the finally suite too.
    uint16_t l_finally = comp_next_label(comp);
    EMIT(setup_block, l_finally, VN_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    if (n_except == 0) {
        compile_node(comp, pn_body);
    } else {
        compile_try_except(comp, pn_body, n_except, pn_excepts, pn_else);
    }
    // The normal exit pushes None so that the suite finds one word on the stack, as it does when
    // an exception arrives.
    EMIT(load_const_tok, VN_TOKEN_KW_NONE);
    EMIT(label_assign, l_finally);
    // Compiled with the level still raised: a break or continue inside the finally suite has to
    // get rid of this block as well.
    compile_finally_suite(comp, pn_finally);
    compile_decrease_except_level(comp);
    EMIT(end_finally);
}

void compile_try_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // try_stmt: body, then a finally clause, or except clauses [else] [finally]
    vn_parse_node_t pn_body = pns->nodes[0];
    vn_parse_node_t pn_rest = pns->nodes[1];
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_rest, VN_PN_try_stmt_finally)) {
        compile_try_finally(comp, pn_body, 0, nullptr, VN_PARSE_NODE_NULL, VN_PARSE_NODE_STRUCT(pn_rest)->nodes[0]);
        return;
    }
    // This form covers except clauses followed by an else, a finally or both. Its nodes are the
    // clauses, the else suite and the finally clause, each of the last two null when absent.
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_rest, VN_PN_try_stmt_except_and_more)) {
        vn_parse_node_struct_t *pns_more = VN_PARSE_NODE_STRUCT(pn_rest);
        vn_parse_node_t *excepts;
        size_t n = vn_parse_node_extract_list(&pns_more->nodes[0], VN_PN_try_stmt_except_list, &excepts);
        if (VN_PARSE_NODE_IS_NULL(pns_more->nodes[2])) {
            compile_try_except(comp, pn_body, n, excepts, pns_more->nodes[1]);
        } else {
            compile_try_finally(comp, pn_body, n, excepts, pns_more->nodes[1],
                                VN_PARSE_NODE_STRUCT(pns_more->nodes[2])->nodes[0]);
        }
        return;
    }
    vn_parse_node_t *excepts;
    // With neither else nor finally the clauses hang directly off the statement, and a single
    // clause gives a list of one.
    size_t n = vn_parse_node_extract_list(&pns->nodes[1], VN_PN_try_stmt_except_list, &excepts);
    compile_try_except(comp, pn_body, n, excepts, VN_PARSE_NODE_NULL);
}

// with_item: the context expression and the target, or just the expression.
static void split_with_item(vn_parse_node_t pn_item, vn_parse_node_t *pn_ctx, vn_parse_node_t *pn_target) {
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_item, VN_PN_with_item)) {
        vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn_item);
        *pn_ctx = pns->nodes[0];
        *pn_target = pns->nodes[1];
    } else {
        *pn_ctx = pn_item;
        *pn_target = VN_PARSE_NODE_NULL;
    }
}

// Handles the first item and calls itself for the rest, so `with a, b: body` compiles as `with a:`
// around `with b: body`. The managers are entered left to right and exited right to left.
static void compile_with_stmt_helper(compiler_t *comp, size_t n, vn_parse_node_t *items, vn_parse_node_t pn_body) {
    // The recursion is as deep as the list of items is long, so the C stack is checked at each
    // step.
    vn_cstack_check();
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    uint16_t l_end = comp_next_label(comp);
    vn_parse_node_t pn_ctx;
    vn_parse_node_t pn_target;
    split_with_item(items[0], &pn_ctx, &pn_target);
    // The manager is evaluated before the block opens: if this expression fails, no exit method of
    // this item runs.
    compile_node(comp, pn_ctx);
    EMIT(setup_block, l_end, VN_EMIT_SETUP_BLOCK_WITH);  // (exit, manager, entered value)
    compile_increase_except_level(comp);
    if (VN_PARSE_NODE_IS_NULL(pn_target)) {
        EMIT(pop_top);
    } else {
        // The target is stored inside the block, so a store that fails still goes through the
        // manager's exit.
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    compile_with_stmt_helper(comp, n - 1, items + 1, pn_body);
    // The label given to the set-up is handed over here, at the point where the body's normal path
    // and its exceptional path come together.
    EMIT(with_cleanup, l_end);
    compile_decrease_except_level(comp);
    EMIT(end_finally);
}

void compile_with_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // with_stmt: the items, the body
    vn_parse_node_t *items;
    size_t n = vn_parse_node_extract_list(&pns->nodes[0], VN_PN_with_stmt_list, &items);
    compile_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

// async with: the manager stays on the stack under a finally block around the body; every way
// out of the body awaits __aexit__ (with the exception, or with three Nones) before the block
// ends. The target is bound before the block starts.
static void compile_async_with_stmt_helper(compiler_t *comp, size_t n, vn_parse_node_t *items, vn_parse_node_t pn_body) {
    vn_cstack_check();
    if (n == 0) {
        compile_node(comp, pn_body);
        return;
    }
    uint16_t l_finally = comp_next_label(comp);
    uint16_t l_aexit_no_exc = comp_next_label(comp);
    uint16_t l_ret_unwind = comp_next_label(comp);
    uint16_t l_reraise = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    vn_parse_node_t pn_ctx;
    vn_parse_node_t pn_target;
    split_with_item(items[0], &pn_ctx, &pn_target);

    compile_node(comp, pn_ctx);  // (m)
    // __aenter__ uses up one copy of the manager; the other stays beneath the body so that
    // __aexit__ can be looked up later.
    EMIT(dup_top);
    EMIT(load_method, VN_QSTR___aenter__, false);
    EMIT(call_method, 0, 0, 0);
    compile_await(comp);  // (m, value)
    if (VN_PARSE_NODE_IS_NULL(pn_target)) {
        EMIT(pop_top);
    } else {
        c_assign(comp, pn_target, ASSIGN_STORE);
    }
    EMIT(setup_block, l_finally, VN_EMIT_SETUP_BLOCK_FINALLY);
    compile_increase_except_level(comp);
    // The remaining items and the body lie inside this finally block, so the inner managers have
    // been exited before this one's __aexit__ is awaited.
    compile_async_with_stmt_helper(comp, n - 1, items + 1, pn_body);

    // Normal exit: (None, m) and on to the exit without exception. From the finally label an
    // exception (m, exc) falls through; a return or jump in progress (m, data, marker) goes to
    // l_ret_unwind.
    EMIT(async_with_setup_finally, l_aexit_no_exc, l_finally, l_ret_unwind);

    // (m, exc): swallow = await m.__aexit__(type(exc), exc, None)
    EMIT(rot_two);  // (exc, m)
    // Loaded as a plain attribute, one word, not as a method pair: the rotations below move single
    // words, and a pair could not be shuffled under the exception with them.
    EMIT(attr, VN_QSTR___aexit__, VN_EMIT_ATTR_LOAD);
    EMIT(rot_two);  // (exit, exc)
    // One copy becomes an argument of the call. The other stays at the bottom for END_FINALLY, in
    // case __aexit__ does not swallow the exception.
    EMIT(dup_top);
    EMIT(rot_three);  // (exc, exit, exc)
    EMIT(dup_top);
    EMIT(attr, VN_QSTR___class__, VN_EMIT_ATTR_LOAD);
    EMIT(rot_two);  // (exc, exit, type, exc)
    EMIT(load_const_tok, VN_TOKEN_KW_NONE);
    EMIT(call_function, 3, 0, 0);
    compile_await(comp);  // (exc, swallow)
    // A false result goes to l_reraise with the exception still there. A true one replaces it with
    // None, so that END_FINALLY carries on normally.
    EMIT(pop_jump_if, false, l_reraise);
    EMIT(pop_top);
    EMIT(load_const_tok, VN_TOKEN_KW_NONE);
    EMIT(label_assign, l_reraise);  // (exc) re-raised, or (None) swallowed
    EMIT(end_finally);
    EMIT(jump, l_end);

    // (m, data, marker) -> (data, marker, m), then the exit without exception
    EMIT(label_assign, l_ret_unwind);
    // Nothing flows in from the jump above, so the count has to be given the three words that a
    // return or jump in progress brings.
    EMIT(adjust_stack_size, 3);
    // Two rotations are needed: (m, data, marker) becomes (marker, m, data), then (data, marker,
    // m), which puts the manager on top where the method lookup wants it.
    EMIT(rot_three);
    EMIT(rot_three);

    // (..., m): await m.__aexit__(None, None, None); END_FINALLY then finds None (normal exit)
    // or the marker (the return or jump carries on).
    EMIT(label_assign, l_aexit_no_exc);
    EMIT(load_method, VN_QSTR___aexit__, false);
    EMIT(load_const_tok, VN_TOKEN_KW_NONE);
    EMIT(load_const_tok, VN_TOKEN_KW_NONE);
    EMIT(load_const_tok, VN_TOKEN_KW_NONE);
    EMIT(call_method, 3, 0, 0);
    compile_await(comp);
    // There is no exception to swallow on these paths, so the result of __aexit__ is ignored.
    EMIT(pop_top);
    compile_decrease_except_level(comp);
    EMIT(end_finally);
    // The count above is the return path's (data, marker); the normal path has one word less.
    EMIT(adjust_stack_size, -1);
    // The swallowed-exception path joins here with the stack as it was before the statement, which
    // is what the correction above makes the count say.
    EMIT(label_assign, l_end);
}

static void compile_async_with_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    vn_parse_node_t *items;
    size_t n = vn_parse_node_extract_list(&pns->nodes[0], VN_PN_with_stmt_list, &items);
    compile_async_with_stmt_helper(comp, n, items, pns->nodes[1]);
}

// ---- Simple statements --------------------------------------------------------------------

void compile_return_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // The kind has to be SCOPE_FUNCTION exactly, so a return in a module or class body is
    // rejected, even when that class body lies inside a function.
    if (comp->scope_cur->kind != SCOPE_FUNCTION) {
        compile_syntax_error(comp, comp_node(pns), VN_ERROR_TEXT("'return' outside function"));
        return;
    }
    if (VN_PARSE_NODE_IS_NULL(pns->nodes[0])) {
        // A bare return has the same effect as `return None`, so the emitter needs just one form
        // with a value on the stack.
        EMIT(load_const_tok, VN_TOKEN_KW_NONE);
    } else {
        compile_node(comp, pns->nodes[0]);
    }
    EMIT(return_value);
}

// The yield expression leaves the value sent back into the generator. As a statement nobody uses
// it, so it is popped.
void compile_yield_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_node(comp, pns->nodes[0]);
    EMIT(pop_top);
}

void compile_raise_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    vn_parse_node_t pn = pns->nodes[0];
    if (VN_PARSE_NODE_IS_NULL(pn)) {
        // The number is how many values were pushed: none for a bare re-raise, one for `raise e`,
        // two for `raise e from cause`, with the cause on top.
        EMIT(raise_varargs, 0);
    } else if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_raise_stmt_arg)) {
        vn_parse_node_struct_t *pns_arg = VN_PARSE_NODE_STRUCT(pn);
        compile_node(comp, pns_arg->nodes[0]);
        compile_node(comp, pns_arg->nodes[1]);
        EMIT(raise_varargs, 2);
    } else {
        compile_node(comp, pn);
        EMIT(raise_varargs, 1);
    }
}

void compile_assert_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // The condition is left out together with the raise, so any side effects in it disappear as
    // well.
    if (VN_STATE_VM(vn_optimise_value) != 0) {
        return;  // assertions are compiled out
    }
    uint16_t l_end = comp_next_label(comp);
    // A true condition jumps past the raise; the message expression is therefore evaluated just
    // when the assertion fails.
    c_if_cond(comp, pns->nodes[0], true, l_end);
    EMIT(load_global, VN_QSTR_AssertionError, VN_EMIT_IDOP_GLOBAL_GLOBAL);
    if (!VN_PARSE_NODE_IS_NULL(pns->nodes[1])) {
        compile_node(comp, pns->nodes[1]);
        // With a message, the class is called to make an instance; without one, the class itself
        // is raised.
        EMIT(call_function, 1, 0, 0);
    }
    EMIT(raise_varargs, 1);
    EMIT(label_assign, l_end);
}

void compile_global_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // The declaration changes how names are recorded in the scope, which the scope pass does. It
    // emits nothing, so the later passes have nothing to do here.
    if (comp->pass != VN_PASS_SCOPE) {
        return;
    }
    vn_parse_node_t *names;
    size_t n = vn_parse_node_extract_list(&pns->nodes[0], VN_PN_name_list, &names);
    for (size_t i = 0; i < n; i++) {
        const char *msg = scope_declare_global(comp->scope_cur, comp_leaf_qstr(names[i]));
        // Null means the declaration was accepted; otherwise the text is the syntax error, for
        // example when it clashes with an earlier use of the name. The statement node supplies the
        // line, as the names are leaves.
        if (msg != nullptr) {
            compile_syntax_error(comp, comp_node(pns), msg);
            return;
        }
    }
}

void compile_nonlocal_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // Same scheme as the global statement: the first name that the scope rejects ends the loop,
    // and later passes rely on what was recorded here.
    if (comp->pass != VN_PASS_SCOPE) {
        return;
    }
    vn_parse_node_t *names;
    size_t n = vn_parse_node_extract_list(&pns->nodes[0], VN_PN_name_list, &names);
    for (size_t i = 0; i < n; i++) {
        const char *msg = scope_declare_nonlocal(comp->scope_cur, comp_leaf_qstr(names[i]));
        if (msg != nullptr) {
            compile_syntax_error(comp, comp_node(pns), msg);
            return;
        }
    }
}

// ---- Imports ------------------------------------------------------------------------------

// The interned text of a dotted name (`a` or `a.b.c`); *first gets its first component.
static qstr compile_dotted_name(vn_parse_node_t pn, qstr *first) {
    if (VN_PARSE_NODE_IS_ID(pn)) {
        *first = comp_leaf_qstr(pn);
        return *first;
    }
    vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
    size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
    *first = comp_leaf_qstr(pns->nodes[0]);
    // For `a.b.c` there are 3 components, so 2 periods plus 3 letters make 5 bytes. No terminator
    // is counted, because the text is passed on with its length.
    size_t len = n - 1;  // the periods
    for (size_t i = 0; i < n; i++) {
        len += qstr_len(comp_leaf_qstr(pns->nodes[i]));
    }
    char *buf = m_new<char>(len);
    char *p = buf;
    for (size_t i = 0; i < n; i++) {
        if (i > 0) {
            *p++ = '.';
        }
        size_t l;
        const uint8_t *d = qstr_data(comp_leaf_qstr(pns->nodes[i]), &l);
        memcpy(p, d, l);
        p += l;
    }
    qstr q = qstr_from_strn(buf, len);
    // The buffer is scratch space for the joined text and is released once the interned string
    // exists.
    m_del(buf);
    return q;
}

void compile_import_name(compiler_t *comp, vn_parse_node_struct_t *pns) {
    vn_parse_node_t *items;
    size_t n = vn_parse_node_extract_list(&pns->nodes[0], VN_PN_dotted_as_names, &items);
    for (size_t i = 0; i < n; i++) {
        vn_parse_node_t pn_dotted = items[i];
        vn_parse_node_t pn_alias = VN_PARSE_NODE_NULL;
        if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_dotted, VN_PN_dotted_as_name)) {
            vn_parse_node_struct_t *pns_as = VN_PARSE_NODE_STRUCT(pn_dotted);
            pn_dotted = pns_as->nodes[0];
            pn_alias = pns_as->nodes[1];
        }
        qstr first;
        // One call gives both names that may be needed: the full one to import, and its first
        // component to bind when there is no alias.
        qstr full = compile_dotted_name(pn_dotted, &first);
        EMIT(load_const_small_int, 0);  // level
        EMIT(load_const_tok, VN_TOKEN_KW_NONE);  // no from-list: the top package comes back
        EMIT(import, full, VN_EMIT_IMPORT_NAME);
        if (VN_PARSE_NODE_IS_NULL(pn_alias)) {
            // `import a.b.c` binds `a`; the inner modules are reached through its attributes.
            compile_store_id(comp, first);
        } else {
            // `import a.b.c as x` binds the innermost module
            if (VN_PARSE_NODE_IS_STRUCT(pn_dotted)) {
                vn_parse_node_struct_t *pns_dotted = VN_PARSE_NODE_STRUCT(pn_dotted);
                // Starts at 1 because the import has already left the top package on the stack.
                // For `a.b.c` it loads b, then c, each replacing the module below it.
                for (size_t j = 1; j < VN_PARSE_NODE_STRUCT_NUM_NODES(pns_dotted); j++) {
                    EMIT(attr, comp_leaf_qstr(pns_dotted->nodes[j]), VN_EMIT_ATTR_LOAD);
                }
            }
            compile_store_id(comp, comp_leaf_qstr(pn_alias));
        }
    }
}

// Leading periods of a relative import: '.' counts one, '...' three.
static size_t import_level_of(vn_parse_node_t *pn_periods) {
    vn_parse_node_t *tokens;
    // The tokenizer joins three periods into one ellipsis token, so `....x` arrives as an ellipsis
    // and a period, which makes level 4.
    size_t n = vn_parse_node_extract_list(pn_periods, VN_PN_one_or_more_period_or_ellipsis, &tokens);
    size_t level = 0;
    for (size_t i = 0; i < n; i++) {
        level += VN_PARSE_NODE_IS_TOKEN_KIND(tokens[i], VN_TOKEN_ELLIPSIS) ? 3 : 1;
    }
    return level;
}

void compile_import_from(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // import_from: the source (dotted name, periods, or periods and a dotted name), the names
    vn_parse_node_t pn_source = pns->nodes[0];
    size_t level = 0;
    vn_parse_node_t pn_mod = VN_PARSE_NODE_NULL;
    // A plain dotted source keeps level 0, an absolute import.
    if (VN_PARSE_NODE_IS_ID(pn_source) || VN_PARSE_NODE_IS_STRUCT_KIND(pn_source, VN_PN_dotted_name)) {
        pn_mod = pn_source;
    } else if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_source, VN_PN_import_from_2b)) {
        vn_parse_node_struct_t *pns_2b = VN_PARSE_NODE_STRUCT(pn_source);
        level = import_level_of(&pns_2b->nodes[0]);
        pn_mod = pns_2b->nodes[1];
    } else {
        // The source node itself is the list of periods here, and pn_mod stays null, as in `from
        // .. import x` with level 2.
        level = import_level_of(&pns->nodes[0]);  // only periods
    }
    // Filled because compile_dotted_name needs somewhere to put it; a from-import binds the listed
    // names, so it is not used.
    qstr first;
    qstr mod = VN_PARSE_NODE_IS_NULL(pn_mod) ? VN_QSTR_ : compile_dotted_name(pn_mod, &first);

    if (VN_PARSE_NODE_IS_TOKEN_KIND(pns->nodes[1], VN_TOKEN_OP_STAR)) {
        // A star import adds names that are unknown at compile time, which function scopes cannot
        // accommodate, so Python 3 allows it at module level alone.
        if (comp->scope_cur->kind != SCOPE_MODULE) {
            compile_syntax_error(comp, comp_node(pns), VN_ERROR_TEXT("import * not at module level"));
            return;
        }
        EMIT(load_const_small_int, static_cast<vn_int_t>(level));
        EMIT(load_const_str, VN_QSTR__star_);
        // The from-list is the one-element tuple ("*",), passed in the same position as a list of
        // ordinary names.
        EMIT(build, 1, VN_EMIT_BUILD_TUPLE);
        EMIT(import, mod, VN_EMIT_IMPORT_NAME);
        EMIT(import, VN_QSTRnull, VN_EMIT_IMPORT_STAR);
        // No names are stored and no module is popped here, unlike below: the star form takes the
        // module off the stack itself.
        return;
    }

    vn_parse_node_t *names;
    size_t n = vn_parse_node_extract_list(&pns->nodes[1], VN_PN_import_as_names, &names);
    EMIT(load_const_small_int, static_cast<vn_int_t>(level));
    for (size_t i = 0; i < n; i++) {
        // The names as written in the module go into the from-list; aliases matter just for the
        // stores in the second loop.
        EMIT(load_const_str, comp_leaf_qstr(VN_PARSE_NODE_STRUCT(names[i])->nodes[0]));
    }
    EMIT(build, n, VN_EMIT_BUILD_TUPLE);
    EMIT(import, mod, VN_EMIT_IMPORT_NAME);
    for (size_t i = 0; i < n; i++) {
        vn_parse_node_struct_t *pns_name = VN_PARSE_NODE_STRUCT(names[i]);  // import_as_name
        qstr name = comp_leaf_qstr(pns_name->nodes[0]);
        // Pushes the named attribute and keeps the module beneath it, so the next round can use
        // the same module. The store then takes the attribute off.
        EMIT(import, name, VN_EMIT_IMPORT_FROM);
        compile_store_id(comp, VN_PARSE_NODE_IS_NULL(pns_name->nodes[1]) ? name : comp_leaf_qstr(pns_name->nodes[1]));
    }
    EMIT(pop_top);  // the module
}

// ---- Assignment ---------------------------------------------------------------------------

static void c_assign_tuple(compiler_t *comp, size_t n, vn_parse_node_t *items) {
    // SIZE_MAX means no starred target has been seen. It cannot equal an index below, so the store
    // loop needs no separate flag.
    size_t star = SIZE_MAX;
    for (size_t i = 0; i < n; i++) {
        if (VN_PARSE_NODE_IS_STRUCT_KIND(items[i], VN_PN_star_expr)) {
            if (star != SIZE_MAX) {
                compile_syntax_error(comp, items[i], VN_ERROR_TEXT("multiple *x in assignment"));
                return;
            }
            star = i;
        }
    }
    if (star == SIZE_MAX) {
        EMIT(unpack_sequence, n);
    } else {
        // The two counts are the targets before and after the starred one: `a, *b, c, d = x` has
        // star 1 and n 4, so 1 before and 2 after.
        EMIT(unpack_ex, star, n - star - 1);
    }
    // Unpacking leaves the first item on top, so storing left to right uses the items up in order.
    // Each target may itself be a nested tuple.
    for (size_t i = 0; i < n; i++) {
        if (i == star) {
            // The star node is peeled off here, because c_assign rejects a starred target that
            // stands on its own.
            c_assign(comp, VN_PARSE_NODE_STRUCT(items[i])->nodes[0], ASSIGN_STORE);
        } else {
            c_assign(comp, items[i], ASSIGN_STORE);
        }
    }
}

// obj.attr and obj[index] targets; the object is the atom with every trailer but the last.
static void c_assign_atom_expr(compiler_t *comp, vn_parse_node_struct_t *pns, assign_kind_t kind) {
    vn_parse_node_t *trailers;
    // Finds the trailers without emitting anything, so the last one can be examined before
    // choosing the kind of store.
    size_t n = compile_num_trailers(pns, &trailers);
    vn_parse_node_t pn_last = n > 0 ? trailers[n - 1] : VN_PARSE_NODE_NULL;
    bool is_attr = VN_PARSE_NODE_IS_STRUCT_KIND(pn_last, VN_PN_trailer_period);
    bool is_subscr = VN_PARSE_NODE_IS_STRUCT_KIND(pn_last, VN_PN_trailer_bracket);
    if (!is_attr && !is_subscr) {
        compile_syntax_error(comp, comp_node(pns), VN_ERROR_TEXT("can't assign to expression"));
        return;
    }
    vn_parse_node_struct_t *pns_last = VN_PARSE_NODE_STRUCT(pn_last);
    // The store back must not evaluate the object again: in `f().x += 1`, f is called once, and
    // its result has been waiting on the stack since the load step.
    if (kind != ASSIGN_AUG_STORE) {
        compile_atom_and_trailers(comp, pns, n - 1);
    }
    if (is_attr) {
        qstr attr = comp_leaf_qstr(pns_last->nodes[0]);
        switch (kind) {
            case ASSIGN_STORE:
                EMIT(attr, attr, VN_EMIT_ATTR_STORE);
                break;
            case ASSIGN_AUG_LOAD:
                // (obj) becomes (obj, obj), and the load turns the upper one into the current
                // value. The lower one is kept for the store.
                EMIT(dup_top);
                EMIT(attr, attr, VN_EMIT_ATTR_LOAD);
                break;
            case ASSIGN_AUG_STORE:
                // After the operation the stack is (obj, result); the store wants the object on
                // top.
                EMIT(rot_two);
                EMIT(attr, attr, VN_EMIT_ATTR_STORE);
                break;
        }
    } else {
        switch (kind) {
            case ASSIGN_STORE:
                compile_node(comp, pns_last->nodes[0]);
                EMIT(subscr, VN_EMIT_ATTR_STORE);
                break;
            case ASSIGN_AUG_LOAD:
                compile_node(comp, pns_last->nodes[0]);
                // (obj, index) is doubled so that the load uses up one pair. The index expression
                // is thus evaluated just once, like the object.
                EMIT(dup_top_two);
                EMIT(subscr, VN_EMIT_ATTR_LOAD);
                break;
            case ASSIGN_AUG_STORE:
                // (obj, index, result) becomes (result, obj, index), the same layout that a plain
                // subscript store has.
                EMIT(rot_three);
                EMIT(subscr, VN_EMIT_ATTR_STORE);
                break;
        }
    }
}

void c_assign(compiler_t *comp, vn_parse_node_t pn, assign_kind_t kind) {
    // After the first error the target functions do nothing more, so the callers above can carry
    // on without checking after each target.
    if (comp->compile_error != VN_OBJ_NULL) {
        return;
    }
    // Nested targets such as `((a, b), c)` recurse through c_assign_tuple, so depth is limited by
    // the C stack and not by a counter.
    vn_cstack_check();
    if (VN_PARSE_NODE_IS_ID(pn)) {
        qstr qst = comp_leaf_qstr(pn);
        // A name needs nothing kept on the stack between the two steps of an augmented assignment,
        // so the plain store serves both other kinds.
        if (kind == ASSIGN_AUG_LOAD) {
            compile_load_id(comp, qst);
        } else {
            compile_store_id(comp, qst);
        }
        return;
    }
    if (!VN_PARSE_NODE_IS_STRUCT(pn)) {
        // Constants end up here. They are leaves without a line, so the error takes that of the
        // node being compiled.
        compile_syntax_error(comp, pn, VN_ERROR_TEXT("can't assign to expression"));
        return;
    }
    vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
    unsigned rule = VN_PARSE_NODE_STRUCT_KIND(pns);
    if (rule == VN_PN_atom_expr_normal) {
        c_assign_atom_expr(comp, pns, kind);
        return;
    }
    // Only names, attributes and subscripts can be augmented; the rest unpack.
    bool is_tuple_target = rule == VN_PN_atom_paren || rule == VN_PN_atom_bracket ||
                           rule == VN_PN_testlist_star_expr || rule == VN_PN_exprlist || rule == VN_PN_testlist;
    // Rejects `(a, b) += x` as well as targets such as calls or sums. A starred target outside a
    // tuple or list is refused by the same test.
    if (!is_tuple_target || kind != ASSIGN_STORE) {
        compile_syntax_error(comp, pn, VN_ERROR_TEXT("can't assign to expression"));
        return;
    }
    if (rule == VN_PN_atom_paren || rule == VN_PN_atom_bracket) {
        vn_parse_node_t pn_inner = pns->nodes[0];
        if (VN_PARSE_NODE_IS_NULL(pn_inner)) {
            c_assign_tuple(comp, 0, nullptr);  // () = x and [] = x unpack nothing
            return;
        }
        if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_inner, VN_PN_testlist_comp)) {
            vn_parse_node_struct_t *pns_inner = VN_PARSE_NODE_STRUCT(pn_inner);
            // A comprehension has the same node kind as a list of two elements and is told apart
            // by its for clause: `[a, b] = x` unpacks, `[a for a in b] = x` is an error.
            if (comp_is_comprehension(pns_inner)) {
                compile_syntax_error(comp, pn, VN_ERROR_TEXT("can't assign to expression"));
                return;
            }
            c_assign_tuple(comp, VN_PARSE_NODE_STRUCT_NUM_NODES(pns_inner), pns_inner->nodes);
            return;
        }
        VN_ASSERT(rule == VN_PN_atom_bracket);  // parentheses around one target are dropped
        // `[a] = x` unpacks a sequence of exactly one item, unlike `(a) = x`, which is an ordinary
        // store to a.
        c_assign_tuple(comp, 1, &pns->nodes[0]);
        return;
    }
    // The unparenthesised forms, such as `a, b = x` or `for a, b in x`, list their targets
    // directly as children.
    c_assign_tuple(comp, VN_PARSE_NODE_STRUCT_NUM_NODES(pns), pns->nodes);
}

void compile_expr_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // expr_stmt: the target or expression, then what follows it
    vn_parse_node_t pn_lhs = pns->nodes[0];
    vn_parse_node_t pn_rhs = pns->nodes[1];

    if (VN_PARSE_NODE_IS_NULL(pn_rhs)) {
        // An expression statement.
        if (comp->is_repl && comp->scope_cur->kind == SCOPE_MODULE) {
            // The print function is pushed before the expression, since a call expects the callee
            // below its argument. At module scope in interactive mode this includes constants, so
            // typing `1` shows it.
            EMIT(load_global, VN_QSTR___repl_print__, VN_EMIT_IDOP_GLOBAL_NAME);
            compile_node(comp, pn_lhs);
            EMIT(call_function, 1, 0, 0);
            EMIT(pop_top);
        } else if ((VN_PARSE_NODE_IS_LEAF(pn_lhs) && !VN_PARSE_NODE_IS_ID(pn_lhs)) ||
                   VN_PARSE_NODE_IS_STRUCT_KIND(pn_lhs, VN_PN_const_object)) {
            // A constant on its own has no effect.
        } else {
            // Anything that is not a constant may have effects, and a bare name may raise
            // NameError, so it is evaluated and its value dropped.
            compile_node(comp, pn_lhs);
            EMIT(pop_top);
        }
        return;
    }

    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_rhs, VN_PN_annassign)) {
        // `target: annotation [= value]`; the annotation is never evaluated.
        vn_parse_node_struct_t *pns_ann = VN_PARSE_NODE_STRUCT(pn_rhs);
        if (VN_PARSE_NODE_IS_NULL(pns_ann->nodes[1])) {
            // `x: int` in a function binds no value but still makes x local to it, as an
            // assignment would. Registering the name in the scope pass is enough; no code is
            // emitted.
            if (comp->pass == VN_PASS_SCOPE && VN_PARSE_NODE_IS_ID(pn_lhs) &&
                scope_kind_is_function_like(comp->scope_cur->kind)) {
                vn_emit_common_get_id_for_modification(comp->scope_cur, comp_leaf_qstr(pn_lhs));
            }
        } else {
            compile_node(comp, pns_ann->nodes[1]);
            c_assign(comp, pn_lhs, ASSIGN_STORE);
        }
        return;
    }

    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_rhs, VN_PN_expr_stmt_augassign)) {
        vn_parse_node_struct_t *pns_aug = VN_PARSE_NODE_STRUCT(pn_rhs);
        // The operator token is turned into the operation by a fixed offset. The two numberings
        // have to run in the same order, so changing either one requires looking at this line.
        auto op = static_cast<vn_binary_op_t>(VN_PARSE_NODE_LEAF_ARG(pns_aug->nodes[0]) - 62);
        // The three steps depend on each other: the load leaves the object (and index) below the
        // value, the right side and operation replace the value, and the store back uses up all of
        // it.
        c_assign(comp, pn_lhs, ASSIGN_AUG_LOAD);
        compile_node(comp, pns_aug->nodes[1]);
        EMIT(binary_op, op);
        c_assign(comp, pn_lhs, ASSIGN_AUG_STORE);
        return;
    }

    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_rhs, VN_PN_expr_stmt_assign_list)) {
        // t1 = t2 = ... = value: the value once, stored into each target left to right.
        vn_parse_node_struct_t *pns_list = VN_PARSE_NODE_STRUCT(pn_rhs);
        size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns_list);
        // The value is the last child, and the first target is pn_lhs. In `a = b = c = v` the list
        // is b, c, v, so n is 3.
        compile_node(comp, pns_list->nodes[n - 1]);
        EMIT(dup_top);
        c_assign(comp, pn_lhs, ASSIGN_STORE);
        for (size_t i = 0; i + 1 < n; i++) {
            // Each store uses up one copy, and the last target takes the original. With n = 3
            // there is a copy for a and one for b, and none is made for c.
            if (i + 2 < n) {
                EMIT(dup_top);
            }
            c_assign(comp, pns_list->nodes[i], ASSIGN_STORE);
        }
        return;
    }

    // A plain assignment. `a, b = c, d` swaps on the stack instead of building a tuple.
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_lhs, VN_PN_testlist_star_expr) &&
        VN_PARSE_NODE_IS_STRUCT_KIND(pn_rhs, VN_PN_testlist_star_expr)) {
        vn_parse_node_struct_t *pns_l = VN_PARSE_NODE_STRUCT(pn_lhs);
        vn_parse_node_struct_t *pns_r = VN_PARSE_NODE_STRUCT(pn_rhs);
        // A starred target needs real unpacking, so it goes the general way.
        if (VN_PARSE_NODE_STRUCT_NUM_NODES(pns_l) == 2 && VN_PARSE_NODE_STRUCT_NUM_NODES(pns_r) == 2 &&
            !VN_PARSE_NODE_IS_STRUCT_KIND(pns_l->nodes[0], VN_PN_star_expr) &&
            !VN_PARSE_NODE_IS_STRUCT_KIND(pns_l->nodes[1], VN_PN_star_expr)) {
            compile_node(comp, pns_r->nodes[0]);
            compile_node(comp, pns_r->nodes[1]);
            // The values are (c, d) with d on top; swapped, c is stored to a first and d to b.
            // Both were evaluated before either store, so `a, b = b, a` works.
            EMIT(rot_two);
            c_assign(comp, pns_l->nodes[0], ASSIGN_STORE);
            c_assign(comp, pns_l->nodes[1], ASSIGN_STORE);
            return;
        }
    }
    compile_node(comp, pn_rhs);
    c_assign(comp, pn_lhs, ASSIGN_STORE);
}

// ---- del ----------------------------------------------------------------------------------

static void c_del(compiler_t *comp, vn_parse_node_t pn) {
    if (comp->compile_error != VN_OBJ_NULL) {
        return;
    }
    vn_cstack_check();
    if (VN_PARSE_NODE_IS_ID(pn)) {
        compile_delete_id(comp, comp_leaf_qstr(pn));
        return;
    }
    if (VN_PARSE_NODE_IS_STRUCT(pn)) {
        vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
        switch (VN_PARSE_NODE_STRUCT_KIND(pns)) {
            case VN_PN_atom_expr_normal: {
                vn_parse_node_t *trailers;
                size_t n = compile_num_trailers(pns, &trailers);
                vn_parse_node_t pn_last = n > 0 ? trailers[n - 1] : VN_PARSE_NODE_NULL;
                if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_last, VN_PN_trailer_period)) {
                    // Leaves out the last trailer, since that one is the thing to delete: `del
                    // a.b.c` loads a.b and deletes c from it.
                    compile_atom_and_trailers(comp, pns, n - 1);
                    EMIT(attr, comp_leaf_qstr(VN_PARSE_NODE_STRUCT(pn_last)->nodes[0]), VN_EMIT_ATTR_DELETE);
                    return;
                }
                if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_last, VN_PN_trailer_bracket)) {
                    compile_atom_and_trailers(comp, pns, n - 1);
                    compile_node(comp, VN_PARSE_NODE_STRUCT(pn_last)->nodes[0]);
                    EMIT(subscr, VN_EMIT_ATTR_DELETE);
                    return;
                }
                break;
            }
            case VN_PN_atom_paren:
            case VN_PN_atom_bracket: {
                vn_parse_node_t pn_inner = pns->nodes[0];
                if (VN_PARSE_NODE_IS_NULL(pn_inner)) {
                    return;  // del () deletes nothing
                }
                if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_inner, VN_PN_testlist_comp)) {
                    vn_parse_node_struct_t *pns_inner = VN_PARSE_NODE_STRUCT(pn_inner);
                    if (comp_is_comprehension(pns_inner)) {
                        // A comprehension is an expression, not a group of targets, so it leaves
                        // the switch for the error below.
                        break;
                    }
                    for (size_t i = 0; i < VN_PARSE_NODE_STRUCT_NUM_NODES(pns_inner); i++) {
                        c_del(comp, pns_inner->nodes[i]);
                    }
                    return;
                }
                // A single target in brackets or parentheses is deleted like the bare one;
                // deletion unpacks nothing, so the two forms are alike here.
                c_del(comp, pn_inner);
                return;
            }
            case VN_PN_exprlist:
                for (size_t i = 0; i < VN_PARSE_NODE_STRUCT_NUM_NODES(pns); i++) {
                    c_del(comp, pns->nodes[i]);
                }
                return;
            default:
                break;
        }
    }
    compile_syntax_error(comp, pn, VN_ERROR_TEXT("can't delete expression"));
}

void compile_del_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    vn_parse_node_t *items;
    // `del a, b` gives two items, while `del a` gives a list of one, so both go through the same
    // loop.
    size_t n = vn_parse_node_extract_list(&pns->nodes[0], VN_PN_exprlist, &items);
    for (size_t i = 0; i < n; i++) {
        c_del(comp, items[i]);
    }
}

// ---- Functions and classes ----------------------------------------------------------------

void compile_funcdef_lambdef_defaults(compiler_t *comp, vn_parse_node_t *pn_params, unsigned list_rule,
                                      size_t *n_pos_defaults, size_t *n_kw_defaults) {
    // A default expression may itself define a lambda with defaults: keep the outer counts.
    uint8_t saved_have_star = comp->have_star;
    // The counters live in compiler_t, and compiling a default can come back into this method, so
    // it works on cleared counters and restores these at the end.
    uint16_t saved_num_dict_params = comp->num_dict_params;
    uint16_t saved_num_default_params = comp->num_default_params;
    comp->have_star = false;
    comp->num_dict_params = 0;
    comp->num_default_params = 0;

    vn_parse_node_t *items;
    size_t n = vn_parse_node_extract_list(pn_params, list_rule, &items);
    // Example: `def f(a, b=1, *, c=2, d=3)` leaves the tuple (1,) and the dict {c: 2, d: 3}, with
    // counts 1 and 2.
    for (size_t i = 0; i < n && comp->compile_error == VN_OBJ_NULL; i++) {
        vn_parse_node_t pn = items[i];
        if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_typedargslist_star) ||
            VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_varargslist_star)) {
            // From here on parameters are keyword-only, whether the star is bare or names an *args
            // parameter. This changes where their defaults go and lifts the rule on their order.
            comp->have_star = true;
            continue;
        }
        if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_typedargslist_dbl_star) ||
            VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_varargslist_dbl_star)) {
            continue;
        }
        vn_parse_node_t pn_default = VN_PARSE_NODE_NULL;
        qstr name = VN_QSTRnull;
        if (VN_PARSE_NODE_IS_ID(pn)) {
            name = comp_leaf_qstr(pn);
        } else {
            vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
            name = comp_leaf_qstr(pns->nodes[0]);
            // typedargslist_name: name, annotation, default; varargslist_name: name, default
            pn_default = VN_PARSE_NODE_STRUCT_KIND(pns) == VN_PN_typedargslist_name ? pns->nodes[2] : pns->nodes[1];
        }
        if (VN_PARSE_NODE_IS_NULL(pn_default)) {
            // Positional defaults are matched from the right, so a gap could not be expressed.
            // After a star the rule does not apply: `*, c=1, d` is valid.
            if (!comp->have_star && comp->num_default_params > 0) {
                // A bare name has no line, so the parameter list's is used. It is a real list node
                // here, since this error takes at least two parameters.
                compile_syntax_error(comp, VN_PARSE_NODE_IS_STRUCT(pn) ? pn : comp_node(VN_PARSE_NODE_STRUCT(*pn_params)),
                                     VN_ERROR_TEXT("non-default argument follows default argument"));
            }
            continue;
        }
        if (!comp->have_star) {
            comp->num_default_params++;
            compile_node(comp, pn_default);
            continue;
        }
        // A keyword-only default: they go into a dict, after the positional ones are packed.
        if (comp->num_dict_params == 0) {
            // The tuple must be finished before the dict is opened: the positional values lie
            // loose on the stack, and building it later would find the dict on top of them.
            if (comp->num_default_params > 0) {
                EMIT(build, comp->num_default_params, VN_EMIT_BUILD_TUPLE);
            } else {
                // Holds the place of the tuple, so that the dict is the second of two words in
                // either case.
                EMIT(load_null);
            }
            EMIT(build, 0, VN_EMIT_BUILD_MAP);
        }
        comp->num_dict_params++;
        compile_node(comp, pn_default);
        // The key goes above its value, which is the order the map store takes, and the dict stays
        // beneath for the next entry.
        EMIT(load_const_str, name);
        EMIT(store_map);
    }
    // Positional defaults alone: the null stands for the missing dict. With no defaults at all
    // nothing is pushed, and both counts are zero.
    if (comp->num_dict_params == 0 && comp->num_default_params > 0) {
        EMIT(build, comp->num_default_params, VN_EMIT_BUILD_TUPLE);
        EMIT(load_null);
    }
    *n_pos_defaults = comp->num_default_params;
    *n_kw_defaults = comp->num_dict_params;

    // Reached after an error as well, since the loop stops without returning, so the outer
    // parameter list gets its counts back in each case.
    comp->have_star = saved_have_star;
    comp->num_dict_params = saved_num_dict_params;
    comp->num_default_params = saved_num_default_params;
}

// Leaves the new function on the stack and returns its name.
static qstr compile_funcdef_helper(compiler_t *comp, vn_parse_node_struct_t *pns, uint16_t emit_options,
                                   uint16_t extra_flags) {
    // funcdef: name, parameters, return annotation, body, scope
    if (comp->pass == VN_PASS_SCOPE) {
        // The scope is made once, in the scope pass, and stored in the parse tree. Later passes
        // take it from there, so the tree has to outlive them all.
        scope_t *s = compile_new_scope(comp, SCOPE_FUNCTION, comp_node(pns), emit_options);
        // Set before the body is compiled, so that an `async with` or `async for` in it finds the
        // async flag on its scope.
        s->scope_flags |= extra_flags;
        pns->nodes[4] = reinterpret_cast<vn_parse_node_t>(s);
    }
    scope_t *s = reinterpret_cast<scope_t *>(pns->nodes[4]);
    size_t n_pos;
    size_t n_kw;
    // Defaults belong to the enclosing scope: they are evaluated when the def runs, not when the
    // function is called.
    compile_funcdef_lambdef_defaults(comp, &pns->nodes[1], VN_PN_typedargslist, &n_pos, &n_kw);
    if (comp->compile_error != VN_OBJ_NULL) {
        // No function was made and nothing is on the stack for it, so callers look at
        // compile_error before using the name.
        return VN_QSTRnull;
    }
    // The scope records the count so that the function's own code can tell how many trailing
    // positional parameters may be left out.
    s->num_def_pos_args = static_cast<uint16_t>(n_pos);
    if (n_kw > 0) {
        s->scope_flags |= VN_SCOPE_FLAG_DEFKWARGS;
    }
    compile_make_function(comp, s, n_pos, n_kw);
    return comp_leaf_qstr(pns->nodes[0]);
}

static qstr compile_classdef_helper(compiler_t *comp, vn_parse_node_struct_t *pns, uint16_t emit_options) {
    // classdef: name, bases, body, scope
    if (comp->pass == VN_PASS_SCOPE) {
        // As with functions, the scope is created in the scope pass and kept in the node for the
        // passes after it.
        scope_t *s = compile_new_scope(comp, SCOPE_CLASS, comp_node(pns), emit_options);
        pns->nodes[3] = reinterpret_cast<vn_parse_node_t>(s);
    }
    scope_t *s = reinterpret_cast<scope_t *>(pns->nodes[3]);
    qstr name = comp_leaf_qstr(pns->nodes[0]);
    // The callee goes first; the body function and the class name then follow as its first two
    // arguments.
    EMIT(load_build_class);
    compile_make_function(comp, s, 0, 0);
    EMIT(load_const_str, name);
    // __build_class__(body, name, *bases, **keywords)
    vn_parse_node_t pn_args = pns->nodes[1];
    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_args, VN_PN_classdef_2)) {
        pn_args = VN_PARSE_NODE_STRUCT(pn_args)->nodes[0];  // `class C():`
    }
    // The 2 counts the body and the name already pushed. `class C(A, metaclass=M)` therefore makes
    // a call with three positional arguments and one keyword.
    compile_trailer_paren_helper(comp, pn_args, false, 2);
    return name;
}

void compile_funcdef(compiler_t *comp, vn_parse_node_struct_t *pns) {
    qstr name = compile_funcdef_helper(comp, pns, VN_EMIT_OPT_BYTECODE, 0);
    if (comp->compile_error == VN_OBJ_NULL) {
        compile_store_id(comp, name);
    }
}

void compile_classdef(compiler_t *comp, vn_parse_node_struct_t *pns) {
    qstr name = compile_classdef_helper(comp, pns, VN_EMIT_OPT_BYTECODE);
    compile_store_id(comp, name);
}

void compile_async_stmt(compiler_t *comp, vn_parse_node_struct_t *pns) {
    vn_parse_node_t pn = pns->nodes[0];
    vn_parse_node_struct_t *pns_inner = VN_PARSE_NODE_STRUCT(pn);
    unsigned rule = VN_PARSE_NODE_STRUCT_KIND(pns_inner);
    if (rule == VN_PN_funcdef) {
        // An async function is compiled as a generator as well, because await suspends it the way
        // a yield does.
        qstr name = compile_funcdef_helper(comp, pns_inner, VN_EMIT_OPT_BYTECODE,
                                           VN_SCOPE_FLAG_GENERATOR | VN_SCOPE_FLAG_ASYNC);
        if (comp->compile_error == VN_OBJ_NULL) {
            compile_store_id(comp, name);
        }
        return;
    }
    // async for and async with contain awaits, which need a coroutine to suspend. A plain function
    // nested in an async one has its own scope without the flag and is refused too.
    if (!(comp->scope_cur->scope_flags & VN_SCOPE_FLAG_ASYNC)) {
        compile_syntax_error(comp, comp_node(pns), VN_ERROR_TEXT("async for/with outside async function"));
        return;
    }
    // The inner statement is handed straight to its compile function, so its line is set here.
    EMIT(set_source_line, pns_inner->source_line);
    if (rule == VN_PN_with_stmt) {
        compile_async_with_stmt(comp, pns_inner);
    } else {
        compile_async_for_stmt(comp, pns_inner);
    }
}

void compile_decorated(compiler_t *comp, vn_parse_node_struct_t *pns) {
    // decorated: the decorators, then a classdef, funcdef or async_funcdef
    vn_parse_node_t *decorators;
    size_t n = vn_parse_node_extract_list(&pns->nodes[0], VN_PN_decorators, &decorators);
    uint16_t emit_options = VN_EMIT_OPT_BYTECODE;
    // Counts the decorators that left a callable on the stack; it can be smaller than n, because
    // those aimed at the compiler leave nothing.
    size_t n_calls = 0;
    for (size_t i = 0; i < n; i++) {
        // decorator: dotted name, call trailer
        vn_parse_node_struct_t *pns_dec = VN_PARSE_NODE_STRUCT(decorators[i]);
        vn_parse_node_t *names;
        size_t n_names = vn_parse_node_extract_list(&pns_dec->nodes[0], VN_PN_dotted_name, &names);
        if (n_names >= 2 && comp_leaf_qstr(names[0]) == VN_QSTR_vantor) {
            // Decorators of the interpreter itself choose how the function is compiled.
            if (n_names == 2 && comp_leaf_qstr(names[1]) == VN_QSTR_bytecode && VN_PARSE_NODE_IS_NULL(pns_dec->nodes[1])) {
                // Accepted just in this exact form, with two components and no call parentheses.
                // Everything else under that name is an error, so a misspelt option is not taken
                // for a run-time decorator.
                emit_options = VN_EMIT_OPT_BYTECODE;
            } else {
                compile_syntax_error(comp, decorators[i], VN_ERROR_TEXT("invalid vantor decorator"));
                return;
            }
            continue;
        }
        EMIT(set_source_line, pns_dec->source_line);
        // Decorators are evaluated top to bottom and stay on the stack while the definition is
        // compiled, so the definition's defaults are evaluated after them.
        compile_node(comp, names[0]);
        for (size_t j = 1; j < n_names; j++) {
            EMIT(attr, comp_leaf_qstr(names[j]), VN_EMIT_ATTR_LOAD);
        }
        if (!VN_PARSE_NODE_IS_NULL(pns_dec->nodes[1])) {
            // The result of calling `@d(x)` takes the place of d and becomes the decorator itself;
            // the count 0 says that no arguments have been pushed beforehand.
            compile_trailer_paren_helper(comp, VN_PARSE_NODE_STRUCT(pns_dec->nodes[1])->nodes[0], false, 0);
        }
        n_calls++;
    }

    vn_parse_node_struct_t *pns_body = VN_PARSE_NODE_STRUCT(pns->nodes[1]);
    qstr name;
    switch (VN_PARSE_NODE_STRUCT_KIND(pns_body)) {
        case VN_PN_classdef:
            name = compile_classdef_helper(comp, pns_body, emit_options);
            break;
        case VN_PN_funcdef:
            name = compile_funcdef_helper(comp, pns_body, emit_options, 0);
            break;
        default:  // async_funcdef
            // The async node wraps the funcdef, so one level is peeled off and the same flags are
            // given as in compile_async_stmt.
            name = compile_funcdef_helper(comp, VN_PARSE_NODE_STRUCT(pns_body->nodes[0]), emit_options,
                                          VN_SCOPE_FLAG_GENERATOR | VN_SCOPE_FLAG_ASYNC);
            break;
    }
    if (comp->compile_error != VN_OBJ_NULL) {
        return;
    }
    for (size_t i = 0; i < n_calls; i++) {
        // With `@a` above `@b` the stack is (a, b, f). The first call gives (a, b(f)), the second
        // a(b(f)), and just that result is bound to the name.
        EMIT(call_function, 1, 0, 0);  // the innermost decorator first
    }
    compile_store_id(comp, name);
}
