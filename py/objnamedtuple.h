// Tuples with named fields: the types collections.namedtuple makes, and the read-only attribute
// tuples in which system modules report information (sys.implementation, os.uname(), ...).
//
// Both are laid out and iterate exactly as tuples (vn_obj_tuple_t; their iter slot is the
// tuple's get-iterator, so vn_obj_is_tuple_compatible holds), and every tuple operation works
// on them: indexing, slicing, comparison, hashing, count and index.
//
//  * A named-tuple type is a type record made at run time, extended with the field names. Its
//    instances are tuples whose type is that record; their fields read as attributes, and
//    setting any attribute raises AttributeError "can't set attribute".
//  * An attribute tuple is a tuple of type `attrtuple` whose field-name array is stored in the
//    word after its items. The array belongs to the caller and usually lives in read-only
//    storage (a constant record can be written as vn_rom_obj_attrtuple_t).
#pragma once

#include "py/obj.h"
#include "py/objtuple.h"

// ---- Named tuples ----------------------------------------------------------------------------

struct vn_obj_namedtuple_type_t {
    vn_obj_full_type_t base;
    size_t n_fields;
    qstr fields[];
};

// The record seen as a type, and back (the full-size record has the common type layout).
inline const vn_obj_type_t *vn_namedtuple_as_type(const vn_obj_namedtuple_type_t *t) {
    return reinterpret_cast<const vn_obj_type_t *>(&t->base);
}
inline const vn_obj_namedtuple_type_t *vn_namedtuple_from_type(const vn_obj_type_t *t) {
    return reinterpret_cast<const vn_obj_namedtuple_type_t *>(t);
}

// A new named-tuple type `name` with n_fields fields named by the qstrs in fields.
vn_obj_namedtuple_type_t *vn_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields);
// The position of a field, or n_fields when the type has no such field.
size_t vn_obj_namedtuple_find_field(const vn_obj_namedtuple_type_t *type, qstr name);
// A new instance holding type->n_fields items.
vn_obj_t vn_obj_new_namedtuple(const vn_obj_namedtuple_type_t *type, const vn_obj_t *items);

// The slots of every named-tuple type besides the tuple's own.
vn_obj_t vn_obj_namedtuple_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args);
void vn_obj_namedtuple_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind);
void vn_obj_namedtuple_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest);

// A named-tuple type in read-only storage, for the records modules return (time.struct_time,
// fontio.Glyph, os.uname()):
//     static constexpr qstr glyph_fields[] = {VN_QSTR_bitmap, VN_QSTR_tile_index, ...};
//     extern const vn_rom_namedtuple_type_t<8> fontio_glyph_type;
//     constexpr vn_rom_namedtuple_type_t<8> fontio_glyph_type =
//         vn_rom_namedtuple_type(VN_QSTR_Glyph, glyph_fields);
// make_new may replace the field-by-field constructor (struct_time takes one sequence). The
// record has no method table of its own: the attribute handler finds count and index in the
// tuple's. vn_namedtuple_type gives the record its common form.
template <size_t N> struct vn_rom_namedtuple_type_t {
    vn_obj_full_type_t base;
    size_t n_fields;
    qstr fields[N];
};

template <size_t N>
constexpr vn_rom_namedtuple_type_t<N> vn_rom_namedtuple_type(qstr name, const qstr (&fields)[N],
                                                             vn_make_new_fun_t make_new = vn_obj_namedtuple_make_new) {
    vn_obj_type_builder_t b(name, VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE);
    b.make_new(make_new)
        .print(vn_obj_namedtuple_print)
        .unary_op(vn_obj_tuple_unary_op)
        .binary_op(vn_obj_tuple_binary_op)
        .attr(vn_obj_namedtuple_attr)
        .subscr(vn_obj_tuple_subscr)
        .iter(vn_obj_tuple_getiter)
        .parent(&vn_type_tuple);
    vn_rom_namedtuple_type_t<N> t{};
    t.base = b.t;
    t.base.base.type = &vn_type_type;
    t.n_fields = N;
    for (size_t i = 0; i < N; i++) {
        t.fields[i] = fields[i];
    }
    return t;
}

template <size_t N> inline const vn_obj_namedtuple_type_t *vn_namedtuple_type(const vn_rom_namedtuple_type_t<N> *t) {
    static_assert(offsetof(vn_rom_namedtuple_type_t<N>, fields) == offsetof(vn_obj_namedtuple_type_t, fields));
    return reinterpret_cast<const vn_obj_namedtuple_type_t *>(t);
}

// collections.namedtuple(name, fields): fields is an iterable of names, or a string of names
// separated by whitespace or commas.
VN_DECLARE_CONST_FUN_OBJ_2(vn_namedtuple_obj);

// ---- Attribute tuples (py/objattrtuple.cpp) --------------------------------------------------

extern const vn_obj_type_t vn_type_attrtuple;

// A constant attribute tuple: {{&vn_type_attrtuple}, N, {items...}, fields}.
template <size_t N> struct vn_rom_obj_attrtuple_t {
    vn_obj_base_t base;
    size_t len;
    vn_obj_t items[N];
    const qstr_short_t *fields;
};

// A new attribute tuple of n items with the n names in fields (which must outlive it).
vn_obj_t vn_obj_new_attrtuple(const qstr_short_t *fields, size_t n, const vn_obj_t *items);
