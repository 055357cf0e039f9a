// The compiler's driver, node dispatch and scopes (the model is in py/compile.h).
//
// Statements are compiled in py/compile_stmt.cpp, expressions in py/compile_expr.cpp; the
// shared record and helpers are in py/compile_internal.h.
//
// Invariants kept here:
//  * a scope is created (and appended to the scope list) only in the scope pass; its record is
//    kept in the blank slot of its parse node, where the later passes find it;
//  * labels are numbered per scope in the order the code asks for them, the same in every
//    pass; the scope pass counts them, so the emitter's label table fits every scope;
//  * after the first syntax error nothing more is compiled in that pass, and no later pass
//    runs: the emitter never sees a half-compiled construct outside the scope pass, where it
//    does nothing.
#include "py/compile.h"

#include "py/compile_internal.h"
#include "py/emit.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// ---- Errors and labels --------------------------------------------------------------------

void compile_syntax_error(compiler_t *comp, vn_parse_node_t pn, const char *msg) {
    if (comp->compile_error != VN_OBJ_NULL) {
        return;  // only the first error is reported
    }
    comp->compile_error = vn_obj_new_exception_msg(&vn_type_SyntaxError, msg);
    comp->compile_error_line =
        VN_PARSE_NODE_IS_STRUCT(pn) ? VN_PARSE_NODE_STRUCT(pn)->source_line : comp->cur_line;
}

uint16_t comp_next_label(compiler_t *comp) {
    // Labels and the loop context share 16 bits with the for-loop mark (and 0xffff meaning
    // "no loop"), so a scope has at most 0x7fff of them.
    if (comp->next_label >= COMP_LABEL_MAX) {
        vn_raise_RuntimeError(VN_ERROR_TEXT("bytecode overflow"));
    }
    return comp->next_label++;
}

void compile_increase_except_level(compiler_t *comp) {
    comp->cur_except_level++;
    if (comp->cur_except_level > comp->scope_cur->exc_stack_size) {
        comp->scope_cur->exc_stack_size = comp->cur_except_level;
    }
}

void compile_decrease_except_level(compiler_t *comp) {
    VN_ASSERT(comp->cur_except_level > 0);
    comp->cur_except_level--;
}

// ---- Identifiers --------------------------------------------------------------------------

void compile_load_id(compiler_t *comp, qstr qst) {
    if (comp->pass == VN_PASS_SCOPE) {
        vn_emit_common_get_id_for_load(comp->scope_cur, qst);
    } else {
        vn_emit_common_id_op(comp->emit, &vn_emit_bc_method_table_load_id_ops, comp->scope_cur, qst);
    }
}

void compile_store_id(compiler_t *comp, qstr qst) {
    if (comp->pass == VN_PASS_SCOPE) {
        vn_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        vn_emit_common_id_op(comp->emit, &vn_emit_bc_method_table_store_id_ops, comp->scope_cur, qst);
    }
}

void compile_delete_id(compiler_t *comp, qstr qst) {
    if (comp->pass == VN_PASS_SCOPE) {
        vn_emit_common_get_id_for_modification(comp->scope_cur, qst);
    } else {
        vn_emit_common_id_op(comp->emit, &vn_emit_bc_method_table_delete_id_ops, comp->scope_cur, qst);
    }
}

// ---- Node dispatch ------------------------------------------------------------------------

// Rules whose children are simply compiled in order.
static void compile_generic_all_nodes(compiler_t *comp, vn_parse_node_struct_t *pns) {
    size_t n = VN_PARSE_NODE_STRUCT_NUM_NODES(pns);
    for (size_t i = 0; i < n; i++) {
        compile_node(comp, pns->nodes[i]);
    }
}

// Reached only through a malformed tree: the parser never builds these nodes where a value or a
// statement is compiled.
static void compile_unexpected(compiler_t *comp, vn_parse_node_struct_t *pns) {
    compile_syntax_error(comp, reinterpret_cast<vn_parse_node_t>(pns), VN_ERROR_TEXT("invalid syntax"));
}

