// Encoders and decoders of the bytecode format (layout in py/bc.h).
#include "py/bc.h"

#include <cstring>

// Converts between the numbers a function's bytecode needs and their packed bytes. The encoders
// write into a buffer of the caller's, which must have room for the matching maximum size, and
// return the length used. The prelude decoder walks the header fields in storage order and yields
// pointers into the same data, so that data must outlive the result. Line entries are produced
// piece by piece and later added up again to find a line.
size_t vn_bc_encode_uint(uint8_t *buf, vn_uint_t v) {
    uint8_t tmp[VN_BC_UINT_MAX_BYTES];
    uint8_t *p = tmp + sizeof(tmp);
    *--p = v & 0x7f;
    // Groups come out lowest first, so tmp is filled from its end. The store above the loop gives
    // zero its one byte; 16384 becomes 81 80 00.
    for (v >>= 7; v != 0; v >>= 7) {
        *--p = 0x80 | (v & 0x7f);
    }
    size_t n = static_cast<size_t>(tmp + sizeof(tmp) - p);
    memcpy(buf, p, n);
    return n;
}

size_t vn_bc_encode_int(uint8_t *buf, vn_int_t v) {
    // Groups are cut from the bottom with an arithmetic shift until only sign bits are left;
    // then the top group must carry the sign in its bit 6, else one more group is needed.
    uint8_t tmp[VN_BC_INT_MAX_BYTES + 1];
    uint8_t *p = tmp + sizeof(tmp);
    vn_int_t x = v;
    do {
        *--p = static_cast<uint8_t>(x & 0x7f);
        x >>= 7;
    } while (x != 0 && x != -1);
    // Bit 6 of the top group is read back as the sign. 64 leaves group 0x40, which would decode as
    // negative, so a zero group goes in front; -64 leaves the same 0x40 and needs none.
    if (x == 0 && (*p & 0x40)) {
        *--p = 0x00;
    } else if (x == -1 && !(*p & 0x40)) {
        *--p = 0x7f;
    }
    size_t n = static_cast<size_t>(tmp + sizeof(tmp) - p);
    VN_ASSERT(n <= VN_BC_INT_MAX_BYTES);
    for (size_t i = 0; i + 1 < n; i++) {
        p[i] |= 0x80;
    }
    memcpy(buf, p, n);
    return n;
}

// Opcodes with a folded operand have format NONE in the table, so they count as one byte.
size_t vn_bc_instruction_size(const uint8_t *ip) {
    const uint8_t *p = ip + 1;
    switch (vn_bc_opcode_table[*ip].format) {
        case VN_BC_FMT_INVALID:
        case VN_BC_FMT_NONE:
            break;
        case VN_BC_FMT_QSTR:
        case VN_BC_FMT_UINT:
        case VN_BC_FMT_OBJ:
        case VN_BC_FMT_CHILD:
        case VN_BC_FMT_INT:
            p = vn_bc_skip_uint(p);  // a var-int has the same continuation bits
            break;
        case VN_BC_FMT_CHILD_BYTE:
            p = vn_bc_skip_uint(p) + 1;
            break;
        case VN_BC_FMT_SLABEL:
        case VN_BC_FMT_ULABEL:
            // Only the first byte's bit 7 is a flag; the second byte is raw. A long signed offset
            // of 0 is 80 80, which vn_bc_skip_uint would run past.
            p += (*p & 0x80) ? 2 : 1;
            break;
        case VN_BC_FMT_SLABEL_BYTE:
            p += ((*p & 0x80) ? 2 : 1) + 1;
            break;
    }
    return static_cast<size_t>(p - ip);
}

size_t vn_bc_encode_signature(uint8_t *buf, const vn_bc_signature_t *sig) {
    // State is stored less one, so zero cannot be expressed and 0x10000 still fits 16 bits.
    VN_ASSERT(sig->n_state >= 1 && sig->n_state <= 0x10000);
    VN_ASSERT(sig->n_exc_stack <= 0xffff && sig->n_pos_args <= 0xffff);
    VN_ASSERT(sig->n_kwonly_args <= 0xffff && sig->n_def_pos_args <= 0xffff);
    size_t S = sig->n_state - 1;
    size_t E = sig->n_exc_stack;
    size_t F = sig->scope_flags & VN_SCOPE_FLAG_PRELUDE_MASK;
    size_t A = sig->n_pos_args;
    size_t K = sig->n_kwonly_args;
    size_t D = sig->n_def_pos_args;
    uint8_t *p = buf;
    uint8_t z = static_cast<uint8_t>(((S & 0xf) << 3) | ((E & 1) << 2) | (A & 3));
    S >>= 4;
    E >>= 1;
    A >>= 2;
    // Each byte waits in z until it is known whether another follows. State 20, one exception
    // entry and 5 positionals give 9d 14.
    while (S | E | F | A | K | D) {
        *p++ = z | 0x80;
        z = static_cast<uint8_t>(((F & 1) << 6) | ((S & 3) << 4) | ((K & 1) << 3) | ((A & 1) << 2) |
                                 ((E & 1) << 1) | (D & 1));
        S >>= 2;
        E >>= 1;
        F >>= 1;
        A >>= 1;
        K >>= 1;
        D >>= 1;
    }
    *p++ = z;
    VN_ASSERT(static_cast<size_t>(p - buf) <= VN_BC_SIGNATURE_MAX_BYTES);
    return static_cast<size_t>(p - buf);
}

