// Scope analysis (model and invariants in py/scope.h).
#include "py/scope.h"

#include <cstring>

#include "py/emit.h"
#include "py/misc.h"
#include "py/parse.h"
#include "py/runtime.h"

scope_t *scope_new(scope_kind_t kind, vn_parse_node_t pn, uint16_t emit_options) {
    scope_t *scope = m_new_obj<scope_t>();
    scope->kind = kind;
    scope->pn = pn;
    switch (kind) {
        case SCOPE_MODULE:
            scope->simple_name = VN_QSTR__lt_module_gt_;
            break;
        case SCOPE_FUNCTION:
        case SCOPE_CLASS: {
            // funcdef and classdef nodes start with the name (the keyword is not kept)
            vn_parse_node_struct_t *pns = VN_PARSE_NODE_STRUCT(pn);
            VN_ASSERT(VN_PARSE_NODE_STRUCT_NUM_NODES(pns) > 0 && VN_PARSE_NODE_IS_ID(pns->nodes[0]));
            scope->simple_name = static_cast<uint16_t>(VN_PARSE_NODE_LEAF_ARG(pns->nodes[0]));
            break;
        }
        case SCOPE_LAMBDA:
            scope->simple_name = VN_QSTR__lt_lambda_gt_;
            break;
        case SCOPE_LIST_COMP:
            scope->simple_name = VN_QSTR__lt_listcomp_gt_;
            break;
        case SCOPE_DICT_COMP:
            scope->simple_name = VN_QSTR__lt_dictcomp_gt_;
            break;
        case SCOPE_SET_COMP:
            scope->simple_name = VN_QSTR__lt_setcomp_gt_;
            break;
        case SCOPE_GEN_EXPR:
            scope->simple_name = VN_QSTR__lt_genexpr_gt_;
            break;
    }
    scope->raw_code = vn_emit_glue_new_raw_code();
    scope->emit_options = emit_options;
    scope->id_info_alloc = SCOPE_ID_INFO_INITIAL;
    scope->id_info = m_new<id_info_t>(scope->id_info_alloc);
    return scope;
}

void scope_free(scope_t *scope) {
    m_del(scope->id_info);
    m_del(scope);
}

id_info_t *scope_find(scope_t *scope, qstr qst) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        if (scope->id_info[i].qst == qst) {
            return &scope->id_info[i];
        }
    }
    return nullptr;
}

// Adding an identifier may move the array: a record pointer into a scope is good only until
// the next identifier is added to that same scope.
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind) {
    id_info_t *id = scope_find(scope, qst);
    if (id != nullptr) {
        return id;
    }
    if (scope->id_info_len >= scope->id_info_alloc) {
        // Counts and slots are 16 bits: a scope with more names cannot be represented.
        if (scope->id_info_alloc > UINT16_MAX - SCOPE_ID_INFO_GROW) {
            vn_raise_RuntimeError(VN_ERROR_TEXT("bytecode overflow"));
        }
        uint16_t alloc = static_cast<uint16_t>(scope->id_info_alloc + SCOPE_ID_INFO_GROW);
        scope->id_info = m_renew(scope->id_info, alloc);
        scope->id_info_alloc = alloc;
    }
    id = &scope->id_info[scope->id_info_len++];
    id->kind = kind;
    id->flags = 0;
    id->local_num = 0;
    id->qst = qst;
    return id;
}

id_info_t *scope_find_global(scope_t *scope, qstr qst) {
    while (scope->parent != nullptr) {
        scope = scope->parent;
    }
    return scope_find(scope, qst);
}

// qst is bound by an enclosing function: every scope between `scope` and the binding one
// passes the cell on as a free variable, and the binding scope's local becomes a cell.
static void scope_close_over_in_parents(scope_t *scope, qstr qst) {
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *id = scope_find(s, qst);
        if (id == nullptr) {
            scope_find_or_add_id(s, qst, ID_INFO_KIND_FREE);
            continue;
        }
        if (id->kind == ID_INFO_KIND_LOCAL) {
            id->kind = ID_INFO_KIND_CELL;
        } else {
            // the first record met is what scope_check_to_close_over found: a cell or free
            VN_ASSERT(id->kind == ID_INFO_KIND_CELL || id->kind == ID_INFO_KIND_FREE);
        }
        return;
    }
    VN_UNREACHABLE();  // only called when an enclosing function binds the name
}