static void compile_const_object(compiler_t *comp, vn_parse_node_struct_t *pns) {
    EMIT(load_const_obj, static_cast<vn_obj_t>(pns->nodes[0]));
}

using compile_handler_t = void (*)(compiler_t *comp, vn_parse_node_struct_t *pns);

// One handler per rule id up to const_object, in rule-id order; higher ids only occur inside
// the nodes these handlers take apart.
#define COMPILE_HANDLERS(X) \
    X(file_input, compile_generic_all_nodes) \
    X(file_input_2, compile_generic_all_nodes) \
    X(decorated, compile_decorated) \
    X(funcdef, compile_funcdef) \
    X(simple_stmt_2, compile_generic_all_nodes) \
    X(expr_stmt, compile_expr_stmt) \
    X(testlist_star_expr, compile_generic_tuple) \
    X(del_stmt, compile_del_stmt) \
    X(pass_stmt, compile_generic_all_nodes) \
    X(break_stmt, compile_break_stmt) \
    X(continue_stmt, compile_continue_stmt) \
    X(return_stmt, compile_return_stmt) \
    X(yield_stmt, compile_yield_stmt) \
    X(raise_stmt, compile_raise_stmt) \
    X(import_name, compile_import_name) \
    X(import_from, compile_import_from) \
    X(global_stmt, compile_global_stmt) \
    X(nonlocal_stmt, compile_nonlocal_stmt) \
    X(assert_stmt, compile_assert_stmt) \
    X(async_stmt, compile_async_stmt) \
    X(if_stmt, compile_if_stmt) \
    X(while_stmt, compile_while_stmt) \
    X(for_stmt, compile_for_stmt) \
    X(try_stmt, compile_try_stmt) \
    X(with_stmt, compile_with_stmt) \
    X(suite_block_stmts, compile_generic_all_nodes) \
    X(namedexpr_test, compile_namedexpr_test) \
    X(test_if_expr, compile_test_if_expr) \
    X(lambdef, compile_lambdef) \
    X(lambdef_nocond, compile_lambdef) \
    X(or_test, compile_or_test) \
    X(and_test, compile_and_test) \
    X(not_test_2, compile_not_test_2) \
    X(comparison, compile_comparison) \
    X(star_expr, compile_star_expr) \
    X(expr, compile_binary_op) \
    X(xor_expr, compile_binary_op) \
    X(and_expr, compile_binary_op) \
    X(shift_expr, compile_term) \
    X(arith_expr, compile_term) \
    X(term, compile_term) \
    X(factor_2, compile_factor_2) \
    X(power, compile_power) \
    X(atom_expr_await, compile_atom_expr_await) \
    X(atom_expr_normal, compile_atom_expr_normal) \
    X(atom_paren, compile_atom_paren) \
    X(atom_bracket, compile_atom_bracket) \
    X(atom_brace, compile_atom_brace) \
    X(trailer_paren, compile_trailer_paren) \
    X(trailer_bracket, compile_trailer_bracket) \
    X(trailer_period, compile_trailer_period) \
    X(subscriptlist, compile_generic_tuple) \
    X(subscript_2, compile_subscript_2) \
    X(subscript_3, compile_subscript_3) \
    X(testlist, compile_generic_tuple) \
    X(dictorsetmaker_item, compile_unexpected) \
    X(classdef, compile_classdef) \
    X(yield_expr, compile_yield_expr) \
    X(const_object, compile_const_object)

static constexpr compile_handler_t compile_handlers[] = {
#define COMPILE_X(rule, handler) handler,
    COMPILE_HANDLERS(COMPILE_X)
#undef COMPILE_X
};

static constexpr uint8_t compile_handler_rules[] = {
#define COMPILE_X(rule, handler) VN_PN_##rule,
    COMPILE_HANDLERS(COMPILE_X)
#undef COMPILE_X
};

