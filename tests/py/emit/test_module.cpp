// What the emitter collects per module (qstr and constant tables), the prelude it writes, the
// limits that raise "bytecode overflow", and its state across a collection.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "emit_fixture.h"

namespace {

qstr Q(const char *s) {
    return qstr_from_str(s);
}

std::string hex(const uint8_t *p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof(b), i ? " %02x" : "%02x", p[i]);
        out += b;
    }
    return out;
}

vn_obj_t tuple2(vn_obj_t a, vn_obj_t b) {
    vn_obj_t items[] = {a, b};
    return vn_obj_new_tuple(2, items);
}

}  // namespace

// Constants share a table entry only when the program cannot tell them apart.
TEST_F(EmitTest, ConstantsShareOnlyWhenStrictlyEqual) {
    vn_obj_t one = VN_OBJ_NEW_SMALL_INT(1);
    vn_obj_t long_text = vn_obj_new_str("a text too long to be worth interning", 37);
    vn_obj_t same_text = vn_obj_new_str("a text too long to be worth interning", 37);
    ASSERT_NE(long_text, same_text);
    struct {
        vn_obj_t a;
        vn_obj_t b;
        bool shared;
    } cases[] = {
        {vn_obj_new_float(1.5f), vn_obj_new_float(1.5f), true},
        {vn_obj_new_float(0.0f), vn_obj_new_float(-0.0f), false},
        {vn_obj_new_float(NAN), vn_obj_new_float(NAN), true},
        {long_text, same_text, true},
        {one, vn_obj_new_float(1.0f), false},
        {vn_const_true, one, false},
        {vn_const_ellipsis, vn_const_ellipsis, true},
        {tuple2(one, vn_obj_new_float(2.0f)), tuple2(one, vn_obj_new_float(2.0f)), true},
        {tuple2(one, vn_obj_new_float(0.0f)), tuple2(one, vn_obj_new_float(-0.0f)), false},
        {tuple2(one, one), tuple2(one, vn_obj_new_float(1.0f)), false},
        {tuple2(one, one), tuple2(vn_const_true, one), false},
    };
    for (size_t i = 0; i < VN_ARRAY_SIZE(cases); i++) {
        module_emit_t m;
        module_emit_begin(&m);
        vn_emit_common_t *c = &m.common;
        size_t ia = vn_emit_common_use_const_obj(c, cases[i].a);
        size_t ib = vn_emit_common_use_const_obj(c, cases[i].b);
        EXPECT_EQ(ia == ib, cases[i].shared) << "case " << i;
        EXPECT_EQ(c->const_obj_len, cases[i].shared ? 1u : 2u) << "case " << i;
        EXPECT_EQ(vn_emit_common_use_const_obj(c, cases[i].a), ia);  // using again adds nothing
    }
}

// Names get table indices in order of first use, the source file first; indices from 128 on
// take two-byte operands.
TEST_F(EmitTest, QstrTable) {
    module_emit_t m;
    module_emit_begin(&m);
    scope_t *s = module_scope();
    char name[8];
    emit_scope(&m, s, [&](emit_t *e) {
        for (int i = 0; i < 200; i++) {
            snprintf(name, sizeof(name), "n%d", i);
            vn_emit_bc_load_global(e, Q(name), VN_EMIT_IDOP_GLOBAL_NAME);
            vn_emit_bc_pop_top(e);
        }
        vn_emit_bc_load_global(e, Q("n5"), VN_EMIT_IDOP_GLOBAL_NAME);
        vn_emit_bc_return_value(e);
    });
    module_emit_finish(&m);
    const vn_module_constants_t *cm = &m.context.constants;
    ASSERT_EQ(cm->n_qstr, 202u);  // the file, "<module>", n0..n199
    EXPECT_STREQ(qstr_str(cm->qstr_table[0]), "test.py");
    EXPECT_STREQ(qstr_str(cm->qstr_table[1]), "<module>");
    EXPECT_STREQ(qstr_str(cm->qstr_table[2]), "n0");
    EXPECT_STREQ(qstr_str(cm->qstr_table[201]), "n199");
    EXPECT_EQ(cm->n_obj, 0u);

    vn_bc_prelude_t prelude;
    vn_bc_decode_prelude(s->raw_code->fun_data, &prelude);
    const uint8_t *ip = prelude.opcodes;
    for (int i = 0; i < 200; i++) {
        size_t size = vn_bc_instruction_size(ip);
        EXPECT_EQ(size, i + 2 < 128 ? 2u : 3u) << i;
        const uint8_t *p = ip + 1;
        EXPECT_EQ(vn_bc_decode_uint(&p), static_cast<vn_uint_t>(i + 2));
        ip += size + 1;  // and the POP_TOP
    }
    EXPECT_EQ(hex(ip, 2), "11 07");  // n5 again: its first index
}