void scope_check_to_close_over(scope_t *scope, id_info_t *id) {
    if (scope->parent == nullptr) {
        return;
    }
    // The module scope ends the search: its names are globals, never cells.
    for (scope_t *s = scope->parent; s->parent != nullptr; s = s->parent) {
        id_info_t *id2 = scope_find(s, id->qst);
        if (id2 == nullptr) {
            continue;
        }
        if (id2->kind == ID_INFO_KIND_LOCAL || id2->kind == ID_INFO_KIND_CELL ||
            id2->kind == ID_INFO_KIND_FREE) {
            id->kind = ID_INFO_KIND_FREE;
            scope_close_over_in_parents(scope, id->qst);
        }
        // Any other record (a class attribute, a global) hides the outer binding.
        return;
    }
}

const char *scope_declare_param(scope_t *scope, qstr qst, scope_param_kind_t kind, bool *have_star) {
    VN_ASSERT(scope_kind_is_function_like(scope->kind));
    if (scope->scope_flags & VN_SCOPE_FLAG_VARKEYWORDS) {
        return VN_ERROR_TEXT("invalid syntax");  // nothing may follow **kwargs
    }
    uint8_t flags = ID_FLAG_IS_PARAM;
    switch (kind) {
        case SCOPE_PARAM_PLAIN:
            if (*have_star) {
                scope->num_kwonly_args++;
            } else {
                scope->num_pos_args++;
            }
            break;
        case SCOPE_PARAM_STAR:
            if (*have_star) {
                return VN_ERROR_TEXT("invalid syntax");
            }
            *have_star = true;
            if (qst == VN_QSTRnull) {
                return nullptr;  // a bare *: keyword-only parameters follow
            }
            scope->scope_flags |= VN_SCOPE_FLAG_VARARGS;
            flags |= ID_FLAG_IS_STAR_PARAM;
            break;
        case SCOPE_PARAM_DBL_STAR:
            scope->scope_flags |= VN_SCOPE_FLAG_VARKEYWORDS;
            flags |= ID_FLAG_IS_DBL_STAR_PARAM;
            break;
    }
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_UNDECIDED);
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        return VN_ERROR_TEXT("argument name reused");
    }
    id->kind = ID_INFO_KIND_LOCAL;
    id->flags = flags;
    return nullptr;
}

const char *scope_declare_global(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_UNDECIDED);
    if (id->kind != ID_INFO_KIND_UNDECIDED && id->kind != ID_INFO_KIND_GLOBAL_EXPLICIT) {
        return VN_ERROR_TEXT("identifier redefined as global");
    }
    id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    id_info_t *module_id = scope_find_global(scope, qst);
    if (module_id != nullptr) {
        module_id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
    }
    return nullptr;
}

const char *scope_declare_nonlocal(scope_t *scope, qstr qst) {
    if (scope->kind == SCOPE_MODULE) {
        return VN_ERROR_TEXT("can't declare nonlocal in outer code");
    }
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_UNDECIDED);
    if (id->kind == ID_INFO_KIND_FREE) {
        return nullptr;
    }
    if (id->kind != ID_INFO_KIND_UNDECIDED) {
        return VN_ERROR_TEXT("identifier redefined as nonlocal");
    }
    id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT;
    scope_check_to_close_over(scope, id);  // adds records to the parents only: id stays valid
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        return VN_ERROR_TEXT("no binding for nonlocal found");
    }
    return nullptr;
}

void scope_close_over_implicit_globals(scope_t *scope) {
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            scope_check_to_close_over(scope, id);
        }
    }
}

// Moves the named *args record to just after the last plain parameter (the keyword-only ones
// between move down one place, keeping their order), so that its slot follows every
// positional and keyword-only parameter and precedes **kwargs. Parameters are the scope's
// first records, in source order.
static void scope_move_star_param(scope_t *scope) {
    size_t star = SIZE_MAX;
    size_t last_plain = SIZE_MAX;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        const id_info_t *id = &scope->id_info[i];
        if (id->flags & ID_FLAG_IS_STAR_PARAM) {
            star = i;
        } else if (id->flags == ID_FLAG_IS_PARAM && star != SIZE_MAX) {
            last_plain = i;
        }
    }
    VN_ASSERT(star != SIZE_MAX);
    if (last_plain != SIZE_MAX) {
        id_info_t star_id = scope->id_info[star];
        memmove(&scope->id_info[star], &scope->id_info[star + 1], (last_plain - star) * sizeof(id_info_t));
        scope->id_info[last_plain] = star_id;
    }
}

