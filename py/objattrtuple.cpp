// Attribute tuples (model in py/objnamedtuple.h): tuples whose field-name array follows the
// items, printed as (name=value, ...), with the fields readable as attributes.
#include <cstring>

#include "py/objnamedtuple.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/vnprint.h"

// The layouts agree: the constant form is a tuple with one more word.
static_assert(offsetof(vn_rom_obj_attrtuple_t<2>, items) == offsetof(vn_obj_tuple_t, items));
static_assert(offsetof(vn_rom_obj_attrtuple_t<2>, fields) == offsetof(vn_obj_tuple_t, items) + 2 * sizeof(vn_obj_t));

static const qstr_short_t *attrtuple_fields(const vn_obj_tuple_t *t) {
    const qstr_short_t *fields;
    memcpy(&fields, &t->items[t->len], sizeof(fields));
    return fields;
}

vn_obj_t vn_obj_new_attrtuple(const qstr_short_t *fields, size_t n, const vn_obj_t *items) {
    static_assert(sizeof(const qstr_short_t *) == sizeof(vn_obj_t));
    vn_obj_tuple_t *t = vn_obj_malloc_var<vn_obj_tuple_t, vn_obj_t>(&vn_type_attrtuple, n + 1);
    t->len = n;
    if (n != 0) {
        memcpy(t->items, items, n * sizeof(vn_obj_t));
    }
    memcpy(&t->items[n], &fields, sizeof(fields));
    return VN_OBJ_FROM_PTR(t);
}

static void attrtuple_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    const vn_obj_tuple_t *t = VN_OBJ_TO_PTR(self_in);
    const qstr_short_t *fields = attrtuple_fields(t);
    vn_print_str(print, "(");
    for (size_t i = 0; i < t->len; i++) {
        if (i > 0) {
            vn_print_str(print, ", ");
        }
        vn_printf(print, "%q=", static_cast<qstr>(fields[i]));
        vn_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    vn_print_str(print, ")");
}

static void attrtuple_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    if (dest[0] != VN_OBJ_NULL) {
        return;  // read-only: a store or delete is refused by the runtime
    }
    const vn_obj_tuple_t *t = VN_OBJ_TO_PTR(self_in);
    const qstr_short_t *fields = attrtuple_fields(t);
    for (size_t i = 0; i < t->len; i++) {
        if (fields[i] == attr) {
            dest[0] = t->items[i];
            return;
        }
    }
}

// A tuple subclass (isinstance(t, tuple) holds) that compares equal to plain tuples.
VN_DEFINE_CONST_OBJ_TYPE(vn_type_attrtuple, VN_QSTR_attrtuple, VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         print, attrtuple_print,
                         unary_op, vn_obj_tuple_unary_op,
                         binary_op, vn_obj_tuple_binary_op,
                         attr, attrtuple_attr,
                         subscr, vn_obj_tuple_subscr,
                         iter, vn_obj_tuple_getiter,
                         parent, &vn_type_tuple);
