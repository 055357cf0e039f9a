// collections.namedtuple (model in py/objnamedtuple.h).
//
// A named-tuple type is a full-size type record on the heap with the tuple's slots, its own
// constructor, printer and attribute handler, `tuple` as its parent and the tuple's method
// table, so count() and index() work. It is a native type (no user-class flag): a Python class
// deriving from it gets it as its native base and builds its tuple through its constructor.
#include "py/objnamedtuple.h"

#include <cstring>

#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/vnprint.h"

size_t vn_obj_namedtuple_find_field(const vn_obj_namedtuple_type_t *type, qstr name) {
    for (size_t i = 0; i < type->n_fields; i++) {
        if (type->fields[i] == name) {
            return i;
        }
    }
    return type->n_fields;
}

static const vn_obj_namedtuple_type_t *namedtuple_type_of(vn_obj_t self_in) {
    return vn_namedtuple_from_type(vn_obj_get_type(self_in));
}

static vn_obj_tuple_t *new_instance(const vn_obj_namedtuple_type_t *type) {
    // Built directly: vn_obj_new_tuple would hand out the shared empty tuple for no fields.
    vn_obj_tuple_t *t = vn_obj_malloc_var<vn_obj_tuple_t, vn_obj_t>(vn_namedtuple_as_type(type), type->n_fields);
    t->len = type->n_fields;
    return t;
}

vn_obj_t vn_obj_new_namedtuple(const vn_obj_namedtuple_type_t *type, const vn_obj_t *items) {
    vn_obj_tuple_t *t = new_instance(type);
    if (type->n_fields != 0) {
        memcpy(t->items, items, type->n_fields * sizeof(vn_obj_t));
    }
    return VN_OBJ_FROM_PTR(t);
}

// Name(a, b, c=...): exactly one value for every field, by position or by field name.
vn_obj_t vn_obj_namedtuple_make_new(const vn_obj_type_t *type_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    const vn_obj_namedtuple_type_t *type = vn_namedtuple_from_type(type_in);
    size_t n = type->n_fields;
    if (n_args + n_kw != n) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                static_cast<int>(n), static_cast<int>(n_args + n_kw));
    }
    vn_obj_tuple_t *t = new_instance(type);
    for (size_t i = 0; i < n_args; i++) {
        t->items[i] = args[i];
    }
    for (size_t i = 0; i < n_kw; i++) {
        vn_obj_t key = args[n_args + 2 * i];
        qstr name = vn_obj_str_get_qstr(key);
        size_t field = vn_obj_namedtuple_find_field(type, name);
        if (field == n) {
            vn_raise_TypeError_varg(VN_ERROR_TEXT("unexpected keyword argument '%q'"), name);
        }
        if (t->items[field] != VN_OBJ_NULL) {
            vn_raise_TypeError_varg(VN_ERROR_TEXT("function got multiple values for argument '%q'"), name);
        }
        t->items[field] = args[n_args + 2 * i + 1];
    }
    // With as many values as fields, no repeats and no unknown names, every field is set.
    return VN_OBJ_FROM_PTR(t);
}

// Name(a=1, b=2)
void vn_obj_namedtuple_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    const vn_obj_tuple_t *t = VN_OBJ_TO_PTR(self_in);
    const vn_obj_namedtuple_type_t *type = namedtuple_type_of(self_in);
    vn_printf(print, "%q(", static_cast<qstr>(type->base.name));
    for (size_t i = 0; i < t->len; i++) {
        if (i > 0) {
            vn_print_str(print, ", ");
        }
        vn_printf(print, "%q=", type->fields[i]);
        vn_obj_print_helper(print, t->items[i], PRINT_REPR);
    }
    vn_print_str(print, ")");
}

void vn_obj_namedtuple_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    if (dest[0] != VN_OBJ_NULL) {
        vn_raise_AttributeError(VN_ERROR_TEXT("can't set attribute"));
    }
    const vn_obj_tuple_t *t = VN_OBJ_TO_PTR(self_in);
    const vn_obj_namedtuple_type_t *type = namedtuple_type_of(self_in);
    size_t field = vn_obj_namedtuple_find_field(type, attr);
    if (field < type->n_fields) {
        dest[0] = t->items[field];
        return;
    }
    const vn_obj_type_t *as_type = vn_namedtuple_as_type(type);
    if (!VN_OBJ_TYPE_HAS_SLOT(as_type, locals_dict)) {
        // A type in read-only storage has no method table: count and index are the tuple's.
        const vn_obj_dict_t *locals = VN_OBJ_TYPE_GET_SLOT(&vn_type_tuple, locals_dict);
        vn_map_elem_t *elem = vn_map_lookup(const_cast<vn_map_t *>(&locals->map), VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP);
        if (elem != nullptr) {
            vn_convert_member_lookup(self_in, &vn_type_tuple, elem->value, dest);
        }
    }
    // Otherwise the type's method table (the tuple's) is searched next.
}

