// nvm.ByteArray: len(), truth, and reading and writing bytes and step-1 slices.
#include "shared-bindings/nvm/ByteArray.h"

#include <errno.h>

#include "py/objstr.h"
#include "py/runtime.h"

// Makes non-volatile memory behave like a fixed-length byte array in Python. Subscripting enters
// at nvm_bytearray_subscr, which handles single indexes itself and passes slices to
// nvm_bytearray_slice; in both, value selects the operation: the sentinel reads, and an ordinary
// object is written. The bytes are fetched and stored by the common_hal functions, whose false
// result becomes OSError on reading and RuntimeError on writing.
const nvm_bytearray_obj_t common_hal_mcu_nvm_obj = {{&nvm_bytearray_type}};

static vn_obj_t nvm_bytearray_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    const nvm_bytearray_obj_t *self = VN_OBJ_TO_PTR(self_in);
    uint32_t len = common_hal_nvm_bytearray_get_length(self);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(len != 0);
        case VN_UNARY_OP_LEN:
            return vn_obj_new_int_from_uint(len);
        default:
            return VN_OBJ_NULL;
    }
}

// Elements of one byte: what a slice may be written from.
static bool typecode_is_byte(int typecode) {
    return typecode == 'B' || typecode == 'b' || typecode == VN_BYTEARRAY_TYPECODE;
}

[[noreturn]] static void raise_read_failed(void) {
    vn_raise_OSError(EIO);
}

static vn_obj_t nvm_bytearray_slice(const nvm_bytearray_obj_t *self, vn_obj_t slice_in, vn_obj_t value) {
    vn_bound_slice_t slice;
    if (!vn_seq_get_fast_slice_indexes(common_hal_nvm_bytearray_get_length(self), slice_in, &slice)) {
        vn_raise_NotImplementedError(VN_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
    }
    uint32_t start = static_cast<uint32_t>(slice.start);
    // nvm[2:5] gives start 2 and a length of 3.
    uint32_t len = static_cast<uint32_t>(slice.stop - slice.start);
    if (value == VN_OBJ_SENTINEL) {
        vn_obj_t result = vn_obj_new_bytearray(len, nullptr);
        vn_buffer_info_t info;
        vn_get_buffer_raise(result, &info, VN_BUFFER_WRITE);
        // Reads straight into the new bytearray's own storage; an empty slice skips the call and
        // returns an empty bytearray.
        if (len != 0 && !common_hal_nvm_bytearray_get_bytes(self, start, len, static_cast<uint8_t *>(info.buf))) {
            raise_read_failed();
        }
        return result;
    }
    vn_buffer_info_t info;
    // Strings are turned away explicitly, before their buffer is asked for, so text has to be
    // encoded to bytes first.
    if (vn_obj_is_str(value) || !vn_get_buffer(value, &info, VN_BUFFER_READ)) {
        vn_raise_NotImplementedError(VN_ERROR_TEXT("array/bytes required on right side"));
    }
    // The memory cannot grow or shrink, so unlike a bytearray it takes no value of another length:
    // assigning 2 bytes to nvm[0:3] raises.
    if (info.len != len) {
        vn_raise_ValueError(VN_ERROR_TEXT("Slice and value different lengths."));
    }
    // The bytes are written as they lie in the buffer, so arrays with wider elements are refused.
    if (!typecode_is_byte(info.typecode)) {
        vn_raise_ValueError(VN_ERROR_TEXT("Array values should be single bytes."));
    }
    if (len != 0 && !common_hal_nvm_bytearray_set_bytes(self, start, static_cast<const uint8_t *>(info.buf), len)) {
        vn_raise_RuntimeError(VN_ERROR_TEXT("Unable to write to nvm."));
    }
    return vn_const_none;
}

static vn_obj_t nvm_bytearray_subscr(vn_obj_t self_in, vn_obj_t index_in, vn_obj_t value) {
    if (value == VN_OBJ_NULL) {
        return VN_OBJ_NULL;  // deleting is not supported
    }
    const nvm_bytearray_obj_t *self = VN_OBJ_TO_PTR(self_in);
    if (vn_obj_is_type(index_in, &vn_type_slice)) {
        return nvm_bytearray_slice(self, index_in, value);
    }
    uint32_t len = common_hal_nvm_bytearray_get_length(self);
    uint32_t index = static_cast<uint32_t>(vn_get_index(self->base.type, len, index_in, false));
    if (value == VN_OBJ_SENTINEL) {
        uint8_t byte;
        if (!common_hal_nvm_bytearray_get_bytes(self, index, 1, &byte)) {
            raise_read_failed();
        }
        return VN_OBJ_NEW_SMALL_INT(byte);
    }
    // The range check comes before narrowing to a byte; otherwise 256 would be stored as 0.
    uint8_t byte = static_cast<uint8_t>(vn_arg_validate_int_range(vn_obj_get_int(value), 0, 255, VN_QSTR_bytes));
    if (!common_hal_nvm_bytearray_set_bytes(self, index, &byte, 1)) {
        vn_raise_RuntimeError(VN_ERROR_TEXT("Unable to write to nvm."));
    }
    return vn_const_none;
}

VN_DEFINE_CONST_OBJ_TYPE(nvm_bytearray_type, VN_QSTR_ByteArray, VN_TYPE_FLAG_NONE,
                         unary_op, nvm_bytearray_unary_op,
                         subscr, nvm_bytearray_subscr);
