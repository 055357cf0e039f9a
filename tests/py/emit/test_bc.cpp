// The encodings of the bytecode format: numbers, signature, sizes, line table, and the opcode
// table generated from the opcode list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "py/bc.h"

namespace {

std::string hex(const uint8_t *p, size_t n) {
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof(b), i ? " %02x" : "%02x", p[i]);
        out += b;
    }
    return out;
}

}  // namespace

TEST(BcNumbers, VarUint) {
    struct {
        vn_uint_t v;
        const char *bytes;
    } cases[] = {
        {0, "00"},       {1, "01"},          {127, "7f"},          {128, "81 00"},
        {300, "82 2c"},  {16383, "ff 7f"},   {16384, "81 80 00"},  {0xffffffffu, "8f ff ff ff 7f"},
    };
    for (const auto &c : cases) {
        uint8_t buf[VN_BC_UINT_MAX_BYTES];
        size_t n = vn_bc_encode_uint(buf, c.v);
        EXPECT_EQ(hex(buf, n), c.bytes) << c.v;
        EXPECT_EQ(n, vn_bc_uint_size(c.v));
        const uint8_t *p = buf;
        EXPECT_EQ(vn_bc_decode_uint(&p), c.v);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(vn_bc_skip_uint(buf), buf + n);
    }
}

// The sign is bit 6 of the first byte; a top group that disagrees with the sign gets one more.
TEST(BcNumbers, VarInt) {
    struct {
        vn_int_t v;
        const char *bytes;
    } cases[] = {
        {0, "00"},           {1, "01"},          {-1, "7f"},          {48, "30"},
        {63, "3f"},          {64, "80 40"},      {-17, "6f"},         {-64, "40"},
        {-65, "ff 3f"},      {8191, "bf 7f"},    {8192, "80 c0 00"},  {-8192, "c0 00"},
        {-8193, "ff bf 7f"}, {VN_SMALL_INT_MAX, "83 ff ff ff 7f"},   {VN_SMALL_INT_MIN, "fc 80 80 80 00"},
        {INT32_MAX, "87 ff ff ff 7f"},       {INT32_MIN, "f8 80 80 80 00"},
    };
    for (const auto &c : cases) {
        uint8_t buf[VN_BC_INT_MAX_BYTES];
        size_t n = vn_bc_encode_int(buf, c.v);
        EXPECT_EQ(hex(buf, n), c.bytes) << c.v;
        const uint8_t *p = buf;
        EXPECT_EQ(vn_bc_decode_int(&p), c.v);
        EXPECT_EQ(p, buf + n);
    }
}

TEST(BcNumbers, JumpOffsets) {
    // (one byte of padding after each short form)
    const uint8_t short_back[] = {0x00, 0xee};    // -64
    const uint8_t short_fwd[] = {0x7f, 0xee};     // +63
    const uint8_t long_back[] = {0xbe, 0x7f};     // 0x3fbe - 0x4000 = -66
    const uint8_t long_fwd[] = {0xc0, 0x80};      // 0x4040 - 0x4000 = 64
    const uint8_t ushort[] = {0x7f, 0xee};
    const uint8_t ulong[] = {0xff, 0xff};         // 0x7fff
    const uint8_t *p = short_back;
    EXPECT_EQ(vn_bc_decode_slabel(&p), -64);
    EXPECT_EQ(p, short_back + 1);
    p = short_fwd;
    EXPECT_EQ(vn_bc_decode_slabel(&p), 63);
    p = long_back;
    EXPECT_EQ(vn_bc_decode_slabel(&p), -66);
    EXPECT_EQ(p, long_back + 2);
    p = long_fwd;
    EXPECT_EQ(vn_bc_decode_slabel(&p), 64);
    p = ushort;
    EXPECT_EQ(vn_bc_decode_ulabel(&p), 127);
    p = ulong;
    EXPECT_EQ(vn_bc_decode_ulabel(&p), 0x7fff);
}

