// The line-number table as the emitter writes it, and the lookup of every instruction's line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "emit_fixture.h"

namespace {

// The prelude's "lines:" row and the line of each instruction, "offset:line" each.
std::string lines_of(module_emit_t *m, const vn_raw_code_t *rc) {
    std::string text = disassemble(m, rc);
    size_t at = text.find("  lines:");
    std::string out = text.substr(at + 9, text.find('\n', at) - at - 9);
    vn_bc_prelude_t prelude;
    vn_bc_decode_prelude(rc->fun_data, &prelude);
    out += " |";
    const uint8_t *end = rc->fun_data + rc->fun_data_len;
    for (const uint8_t *ip = prelude.opcodes; ip < end; ip += vn_bc_instruction_size(ip)) {
        size_t off = static_cast<size_t>(ip - prelude.opcodes);
        // appended piece by piece: GCC 12 warns falsely about chained string additions
        out.append(" ").append(std::to_string(off)).append(":");
        out.append(std::to_string(vn_bc_get_line(prelude.line_info, prelude.line_info_top, off)));
    }
    return out;
}

// Statements as (line, number of two-byte filler pairs); a line of 0 emits a return.
// table_bytes receives the length of the line table.
std::string emit_lines(const std::vector<std::pair<size_t, int>> &statements, size_t *table_bytes = nullptr) {
    module_emit_t m;
    module_emit_begin(&m);
    scope_t *s = module_scope();
    emit_scope(&m, s, [&](emit_t *e) {
        for (const auto &st : statements) {
            if (st.first == 0) {
                vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
                vn_emit_bc_return_value(e);
                continue;
            }
            vn_emit_bc_set_source_line(e, st.first);
            for (int i = 0; i < st.second; i++) {
                vn_emit_bc_load_null(e);
                vn_emit_bc_pop_top(e);
            }
        }
        vn_emit_bc_label_assign(e, 0);
        vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
        vn_emit_bc_return_value(e);
    });
    if (table_bytes != nullptr) {
        vn_bc_prelude_t prelude;
        vn_bc_decode_prelude(s->raw_code->fun_data, &prelude);
        *table_bytes = static_cast<size_t>(prelude.line_info_top - prelude.line_info);
    }
    return lines_of(&m, s->raw_code);
}

}  // namespace

TEST_F(EmitTest, LineTable) {
    // lines 1, 2 and 5 with 2, 4 and 2 bytes each
    EXPECT_EQ(emit_lines({{1, 1}, {2, 2}, {5, 1}}),
              "0:1 2:2 6:5 | 0:1 1:1 2:2 3:2 4:2 5:2 6:5 7:5 8:5 9:5");
    // a statement without code leaves no trace; lines never go back
    EXPECT_EQ(emit_lines({{3, 1}, {4, 0}, {6, 1}, {2, 1}, {6, 1}}),
              "0:3 2:6 | 0:3 1:3 2:6 3:6 4:6 5:6 6:6 7:6 8:6 9:6");
    // code after a return is unreachable: no bytes and no line
    EXPECT_EQ(emit_lines({{1, 1}, {0, 0}, {7, 3}}), "0:1 | 0:1 1:1 2:1 3:1 4:1 5:1");
}

// A gap of 2000 lines is one two-byte entry, 5000 lines three; long code at one line needs
// entries of 31 bytes.
TEST_F(EmitTest, LineTableGapsAndLongLines) {
    size_t bytes;
    EXPECT_EQ(emit_lines({{1, 1}, {2001, 1}}, &bytes), "0:1 2:2001 | 0:1 1:1 2:2001 3:2001 4:2001 5:2001");
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(emit_lines({{1, 1}, {5001, 1}}, &bytes), "0:1 2:5001 | 0:1 1:1 2:5001 3:5001 4:5001 5:5001");
    EXPECT_EQ(bytes, 6u);
    emit_lines({{1, 50}, {2, 1}}, &bytes);  // 100 bytes at line 1
    EXPECT_EQ(bytes, 4u);
}

TEST_F(EmitTest, NoLineTableAtOptimisationLevel3) {
    VN_STATE_VM(vn_optimise_value) = 3;
    size_t bytes;
    EXPECT_EQ(emit_lines({{1, 1}, {9, 1}}, &bytes), "0:1 | 0:1 1:1 2:1 3:1 4:1 5:1");
    EXPECT_EQ(bytes, 0u);
}
