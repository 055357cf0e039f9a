// Stand-ins for the parts of the core the compiler's tests reach that are not in it yet. The
// runtime tests' set covers integers beyond the small range (64-bit boxes), floats, type and
// module objects and the builtins table; the two number constructors the parser calls are
// added here. All weak: the real definitions replace them once they are linked.
#include "../runtime/standins.h"

namespace rt {
vn_obj_t import_args[5];
vn_obj_t import_result;
}  // namespace rt

namespace {

struct complex_standin_t {
    vn_obj_base_t base;
    vn_float_t real;
    vn_float_t imag;
};

}  // namespace

RT_STANDIN vn_obj_t vn_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    long long v = 0;
    for (size_t i = 0; i < len; i++) {
        char c = (*str)[i];
        if (c == '_') {
            continue;
        }
        int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (__builtin_mul_overflow(v, static_cast<long long>(base), &v) || __builtin_add_overflow(v, d, &v)) {
            vn_raise_msg(&vn_type_OverflowError, "integer beyond the stand-in's 64 bits");
        }
    }
    return vn_obj_new_int_from_ll(neg ? -v : v);
}

RT_STANDIN vn_obj_t vn_obj_new_complex(vn_float_t real, vn_float_t imag) {
    complex_standin_t *c = vn_obj_malloc<complex_standin_t>(&vn_type_complex);
    c->real = real;
    c->imag = imag;
    return VN_OBJ_FROM_PTR(c);
}