// Golden bytes of the signature and the sizes, and their round trip.
TEST(BcPrelude, SignatureAndSizes) {
    struct {
        vn_bc_signature_t sig;
        const char *bytes;
    } cases[] = {
        // n_state, n_exc_stack, flags, pos, kwonly, defaults
        {{1, 0, 0, 0, 0, 0}, "00"},
        {{16, 1, 0, 3, 0, 0}, "7f"},                         // every field fits the first byte
        {{17, 0, 0, 0, 0, 0}, "80 10"},                      // S bit 4 goes on
        {{2, 0, VN_SCOPE_FLAG_GENERATOR, 0, 0, 0}, "88 40"},
        {{3, 0, 0, 4, 0, 0}, "90 04"},                       // A bit 2
        {{1, 0, 0, 0, 1, 1}, "80 09"},                       // K and D
        {{1, 2, 0, 0, 0, 0}, "80 02"},                       // E bit 1
        {{1, 0, VN_SCOPE_FLAG_ASYNC | VN_SCOPE_FLAG_GENERATOR, 0, 0, 0}, "80 c0 80 80 80 40"},  // F bits 0 and 4
        {{300, 3, 0x0f, 5, 2, 2}, "dd e6 c9 d0 40"},
        {{65536, 0xffff, 0x1f, 0xffff, 0xffff, 0xffff},
         "ff ff ff ff ff ff bf 8f 8f 8f 8f 8f 8f 8f 8f 8b 09"},  // the longest: 17 bytes
    };
    for (const auto &c : cases) {
        uint8_t buf[VN_BC_SIGNATURE_MAX_BYTES];
        size_t n = vn_bc_encode_signature(buf, &c.sig);
        EXPECT_EQ(hex(buf, n), c.bytes) << c.sig.n_state;
        const uint8_t *p = buf;
        vn_bc_signature_t back;
        vn_bc_decode_signature(&p, &back);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(back.n_state, c.sig.n_state);
        EXPECT_EQ(back.n_exc_stack, c.sig.n_exc_stack);
        EXPECT_EQ(back.scope_flags, c.sig.scope_flags);
        EXPECT_EQ(back.n_pos_args, c.sig.n_pos_args);
        EXPECT_EQ(back.n_kwonly_args, c.sig.n_kwonly_args);
        EXPECT_EQ(back.n_def_pos_args, c.sig.n_def_pos_args);
    }

    struct {
        size_t n_info;
        size_t n_cell;
        const char *bytes;
    } sizes[] = {
        {1, 0, "02"}, {63, 1, "7f"}, {64, 0, "80 02"}, {1, 2, "82 01"}, {4095, 3, "ff 7f"}, {4096, 0, "80 80 02"},
    };
    for (const auto &c : sizes) {
        uint8_t buf[VN_BC_SIZES_MAX_BYTES];
        size_t n = vn_bc_encode_sizes(buf, c.n_info, c.n_cell);
        EXPECT_EQ(hex(buf, n), c.bytes) << c.n_info << " " << c.n_cell;
        const uint8_t *p = buf;
        size_t n_info;
        size_t n_cell;
        vn_bc_decode_sizes(&p, &n_info, &n_cell);
        EXPECT_EQ(p, buf + n);
        EXPECT_EQ(n_info, c.n_info);
        EXPECT_EQ(n_cell, c.n_cell);
    }
}

