// Weak stand-ins for the parts of the interpreter that the class, module and import tests link
// but do not exercise: integers beyond the small range, floats, complex numbers, generators,
// compiled functions. The real definitions replace them once their files are linked.
//
// Include in exactly one .cpp of a test folder.
#pragma once

#include "py/emitglue.h"
#include "py/objgenerator.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/vnprint.h"

#define CLS_STANDIN __attribute__((weak))
#define CLS_STANDIN_TYPE(type_name, name_qstr, flags_, ...)                                     \
    static constexpr vn_obj_type_builder_t type_name##_cls_builder_ =                           \
        vn_obj_type_builder_t((name_qstr), (flags_)) VN_TYPE_PAIRS(__VA_ARGS__);                \
    extern const vn_obj_type_n_t<type_name##_cls_builder_.count> type_name##_cls_standin_       \
        __asm__(#type_name) CLS_STANDIN;                                                        \
    constexpr vn_obj_type_n_t<type_name##_cls_builder_.count> type_name##_cls_standin_ =        \
        vn_obj_type_shrink<type_name##_cls_builder_.count>(type_name##_cls_builder_)

namespace cls_standin {
inline void int_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    (void)kind;
    vn_printf(print, "%d", static_cast<int>(VN_OBJ_SMALL_INT_VALUE(o)));
}
inline void float_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t kind) {
    (void)kind;
    vn_print_float(print, vn_obj_float_get(o), 'g', PF_FLAG_ALWAYS_DECIMAL, ' ', 0, 99);
}
}  // namespace cls_standin

CLS_STANDIN_TYPE(vn_type_int, VN_QSTR_int, VN_TYPE_FLAG_PRINT_JSON, print, cls_standin::int_print);
CLS_STANDIN_TYPE(vn_type_float, VN_QSTR_float, VN_TYPE_FLAG_EQ_NOT_REFLEXIVE | VN_TYPE_FLAG_PRINT_JSON,
                 print, cls_standin::float_print);
CLS_STANDIN_TYPE(vn_type_complex, VN_QSTR_complex, VN_TYPE_FLAG_NONE);
CLS_STANDIN_TYPE(vn_type_gen_instance, VN_QSTR_iterator, VN_TYPE_FLAG_NONE);
CLS_STANDIN_TYPE(vn_type_coro_instance, VN_QSTR_iterator, VN_TYPE_FLAG_NONE);

// Small integers only.
CLS_STANDIN vn_obj_t vn_obj_new_int(vn_int_t value) {
    VN_FATAL_IF(!VN_SMALL_INT_FITS(value));
    return VN_OBJ_NEW_SMALL_INT(value);
}
CLS_STANDIN vn_obj_t vn_obj_new_int_from_uint(vn_uint_t value) {
    VN_FATAL_IF(value > static_cast<vn_uint_t>(VN_SMALL_INT_MAX));
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
}
CLS_STANDIN vn_obj_t vn_obj_new_int_from_ll(long long value) {
    VN_FATAL_IF(!VN_SMALL_INT_FITS(value));
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value));
}
CLS_STANDIN vn_obj_t vn_obj_new_int_from_ull(unsigned long long value) {
    // Object addresses above the small range keep their identity in the low bits.
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(value & 0x3fffffff));
}
CLS_STANDIN vn_obj_t vn_obj_new_int_from_float(vn_float_t value) {
    return vn_obj_new_int_from_ll(static_cast<long long>(value));
}
CLS_STANDIN vn_obj_t vn_obj_new_int_from_str_len(const char **, size_t, bool, unsigned int) {
    VN_UNREACHABLE();
}
CLS_STANDIN vn_int_t vn_obj_int_get_checked(vn_obj_t) {
    VN_UNREACHABLE();
}
CLS_STANDIN vn_int_t vn_obj_int_get_truncated(vn_obj_t) {
    VN_UNREACHABLE();
}
CLS_STANDIN vn_float_t vn_obj_int_as_float_impl(vn_obj_t) {
    VN_UNREACHABLE();
}
CLS_STANDIN bool vn_obj_int_digits(vn_obj_t, unsigned, char, vstr_t *) {
    VN_UNREACHABLE();
}
CLS_STANDIN vn_obj_t vn_obj_int_binary_op(vn_binary_op_t, vn_obj_t, vn_obj_t) {
    return VN_OBJ_NULL;
}
CLS_STANDIN vn_obj_t vn_obj_float_binary_op(vn_binary_op_t, vn_float_t, vn_obj_t) {
    return VN_OBJ_NULL;
}
CLS_STANDIN vn_obj_t vn_obj_complex_binary_op(vn_binary_op_t, vn_float_t, vn_float_t, vn_obj_t) {
    return VN_OBJ_NULL;
}
CLS_STANDIN vn_obj_t vn_obj_new_complex(vn_float_t, vn_float_t) {
    VN_UNREACHABLE();
}
CLS_STANDIN void vn_obj_complex_get(vn_obj_t, vn_float_t *, vn_float_t *) {
    VN_UNREACHABLE();
}
CLS_STANDIN vn_vm_return_kind_t vn_obj_gen_resume(vn_obj_t, vn_obj_t, vn_obj_t, vn_obj_t *) {
    VN_UNREACHABLE();
}
CLS_STANDIN vn_obj_t vn_make_function_from_proto_fun(const void *, const vn_module_context_t *, const vn_obj_t *) {
    VN_UNREACHABLE();
}
CLS_STANDIN vn_obj_t vn_compile(vn_parse_tree_t *, qstr, bool) {
    VN_UNREACHABLE();
}

// Reference one function of each real file the tests use, so that the linker takes those files
// (a weak definition alone never pulls a file out of the library).
extern const void *const cls_test_real_parts[];
const void *const cls_test_real_parts[] = {
    reinterpret_cast<const void *>(&vn_obj_list_sort), reinterpret_cast<const void *>(&vn_obj_tuple_hash),
    reinterpret_cast<const void *>(&vn_obj_dict_copy), reinterpret_cast<const void *>(&vn_map_rehash),
    reinterpret_cast<const void *>(&vn_obj_new_type),  reinterpret_cast<const void *>(&vn_obj_new_module),
    reinterpret_cast<const void *>(&vn_builtin___import___default),
};
