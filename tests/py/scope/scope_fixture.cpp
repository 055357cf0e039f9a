/*
 * Builds scope records by hand with the calls a compiler's first pass would make, and prints a
 * scope as one line of text to compare. A new scope goes through add, which sets its parent, links
 * it behind the previous one and registers it. Loads, stores, parameters and declarations then
 * fill its identifier records, and slots are computed last, over the registered scopes together.
 * scopes_ and have_star_ run in parallel, while nodes_ keeps the invented parse nodes alive.
 */
#include "scope_fixture.h"

#include "py/emit.h"

namespace scope_test {

static const char *kind_name(uint8_t kind) {
    switch (kind) {
        case ID_INFO_KIND_UNDECIDED: return "UNDECIDED";
        case ID_INFO_KIND_GLOBAL_IMPLICIT: return "GLOBAL_IMPLICIT";
        case ID_INFO_KIND_GLOBAL_IMPLICIT_ASSIGNED: return "GLOBAL_IMPLICIT_ASSIGNED";
        case ID_INFO_KIND_GLOBAL_EXPLICIT: return "GLOBAL_EXPLICIT";
        case ID_INFO_KIND_LOCAL: return "LOCAL";
        case ID_INFO_KIND_CELL: return "CELL";
        case ID_INFO_KIND_FREE: return "FREE";
    }
    return "?";
}

std::string describe(const scope_t *s) {
    // appended piece by piece: GCC 12 warns falsely about chained string additions
    std::string out = qstr_str(s->simple_name);
    out.append(": pos ").append(std::to_string(s->num_pos_args));
    out.append(" kwonly ").append(std::to_string(s->num_kwonly_args));
    out.append(" locals ").append(std::to_string(s->num_locals));
    for (size_t i = 0; i < s->id_info_len; i++) {
        const id_info_t *id = &s->id_info[i];
        out.append(" | ").append(id->qst == VN_QSTR_ ? "''" : qstr_str(id->qst));
        out.append(" ").append(kind_name(id->kind));
        // Relies on the kinds that have a slot (LOCAL, CELL, FREE) being numbered from LOCAL
        // upwards; the global kinds print no slot.
        if (id->kind >= ID_INFO_KIND_LOCAL) {
            out.append("@").append(std::to_string(id->local_num));
        }
        if (id->flags & ID_FLAG_IS_STAR_PARAM) {
            out.append("+star");
        } else if (id->flags & ID_FLAG_IS_DBL_STAR_PARAM) {
            out.append("+dblstar");
        } else if (id->flags & ID_FLAG_IS_PARAM) {
            out.append("+param");
        }
    }
    return out;
}

scope_t *ScopeBuilder::add(scope_t *s, scope_t *parent) {
    s->parent = parent;
    if (!scopes_.empty()) {
        scopes_.back()->next = s;
    }
    scopes_.push_back(s);
    have_star_.push_back(false);
    return s;
}

vn_parse_node_t ScopeBuilder::named_node(unsigned rule, const char *name) {
    // a struct node whose first child is the name: all that scope_new reads of it
    nodes_.emplace_back(new uintptr_t[4]());
    // The pointer stays good when nodes_ grows, since a reallocation moves the owning pointers and
    // not the arrays they own.
    auto *pns = reinterpret_cast<vn_parse_node_struct_t *>(nodes_.back().get());
    pns->source_line = 1;
    // The rule sits in the low 8 bits and the child count, 1, above them: a rule of 5 would give 5
    // + 256 = 261.
    pns->kind_num_nodes = rule | (1u << 8);
    pns->nodes[0] = vn_parse_node_new_leaf(VN_PARSE_NODE_ID, qstr_from_str(name));
    return reinterpret_cast<vn_parse_node_t>(pns);
}

scope_t *ScopeBuilder::module() {
    return add(scope_new(SCOPE_MODULE, VN_PARSE_NODE_NULL, VN_EMIT_OPT_BYTECODE), nullptr);
}

scope_t *ScopeBuilder::function(scope_t *parent, const char *name) {
    return add(scope_new(SCOPE_FUNCTION, named_node(VN_PN_funcdef, name), VN_EMIT_OPT_BYTECODE), parent);
}

scope_t *ScopeBuilder::class_(scope_t *parent, const char *name) {
    scope_t *s = add(scope_new(SCOPE_CLASS, named_node(VN_PN_classdef, name), VN_EMIT_OPT_BYTECODE), parent);
    scope_find_or_add_id(s, VN_QSTR___class__, ID_INFO_KIND_LOCAL);  // as the compiler does first
    return s;
}

scope_t *ScopeBuilder::scope(scope_t *parent, scope_kind_t kind) {
    scope_t *s = add(scope_new(kind, VN_PARSE_NODE_NULL, VN_EMIT_OPT_BYTECODE), parent);
    if (kind != SCOPE_LAMBDA) {
        // a comprehension's one parameter: the iterator, under a name no user name can clash with
        id_info_t *id = scope_find_or_add_id(s, VN_QSTR_, ID_INFO_KIND_LOCAL);
        id->flags = ID_FLAG_IS_PARAM;
        s->num_pos_args = 1;
    }
    return s;
}

void ScopeBuilder::load(scope_t *s, const char *name) {
    vn_emit_common_get_id_for_load(s, qstr_from_str(name));
}

void ScopeBuilder::store(scope_t *s, const char *name) {
    vn_emit_common_get_id_for_modification(s, qstr_from_str(name));
}

static std::string message(const char *m) {
    return m == nullptr ? "" : m;
}

std::string ScopeBuilder::param(scope_t *s, const char *name, scope_param_kind_t kind) {
    size_t i = 0;
    // s must have been made by this builder, as the search ends only on a match.
    while (scopes_[i] != s) {
        i++;
    }
    // vector<bool> packs its elements as bits and can't hand out a bool pointer, so the flag goes
    // through a local and is written back after the call.
    bool have_star = have_star_[i];
    qstr qst = name == nullptr ? VN_QSTRnull : qstr_from_str(name);
    std::string m = message(scope_declare_param(s, qst, kind, &have_star));
    have_star_[i] = have_star;
    return m;
}

std::string ScopeBuilder::global(scope_t *s, const char *name) {
    return message(scope_declare_global(s, qstr_from_str(name)));
}

std::string ScopeBuilder::nonlocal(scope_t *s, const char *name) {
    return message(scope_declare_nonlocal(s, qstr_from_str(name)));
}

void ScopeBuilder::end_first_pass(scope_t *s) {
    scope_close_over_implicit_globals(s);
}

void ScopeBuilder::compute_slots() {
    // Creation order puts a parent before its children, whose free variables are numbered from the
    // parent's records. The first passes must be over by now, since a later inner scope can still
    // turn a local into a cell.
    for (scope_t *s : scopes_) {
        scope_compute_slots(s);
    }
}

}  // namespace scope_test