static constexpr bool handlers_in_rule_order() {
    for (size_t i = 0; i < VN_ARRAY_SIZE(compile_handler_rules); i++) {
        if (compile_handler_rules[i] != i) {
            return false;
        }
    }
    return VN_ARRAY_SIZE(compile_handler_rules) == VN_PN_const_object + 1;
}
static_assert(handlers_in_rule_order(), "one handler for each rule id up to const_object, in order");

void compile_node(compiler_t *comp, vn_parse_node_t pn) {
    if (comp->compile_error != VN_OBJ_NULL || VN_PARSE_NODE_IS_NULL(pn)) {
        return;
    }
    // The tree may be nested as deep as the heap allows (the parser does not recurse); the
    // compiler does, so it stops with RuntimeError before the machine stack runs out.
    vn_cstack_check();
    if (VN_PARSE_NODE_IS_SMALL_INT(pn)) {
        EMIT(load_const_small_int, VN_PARSE_NODE_LEAF_SMALL_INT(pn));
        return;
    }
    if (VN_PARSE_NODE_IS_LEAF(pn)) {
        uintptr_t arg = VN_PARSE_NODE_LEAF_ARG(pn);
        switch (VN_PARSE_NODE_LEAF_KIND(pn)) {
            case VN_PARSE_NODE_ID:
                compile_load_id(comp, static_cast<qstr>(arg));
                break;
            case VN_PARSE_NODE_STRING:
                EMIT(load_const_str, static_cast<qstr>(arg));
                break;
            default:  // a token
                switch (arg) {
                    case VN_TOKEN_NEWLINE:
                        break;  // a blank line of interactive input
                    case VN_TOKEN_KW_FALSE:
                    case VN_TOKEN_KW_NONE:
                    case VN_TOKEN_KW_TRUE:
                    case VN_TOKEN_KW___DEBUG__:
                    case VN_TOKEN_ELLIPSIS:
                        EMIT(load_const_tok, static_cast<vn_token_kind_t>(arg));
                        break;
                    default:
                        compile_syntax_error(comp, pn, VN_ERROR_TEXT("invalid syntax"));
                        break;
                }
                break;
        }
        return;
    }
    vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
    EMIT(set_source_line, pns->source_line);
    if (pns->source_line != 0) {
        comp->cur_line = pns->source_line;  // line 0: a statement the parser removed
    }
    unsigned kind = VN_PARSE_NODE_STRUCT_KIND(pns);
    if (kind >= VN_ARRAY_SIZE(compile_handlers)) {
        compile_unexpected(comp, pns);
        return;
    }
    compile_handlers[kind](comp, pns);
}

// ---- Scopes -------------------------------------------------------------------------------

scope_t *compile_new_scope(compiler_t *comp, scope_kind_t kind, vn_parse_node_t pn, uint16_t emit_options) {
    VN_ASSERT(comp->pass == VN_PASS_SCOPE);
    scope_t *scope = scope_new(kind, pn, emit_options);
    scope->parent = comp->scope_cur;
    comp->scope_tail->next = scope;
    comp->scope_tail = scope;
    return scope;
}

// Makes the function (or closure) of `this_scope` from the current scope, with the given
// numbers of default values already on the stack (see compile_funcdef_lambdef_defaults).
void compile_make_function(compiler_t *comp, scope_t *this_scope, size_t n_pos_defaults, size_t n_kw_defaults) {
    // The cells a closure captures are the current scope's cell and free variables that the
    // new scope uses as free variables, in the current scope's record order (the order the
    // child numbers its free variables in). The cell object itself is loaded, not its contents.
    // Module-level names are globals, never cells.
    size_t n_closed = 0;
    scope_t *cur = comp->scope_cur;
    if (comp->pass != VN_PASS_SCOPE && cur->kind != SCOPE_MODULE) {
        for (size_t i = 0; i < cur->id_info_len; i++) {
            const id_info_t *id = &cur->id_info[i];
            if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
                continue;
            }
            for (size_t j = 0; j < this_scope->id_info_len; j++) {
                const id_info_t *id2 = &this_scope->id_info[j];
                if (id2->kind == ID_INFO_KIND_FREE && id2->qst == id->qst) {
                    EMIT(load_local, id->qst, id->local_num, VN_EMIT_IDOP_LOCAL_FAST);
                    n_closed++;
                    break;
                }
            }
        }
    }
    if (n_closed == 0) {
        EMIT(make_function, this_scope, n_pos_defaults, n_kw_defaults);
    } else {
        EMIT(make_closure, this_scope, n_closed, n_pos_defaults, n_kw_defaults);
    }
}

