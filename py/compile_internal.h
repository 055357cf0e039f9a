// The compiler's shared record and helpers, for py/compile.cpp, py/compile_stmt.cpp and
// py/compile_expr.cpp only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/emit.h"
#include "py/parse.h"
#include "py/scope.h"

struct compiler_t {
    uint8_t is_repl;    // interactive input: expression statements print their value
    uint8_t pass;       // pass_kind_t
    uint8_t have_star;  // a * was seen in the parameter list being compiled
    vn_obj_t compile_error;     // the first SyntaxError, or null
    size_t compile_error_line;  // its line (0: take the scope's)
    uint16_t next_label;
    uint16_t num_dict_params;     // keyword-only defaults of the parameter list so far
    uint16_t num_default_params;  // positional defaults of the parameter list so far
    uint16_t break_label;         // COMP_LABEL_INVALID outside a loop; COMP_BREAK_FROM_FOR marks a for
    uint16_t continue_label;
    uint16_t cur_except_level;             // exception blocks open around the current code
    uint16_t break_continue_except_level;  // ... where the innermost loop began
    scope_t *scope_head;  // every scope, parents before children
    scope_t *scope_cur;
    emit_t *emit;
    vn_emit_common_t *emit_common;
    scope_t *scope_tail;  // where new scopes are appended
    size_t cur_line;      // line of the struct node being compiled (for errors at leaves)
    bool break_used;      // a break left the innermost loop
};

constexpr uint16_t COMP_LABEL_INVALID = 0xffff;
constexpr uint16_t COMP_BREAK_FROM_FOR = 0x8000;
constexpr uint16_t COMP_LABEL_MAX = 0x7fff;
static_assert(COMP_BREAK_FROM_FOR == VN_EMIT_BREAK_FROM_FOR, "the emitter reads the mark from the label");

enum assign_kind_t : uint8_t {
    ASSIGN_STORE = 0,
    ASSIGN_AUG_LOAD = 1,   // load the target, keeping what the store back needs
    ASSIGN_AUG_STORE = 2,  // store the result back into what AUG_LOAD kept
};

// An emitter operation on the compiler's emitter: EMIT(load_null), EMIT(jump, label).
#define EMIT(op, ...) vn_emit_bc_##op(comp->emit __VA_OPT__(, ) __VA_ARGS__)

// ---- py/compile.cpp ---------------------------------------------------------------------------

void compile_node(compiler_t *comp, vn_parse_node_t pn);
// Keeps the first error only; its line is pn's when pn is a struct node, else that of the
// node being compiled.
void compile_syntax_error(compiler_t *comp, vn_parse_node_t pn, const char *msg);
uint16_t comp_next_label(compiler_t *comp);
void compile_increase_except_level(compiler_t *comp);
void compile_decrease_except_level(compiler_t *comp);
void compile_load_id(compiler_t *comp, qstr qst);
void compile_store_id(compiler_t *comp, qstr qst);
void compile_delete_id(compiler_t *comp, qstr qst);
scope_t *compile_new_scope(compiler_t *comp, scope_kind_t kind, vn_parse_node_t pn, uint16_t emit_options);
void compile_make_function(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults);
qstr compile_first_positional_param(scope_t *scope);

inline qstr comp_leaf_qstr(vn_parse_node_t pn) {
    return static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(pn));
}
inline vn_parse_node_t comp_node(const vn_parse_node_struct_t *pns) {
    return reinterpret_cast<vn_parse_node_t>(pns);
}
inline bool comp_is_comprehension_scope(scope_kind_t kind) {
    return kind >= SCOPE_LIST_COMP && kind <= SCOPE_GEN_EXPR;
}
// A node whose children are an element and a for clause (a comprehension).
inline bool comp_is_comprehension(const vn_parse_node_struct_t *pns) {
    return VN_PARSE_NODE_STRUCT_NUM_NODES(pns) == 2 && VN_PARSE_NODE_IS_STRUCT_KIND(pns->nodes[1], VN_PN_comp_for);
}

// ---- py/compile_stmt.cpp ----------------------------------------------------------------------

void compile_decorated(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_funcdef(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_classdef(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_expr_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_del_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_break_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_continue_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_return_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_yield_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_raise_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_import_name(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_import_from(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_global_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_nonlocal_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_assert_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_async_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_if_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_while_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_for_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_try_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_with_stmt(compiler_t *comp, vn_parse_node_struct_t *pns);

// Assignment targets: stores the value on top of the stack into pn (or the aug-assign steps).
void c_assign(compiler_t *comp, vn_parse_node_t pn, assign_kind_t kind);
// Compiles the defaults of a parameter list in the current scope, leaving what MAKE_FUNCTION's
// defaults form takes; returns the counts through the pointers.
void compile_funcdef_lambdef_defaults(compiler_t *comp, vn_parse_node_t *pn_params, unsigned list_rule,
                                      size_t *n_pos_defaults, size_t *n_kw_defaults);

// ---- py/compile_expr.cpp ----------------------------------------------------------------------

void compile_generic_tuple(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_namedexpr_test(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_test_if_expr(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_lambdef(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_or_test(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_and_test(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_not_test_2(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_comparison(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_star_expr(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_binary_op(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_term(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_factor_2(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_power(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_atom_expr_await(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_atom_expr_normal(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_atom_paren(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_atom_bracket(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_atom_brace(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_trailer_paren(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_trailer_bracket(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_trailer_period(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_subscript_2(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_subscript_3(compiler_t *comp, vn_parse_node_struct_t *pns);
void compile_yield_expr(compiler_t *comp, vn_parse_node_struct_t *pns);

// Jumps to label when pn's truth equals jump_if (constants fold to a jump or to nothing).
void c_if_cond(compiler_t *comp, vn_parse_node_t pn, bool jump_if, uint16_t label);
// The call of what is on the stack (with the method pair, or n_positional_extra values already
// pushed as leading positional arguments).
void compile_trailer_paren_helper(compiler_t *comp, vn_parse_node_t pn_arglist, bool is_method_call,
                                  size_t n_positional_extra);
// The atom of an atom_expr node and its first n_trailers trailers (the rest are the caller's:
// assignment and del targets keep the last one).
void compile_atom_and_trailers(compiler_t *comp, vn_parse_node_struct_t *pns, size_t n_trailers);
size_t compile_num_trailers(vn_parse_node_struct_t *pns, vn_parse_node_t **trailers);
// `await` of the value on top of the stack.
void compile_await(compiler_t *comp);
// `target := value` with both nodes given.
void compile_namedexpr_helper(compiler_t *comp, vn_parse_node_t pn_target, vn_parse_node_t pn_value);
// A comprehension node (element, for clause) of the given scope kind: makes its function and
// calls it with the outermost iterable.
void compile_comprehension(compiler_t *comp, vn_parse_node_struct_t *pns, scope_kind_t kind);
