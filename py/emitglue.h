// Code records: what the compiler (or the compiled-module loader) leaves for each function,
// lambda, class body and comprehension, and what function objects are made from.
//
// A record is created empty (kind RESERVED) when its scope is created, because the parent's
// MAKE_FUNCTION refers to it before the child's own code exists; the emitter fills it once the
// child's code is final. A record's fun_data is a prelude followed by bytecode (py/bc.h), and
// its children are the records that the MAKE_FUNCTION / MAKE_CLOSURE operands index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/obj.h"

enum vn_raw_code_kind_t : uint8_t {
    VN_CODE_UNUSED = 0,
    VN_CODE_RESERVED = 1,  // created, not yet filled
    VN_CODE_BYTECODE = 2,
    // 3..5 are native kinds, not built in this system
};

struct vn_raw_code_t {
    // Two zero bytes. A prelude never starts with two zero bytes (its sizes byte holds n_info,
    // which is at least 1), so code taking a "proto-function" can tell a code record from a
    // bare fun_data pointer by them.
    uint8_t proto_fun_indicator[2];
    uint8_t kind;  // vn_raw_code_kind_t
    uint8_t is_generator : 1;
    uint8_t is_async : 1;
    const uint8_t *fun_data;
    vn_raw_code_t **children;
    // Bytes of fun_data: the disassembler needs the end of the bytecode, which the prelude
    // does not record. With it the record is still one heap block on the 32-bit target.
    uint32_t fun_data_len;
};
static_assert(sizeof(vn_raw_code_t) <= 4 * sizeof(void *), "one heap block on the 32-bit target");
static_assert(offsetof(vn_raw_code_t, proto_fun_indicator) == 0);

// True when a proto-function pointer is a code record (else it is a bare fun_data pointer).
inline bool vn_proto_fun_is_raw_code(const void *proto_fun) {
    const uint8_t *p = static_cast<const uint8_t *>(proto_fun);
    return p[0] == 0 && p[1] == 0;
}

vn_raw_code_t *vn_emit_glue_new_raw_code();

// Fills a reserved record: kind BYTECODE, is_generator from VN_SCOPE_FLAG_GENERATOR, is_async
// from VN_SCOPE_FLAG_ASYNC. `code` (len bytes) and `children` must be heap memory reachable
// from the record from now on.
void vn_emit_glue_assign_bytecode(vn_raw_code_t *rc, const uint8_t *code, size_t len,
                                  vn_raw_code_t **children, uint16_t scope_flags);

// Function objects from a code record and its module context (defined with the function
// objects, py/objfun.cpp). def_args is null or two words: the positional-default tuple or
// null, and the keyword-default dictionary or null.
vn_obj_t vn_make_function_from_proto_fun(const void *proto_fun, const vn_module_context_t *context,
                                         const vn_obj_t *def_args);
// A closure: the low 8 bits of n_closed_over count the cells in args; bit 8 says args starts
// with the two default words (as for vn_make_function_from_proto_fun) before the cells.
vn_obj_t vn_make_closure_from_proto_fun(const void *proto_fun, const vn_module_context_t *context,
                                        size_t n_closed_over, const vn_obj_t *args);
constexpr size_t VN_CLOSURE_HAS_DEFARGS = 0x100;