// Declares the parameters of a function or lambda in its own scope (scope pass only).
static void compile_declare_params(compiler_t *comp, scope_t *scope, vn_parse_node_t *pn_params,
                                   unsigned list_rule) {
    vn_parse_node_t *items;
    size_t n = vn_parse_node_extract_list(pn_params, list_rule, &items);
    bool have_star = false;
    for (size_t i = 0; i < n && comp->compile_error == VN_OBJ_NULL; i++) {
        vn_parse_node_t pn = items[i];
        qstr name = VN_QSTRnull;
        scope_param_kind_t kind = SCOPE_PARAM_PLAIN;
        if (VN_PARSE_NODE_IS_ID(pn)) {
            name = static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(pn));
        } else {
            vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
            switch (VN_PARSE_NODE_STRUCT_KIND(pns)) {
                case VN_PN_typedargslist_name:
                case VN_PN_varargslist_name:
                    name = static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(pns->nodes[0]));
                    break;
                case VN_PN_typedargslist_star:
                case VN_PN_varargslist_star: {
                    kind = SCOPE_PARAM_STAR;
                    vn_parse_node_t pn_name = pns->nodes[0];
                    if (VN_PARSE_NODE_IS_STRUCT_KIND(pn_name, VN_PN_tfpdef)) {
                        pn_name = VN_PARSE_NODE_STRUCT(pn_name)->nodes[0];  // the annotation is dropped
                    }
                    if (VN_PARSE_NODE_IS_ID(pn_name)) {
                        name = static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(pn_name));
                    }
                    break;
                }
                default:  // typedargslist_dbl_star, varargslist_dbl_star
                    kind = SCOPE_PARAM_DBL_STAR;
                    name = static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(pns->nodes[0]));
                    break;
            }
        }
        const char *msg = scope_declare_param(scope, name, kind, &have_star);
        if (msg != nullptr) {
            compile_syntax_error(comp, VN_PARSE_NODE_IS_STRUCT(pn) ? pn : scope->pn, msg);
        }
    }
}

// The code of one comprehension loop level: the iterator is on the stack; nested for clauses
// add their own iterators above it and recurse.
static void compile_scope_comp_iter(compiler_t *comp, vn_parse_node_struct_t *pns_comp_for,
                                    vn_parse_node_t pn_inner_expr, size_t for_depth) {
    vn_cstack_check();
    uint16_t l_top = comp_next_label(comp);
    uint16_t l_end = comp_next_label(comp);
    EMIT(label_assign, l_top);
    EMIT(for_iter, l_end);
    c_assign(comp, pns_comp_for->nodes[0], ASSIGN_STORE);
    vn_parse_node_t pn_iter = pns_comp_for->nodes[2];
    for (;;) {
        if (VN_PARSE_NODE_IS_NULL(pn_iter)) {
            // The innermost level: the element.
            scope_kind_t kind = comp->scope_cur->kind;
            if (kind == SCOPE_GEN_EXPR) {
                compile_node(comp, pn_inner_expr);
                EMIT(yield, VN_EMIT_YIELD_VALUE);
                EMIT(pop_top);
            } else {
                // The collection lies below the iterators, four slots each. The operand counts
                // slots down from the top when the instruction runs, where a dict's item takes
                // two (its value, then its key on top).
                size_t index = 4 * for_depth + 5;
                if (kind == SCOPE_DICT_COMP) {
                    vn_parse_node_struct_t *pns_item = VN_PARSE_NODE_STRUCT(pn_inner_expr);
                    compile_node(comp, pns_item->nodes[1]);
                    compile_node(comp, pns_item->nodes[0]);
                    index += 1;
                } else {
                    compile_node(comp, pn_inner_expr);
                }
                EMIT(store_comp, kind, index);
            }
            break;
        }
        vn_parse_node_struct_t *pns_iter = VN_PARSE_NODE_STRUCT(pn_iter);
        if (VN_PARSE_NODE_STRUCT_KIND(pns_iter) == VN_PN_comp_if) {
            c_if_cond(comp, pns_iter->nodes[0], false, l_top);
            pn_iter = pns_iter->nodes[1];
            continue;
        }
        VN_ASSERT(VN_PARSE_NODE_STRUCT_KIND(pns_iter) == VN_PN_comp_for);
        compile_node(comp, pns_iter->nodes[1]);
        EMIT(get_iter, true);
        compile_scope_comp_iter(comp, pns_iter, pn_inner_expr, for_depth + 1);
        break;
    }
    EMIT(jump, l_top);
    EMIT(label_assign, l_end);
    EMIT(for_iter_end);
}

