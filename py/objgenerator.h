// Generator and coroutine instances.
#pragma once

#include "py/obj.h"
#include "py/runtime.h"

// Resumes a generator or coroutine instance with a value to send or an exception to throw
// (exactly one of the two is set); *ret_val receives the yielded value, the return value or
// the exception.
vn_vm_return_kind_t vn_obj_gen_resume(vn_obj_t self_in, vn_obj_t send_value, vn_obj_t throw_value,
                                      vn_obj_t *ret_val);
