// Jump sizes: the short and long forms at their boundaries, the 15-bit limit, and, over many
// generated programs, that every jump lands on its label with the smallest form that fits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "emit_fixture.h"

namespace {

// Exactly n bytes (n != 1) that leave the stack as they found it.
void filler(emit_t *e, size_t n) {
    ASSERT_NE(n, 1u);
    if (n % 2 == 1) {
        vn_emit_bc_load_const_small_int(e, 48);  // two bytes
        vn_emit_bc_pop_top(e);
        n -= 3;
    }
    for (; n > 0; n -= 2) {
        vn_emit_bc_load_null(e);
        vn_emit_bc_pop_top(e);
    }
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

enum jump_shape_t { BACKWARD_JUMP, FORWARD_SIGNED, FORWARD_UNSIGNED };

// One jump over n filler bytes. Returns the jump's bytes, or the exception line when the
// emission raised.
std::string one_jump(jump_shape_t shape, size_t n) {
    module_emit_t m;
    module_emit_begin(&m);
    scope_t *s = module_scope();
    std::string exc_line;
    vn_obj_t exc = vn_test::catch_exc([&] {
        emit_scope(&m, s, [&](emit_t *e) {
            switch (shape) {
                case BACKWARD_JUMP:
                    vn_emit_bc_label_assign(e, 0);
                    filler(e, n);
                    vn_emit_bc_jump(e, 0);
                    break;
                case FORWARD_SIGNED:
                    vn_emit_bc_load_null(e);
                    vn_emit_bc_pop_jump_if(e, false, 0);
                    filler(e, n);
                    vn_emit_bc_label_assign(e, 0);
                    break;
                case FORWARD_UNSIGNED:
                    vn_emit_bc_setup_block(e, 0, VN_EMIT_SETUP_BLOCK_FINALLY);
                    filler(e, n);
                    vn_emit_bc_label_assign(e, 0);
                    break;
            }
            vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
            vn_emit_bc_return_value(e);
        });
    });
    if (exc != VN_OBJ_NULL) {
        return vn_test::exception_line(exc);
    }
    vn_bc_prelude_t prelude;
    vn_bc_decode_prelude(s->raw_code->fun_data, &prelude);
    const uint8_t *jump = prelude.opcodes + (shape == BACKWARD_JUMP ? n : shape == FORWARD_SIGNED ? 1 : 0);
    return hex(jump, vn_bc_instruction_size(jump));
}

}  // namespace

TEST_F(EmitTest, JumpFormsAtTheirBoundaries) {
    struct {
        jump_shape_t shape;
        size_t n;  // bytes jumped over (backward: from the label to the jump)
        const char *expect;
    } cases[] = {
        // signed short form: offsets -64..63
        {BACKWARD_JUMP, 0, "42 3e"},
        {BACKWARD_JUMP, 62, "42 00"},
        {BACKWARD_JUMP, 63, "42 be 7f"},  // -66 + 0x4000
        {FORWARD_SIGNED, 0, "44 40"},
        {FORWARD_SIGNED, 63, "44 7f"},
        {FORWARD_SIGNED, 64, "44 c0 80"},
        // unsigned short form: 0..127
        {FORWARD_UNSIGNED, 127, "49 7f"},
        {FORWARD_UNSIGNED, 128, "49 80 01"},
        // long forms up to 15 bits
        {BACKWARD_JUMP, 0x4000 - 3, "42 80 00"},
        {BACKWARD_JUMP, 0x4000 - 2, "RuntimeError: bytecode overflow"},
        {FORWARD_SIGNED, 0x3fff, "44 ff ff"},
        {FORWARD_SIGNED, 0x4000, "RuntimeError: bytecode overflow"},
        {FORWARD_UNSIGNED, 0x7fff, "49 ff ff"},
        {FORWARD_UNSIGNED, 0x8000, "RuntimeError: bytecode overflow"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(one_jump(c.shape, c.n), c.expect) << "shape " << c.shape << ", " << c.n << " bytes";
    }
}

// Programs of forward and backward jumps over fillers whose sizes cluster around the short
// forms' limits, so that jumps change form across passes and depend on one another.
TEST_F(EmitTest, GeneratedJumpsLandOnTheirLabels) {
    std::mt19937 rng(20260101);  // fixed seed: the same programs every run
    struct item_t {
        enum { FILL, LABEL, JUMP_SIGNED, JUMP_UNSIGNED } kind;
        size_t arg;  // filler bytes or label
    };
    int programs_needing_more_emit_passes = 0;
    for (int program = 0; program < 300; program++) {
        size_t n_labels = 1 + rng() % 10;
        std::vector<item_t> items;
        for (size_t l = 0; l < n_labels; l++) {
            items.push_back({item_t::LABEL, l});
        }
        size_t n_jumps = 1 + rng() % 25;
        for (size_t j = 0; j < n_jumps; j++) {
            items.push_back({rng() % 2 ? item_t::JUMP_SIGNED : item_t::JUMP_UNSIGNED, rng() % n_labels});
        }
        for (size_t f = rng() % 30; f > 0; f--) {
            static const size_t sizes[] = {2, 3, 8, 30, 59, 60, 61, 62, 63, 64, 65, 120, 125, 126, 127, 128};
            items.push_back({item_t::FILL, sizes[rng() % VN_ARRAY_SIZE(sizes)]});
        }
        std::shuffle(items.begin(), items.end(), rng);
        // an unsigned jump only goes forward: retarget it, or make it signed
        std::vector<size_t> label_pos(n_labels);
        for (size_t i = 0; i < items.size(); i++) {
            if (items[i].kind == item_t::LABEL) {
                label_pos[items[i].arg] = i;
            }
        }
        std::vector<size_t> jump_labels;
        for (size_t i = 0; i < items.size(); i++) {
            if (items[i].kind == item_t::JUMP_UNSIGNED && label_pos[items[i].arg] < i) {
                items[i].kind = item_t::JUMP_SIGNED;
            }
            if (items[i].kind == item_t::JUMP_SIGNED || items[i].kind == item_t::JUMP_UNSIGNED) {
                jump_labels.push_back(items[i].arg);
            }
        }

        module_emit_t m;
        module_emit_begin(&m, n_labels);
        scope_t *s = module_scope();
        int passes = emit_scope(&m, s, [&](emit_t *e) {
            for (const item_t &it : items) {
                switch (it.kind) {
                    case item_t::FILL:
                        filler(e, it.arg);
                        break;
                    case item_t::LABEL:
                        vn_emit_bc_label_assign(e, it.arg);
                        break;
                    case item_t::JUMP_SIGNED:
                        vn_emit_bc_load_null(e);
                        vn_emit_bc_pop_jump_if(e, true, it.arg);
                        break;
                    case item_t::JUMP_UNSIGNED:
                        vn_emit_bc_setup_block(e, it.arg, VN_EMIT_SETUP_BLOCK_EXCEPT);
                        break;
                }
            }
            vn_emit_bc_load_const_tok(e, VN_TOKEN_KW_NONE);
            vn_emit_bc_return_value(e);
        });
        ASSERT_LT(passes, 100) << "program " << program;
        programs_needing_more_emit_passes += passes > 1;

        const vn_raw_code_t *rc = s->raw_code;
        vn_bc_prelude_t prelude;
        vn_bc_decode_prelude(rc->fun_data, &prelude);
        const uint8_t *end = rc->fun_data + rc->fun_data_len;
        size_t k = 0;
        for (const uint8_t *ip = prelude.opcodes; ip < end; ip += vn_bc_instruction_size(ip)) {
            vn_bc_format_t format = vn_bc_opcode_table[*ip].format;
            if (format != VN_BC_FMT_SLABEL && format != VN_BC_FMT_ULABEL) {
                continue;
            }
            ASSERT_LT(k, jump_labels.size());
            size_t pos = static_cast<size_t>(ip - prelude.opcodes);
            const uint8_t *p = ip + 1;
            ptrdiff_t offset = format == VN_BC_FMT_SLABEL ? vn_bc_decode_slabel(&p) : vn_bc_decode_ulabel(&p);
            size_t target = static_cast<size_t>(p - prelude.opcodes + offset);
            size_t label_at = m.emit->label_offsets[jump_labels[k]];
            EXPECT_EQ(target, label_at) << "program " << program << ", jump " << k << " at " << pos;
            if (ip[1] & 0x80) {
                // long: the short form would not have fitted (a forward label moves one byte
                // earlier when the jump gets shorter)
                ptrdiff_t short_offset = static_cast<ptrdiff_t>(label_at) - (label_at > pos ? 1 : 0) -
                                         static_cast<ptrdiff_t>(pos + 2);
                bool fits = format == VN_BC_FMT_SLABEL ? short_offset >= -64 && short_offset <= 63
                                                       : short_offset >= 0 && short_offset <= 127;
                EXPECT_FALSE(fits) << "program " << program << ", jump " << k << " at " << pos;
            }
            k++;
        }
        EXPECT_EQ(k, jump_labels.size()) << "program " << program;
    }
    // the repeated emit pass was exercised
    EXPECT_GT(programs_needing_more_emit_passes, 0);
}