// The first plain positional parameter of a function's parameter list, or null.
qstr compile_first_positional_param(scope_t *scope) {
    vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(scope->pn);
    vn_parse_node_t *items;
    size_t n = vn_parse_node_extract_list(&pns->nodes[1], VN_PN_typedargslist, &items);
    if (n == 0) {
        return VN_QSTRnull;
    }
    if (VN_PARSE_NODE_IS_ID(items[0])) {
        return static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(items[0]));
    }
    if (VN_PARSE_NODE_IS_STRUCT_KIND(items[0], VN_PN_typedargslist_name)) {
        return static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(VN_PARSE_NODE_STRUCT(items[0])->nodes[0]));
    }
    return VN_QSTRnull;  // starts with *args or **kwargs
}

// One pass over one scope; returns what the emitter's end_pass says (false: run the emit pass
// again).
static bool compile_scope(compiler_t *comp, scope_t *scope, pass_kind_t pass) {
    comp->pass = pass;
    comp->scope_cur = scope;
    comp->next_label = 0;
    comp->break_label = COMP_LABEL_INVALID;
    comp->continue_label = COMP_LABEL_INVALID;
    comp->cur_except_level = 0;
    comp->break_continue_except_level = 0;
    comp->cur_line = VN_PARSE_NODE_IS_STRUCT(scope->pn) ? VN_PARSE_NODE_STRUCT(scope->pn)->source_line : 1;
    EMIT(start_pass, pass, scope);
    // Code that runs before the body's first statement (a class body's prologue, a
    // comprehension's loop) belongs to the definition's line.
    EMIT(set_source_line, comp->cur_line);

    switch (scope->kind) {
        case SCOPE_MODULE: {
            vn_parse_node_t pn = scope->pn;
            if (VN_PARSE_NODE_IS_STRUCT_KIND(pn, VN_PN_eval_input)) {
                compile_node(comp, VN_PARSE_NODE_STRUCT(pn)->nodes[0]);  // the value is the result
            } else {
                compile_node(comp, pn);
                EMIT(load_const_tok, VN_TOKEN_KW_NONE);
            }
            break;
        }
        case SCOPE_FUNCTION: {
            // funcdef: name, parameters, return annotation (never evaluated), body, scope
            vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(scope->pn);
            if (pass == VN_PASS_SCOPE) {
                compile_declare_params(comp, scope, &pns->nodes[1], VN_PN_typedargslist);
            }
            compile_node(comp, pns->nodes[3]);
            EMIT(load_const_tok, VN_TOKEN_KW_NONE);
            break;
        }
        case SCOPE_LAMBDA: {
            // lambdef: parameters, body, scope
            vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(scope->pn);
            if (pass == VN_PASS_SCOPE) {
                compile_declare_params(comp, scope, &pns->nodes[0], VN_PN_varargslist);
            }
            compile_node(comp, pns->nodes[1]);
            if (scope->scope_flags & VN_SCOPE_FLAG_GENERATOR) {
                // A generator lambda's value is what it yields; it returns None.
                EMIT(pop_top);
                EMIT(load_const_tok, VN_TOKEN_KW_NONE);
            }
            break;
        }
        case SCOPE_LIST_COMP:
        case SCOPE_DICT_COMP:
        case SCOPE_SET_COMP:
        case SCOPE_GEN_EXPR: {
            // The node holds the element and the outermost for clause; the outermost iterable
            // was evaluated by the enclosing code and arrives as the only argument, named by the
            // empty name (which no user name can clash with).
            vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(scope->pn);
            vn_parse_node_struct_t *pns_comp_for = VN_PARSE_NODE_STRUCT(pns->nodes[1]);
            if (pass == VN_PASS_SCOPE) {
                bool have_star = false;
                scope_declare_param(scope, VN_QSTR_, SCOPE_PARAM_PLAIN, &have_star);
            }
            if (scope->kind == SCOPE_GEN_EXPR) {
                // The argument is an iterator already: put it in the four-slot form as is.
                EMIT(load_null);
                compile_load_id(comp, VN_QSTR_);
                EMIT(load_null);
                EMIT(load_null);
            } else {
                int build = scope->kind == SCOPE_LIST_COMP   ? VN_EMIT_BUILD_LIST
                            : scope->kind == SCOPE_DICT_COMP ? VN_EMIT_BUILD_MAP
                                                             : VN_EMIT_BUILD_SET;
                EMIT(build, 0, build);
                compile_load_id(comp, VN_QSTR_);
                EMIT(get_iter, true);
            }
            compile_scope_comp_iter(comp, pns_comp_for, pns->nodes[0], 0);
            if (scope->kind == SCOPE_GEN_EXPR) {
                EMIT(load_const_tok, VN_TOKEN_KW_NONE);
            }
            break;
        }
        case SCOPE_CLASS: {
            // classdef: name, bases, body, scope
            vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(scope->pn);
            if (pass == VN_PASS_SCOPE) {
                // Methods that use super() close over this name; the body returns its cell.
                scope_find_or_add_id(scope, VN_QSTR___class__, ID_INFO_KIND_LOCAL);
            }
            EMIT(load_global, VN_QSTR___name__, VN_EMIT_IDOP_GLOBAL_NAME);
            EMIT(store_global, VN_QSTR___module__, VN_EMIT_IDOP_GLOBAL_NAME);
            EMIT(load_const_str, static_cast<qstr>(VN_PARSE_NODE_LEAF_ARG(pns->nodes[0])));
            EMIT(store_global, VN_QSTR___qualname__, VN_EMIT_IDOP_GLOBAL_NAME);
            compile_node(comp, pns->nodes[2]);
            id_info_t *id = scope_find(scope, VN_QSTR___class__);
            if (id != nullptr && id->kind == ID_INFO_KIND_CELL) {
                EMIT(load_local, VN_QSTR___class__, id->local_num, VN_EMIT_IDOP_LOCAL_FAST);
            } else {
                EMIT(load_const_tok, VN_TOKEN_KW_NONE);
            }
            break;
        }
    }
    EMIT(return_value);
    VN_ASSERT(comp->compile_error != VN_OBJ_NULL || comp->cur_except_level == 0);
    return vn_emit_bc_end_pass(comp->emit);
}

