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

// ---- Named tuples ----------------------------------------------------------------------------

struct vn_obj_namedtuple_type_t {
    vn_obj_full_type_t base;
    size_t n_fields;
    qstr fields[];
};

// A new named-tuple type `name` with n_fields fields named by the qstrs in fields.
vn_obj_namedtuple_type_t *vn_obj_new_namedtuple_type(qstr name, size_t n_fields, const qstr *fields);
// The position of a field, or n_fields when the type has no such field.
size_t vn_obj_namedtuple_find_field(const vn_obj_namedtuple_type_t *type, qstr name);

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
