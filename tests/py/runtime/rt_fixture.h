// Fixture of the runtime tests: an interpreter instance (VnFixture) plus a few native test
// types built at run time, so that their names are interned strings of this instance:
//
//   Probe    binary_op logs every operation it is asked and answers only those listed in
//            probe_answers (with the small integer of the operation code);
//   Bag      a native type with a method table: a method, a static method, a class method, a
//            property with setter, and an attr slot for `dyn` (read) and `seen` (store);
//   Counter  its own iterator, counting 0, 1, 2, ... up to a limit.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "../vn_fixture.h"
#include "py/objgenerator.h"
#include "py/runtime.h"

namespace rt {

// The value's repr, or "raise <exception line>" if evaluating it raised.
template <typename F> std::string eval(F &&f) {
    vn_obj_t r = VN_OBJ_NULL;
    vn_obj_t exc = vn_test::catch_exc([&] { r = f(); });
    if (exc != VN_OBJ_NULL) {
        return "raise " + vn_test::exception_line(exc);
    }
    return vn_test::to_string(r);
}

inline vn_obj_t I(vn_int_t v) {
    return VN_OBJ_NEW_SMALL_INT(v);
}
inline vn_obj_t Q(const char *s) {
    return VN_OBJ_NEW_QSTR(qstr_from_str(s));
}
inline vn_obj_t tuple(std::initializer_list<vn_obj_t> items) {
    return vn_obj_new_tuple(items.size(), items.begin());
}
inline vn_obj_t list(std::initializer_list<vn_obj_t> items) {
    return vn_obj_new_list(items.size(), items.begin());
}

// ---- Probe -----------------------------------------------------------------------------------

struct probe_t {
    vn_obj_base_t base;
    int id;
};
extern vn_obj_full_type_t probe_type;
extern std::vector<std::string> probe_log;  // "id:op" for every binary_op call
extern std::set<int> probe_answers;
vn_obj_t new_probe(int id);

// ---- Bag -------------------------------------------------------------------------------------

struct bag_t {
    vn_obj_base_t base;
    vn_obj_t value;  // what the property reads and writes
    vn_obj_t seen;   // the last value stored through the attr slot
};
extern vn_obj_full_type_t bag_type;
extern vn_obj_full_type_t bag_child_type;  // a native subclass (parent = Bag)
vn_obj_t new_bag(vn_obj_t value);

// A property record: {base, getter, setter, deleter}.
struct property_t {
    vn_obj_base_t base;
    vn_obj_t proxy[3];
};

// ---- Counter ---------------------------------------------------------------------------------

struct counter_t {
    vn_obj_base_t base;
    vn_int_t next;
    vn_int_t limit;
};
extern vn_obj_full_type_t counter_type;
vn_obj_t new_counter(vn_int_t limit);

// What the stand-in of the default __import__ was last called with, and what it returns.
extern vn_obj_t import_args[5];
extern vn_obj_t import_result;

// Gives the run-time types their names in this instance.
void init_types();

}  // namespace rt

class RtFixture : public VnFixture {
  protected:
    void SetUp() override {
        VnFixture::SetUp();
        rt::init_types();
        rt::probe_log.clear();
        rt::probe_answers.clear();
    }
};