// f(a, b=1, *, k) where `a` is a cell, with code on lines 1 and 3: the whole prelude byte by
// byte.
TEST_F(EmitTest, PreludeBytes) {
    module_emit_t m;
    module_emit_begin(&m);
    uintptr_t node[4];
    scope_t *f = named_scope(SCOPE_FUNCTION, "f", node);
    bool star = false;
    for (const char *p : {"a", "b"}) {
        scope_declare_param(f, Q(p), SCOPE_PARAM_PLAIN, &star);
    }
    scope_declare_param(f, VN_QSTRnull, SCOPE_PARAM_STAR, &star);
    scope_declare_param(f, Q("k"), SCOPE_PARAM_PLAIN, &star);
    scope_find(f, Q("a"))->kind = ID_INFO_KIND_CELL;
    f->num_def_pos_args = 1;
    scope_compute_slots(f);
    emit_scope(&m, f, [&](emit_t *e) {
        vn_emit_bc_load_local(e, Q("b"), 1, VN_EMIT_IDOP_LOCAL_FAST);
        vn_emit_bc_pop_top(e);
        vn_emit_bc_set_source_line(e, 3);
        vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
        vn_emit_bc_return_value(e);
    });
    const vn_raw_code_t *rc = f->raw_code;
    vn_bc_prelude_t prelude;
    vn_bc_decode_prelude(rc->fun_data, &prelude);
    // signature: n_state 4 (stack 1 + 3 locals), 2 positional, 1 keyword-only, 1 default:
    //   1 0011 0 10 = 9a, then 0 0 00 1 0 0 1 = 09
    // sizes: n_info 5 (name, three parameters, one line entry) and one cell: 0 00101 1 = 0b
    // info: f a b k (qstr indices 1..4), the entry (2 bytes, 2 lines) = 42; cells: slot 0
    EXPECT_EQ(hex(rc->fun_data, static_cast<size_t>(prelude.opcodes - rc->fun_data)),
              "9a 09 0b 01 02 03 04 42 00");
    EXPECT_EQ(prelude.sig.n_state, 4u);
    EXPECT_EQ(prelude.n_info, 5u);
    EXPECT_EQ(prelude.n_cell, 1u);
    EXPECT_EQ(hex(prelude.opcodes, rc->fun_data_len - (prelude.opcodes - rc->fun_data)), "b1 59 51 63");
}

// Operands beyond their encoding raise RuntimeError("bytecode overflow") at the end of the
// emit pass; at the limit they are fine.
TEST_F(EmitTest, OperandLimits) {
    struct {
        const char *what;
        std::function<void(emit_t *)> body;
        bool overflows;
    } cases[] = {
        {"255 positional arguments",
         [](emit_t *e) {
             for (int i = 0; i < 256; i++) {
                 vn_emit_bc_load_null(e);
             }
             vn_emit_bc_call_function(e, 255, 0, 0);
             vn_emit_bc_pop_top(e);
         },
         false},
        {"256 positional arguments",
         [](emit_t *e) {
             for (int i = 0; i < 257; i++) {
                 vn_emit_bc_load_null(e);
             }
             vn_emit_bc_call_function(e, 256, 0, 0);
             vn_emit_bc_pop_top(e);
         },
         true},
        {"256 keyword arguments",
         [](emit_t *e) {
             for (int i = 0; i < 2 + 512; i++) {
                 vn_emit_bc_load_null(e);
             }
             vn_emit_bc_call_method(e, 0, 256, 0);
             vn_emit_bc_pop_top(e);
         },
         true},
        {"256 names before a star",
         [](emit_t *e) {
             vn_emit_bc_load_null(e);
             vn_emit_bc_unpack_ex(e, 256, 0);
             for (int i = 0; i < 257; i++) {
                 vn_emit_bc_pop_top(e);
             }
         },
         true},
        {"128 exception levels",
         [](emit_t *e) {
             vn_emit_bc_label_assign(e, 0);
             vn_emit_bc_unwind_jump(e, 0, 128);
         },
         true},
        {"a value stack of 65536",
         [](emit_t *e) {
             for (int i = 0; i < 65536; i++) {
                 vn_emit_bc_load_null(e);
             }
             for (int i = 0; i < 65536; i++) {
                 vn_emit_bc_pop_top(e);
             }
         },
         true},
    };
    for (const auto &c : cases) {
        module_emit_t m;
        module_emit_begin(&m);
        scope_t *s = module_scope();
        auto body = [&](emit_t *e) {
            c.body(e);
            vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
            vn_emit_bc_return_value(e);
        };
        vn_obj_t exc = vn_test::catch_exc([&] { emit_scope(&m, s, body); });
        EXPECT_EQ(exc == VN_OBJ_NULL ? "" : vn_test::exception_line(exc),
                  c.overflows ? "RuntimeError: bytecode overflow" : "")
            << c.what;
    }
}

