// Scope analysis: how the compiled code of each function, class, lambda and comprehension
// reaches each of its names.
//
// Model. Every scope has an array of identifier records, one per distinct name, in the order
// the names are first met. The compiler's first pass over a scope records loads, stores,
// parameters and global/nonlocal declarations; afterwards each name is one of:
//
//   GLOBAL_IMPLICIT(_ASSIGNED)  looked up by name (module and class bodies: local dictionary,
//                               globals, builtins)
//   GLOBAL_EXPLICIT             looked up in the globals (declared global, or any free name in
//                               a function once slots are computed)
//   LOCAL                       a fast slot of the frame
//   CELL                        a slot holding a cell shared with inner functions
//   FREE                        a cell passed in from an enclosing function
//
// Invariants:
//  * scopes are listed in creation order and a scope is created during its parent's first
//    pass, so every parent precedes its children and is fully scanned before them;
//  * a name assigned anywhere in a function is LOCAL (or CELL) throughout it;
//  * the module scope's names are never closed over: a function sees module names as globals;
//  * after scope_compute_slots, slots run: free variables, then parameters (positional,
//    keyword-only, *args, **kwargs), then other locals, then cells that are not parameters.
//    The prelude and the argument binder rely on this order; free variables are passed as
//    leading positional arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/qstr.h"

typedef uintptr_t vn_parse_node_t;  // py/parse.h

enum scope_kind_t : uint8_t {
    SCOPE_MODULE = 0,
    SCOPE_CLASS = 1,
    SCOPE_LAMBDA = 2,
    SCOPE_LIST_COMP = 3,
    SCOPE_DICT_COMP = 4,
    SCOPE_SET_COMP = 5,
    SCOPE_GEN_EXPR = 6,
    SCOPE_FUNCTION = 7,
};

// Lambdas, comprehensions and functions have fast locals and arguments.
constexpr bool scope_kind_is_function_like(scope_kind_t kind) {
    return kind >= SCOPE_LAMBDA;
}

enum id_info_kind_t : uint8_t {
    ID_INFO_KIND_UNDECIDED = 0,
    ID_INFO_KIND_GLOBAL_IMPLICIT = 1,
    ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED = 2,
    ID_INFO_KIND_GLOBAL_EXPLICIT = 3,
    ID_INFO_KIND_LOCAL = 4,
    ID_INFO_KIND_CELL = 5,
    ID_INFO_KIND_FREE = 6,
};

enum : uint8_t {
    ID_FLAG_IS_PARAM = 0x01,
    ID_FLAG_IS_STAR_PARAM = 0x02,
    ID_FLAG_IS_DBL_STAR_PARAM = 0x04,
};

struct id_info_t {
    uint8_t kind;    // id_info_kind_t
    uint8_t flags;   // ID_FLAG_*
    uint16_t local_num;  // slot in the local array (free-variable number for FREE)
    qstr qst;
};
static_assert(sizeof(id_info_t) == 8);

struct scope_t {
    scope_kind_t kind;
    scope_t *parent;      // null for the module
    scope_t *next;        // the compiler's list of all scopes
    vn_parse_node_t pn;   // funcdef, lambdef, classdef, comprehension node, or the module root
    vn_raw_code_t *raw_code;
    uint16_t simple_name;  // qstr
    uint16_t scope_flags;  // VN_SCOPE_FLAG_* (py/bc.h)
    uint16_t emit_options; // VN_EMIT_OPT_* (py/emit.h)
    uint16_t num_pos_args;
    uint16_t num_kwonly_args;
    uint16_t num_def_pos_args;
    uint16_t num_locals;
    uint16_t stack_size;      // maximum value-stack depth (set by the emitter)
    uint16_t exc_stack_size;  // maximum nesting of exception blocks
    uint16_t id_info_alloc;
    uint16_t id_info_len;
    id_info_t *id_info;
};

// Room for the first identifiers, and the growth step: most scopes have only a few names.
constexpr uint16_t SCOPE_ID_INFO_INITIAL = 4;
constexpr uint16_t SCOPE_ID_INFO_GROW = 6;

// A new scope of `kind` over parse node pn, with a fresh code record. The simple name of a
// function or class is the name in its node (its first child); the other kinds have fixed
// names ("<module>", "<lambda>", "<listcomp>", ...).
scope_t *scope_new(scope_kind_t kind, vn_parse_node_t pn, uint16_t emit_options);
void scope_free(scope_t *scope);

id_info_t *scope_find(scope_t *scope, qstr qst);                    // null when absent
id_info_t *scope_find_or_add_id(scope_t *scope, qstr qst, id_info_kind_t kind);
id_info_t *scope_find_global(scope_t *scope, qstr qst);             // in the module scope

// Turns an implicit global of `scope` into a free variable when an enclosing function binds
// the name, and makes the name a cell (or free) in the scopes between.
void scope_check_to_close_over(scope_t *scope, id_info_t *id);

// ---- First-pass declarations (the compiler reports a returned message as SyntaxError) ------

enum scope_param_kind_t : uint8_t {
    SCOPE_PARAM_PLAIN = 0,    // name, or name=default
    SCOPE_PARAM_STAR = 1,     // *name, or a bare * (qst = VN_QSTRnull)
    SCOPE_PARAM_DBL_STAR = 2, // **name
};

// Declares the next parameter of a function or lambda, in source order. *have_star is the
// caller's "a * was seen in this parameter list" state (false at the start of the list).
// Returns null, or the message of the syntax error.
const char *scope_declare_param(scope_t *scope, qstr qst, scope_param_kind_t kind, bool *have_star);

// `global name` and `nonlocal name` in `scope`. Return null or the error message.
const char *scope_declare_global(scope_t *scope, qstr qst);
const char *scope_declare_nonlocal(scope_t *scope, qstr qst);

// The end of a scope's first pass: every name still an implicit global is checked for being
// bound by an enclosing function.
void scope_close_over_implicit_globals(scope_t *scope);

// ---- After every first pass ----------------------------------------------------------------

// Assigns slots and num_locals (and folds the free variables into num_pos_args). Called for
// every scope in list order once all first passes are done.
void scope_compute_slots(scope_t *scope);
