// Weak stand-ins for the generator types until they are part of the core.
#pragma once
#include "standins.h"
RT_STANDIN_TYPE(vn_type_gen_instance, VN_QSTR_iterator, VN_TYPE_FLAG_NONE);
RT_STANDIN_TYPE(vn_type_coro_instance, VN_QSTR_iterator, VN_TYPE_FLAG_NONE);
RT_STANDIN vn_vm_return_kind_t vn_obj_gen_resume(vn_obj_t, vn_obj_t, vn_obj_t, vn_obj_t *) {
    VN_UNREACHABLE();
}
