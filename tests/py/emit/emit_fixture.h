// Shared helpers of the emitter tests: one module's emission driven through the emitter API
// the way the compiler drives it, and the result as disassembly text.
//
//     module_emit_t m;                       // on the test's stack: the collector sees it
//     module_emit_begin(&m);
//     scope_t *s = module_scope();
//     emit_scope(&m, s, [&](emit_t *e) { vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
//                                        vn_emit_bc_return_value(e); });
//     EXPECT_EQ(instructions(&m, s), "     0  51             LOAD_CONST_NONE\n...");
#pragma once

#include <string>

#include "../vn_fixture.h"
#include "py/emit.h"
#include "py/parse.h"
#include "py/showbc.h"

class EmitTest : public VnFixture {
  protected:
    size_t heap_bytes() const override {
        return 2 * 1024 * 1024;
    }
};

struct module_emit_t {
    vn_emit_common_t common;
    emit_t *emit;
    vn_module_context_t context;
};

// A module whose source file is "test.py" (qstr index 0), with room for `max_labels` labels.
void module_emit_begin(module_emit_t *m, size_t max_labels = 64);

scope_t *module_scope();
// A function or class scope named `name`; its parse node lives in `node` (4 words).
scope_t *named_scope(scope_kind_t kind, const char *name, uintptr_t node[4]);

// Runs every pass of `scope` as the compiler does, calling body(emit) once per pass; returns
// how many emit passes were needed.
template <typename F> int emit_scope(module_emit_t *m, scope_t *scope, F &&body) {
    emit_t *emit = m->emit;
    for (pass_kind_t pass : {VN_PASS_SCOPE, VN_PASS_STACK_SIZE, VN_PASS_CODE_SIZE}) {
        vn_emit_bc_start_pass(emit, pass, scope);
        body(emit);
        EXPECT_TRUE(vn_emit_bc_end_pass(emit));
    }
    int n = 0;
    do {
        vn_emit_bc_start_pass(emit, VN_PASS_EMIT, scope);
        body(emit);
        n++;
    } while (!vn_emit_bc_end_pass(emit) && n < 100);
    return n;
}

// The module's tables are built from what was collected so far.
void module_emit_finish(module_emit_t *m);
// The disassembly of a code record and its children (finishes the module first).
std::string disassemble(module_emit_t *m, const vn_raw_code_t *rc);
// Only the instruction lines of one function.
std::string instructions(module_emit_t *m, const vn_raw_code_t *rc);
