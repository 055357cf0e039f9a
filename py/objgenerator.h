// Generator and coroutine instances.
//
// Calling a generator (or async) function binds the arguments into a frame embedded in a new
// instance; the body starts at the first resumption. pend_exc is the run state:
//
//   null       running (a resumption from inside is "generator already executing")
//   None       idle: created, or suspended at a yield
//   exception  idle, with an exception queued by pend_throw for the next resumption
//
// A frame whose ip is null has finished; resuming it returns normally with None.
#pragma once

#include "py/obj.h"
#include "py/runtime.h"
#include "py/vm.h"

struct vn_obj_gen_instance_t {
    vn_obj_base_t base;
    vn_obj_t pend_exc;
    vn_code_state_t code_state;  // must be last: its state array follows
};

static_assert(offsetof(vn_obj_gen_instance_t, code_state) == 2 * sizeof(void *),
              "a generator costs two words more than its frame");

// Resumes a generator or coroutine instance with a value to send or an exception to throw
// (exactly one of the two is set); *ret_val receives the yielded value, the return value or
// the exception.
vn_vm_return_kind_t vn_obj_gen_resume(vn_obj_t self_in, vn_obj_t send_value, vn_obj_t throw_value,
                                      vn_obj_t *ret_val);