size_t vn_bc_encode_sizes(uint8_t *buf, size_t n_info, size_t n_cell) {
    VN_ASSERT(n_cell <= 0xffff);
    uint8_t *p = buf;
    for (;;) {
        // For n_info 100 and n_cell 2 the bytes are c8 03.
        uint8_t z = static_cast<uint8_t>(((n_info & 0x3f) << 1) | (n_cell & 1));
        n_info >>= 6;
        n_cell >>= 1;
        if ((n_info | n_cell) == 0) {
            *p++ = z;
            break;
        }
        *p++ = z | 0x80;
    }
    VN_ASSERT(static_cast<size_t>(p - buf) <= VN_BC_SIZES_MAX_BYTES);
    return static_cast<size_t>(p - buf);
}

void vn_bc_decode_prelude(const uint8_t *fun_data, vn_bc_prelude_t *prelude) {
    const uint8_t *p = fun_data;
    vn_bc_decode_signature(&p, &prelude->sig);
    vn_bc_decode_sizes(&p, &prelude->n_info, &prelude->n_cell);
    // n_info counts from here, before the name index is consumed.
    const uint8_t *info = p;
    prelude->name_index = vn_bc_decode_uint(&p);
    prelude->arg_names = p;
    // The line table has no stored offset; it starts where the parameter names end.
    for (size_t i = prelude->sig.n_pos_args + prelude->sig.n_kwonly_args; i > 0; i--) {
        p = vn_bc_skip_uint(p);
    }
    prelude->line_info = p;
    prelude->line_info_top = info + prelude->n_info;
    VN_ASSERT(prelude->line_info <= prelude->line_info_top);
    prelude->cells = prelude->line_info_top;
    prelude->opcodes = prelude->cells + prelude->n_cell;
}

size_t vn_bc_line_table_entry(uint8_t *out, size_t *bytes, size_t *lines) {
    size_t b = *bytes;
    size_t l = *lines;
    VN_ASSERT(b != 0 || l != 0);
    // Up to 6 lines fit two one-byte entries, no longer than one long entry; above 15 bytes the
    // long form's field is too small. An advance of 40 bytes and 2 lines becomes 1f 49.
    if (l <= 6 || b > 15) {
        // One byte. The lines advance only with the last bytes: the skipped bytes still belong
        // to the previous line.
        size_t bb = b < 31 ? b : 31;
        size_t ll = b > bb ? 0 : (l < 3 ? l : 3);
        out[0] = static_cast<uint8_t>((ll << 5) | bb);
        *bytes = b - bb;
        *lines = l - ll;
        return 1;
    }
    size_t ll = l < 2047 ? l : 2047;
    // 5 bytes and 300 lines give 95 2c. Lines beyond 2047 stay in *lines for further entries that
    // advance no bytes.
    out[0] = static_cast<uint8_t>(0x80 | ((ll >> 4) & 0x70) | b);
    out[1] = static_cast<uint8_t>(ll & 0xff);
    *bytes = 0;
    *lines = l - ll;
    return 2;
}

size_t vn_bc_get_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset) {
    size_t line = 1;
    const uint8_t *p = line_info;
    while (p < line_info_top) {
        size_t b;
        size_t l;
        if (*p & 0x80) {
            if (p + 1 >= line_info_top) {
                break;  // a truncated entry: not written by the emitter
            }
            b = p[0] & 0x0f;
            l = (size_t(p[0] & 0x70) << 4) | p[1];
            p += 2;
        } else {
            b = p[0] & 0x1f;
            l = p[0] >> 5;
            p += 1;
        }
        if (bc_offset < b) {
            break;
        }
        bc_offset -= b;
        line += l;
    }
    return line;
}
