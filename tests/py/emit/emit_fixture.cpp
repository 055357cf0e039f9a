/*
 * Drives one module's bytecode emission for tests and renders the result as text. The begin
 * function must run first, since it sets up the common tables and the emitter that scopes are then
 * emitted with. Both text functions refill the module context from those tables before printing,
 * because the printers are given its constants.
 */
#include "emit_fixture.h"

void module_emit_begin(module_emit_t *m, size_t max_labels) {
    memset(m, 0, sizeof(*m));
    vn_emit_common_init(&m->common, qstr_from_str("test.py"));
    m->emit = vn_emit_bc_new(&m->common);
    vn_emit_bc_set_max_num_labels(m->emit, max_labels);
}

scope_t *module_scope() {
    scope_t *s = scope_new(SCOPE_MODULE, VN_PARSE_NODE_NULL, VN_EMIT_OPT_BYTECODE);
    scope_compute_slots(s);
    return s;
}

scope_t *named_scope(scope_kind_t kind, const char *name, uintptr_t node[4]) {
    auto *pns = reinterpret_cast<vn_parse_node_struct_t *>(node);
    pns->source_line = 1;
    // The low byte holds the node kind and the bits above it the child count, here 1 for the name.
    pns->kind_num_nodes = (kind == SCOPE_CLASS ? VN_PN_classdef : VN_PN_funcdef) | (1u << 8);
    pns->nodes[0] = vn_parse_node_new_leaf(VN_PARSE_NODE_ID, qstr_from_str(name));
    return scope_new(kind, reinterpret_cast<vn_parse_node_t>(pns), VN_EMIT_OPT_BYTECODE);
}

void module_emit_finish(module_emit_t *m) {
    vn_emit_common_populate_module_context(&m->common, &m->context);
}

std::string disassemble(module_emit_t *m, const vn_raw_code_t *rc) {
    module_emit_finish(m);
    std::string out;
    vn_print_t print = vn_test::string_print(&out);
    vn_raw_code_print(&print, rc, &m->context.constants);
    return out;
}

std::string instructions(module_emit_t *m, const vn_raw_code_t *rc) {
    module_emit_finish(m);
    std::string text;
    vn_print_t print = vn_test::string_print(&text);
    vn_bytecode_print(&print, rc->fun_data, rc->fun_data_len, rc->children, &m->context.constants);
    // instruction lines start with the offset, right-aligned after two spaces
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        std::string line = text.substr(pos, eol - pos + 1);
        // Index 5 is the last digit of the offset: '0' for offset 0, '2' for offset 12. Lines with
        // another character there are dropped.
        if (line.size() > 6 && line[5] >= '0' && line[5] <= '9') {
            out += line;
        }
        pos = eol + 1;
    }
    return out;
}
