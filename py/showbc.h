// The disassembler: a function's prelude and bytecode as text, for developers and for the
// golden tests of the emitter and the compiler.
//
// One block per function; a code record prints its own block and then its children's, each
// after a blank line:
//
//   function f
//     signature: n_state 4, n_exc_stack 0, pos 2, kwonly 0, defaults 1, flags -
//     args: a b
//     cells: 1
//     lines: 0:1 4:2
//     prelude 9 bytes, bytecode 11 bytes
//        0  b0             LOAD_FAST_MULTI 0
//        1  44 45          POP_JUMP_IF_FALSE 7
//
// `lines` lists offset:line at every offset where the line changes, as the line table
// resolves it. Instruction lines give the bytecode offset, the raw bytes in hex, the opcode's
// name and its decoded operand (names for qstr operands, the repr of constants, the target
// offset of jumps). The output depends only on the code and its module's tables, so it can be
// compared as text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/obj.h"

// A code record and, recursively, all its children.
void vn_raw_code_print(const vn_print_t *print, const vn_raw_code_t *rc, const vn_module_constants_t *cm);

// One function: fun_data is len bytes (prelude and bytecode); children may be null when the
// function makes none.
void vn_bytecode_print(const vn_print_t *print, const uint8_t *fun_data, size_t len,
                       vn_raw_code_t *const *children, const vn_module_constants_t *cm);

// One instruction at ip, within the bytecode [code_start, code_end); returns the next one.
const uint8_t *vn_bytecode_print_instruction(const vn_print_t *print, const uint8_t *ip,
                                             const uint8_t *code_start, const uint8_t *code_end,
                                             vn_raw_code_t *const *children,
                                             const vn_module_constants_t *cm);