// Closures over more than 255 cells and cells in slots above 255 cannot be encoded either.
TEST_F(EmitTest, CellLimits) {
    for (size_t n_locals : {255, 256}) {
        module_emit_t m;
        module_emit_begin(&m);
        uintptr_t node[4];
        scope_t *f = named_scope(SCOPE_FUNCTION, "f", node);
        char name[32];
        for (size_t i = 0; i < n_locals; i++) {
            snprintf(name, sizeof(name), "v%zu", i);
            vn_emit_common_get_id_for_modification(f, Q(name));
        }
        scope_find_or_add_id(f, Q("cell"), ID_INFO_KIND_CELL);
        scope_compute_slots(f);
        ASSERT_EQ(scope_find(f, Q("cell"))->local_num, n_locals);
        vn_obj_t exc = vn_test::catch_exc([&] {
            emit_scope(&m, f, [&](emit_t *e) {
                vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
                vn_emit_bc_return_value(e);
            });
        });
        EXPECT_EQ(exc == VN_OBJ_NULL ? "" : vn_test::exception_line(exc),
                  n_locals < 256 ? "" : "RuntimeError: bytecode overflow")
            << n_locals;
    }
    for (size_t n_cells : {255, 256}) {
        module_emit_t m;
        module_emit_begin(&m);
        scope_t *s = module_scope();
        scope_t *child = scope_new(SCOPE_LAMBDA, VN_PARSE_NODE_NULL, VN_EMIT_OPT_BYTECODE);
        vn_obj_t exc = vn_test::catch_exc([&] {
            emit_scope(&m, s, [&](emit_t *e) {
                for (size_t i = 0; i < n_cells; i++) {
                    vn_emit_bc_load_null(e);
                }
                vn_emit_bc_make_closure(e, child, n_cells, 0, 0);
                vn_emit_bc_return_value(e);
            });
        });
        EXPECT_EQ(exc == VN_OBJ_NULL ? "" : vn_test::exception_line(exc),
                  n_cells < 256 ? "" : "RuntimeError: bytecode overflow")
            << n_cells;
    }
}

// The emitter's buffers and the collected constants live on the heap between passes; a
// collection at any point must leave them intact.
TEST_F(EmitTest, SurvivesCollections) {
    module_emit_t m;
    module_emit_begin(&m);
    scope_t *s = module_scope();
    emit_scope(&m, s, [&](emit_t *e) {
        collect();
        vn_emit_bc_label_assign(e, 0);
        // a fresh tuple each pass, strictly equal to the first one collected
        vn_emit_bc_load_const_obj(e, tuple2(VN_OBJ_NEW_SMALL_INT(7), vn_obj_new_float(0.5f)));
        collect();
        vn_emit_bc_pop_jump_if(e, true, 0);
        vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
        vn_emit_bc_return_value(e);
    });
    collect();
    EXPECT_EQ(instructions(&m, s->raw_code), R"(     0  23 00          LOAD_CONST_OBJ #0 (7, 0.5)
     2  43 3c          POP_JUMP_IF_TRUE 0
     4  51             LOAD_CONST_NONE
     5  63             RETURN_VALUE
)");
}