// The type record with room for n_fields names, which the caller fills in.
static vn_obj_namedtuple_type_t *new_type_record(qstr name, size_t n_fields) {
    vn_seq_check_items_alloc(n_fields);
    size_t bytes = sizeof(vn_obj_namedtuple_type_t) + n_fields * sizeof(qstr);
    auto *t = static_cast<vn_obj_namedtuple_type_t *>(vn_obj_malloc_helper(bytes, &vn_type_type));
    vn_obj_full_type_t *base = &t->base;
    base->flags = VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE;  // compares with plain tuples
    base->name = static_cast<uint16_t>(name);
    VN_OBJ_TYPE_SET_SLOT(base, make_new, vn_obj_namedtuple_make_new, 1);
    VN_OBJ_TYPE_SET_SLOT(base, print, vn_obj_namedtuple_print, 2);
    VN_OBJ_TYPE_SET_SLOT(base, unary_op, vn_obj_tuple_unary_op, 3);
    VN_OBJ_TYPE_SET_SLOT(base, binary_op, vn_obj_tuple_binary_op, 4);
    VN_OBJ_TYPE_SET_SLOT(base, attr, vn_obj_namedtuple_attr, 5);
    VN_OBJ_TYPE_SET_SLOT(base, subscr, vn_obj_tuple_subscr, 6);
    VN_OBJ_TYPE_SET_SLOT(base, iter, vn_obj_tuple_getiter, 7);
    VN_OBJ_TYPE_SET_SLOT(base, parent, &vn_type_tuple, 8);
    VN_OBJ_TYPE_SET_SLOT(base, locals_dict, VN_OBJ_TYPE_GET_SLOT(&vn_type_tuple, locals_dict), 9);
    t->n_fields = n_fields;
    return t;
}

vn_obj_namedtuple_type_t *vn_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields) {
    vn_obj_namedtuple_type_t *t = new_type_record(name, n_fields);
    if (n_fields != 0) {
        memcpy(t->fields, fields, n_fields * sizeof(qstr));
    }
    return t;
}

// The field names of namedtuple(): words of a string (separated by whitespace or commas, so
// that both 'x y' and 'x, y' name two fields), or the items of an iterable of strings. Returns
// a list of interned-string words.
static vn_obj_t namedtuple_field_names(vn_obj_t fields_in) {
    vn_obj_t list = vn_obj_new_list(0, nullptr);
    if (vn_obj_is_str(fields_in)) {
        size_t len;
        const uint8_t *s = vn_obj_str_data(fields_in, &len);
        size_t i = 0;
        while (i < len) {
            if (unichar_isspace(s[i]) || s[i] == ',') {
                i++;
                continue;
            }
            size_t start = i;
            while (i < len && !unichar_isspace(s[i]) && s[i] != ',') {
                i++;
            }
            qstr q = qstr_from_strn(reinterpret_cast<const char *>(s + start), i - start);
            vn_obj_list_append(list, VN_OBJ_NEW_QSTR(q));
            // qstr_from_strn may have collected; s points into fields_in, which is still held.
        }
        return list;
    }
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iter = vn_getiter(fields_in, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
        if (!vn_obj_is_str(item)) {
            vn_str_bad_implicit_conversion(item, VN_QSTR_str);
        }
        vn_obj_list_append(list, VN_OBJ_NEW_QSTR(vn_obj_str_get_qstr(item)));
    }
    return list;
}

static vn_obj_t namedtuple_make(vn_obj_t name_in, vn_obj_t fields_in) {
    if (!vn_obj_is_str(name_in)) {
        vn_str_bad_implicit_conversion(name_in, VN_QSTR_str);
    }
    qstr name = vn_obj_str_get_qstr(name_in);
    vn_obj_t list = namedtuple_field_names(fields_in);
    size_t n;
    vn_obj_t *words;
    vn_obj_list_get(list, &n, &words);
    vn_obj_namedtuple_type_t *t = new_type_record(name, n);
    for (size_t i = 0; i < n; i++) {
        t->fields[i] = VN_OBJ_QSTR_VALUE(words[i]);  // the list is still held: words is valid
    }
    return VN_OBJ_FROM_PTR(t);
}
VN_DEFINE_CONST_FUN_OBJ_2(vn_namedtuple_obj, namedtuple_make);
