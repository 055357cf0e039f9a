// The instruction set: one list of every opcode, from which everything else is generated.
//
// An instruction is one opcode byte followed by its operand, whose shape is the opcode's
// format:
//
//   NONE         nothing
//   QSTR         var-uint index into the module's qstr_table
//   UINT         var-uint
//   OBJ          var-uint index into the module's obj_table
//   CHILD        var-uint index into the code record's children
//   CHILD_BYTE   CHILD, then one raw byte (the number of cells of a closure)
//   INT          signed var-int (LOAD_CONST_SMALL_INT)
//   SLABEL       signed jump offset, one or two bytes
//   SLABEL_BYTE  SLABEL, then one raw byte (UNWIND_JUMP: levels | 0x80 when leaving a for loop)
//   ULABEL       unsigned (forward) jump offset, one or two bytes
//
// The encodings of var-uints, var-ints and jump offsets are in py/bc.h.
//
// VN_BC_OPCODES lists the single opcodes as X(name, value, format, stack), VN_BC_MULTI_OPCODES
// the ranges whose operand is folded into the opcode byte as M(name, first, count, stack).
// From them come the opcode constants, the table of every byte value below (which the
// disassembler, the instruction-size function and the emitter's stack accounting read), and
// the handler numbering an interpreter's dispatch table follows.
// `stack` is the instruction's effect on the value-stack depth (pushes minus pops), or
// VN_BC_SE_VAR where it depends on the operand (the emitter knows the operand and computes it).
// The values are fixed: compiled-module files carry them, so never renumber an opcode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum vn_bc_format_t : uint8_t {
    VN_BC_FMT_INVALID = 0,  // an unassigned byte value
    VN_BC_FMT_NONE,
    VN_BC_FMT_QSTR,
    VN_BC_FMT_UINT,
    VN_BC_FMT_OBJ,
    VN_BC_FMT_CHILD,
    VN_BC_FMT_CHILD_BYTE,
    VN_BC_FMT_INT,
    VN_BC_FMT_SLABEL,
    VN_BC_FMT_SLABEL_BYTE,
    VN_BC_FMT_ULABEL,
};

// Stack effect that depends on the operand.
constexpr int VN_BC_SE_VAR = -128;

