// Stand-ins for what the string tests need from parts of the interpreter that are built
// elsewhere (the shared ones, then iteration, slices, tuples, lists, dicts and float-to-int).
// All are weak: the real definitions replace them once they are linked.
#include "../vn_standins.h"

// The real sequence, map and slice types exist: reference one function of each of their
// files, so that the linker takes those files and their definitions replace the weak
// stand-ins above (a weak definition alone never pulls a file out of the library).
extern const void *const str_test_real_parts[];
const void *const str_test_real_parts[] = {
    reinterpret_cast<const void *>(&vn_obj_list_sort),     reinterpret_cast<const void *>(&vn_obj_tuple_hash),
    reinterpret_cast<const void *>(&vn_obj_dict_copy),     reinterpret_cast<const void *>(&vn_map_rehash),
    reinterpret_cast<const void *>(&vn_obj_slice_indices),
};

VN_STANDIN_TYPE(vn_type_slice, VN_QSTR_, VN_TYPE_FLAG_NONE);
VN_STANDIN_TYPE(vn_type_classmethod, VN_QSTR_classmethod, VN_TYPE_FLAG_NONE);

VN_STANDIN vn_obj_t vn_getiter(vn_obj_t o, vn_obj_iter_buf_t *iter_buf) {
    const vn_obj_type_t *type = vn_obj_get_type(o);
    if ((type->flags & VN_TYPE_FLAG_ITER_MASK) == VN_TYPE_FLAG_ITER_IS_ITERNEXT) {
        return o;
    }
    if (VN_OBJ_TYPE_HAS_SLOT(type, iter)) {
        if (iter_buf == nullptr) {
            iter_buf = m_new_obj<vn_obj_iter_buf_t>();
        }
        return VN_OBJ_TYPE_GET_SLOT(type, iter)(o, iter_buf);
    }
    if (VN_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        return vn_obj_generic_subscript_getiter(o, iter_buf);
    }
    vn_raise_TypeError_varg("'%q' object isn't iterable", static_cast<qstr>(type->name));
}

VN_STANDIN vn_obj_t vn_iternext(vn_obj_t it) {
    const vn_obj_type_t *type = vn_obj_get_type(it);
    VN_FATAL_IF((type->flags & VN_TYPE_FLAG_ITER_MASK) != VN_TYPE_FLAG_ITER_IS_ITERNEXT);
    return VN_OBJ_TYPE_GET_SLOT_ITERNEXT(type)(it);
}

VN_STANDIN void vn_obj_tuple_get(vn_obj_t self_in, size_t *len, vn_obj_t **items) {
    vn_obj_tuple_t *t = VN_OBJ_TO_PTR(self_in);
    *len = t->len;
    *items = t->items;
}

VN_STANDIN void vn_obj_list_get(vn_obj_t self_in, size_t *len, vn_obj_t **items) {
    vn_obj_list_t *l = VN_OBJ_TO_PTR(self_in);
    *len = l->len;
    *items = l->items;
}

VN_STANDIN vn_obj_t vn_obj_new_dict(size_t n_args) {
    vn_obj_dict_t *d = vn_obj_malloc<vn_obj_dict_t>(&vn_type_dict);
    vn_obj_dict_init(d, n_args);
    d->map.all_keys_are_qstrs = 0;
    return VN_OBJ_FROM_PTR(d);
}

VN_STANDIN vn_obj_t vn_obj_new_int_from_float(vn_float_t val) {
    return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(val));
}

VN_STANDIN vn_obj_t vn_call_function_0(vn_obj_t fun) {
    return vn_call_function_n_kw(fun, 0, 0, nullptr);
}

VN_STANDIN vn_obj_t vn_call_function_1(vn_obj_t fun, vn_obj_t arg) {
    return vn_call_function_n_kw(fun, 1, 0, &arg);
}