// The whole advance (bytes, lines) as entries, and what the lookup makes of them.
TEST(BcLineTable, Entries) {
    struct {
        size_t bytes;
        size_t lines;
        const char *table;
    } cases[] = {
        {0, 1, "20"},
        {5, 3, "65"},
        {31, 1, "3f"},
        {32, 1, "1f 21"},              // bytes first at the old line, then the line step
        {5, 6, "65 60"},               // up to 6 lines: one-byte entries
        {5, 7, "85 07"},               // more lines: one two-byte entry
        {16, 7, "70 60 20"},           // 16 bytes do not fit the two-byte form: 3 lines with them
        {3, 2000, "f3 d0"},            // a gap of 2000 lines: one entry
        {3, 5000, "f3 ff f0 ff b0 8a"},  // one entry per 2047 lines
        {100, 0, "1f 1f 1f 07"},
    };
    for (const auto &c : cases) {
        uint8_t table[64];
        size_t len = 0;
        size_t bytes = c.bytes;
        size_t lines = c.lines;
        while (bytes != 0 || lines != 0) {
            len += vn_bc_line_table_entry(table + len, &bytes, &lines);
        }
        EXPECT_EQ(hex(table, len), c.table) << c.bytes << " " << c.lines;
        // the advance's bytes stay at line 1, the first byte after them is at the new line
        if (c.bytes > 0) {
            EXPECT_EQ(vn_bc_get_line(table, table + len, c.bytes - 1), 1u);
        }
        EXPECT_EQ(vn_bc_get_line(table, table + len, c.bytes), 1 + c.lines);
        EXPECT_EQ(vn_bc_get_line(table, table + len, c.bytes + 50), 1 + c.lines);
    }
}

TEST(BcLineTable, LookupAcrossEntries) {
    // line 1 for offsets 0..3, line 4 for 4..9, line 5 from 10 on (with a pure line step)
    const uint8_t table[] = {0x64, 0x06, 0x20};
    const size_t expect[] = {1, 1, 1, 1, 4, 4, 4, 4, 4, 4, 5, 5};
    for (size_t off = 0; off < VN_ARRAY_SIZE(expect); off++) {
        EXPECT_EQ(vn_bc_get_line(table, table + sizeof(table), off), expect[off]) << off;
    }
    EXPECT_EQ(vn_bc_get_line(table, table, 7), 1u);  // no table: every offset is line 1
}

// The table generated from the opcode list agrees with the format's fixed points.
TEST(BcOpcodes, Table) {
    EXPECT_STREQ(vn_bc_opcode_table[VN_BC_LOAD_CONST_STRING].name, "LOAD_CONST_STRING");
    EXPECT_STREQ(vn_bc_opcode_table[0xb7].name, "LOAD_FAST_MULTI");
    EXPECT_STREQ(vn_bc_opcode_table[0xf9].name, "BINARY_OP_MULTI");
    EXPECT_EQ(vn_bc_opcode_table[0x41].name, nullptr);
    EXPECT_EQ(vn_bc_opcode_table[VN_BC_UNWIND_JUMP].format, VN_BC_FMT_SLABEL_BYTE);
    EXPECT_EQ(vn_bc_opcode_table[VN_BC_MAKE_CLOSURE].format, VN_BC_FMT_CHILD_BYTE);
    EXPECT_EQ(vn_bc_opcode_table[VN_BC_FOR_ITER].format, VN_BC_FMT_ULABEL);
    EXPECT_EQ(vn_bc_opcode_table[VN_BC_STORE_SUBSCR].stack, -3);
    EXPECT_EQ(vn_bc_opcode_table[VN_BC_BUILD_TUPLE].stack, VN_BC_SE_VAR);

    // instruction sizes by operand format
    struct {
        std::vector<uint8_t> code;
        size_t size;
    } cases[] = {
        {{VN_BC_POP_TOP}, 1},
        {{0x05}, 1},  // invalid byte
        {{VN_BC_LOAD_NAME, 0x81, 0x00}, 3},
        {{VN_BC_LOAD_CONST_SMALL_INT, 0x80, 0x40}, 3},
        {{VN_BC_MAKE_CLOSURE, 0x02, 0x03}, 3},
        {{VN_BC_JUMP, 0x40}, 2},
        {{VN_BC_JUMP, 0x80, 0x40}, 3},
        {{VN_BC_UNWIND_JUMP, 0x45, 0x81}, 3},
        {{VN_BC_UNWIND_JUMP, 0x85, 0x80, 0x01}, 4},
        {{VN_BC_SETUP_EXCEPT, 0x85, 0x01}, 3},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(vn_bc_instruction_size(c.code.data()), c.size) << int(c.code[0]);
    }
}
