// Printable stand-in types for complex and bytes. The shared stand-ins define these types too,
// without a print slot; both definitions are weak, and the linker keeps the first it sees, so
// this file's name sorts before every other file of the folder. The real types replace both.
#include <cstdio>

#include "py/obj.h"
#include "py/vnprint.h"

#define EARLY_STANDIN_TYPE(type_name, name_qstr, flags_, ...)                                   \
    static constexpr vn_obj_type_builder_t type_name##_early_builder_ =                         \
        vn_obj_type_builder_t((name_qstr), (flags_)) VN_TYPE_PAIRS(__VA_ARGS__);                \
    extern const vn_obj_type_n_t<type_name##_early_builder_.count> type_name##_early_           \
        __asm__(#type_name) __attribute__((weak));                                              \
    constexpr vn_obj_type_n_t<type_name##_early_builder_.count> type_name##_early_ =            \
        vn_obj_type_shrink<type_name##_early_builder_.count>(type_name##_early_builder_)

namespace {

struct complex_t {
    vn_obj_base_t base;
    float real, imag;
};

void complex_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    const complex_t *c = VN_OBJ_TO_PTR(o);
    char buf[64];
    if (c->real == 0) {
        snprintf(buf, sizeof(buf), "%gj", static_cast<double>(c->imag));
    } else {
        snprintf(buf, sizeof(buf), "(%g%+gj)", static_cast<double>(c->real), static_cast<double>(c->imag));
    }
    vn_print_str(print, buf);
}

void bytes_print(const vn_print_t *print, vn_obj_t o, vn_print_kind_t) {
    const vn_obj_str_t *s = VN_OBJ_TO_PTR(o);
    vn_print_str(print, "b'");
    print->print_strn(print->data, reinterpret_cast<const char *>(s->data), s->len);
    vn_print_str(print, "'");
}

} // namespace

EARLY_STANDIN_TYPE(vn_type_complex, VN_QSTR_, VN_TYPE_FLAG_NONE, print, complex_print);
EARLY_STANDIN_TYPE(vn_type_bytes, VN_QSTR_bytes, VN_TYPE_FLAG_NONE, print, bytes_print, binary_op,
                   vn_obj_str_binary_op);
