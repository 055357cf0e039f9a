// Helpers shared by the container tests (lists, tuples, ranges, slices, maps, dicts, sets).
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

#include "../vn_fixture.h"
#include "py/objdict.h"
#include "py/objiter.h"
#include "py/objlist.h"
#include "py/objrange.h"
#include "py/objset.h"
#include "py/objslice.h"
#include "py/objtuple.h"
#include "py/sequence.h"

namespace seq_test {

inline vn_obj_t I(vn_int_t v) {
    return VN_OBJ_NEW_SMALL_INT(v);
}

// An interned string.
inline vn_obj_t Q(const char *s) {
    return VN_OBJ_NEW_QSTR(qstr_from_str(s));
}

// A str object on the heap, never interned (the text must outlive it).
inline vn_obj_t heap_str(const char *s) {
    vn_obj_str_t *o = vn_obj_malloc<vn_obj_str_t>(&vn_type_str);
    o->len = strlen(s);
    o->data = reinterpret_cast<const uint8_t *>(s);
    o->hash = qstr_compute_hash(o->data, o->len);
    return VN_OBJ_FROM_PTR(o);
}

inline vn_obj_t list_of(std::initializer_list<vn_obj_t> items) {
    return vn_obj_new_list(items.size(), items.begin());
}

inline vn_obj_t tuple_of(std::initializer_list<vn_obj_t> items) {
    return vn_obj_new_tuple(items.size(), items.begin());
}

inline vn_obj_t ints(std::initializer_list<int> values) {
    vn_obj_t list = vn_obj_new_list(0, nullptr);
    for (int v : values) {
        vn_obj_list_append(list, I(v));
    }
    return list;
}

inline std::string repr(vn_obj_t o) {
    return vn_test::to_string(o, PRINT_REPR);
}

// type(*args) through the type's make_new slot; kw holds name/value pairs.
inline vn_obj_t make(const vn_obj_type_t *type, std::initializer_list<vn_obj_t> args = {},
                     std::initializer_list<vn_obj_t> kw = {}) {
    vn_obj_t all[16] = {};
    size_t n = 0;
    for (vn_obj_t a : args) {
        all[n++] = a;
    }
    for (vn_obj_t a : kw) {
        all[n++] = a;
    }
    return VN_OBJ_TYPE_GET_SLOT(type, make_new)(type, args.size(), kw.size() / 2, all);
}

// The entry `name` of a type's method table.
inline vn_obj_t method_of(const vn_obj_type_t *type, const char *name) {
    if (!VN_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return VN_OBJ_NULL;
    }
    vn_map_t *map = const_cast<vn_map_t *>(&VN_OBJ_TYPE_GET_SLOT(type, locals_dict)->map);
    vn_map_elem_t *elem = vn_map_lookup(map, Q(name), VN_MAP_LOOKUP);
    return elem != nullptr ? elem->value : VN_OBJ_NULL;
}

// self.name(*args, **kw) through the method table of self's type (a class method gets the
// type instead; pass the type object as self to call it on a type).
inline vn_obj_t call(vn_obj_t self, const char *name, std::initializer_list<vn_obj_t> args = {},
                     std::initializer_list<vn_obj_t> kw = {}) {
    const vn_obj_type_t *type = vn_obj_is_type(self, &vn_type_type) ? static_cast<const vn_obj_type_t *>(VN_OBJ_TO_PTR(self))
                                                                   : vn_obj_get_type(self);
    vn_obj_t fun = method_of(type, name);
    if (fun == VN_OBJ_NULL && VN_OBJ_TYPE_HAS_SLOT(type, attr)) {
        vn_obj_t dest[2] = {VN_OBJ_NULL, VN_OBJ_NULL};
        VN_OBJ_TYPE_GET_SLOT(type, attr)(self, VN_OBJ_QSTR_VALUE(Q(name)), dest);
        fun = dest[0];
    }
    VN_FATAL_IF(fun == VN_OBJ_NULL);
    if (vn_obj_is_type(fun, &vn_type_classmethod)) {
        fun = static_cast<const vn_rom_obj_static_class_method_t *>(VN_OBJ_TO_PTR(fun))->fun;
    }
    vn_obj_t all[16] = {};
    size_t n = 0;
    all[n++] = self;
    for (vn_obj_t a : args) {
        all[n++] = a;
    }
    for (vn_obj_t a : kw) {
        all[n++] = a;
    }
    return vn_call_function_n_kw(fun, args.size() + 1, kw.size() / 2, all);
}

// The last line of the exception f raises ("KeyError: 5"), or "" when it raises nothing.
template <typename F> std::string raises(F &&f) {
    vn_obj_t exc = vn_test::catch_exc(f);
    return exc == VN_OBJ_NULL ? std::string() : vn_test::exception_line(exc);
}

// The binary slot of lhs's type, as the runtime would ask it.
inline vn_obj_t slot_binary(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    return VN_OBJ_TYPE_GET_SLOT(vn_obj_get_type(lhs), binary_op)(op, lhs, rhs);
}

inline vn_obj_t subscr_load(vn_obj_t o, vn_obj_t index) {
    return vn_obj_subscr(o, index, VN_OBJ_SENTINEL);
}

inline vn_obj_t slice3(vn_obj_t start, vn_obj_t stop, vn_obj_t step) {
    return vn_obj_new_slice(start, stop, step);
}

// Collects an iterable into a new list.
inline vn_obj_t to_list(vn_obj_t iterable) {
    vn_obj_t list = vn_obj_new_list(0, nullptr);
    vn_obj_list_extend(list, iterable);
    return list;
}

// Allocations made so far on the collected heap.
inline size_t allocations() {
    return gc_allocations();
}

}  // namespace seq_test