#define VN_BC_OPCODES(X)                                                                        \
    X(LOAD_CONST_STRING, 0x10, QSTR, 1)                                                         \
    X(LOAD_NAME, 0x11, QSTR, 1)                                                                 \
    X(LOAD_GLOBAL, 0x12, QSTR, 1)                                                               \
    X(LOAD_ATTR, 0x13, QSTR, 0)                                                                 \
    X(LOAD_METHOD, 0x14, QSTR, 1)                                                               \
    X(LOAD_SUPER_METHOD, 0x15, QSTR, -1)                                                        \
    X(STORE_NAME, 0x16, QSTR, -1)                                                               \
    X(STORE_GLOBAL, 0x17, QSTR, -1)                                                             \
    X(STORE_ATTR, 0x18, QSTR, -2)                                                               \
    X(DELETE_NAME, 0x19, QSTR, 0)                                                               \
    X(DELETE_GLOBAL, 0x1A, QSTR, 0)                                                             \
    X(IMPORT_NAME, 0x1B, QSTR, -1)                                                              \
    X(IMPORT_FROM, 0x1C, QSTR, 1)                                                               \
    X(MAKE_CLOSURE, 0x20, CHILD_BYTE, VN_BC_SE_VAR)                                             \
    X(MAKE_CLOSURE_DEFARGS, 0x21, CHILD_BYTE, VN_BC_SE_VAR)                                     \
    X(LOAD_CONST_SMALL_INT, 0x22, INT, 1)                                                       \
    X(LOAD_CONST_OBJ, 0x23, OBJ, 1)                                                             \
    X(LOAD_FAST_N, 0x24, UINT, 1)                                                               \
    X(LOAD_DEREF, 0x25, UINT, 1)                                                                \
    X(STORE_FAST_N, 0x26, UINT, -1)                                                             \
    X(STORE_DEREF, 0x27, UINT, -1)                                                              \
    X(DELETE_FAST, 0x28, UINT, 0)                                                               \
    X(DELETE_DEREF, 0x29, UINT, 0)                                                              \
    X(BUILD_TUPLE, 0x2A, UINT, VN_BC_SE_VAR)                                                    \
    X(BUILD_LIST, 0x2B, UINT, VN_BC_SE_VAR)                                                     \
    X(BUILD_MAP, 0x2C, UINT, 1)                                                                 \
    X(BUILD_SET, 0x2D, UINT, VN_BC_SE_VAR)                                                      \
    X(BUILD_SLICE, 0x2E, UINT, VN_BC_SE_VAR)                                                    \
    X(STORE_COMP, 0x2F, UINT, VN_BC_SE_VAR)                                                     \
    X(UNPACK_SEQUENCE, 0x30, UINT, VN_BC_SE_VAR)                                                \
    X(UNPACK_EX, 0x31, UINT, VN_BC_SE_VAR)                                                      \
    X(MAKE_FUNCTION, 0x32, CHILD, 1)                                                            \
    X(MAKE_FUNCTION_DEFARGS, 0x33, CHILD, -1)                                                   \
    X(CALL_FUNCTION, 0x34, UINT, VN_BC_SE_VAR)                                                  \
    X(CALL_FUNCTION_VAR_KW, 0x35, UINT, VN_BC_SE_VAR)                                           \
    X(CALL_METHOD, 0x36, UINT, VN_BC_SE_VAR)                                                    \
    X(CALL_METHOD_VAR_KW, 0x37, UINT, VN_BC_SE_VAR)                                             \
    X(UNWIND_JUMP, 0x40, SLABEL_BYTE, 0)                                                        \
    X(JUMP, 0x42, SLABEL, 0)                                                                    \
    X(POP_JUMP_IF_TRUE, 0x43, SLABEL, -1)                                                       \
    X(POP_JUMP_IF_FALSE, 0x44, SLABEL, -1)                                                      \
    X(JUMP_IF_TRUE_OR_POP, 0x45, ULABEL, -1)                                                    \
    X(JUMP_IF_FALSE_OR_POP, 0x46, ULABEL, -1)                                                   \
    X(SETUP_WITH, 0x47, ULABEL, 2)                                                              \
    X(SETUP_EXCEPT, 0x48, ULABEL, 0)                                                            \
    X(SETUP_FINALLY, 0x49, ULABEL, 0)                                                           \
    X(POP_EXCEPT_JUMP, 0x4A, ULABEL, 0)                                                         \
    X(FOR_ITER, 0x4B, ULABEL, 1)                                                                \
    X(LOAD_CONST_FALSE, 0x50, NONE, 1)                                                          \
    X(LOAD_CONST_NONE, 0x51, NONE, 1)                                                           \
    X(LOAD_CONST_TRUE, 0x52, NONE, 1)                                                           \
    X(LOAD_NULL, 0x53, NONE, 1)                                                                 \
    X(LOAD_BUILD_CLASS, 0x54, NONE, 1)                                                          \
    X(LOAD_SUBSCR, 0x55, NONE, -1)                                                              \
    X(STORE_SUBSCR, 0x56, NONE, -3)                                                             \
    X(DUP_TOP, 0x57, NONE, 1)                                                                   \
    X(DUP_TOP_TWO, 0x58, NONE, 2)                                                               \
    X(POP_TOP, 0x59, NONE, -1)                                                                  \
    X(ROT_TWO, 0x5A, NONE, 0)                                                                   \
    X(ROT_THREE, 0x5B, NONE, 0)                                                                 \
    X(WITH_CLEANUP, 0x5C, NONE, -2)                                                             \
    X(END_FINALLY, 0x5D, NONE, -1)                                                              \
    X(GET_ITER, 0x5E, NONE, 0)                                                                  \
    X(GET_ITER_STACK, 0x5F, NONE, 3)                                                            \
    X(STORE_MAP, 0x62, NONE, -2)                                                                \
    X(RETURN_VALUE, 0x63, NONE, -1)                                                             \
    X(RAISE_LAST, 0x64, NONE, 0)                                                                \
    X(RAISE_OBJ, 0x65, NONE, -1)                                                                \
    X(RAISE_FROM, 0x66, NONE, -2)                                                               \
    X(YIELD_VALUE, 0x67, NONE, 0)                                                               \
    X(YIELD_FROM, 0x68, NONE, -1)                                                               \
    X(IMPORT_STAR, 0x69, NONE, -1)

// The operand of a _MULTI opcode is (opcode - first): a small integer (less the excess below),
// a local slot, or an operation number (py/obj.h).
#define VN_BC_MULTI_OPCODES(M)                                                                  \
    M(LOAD_CONST_SMALL_INT_MULTI, 0x70, 64, 1)                                                  \
    M(LOAD_FAST_MULTI, 0xB0, 16, 1)                                                             \
    M(STORE_FAST_MULTI, 0xC0, 16, -1)                                                           \
    M(UNARY_OP_MULTI, 0xD0, 4, 0)                                                               \
    M(BINARY_OP_MULTI, 0xD7, 35, -1)

// The opcodes as constants (plain integers, so that opcode arithmetic needs no casts).
#define VN_X(name, value, format, stack) constexpr uint8_t VN_BC_##name = value;
VN_BC_OPCODES(VN_X)
#undef VN_X
#define VN_M(name, first, count, stack)                                                         \
    constexpr uint8_t VN_BC_##name = first;                                                     \
    constexpr uint8_t VN_BC_##name##_COUNT = count;
