// Stand-ins for the parts of the interpreter that are not linked into this program yet (the
// runtime tests' set: type and object, ints beyond the small range, modules, builtins; and the
// number constructors the parser refers to). All weak: the real definitions replace them once
// they exist.
#include "../../py/runtime/standins.h"
#include "../../py/runtime/standins_gen.h"

namespace rt {
vn_obj_t import_args[5];
vn_obj_t import_result;
}  // namespace rt

RT_STANDIN vn_obj_t vn_obj_new_complex(vn_float_t, vn_float_t) {
    VN_UNREACHABLE();
}
RT_STANDIN vn_obj_t vn_obj_new_int_from_str_len(const char **, size_t, bool, unsigned int) {
    VN_UNREACHABLE();
}
RT_STANDIN vn_obj_t vn_obj_new_int_from_uint(vn_uint_t value) {
    return vn_obj_new_int_from_ull(value);
}
