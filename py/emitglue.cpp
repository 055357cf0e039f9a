// Code records (py/emitglue.h).
#include "py/emitglue.h"

#include "py/misc.h"

// Hands out an empty code record and later fills it in place, so pointers taken in between stay
// valid.
vn_raw_code_t *vn_emit_glue_new_raw_code() {
    vn_raw_code_t *rc = m_new_obj<vn_raw_code_t>();  // zeroed: the indicator bytes are 0
    rc->kind = VN_CODE_RESERVED;
    return rc;
}

void vn_emit_glue_assign_bytecode(vn_raw_code_t *rc, const uint8_t *code, size_t len,
                                  vn_raw_code_t **children, uint16_t scope_flags) {
    // Filling changes the kind, so a second fill fails here.
    VN_ASSERT(rc->kind == VN_CODE_RESERVED);
    VN_ASSERT(len <= UINT32_MAX);
    rc->kind = VN_CODE_BYTECODE;
    // Compared with zero first, because a one-bit field keeps only the lowest bit of the masked
    // value.
    rc->is_generator = (scope_flags & VN_SCOPE_FLAG_GENERATOR) != 0;
    rc->is_async = (scope_flags & VN_SCOPE_FLAG_ASYNC) != 0;
    rc->fun_data = code;
    rc->fun_data_len = static_cast<uint32_t>(len);
    rc->children = children;
}
