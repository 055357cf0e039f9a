// The executable form of a Python function: encodings, the prelude, the line table, and the
// per-module constant tables that instructions refer to.
//
// A function's data (fun_data) is, in order:
//
//   signature    var-length: n_state, exception-stack size, scope flags, argument counts
//   sizes        var-length: n_info (bytes of the info block), n_cell (bytes of the cell list)
//   info block   var-uint qstr index of the simple name; one var-uint qstr index per
//                positional and keyword-only parameter in slot order ("*" for a slot that
//                holds a free variable); the line-number table up to the end of the block
//   cell list    one byte per cell variable: its slot (parameters included)
//   bytecode     instructions (py/bc0.h)
//
// Signature. The first byte is xSSSSEAA, every further byte xFSSKAED; bit 7 says another byte
// follows. S = n_state - 1, E = exception-stack entries, F = scope flags (low five bits),
// A = positional parameters, K = keyword-only parameters, D = positional parameters with a
// default. The first byte holds S bits 0..3, E bit 0 and A bits 0..1; each further byte holds
// the next bits of every field (F one, S two, K one, A one, E one, D one). Bytes are written
// while any field has bits left, so a small function has a one-byte signature.
//
// Sizes. Bytes xIIIIIIN, bit 7 = more: I = n_info six bits a byte, N = n_cell one bit a byte,
// least significant first.
//
// Numbers in operands. A var-uint has 7 bits a byte, most significant group first, bit 7 set on
// every byte but the last (300 is 82 2c). A signed var-int is the same with bit 6 of the first
// byte as the sign, sign-extended; a value whose top group disagrees with its sign gets a
// leading 0x00 or 0x7f group (64 is 80 40, -65 is ff 3f).
//
// Jump offsets count from the byte after the offset. The short form is one byte (bit 7 clear);
// the long form two bytes: low 7 bits with bit 7 set, then the next 8 bits. A signed label
// stores offset + 64 short (-64..63) or offset + 0x4000 long; an unsigned label (forward only)
// stores the offset itself, short for 0..127.
//
// Line table. Entries advance (bytes, lines) from (0, line 1): one byte 0LLBBBBB (B <= 31,
// L <= 3) or two bytes 1LLLBBBB LLLLLLLL (B <= 15, L <= 2047, the high three bits of L in the
// first byte). The line of a bytecode offset is found by applying entries while the remaining
// offset is at least the entry's B.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc0.h"
#include "py/obj.h"
#include "py/qstr.h"

// ---- Scope flags, as stored in the signature ----------------------------------------------

enum : uint16_t {
    VN_SCOPE_FLAG_GENERATOR = 0x01,
    VN_SCOPE_FLAG_VARKEYWORDS = 0x02,  // has a **kwargs parameter
    VN_SCOPE_FLAG_VARARGS = 0x04,      // has a named *args parameter
    VN_SCOPE_FLAG_DEFKWARGS = 0x08,    // has keyword-only defaults
    VN_SCOPE_FLAG_ASYNC = 0x10,
    VN_SCOPE_FLAG_PRELUDE_MASK = 0x1f,  // the bits the signature carries
};

// ---- Module constants ----------------------------------------------------------------------

// The tables shared by every function of one module. Instructions and preludes hold indices;
// entry 0 of qstr_table is always the source file name.
struct vn_module_constants_t {
    qstr_short_t *qstr_table;
    vn_obj_t *obj_table;
    // Table lengths: the interpreter's fast path does not read them; the disassembler and the
    // debug bounds checks do.
    uint32_t n_qstr;
    uint32_t n_obj;
};

// What every function of a module shares: the module (whose dictionary is the functions'
// globals) and the constant tables.
struct vn_module_context_t {
    vn_obj_module_t module;
    vn_module_constants_t constants;
};

inline qstr vn_module_qstr(const vn_module_constants_t *cm, size_t index) {
    VN_ASSERT(cm->n_qstr == 0 || index < cm->n_qstr);  // 0: tables without their lengths
    return cm->qstr_table[index];
}
inline vn_obj_t vn_module_obj(const vn_module_constants_t *cm, size_t index) {
    VN_ASSERT(cm->n_obj == 0 || index < cm->n_obj);
    return cm->obj_table[index];
}

// ---- Var-uints and var-ints ----------------------------------------------------------------

constexpr size_t VN_BC_UINT_MAX_BYTES = 5;  // a 32-bit value
constexpr size_t VN_BC_INT_MAX_BYTES = 5;

// Writes v (at most VN_BC_UINT_MAX_BYTES bytes) and returns the number of bytes.
size_t vn_bc_encode_uint(uint8_t *buf, vn_uint_t v);
size_t vn_bc_encode_int(uint8_t *buf, vn_int_t v);

constexpr size_t vn_bc_uint_size(vn_uint_t v) {
    size_t n = 1;
    while (v >>= 7) {
        n++;
    }
    return n;
}

inline vn_uint_t vn_bc_decode_uint(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    vn_uint_t v = 0;
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ptr = p;
    return v;
}

inline vn_int_t vn_bc_decode_int(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    vn_uint_t v = (*p & 0x40) ? ~vn_uint_t(0) : 0;  // sign-extend from bit 6 of the first byte
    uint8_t b;
    do {
        b = *p++;
        v = (v << 7) | (b & 0x7f);
    } while (b & 0x80);
    *ptr = p;
    return static_cast<vn_int_t>(v);
}