void scope_compute_slots(scope_t *scope) {
    bool function_like = scope_kind_is_function_like(scope->kind);
    if (scope->scope_flags & VN_SCOPE_FLAG_VARARGS) {
        scope_move_star_param(scope);
    }

    // Parameters and locals, in record order. Parameters keep their slot even when they became
    // cells: the argument binder wraps such a slot in a cell at call time.
    scope->num_locals = 0;
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (scope->kind == SCOPE_CLASS && id->qst == VN_QSTR___class__) {
            // The class body only keeps a slot for __class__ when a method closes over it
            // (below, as a cell). Otherwise the body reaches the name through its namespace
            // like any class-level name, which keeps a stray `__class__` in a class body from
            // addressing a slot that the frame does not have.
            if (id->kind == ID_INFO_KIND_LOCAL) {
                id->kind = ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
            }
            continue;
        }
        if (function_like && id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
            id->kind = ID_INFO_KIND_GLOBAL_EXPLICIT;
        }
        if (id->kind == ID_INFO_KIND_LOCAL || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }

    // Cells that are not parameters come after all locals.
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind == ID_INFO_KIND_CELL && !(id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = scope->num_locals++;
        }
    }

    // Free variables are numbered in the parent's record order (the order in which the parent
    // loads the cells for MAKE_CLOSURE) and come first: they arrive as leading arguments.
    if (scope->parent == nullptr) {
        return;
    }
    uint16_t num_free = 0;
    for (size_t j = 0; j < scope->parent->id_info_len; j++) {
        const id_info_t *id2 = &scope->parent->id_info[j];
        if (id2->kind != ID_INFO_KIND_CELL && id2->kind != ID_INFO_KIND_FREE) {
            continue;
        }
        for (size_t i = 0; i < scope->id_info_len; i++) {
            id_info_t *id = &scope->id_info[i];
            if (id->kind == ID_INFO_KIND_FREE && id->qst == id2->qst) {
                id->local_num = num_free++;
            }
        }
    }
    if (num_free == 0) {
        return;
    }
    for (size_t i = 0; i < scope->id_info_len; i++) {
        id_info_t *id = &scope->id_info[i];
        if (id->kind != ID_INFO_KIND_FREE || (id->flags & ID_FLAG_IS_PARAM)) {
            id->local_num = static_cast<uint16_t>(id->local_num + num_free);
        }
    }
    scope->num_pos_args = static_cast<uint16_t>(scope->num_pos_args + num_free);
    scope->num_locals = static_cast<uint16_t>(scope->num_locals + num_free);
}

// ---- Identifier operations --------------------------------------------------------------------

id_info_t *vn_emit_common_get_id_for_modification(scope_t *scope, qstr qst) {
    id_info_t *id = scope_find_or_add_id(scope, qst, ID_INFO_KIND_GLOBAL_IMPLICIT);
    if (id->kind == ID_INFO_KIND_GLOBAL_IMPLICIT) {
        id->kind = scope_kind_is_function_like(scope->kind) ? ID_INFO_KIND_LOCAL
                                                            : ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED;
    }
    return id;
}

void vn_emit_common_id_op(emit_t *emit, const vn_emit_method_table_id_ops_t *emit_method_table,
                          scope_t *scope, qstr qst) {
    if (emit->pass == VN_PASS_SCOPE) {
        return;  // identifiers are still being collected
    }
    id_info_t *id = scope_find(scope, qst);
    VN_FATAL_IF(id == nullptr);  // every name was recorded in the first pass
    switch (id->kind) {
        case ID_INFO_KIND_GLOBAL_IMPLICIT:
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED:
            emit_method_table->global(emit, qst, VN_EMIT_IDOP_GLOBAL_NAME);
            break;
        case ID_INFO_KIND_GLOBAL_EXPLICIT:
            emit_method_table->global(emit, qst, VN_EMIT_IDOP_GLOBAL_GLOBAL);
            break;
        case ID_INFO_KIND_LOCAL:
            emit_method_table->local(emit, qst, id->local_num, VN_EMIT_IDOP_LOCAL_FAST);
            break;
        case ID_INFO_KIND_CELL:
        case ID_INFO_KIND_FREE:
            emit_method_table->local(emit, qst, id->local_num, VN_EMIT_IDOP_LOCAL_DEREF);
            break;
        default:
            VN_UNREACHABLE();  // an undecided record does not survive its declaration
    }
}