// ---- Driver -------------------------------------------------------------------------------

namespace {

// What a raise out of the compiler must release: the parse tree always goes, the emitter and
// the scopes are handed back to the heap early (the collector would take them anyway).
struct compile_cleanup_t {
    nlr_jump_callback_node_t callback;
    vn_parse_tree_t *tree;
    compiler_t *comp;
};

void compile_free_all(vn_parse_tree_t *tree, compiler_t *comp) {
    if (comp->emit != nullptr) {
        vn_emit_bc_free(comp->emit);
        comp->emit = nullptr;
    }
    for (scope_t *s = comp->scope_head; s != nullptr;) {
        scope_t *next = s->next;
        scope_free(s);
        s = next;
    }
    comp->scope_head = nullptr;
    vn_parse_tree_clear(tree);
}

void compile_cleanup_on_raise(nlr_jump_callback_node_t *node) {
    compile_cleanup_t *c = reinterpret_cast<compile_cleanup_t *>(node);
    compile_free_all(c->tree, c->comp);
}

}  // namespace

vn_raw_code_t *vn_compile_to_raw_code(vn_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      vn_module_context_t *context) {
    compiler_t comp_state = {};
    compiler_t *comp = &comp_state;
    comp->is_repl = is_repl;
    comp->compile_error = VN_OBJ_NULL;

    compile_cleanup_t cleanup;
    cleanup.tree = parse_tree;
    cleanup.comp = comp;
    nlr_push_jump_callback(&cleanup.callback, compile_cleanup_on_raise);

    vn_emit_common_t emit_common;
    vn_emit_common_init(&emit_common, source_file);
    comp->emit_common = &emit_common;

    scope_t *module_scope = scope_new(SCOPE_MODULE, parse_tree->root, VN_EMIT_OPT_BYTECODE);
    comp->scope_head = module_scope;
    comp->scope_tail = module_scope;
    comp->emit = vn_emit_bc_new(&emit_common);

    // The scope pass over every scope, children included as they are appended.
    size_t max_num_labels = 0;
    scope_t *err_scope = nullptr;
    for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
        compile_scope(comp, s, VN_PASS_SCOPE);
        if (comp->compile_error != VN_OBJ_NULL) {
            err_scope = s;
            break;
        }
        scope_close_over_implicit_globals(s);
        if (comp->next_label > max_num_labels) {
            max_num_labels = comp->next_label;
        }
    }

    if (err_scope == nullptr) {
        for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
            scope_compute_slots(s);
        }
        vn_emit_bc_set_max_num_labels(comp->emit, max_num_labels);
        for (scope_t *s = comp->scope_head; s != nullptr; s = s->next) {
            compile_scope(comp, s, VN_PASS_STACK_SIZE);
            compile_scope(comp, s, VN_PASS_CODE_SIZE);
            while (!compile_scope(comp, s, VN_PASS_EMIT)) {
            }
            if (comp->compile_error != VN_OBJ_NULL) {
                err_scope = s;  // cannot happen: every check is made in the scope pass
                break;
            }
        }
    }

    if (err_scope != nullptr) {
        vn_obj_t exc = comp->compile_error;
        size_t line = comp->compile_error_line;
        if (line == 0) {
            line = VN_PARSE_NODE_IS_STRUCT(err_scope->pn) ? VN_PARSE_NODE_STRUCT(err_scope->pn)->source_line : 1;
        }
        vn_obj_exception_add_traceback(exc, source_file, line, err_scope->simple_name);
        nlr_pop_jump_callback(true);  // frees the tree, the emitter and the scopes
        nlr_raise(exc);
    }

    vn_raw_code_t *rc = module_scope->raw_code;
    vn_emit_common_populate_module_context(&emit_common, context);
    if (context->constants.n_obj == 0) {
        // An empty object table would point just past the qstr table's block, at whatever
        // block follows it, which the collector would then keep alive.
        context->constants.obj_table = nullptr;
    }
    nlr_pop_jump_callback(true);
    return rc;
}

vn_obj_t vn_compile(vn_parse_tree_t *parse_tree, qstr source_file, bool is_repl) {
    vn_module_context_t *context = m_new_obj<vn_module_context_t>();
    context->module.base.type = &vn_type_module;
    context->module.globals = vn_globals_get();
    vn_raw_code_t *rc = vn_compile_to_raw_code(parse_tree, source_file, is_repl, context);
    return vn_make_function_from_proto_fun(rc, context, nullptr);
}