// Skips a var-uint without decoding it.
inline const uint8_t *vn_bc_skip_uint(const uint8_t *p) {
    while (*p++ & 0x80) {
    }
    return p;
}

// ---- Jump offsets ---------------------------------------------------------------------------

constexpr ptrdiff_t VN_BC_SLABEL_SHORT_MIN = -64;
constexpr ptrdiff_t VN_BC_SLABEL_SHORT_MAX = 63;
constexpr ptrdiff_t VN_BC_SLABEL_SHORT_BIAS = 64;
constexpr ptrdiff_t VN_BC_SLABEL_LONG_BIAS = 0x4000;
constexpr ptrdiff_t VN_BC_ULABEL_SHORT_MAX = 127;
constexpr ptrdiff_t VN_BC_LABEL_LONG_MAX = 0x7fff;  // the raw 15-bit field

inline ptrdiff_t vn_bc_decode_ulabel(const uint8_t **ptr) {
    const uint8_t *p = *ptr;
    ptrdiff_t v = p[0];
    if (v & 0x80) {
        v = (v & 0x7f) | (ptrdiff_t(p[1]) << 7);
        *ptr = p + 2;
    } else {
        *ptr = p + 1;
    }
    return v;
}

inline ptrdiff_t vn_bc_decode_slabel(const uint8_t **ptr) {
    bool is_long = (**ptr & 0x80) != 0;
    return vn_bc_decode_ulabel(ptr) - (is_long ? VN_BC_SLABEL_LONG_BIAS : VN_BC_SLABEL_SHORT_BIAS);
}

// Bytes of the instruction at ip, operand included (1 for an invalid opcode).
size_t vn_bc_instruction_size(const uint8_t *ip);

// ---- Signature and sizes -------------------------------------------------------------------

struct vn_bc_signature_t {
    size_t n_state;        // value stack + locals, at least 1
    size_t n_exc_stack;
    uint8_t scope_flags;   // VN_SCOPE_FLAG_*, prelude bits only
    size_t n_pos_args;
    size_t n_kwonly_args;
    size_t n_def_pos_args;
};

// Fields are at most 16 bits, so a signature is at most 17 bytes and the sizes at most 16.
constexpr size_t VN_BC_SIGNATURE_MAX_BYTES = 17;
constexpr size_t VN_BC_SIZES_MAX_BYTES = 16;

size_t vn_bc_encode_signature(uint8_t *buf, const vn_bc_signature_t *sig);
size_t vn_bc_encode_sizes(uint8_t *buf, size_t n_info, size_t n_cell);

inline void vn_bc_decode_signature(const uint8_t **ptr, vn_bc_signature_t *sig) {
    const uint8_t *p = *ptr;
    uint8_t z = *p++;
    size_t S = (z >> 3) & 0xf;
    size_t E = (z >> 2) & 1;
    size_t F = 0;
    size_t A = z & 3;
    size_t K = 0;
    size_t D = 0;
    for (unsigned n = 0; z & 0x80; n++) {
        z = *p++;
        F |= size_t((z >> 6) & 1) << n;
        S |= size_t((z >> 4) & 3) << (4 + 2 * n);
        K |= size_t((z >> 3) & 1) << n;
        A |= size_t((z >> 2) & 1) << (2 + n);
        E |= size_t((z >> 1) & 1) << (1 + n);
        D |= size_t(z & 1) << n;
    }
    sig->n_state = S + 1;
    sig->n_exc_stack = E;
    sig->scope_flags = static_cast<uint8_t>(F);
    sig->n_pos_args = A;
    sig->n_kwonly_args = K;
    sig->n_def_pos_args = D;
    *ptr = p;
}

inline void vn_bc_decode_sizes(const uint8_t **ptr, size_t *n_info, size_t *n_cell) {
    const uint8_t *p = *ptr;
    size_t I = 0;
    size_t N = 0;
    uint8_t z;
    unsigned n = 0;
    do {
        z = *p++;
        I |= size_t((z >> 1) & 0x3f) << (6 * n);
        N |= size_t(z & 1) << n;
        n++;
    } while (z & 0x80);
    *n_info = I;
    *n_cell = N;
    *ptr = p;
}

// ---- The whole prelude ---------------------------------------------------------------------

struct vn_bc_prelude_t {
    vn_bc_signature_t sig;
    size_t n_info;
    size_t n_cell;
    size_t name_index;            // qstr index of the simple name
    const uint8_t *arg_names;     // n_pos_args + n_kwonly_args var-uint qstr indices
    const uint8_t *line_info;     // line table ...
    const uint8_t *line_info_top; // ... up to here (the end of the info block)
    const uint8_t *cells;         // n_cell slot numbers
    const uint8_t *opcodes;       // the first instruction
};

void vn_bc_decode_prelude(const uint8_t *fun_data, vn_bc_prelude_t *prelude);

// ---- Line table ----------------------------------------------------------------------------

constexpr size_t VN_BC_LINE_ENTRY_MAX_BYTES = 2;

// Writes the next entry of an advance by *bytes and *lines (at least one of them non-zero)
// into out, takes what it covered off both, and returns the entry's length. Repeated until
// both are zero it writes the whole advance.
size_t vn_bc_line_table_entry(uint8_t *out, size_t *bytes, size_t *lines);

// The source line of the instruction at bytecode offset bc_offset.
size_t vn_bc_get_line(const uint8_t *line_info, const uint8_t *line_info_top, size_t bc_offset);