VN_BC_MULTI_OPCODES(VN_M)
#undef VN_M

// LOAD_CONST_SMALL_INT_MULTI covers -16..47: the value is opcode - first - 16.
constexpr int VN_BC_SMALL_INT_MULTI_EXCESS = 16;
constexpr int VN_BC_SMALL_INT_MULTI_MIN = -VN_BC_SMALL_INT_MULTI_EXCESS;
constexpr int VN_BC_SMALL_INT_MULTI_MAX =
    VN_BC_LOAD_CONST_SMALL_INT_MULTI_COUNT - VN_BC_SMALL_INT_MULTI_EXCESS - 1;

// ---- Tables generated from the list ----------------------------------------------------------

// Handlers: one per entry of the two lists, numbered in list order (the single opcodes, then
// the ranges), and one more for every invalid byte. An interpreter builds its dispatch table
// from the lists in the same order and indexes it by vn_bc_opcode_table[op].handler.
enum : uint8_t {
#define VN_X(name, value, format, stack) VN_BC_HANDLER_##name,
    VN_BC_OPCODES(VN_X)
#undef VN_X
#define VN_M(name, first, count, stack) VN_BC_HANDLER_##name,
    VN_BC_MULTI_OPCODES(VN_M)
#undef VN_M
    VN_BC_HANDLER_INVALID,
    VN_BC_NUM_HANDLERS,
};

struct vn_bc_opcode_info_t {
    const char *name;      // the list name without the VN_BC_ prefix; null for invalid bytes
    vn_bc_format_t format;
    int8_t stack;          // stack effect, or VN_BC_SE_VAR
    uint8_t handler;       // VN_BC_HANDLER_*
};

constexpr std::array<vn_bc_opcode_info_t, 256> vn_bc_make_opcode_table() {
    std::array<vn_bc_opcode_info_t, 256> t{};
    for (auto &e : t) {
        e.handler = VN_BC_HANDLER_INVALID;
    }
#define VN_X(name, value, format, stack) t[value] = {#name, VN_BC_FMT_##format, stack, VN_BC_HANDLER_##name};
    VN_BC_OPCODES(VN_X)
#undef VN_X
#define VN_M(name, first, count, stack)                                                        \
    for (int i = first; i < first + count; i++) {                                              \
        t[i] = {#name, VN_BC_FMT_NONE, stack, VN_BC_HANDLER_##name};                            \
    }
    VN_BC_MULTI_OPCODES(VN_M)
#undef VN_M
    return t;
}

// One entry per byte value: name, operand format, stack effect and handler.
inline constexpr std::array<vn_bc_opcode_info_t, 256> vn_bc_opcode_table = vn_bc_make_opcode_table();

constexpr bool vn_bc_opcode_is_valid(uint8_t op) {
    return vn_bc_opcode_table[op].format != VN_BC_FMT_INVALID;
}

// The set of valid byte values is part of the format: count them, and check the gaps between
// the groups that the interpreter's table leaves unassigned.
constexpr size_t vn_bc_count_valid_opcodes() {
    size_t n = 0;
    for (int i = 0; i < 256; i++) {
        n += vn_bc_opcode_is_valid(static_cast<uint8_t>(i));
    }
    return n;
}
static_assert(vn_bc_count_valid_opcodes() == 207, "72 single opcodes and 135 folded ones");
static_assert(!vn_bc_opcode_is_valid(0x0f) && !vn_bc_opcode_is_valid(0x1d) &&
              !vn_bc_opcode_is_valid(0x38) && !vn_bc_opcode_is_valid(0x41) &&
              !vn_bc_opcode_is_valid(0x4c) && !vn_bc_opcode_is_valid(0x61) &&
              !vn_bc_opcode_is_valid(0x6a) && !vn_bc_opcode_is_valid(0xd4) &&
              !vn_bc_opcode_is_valid(0xd6) && !vn_bc_opcode_is_valid(0xfa));
static_assert(VN_BC_LOAD_CONST_SMALL_INT_MULTI + VN_BC_LOAD_CONST_SMALL_INT_MULTI_COUNT ==
              VN_BC_LOAD_FAST_MULTI, "the folded ranges are contiguous where the format says");
static_assert(VN_BC_BINARY_OP_MULTI + VN_BC_BINARY_OP_MULTI_COUNT - 1 == 0xf9);
static_assert(VN_BC_SMALL_INT_MULTI_MIN == -16 && VN_BC_SMALL_INT_MULTI_MAX == 47);
static_assert(VN_BC_NUM_HANDLERS == 72 + 5 + 1);
static_assert(vn_bc_opcode_table[0xd9].handler == VN_BC_HANDLER_BINARY_OP_MULTI &&
              vn_bc_opcode_table[0x00].handler == VN_BC_HANDLER_INVALID);
