// tuple.
//
// A tuple holds its items inline after the length. Every zero-length tuple is the one shared
// read-only empty tuple, so code may compare with it by identity. Only a tuple that was never
// shared may be freed again (vn_obj_tuple_del, for the partly built results of zip).
#include "py/objtuple.h"

#include <cstring>

#include "py/objiter.h"
#include "py/runtime.h"
#include "py/sequence.h"

const vn_obj_tuple_t vn_const_empty_tuple_obj = {{&vn_type_tuple}, 0};

// A type passes by having vn_obj_tuple_getiter itself in its iter slot, so a type that reuses the
// tuple layout must install exactly that function. The flag test comes first because only under
// VN_TYPE_FLAG_ITER_IS_GETITER is the slot read as a get-iterator. An instance of a Python
// subclass fails here: its iter slot is vn_obj_instance_getiter, and its record is laid out
// differently.
bool vn_obj_is_tuple_compatible(vn_obj_t o) {
    if (!VN_OBJ_IS_OBJ(o) || o == VN_OBJ_NULL) {
        return false;
    }
    const vn_obj_type_t *type = vn_obj_get_type(o);
    return type == &vn_type_tuple ||
           ((type->flags & VN_TYPE_FLAG_ITER_MASK) == VN_TYPE_FLAG_ITER_IS_GETITER &&
            VN_OBJ_TYPE_HAS_SLOT(type, iter) && VN_OBJ_TYPE_GET_SLOT(type, iter) == vn_obj_tuple_getiter);
}

// This asserts and raises no Python error, so callers must already know that o is compatible.
static vn_obj_tuple_t *tuple_ptr(vn_obj_t o) {
    VN_ASSERT(vn_obj_is_tuple_compatible(o));
    return VN_OBJ_TO_PTR(o);
}

// With items null the entries are left unset and the caller must fill all n of them. When n may be
// 0, the caller must first compare the result with the empty tuple, which is read-only.
vn_obj_t vn_obj_new_tuple(size_t n, const vn_obj_t *items) {
    if (n == 0) {
        return vn_const_empty_tuple;
    }
    vn_seq_check_items_alloc(n);
    vn_obj_tuple_t *o = vn_obj_malloc_var<vn_obj_tuple_t, vn_obj_t>(&vn_type_tuple, n);
    o->len = n;
    if (items != nullptr) {
        memcpy(o->items, items, n * sizeof(vn_obj_t));
    }
    return VN_OBJ_FROM_PTR(o);
}

// Hands out a pointer into the tuple itself, not a copy, so it must not be used after the tuple is
// freed.
void vn_obj_tuple_get(vn_obj_t self_in, size_t *len, vn_obj_t **items) {
    vn_obj_tuple_t *self = tuple_ptr(self_in);
    *len = self->len;
    *items = self->items;
}

void vn_obj_tuple_del(vn_obj_t self_in) {
    // The empty tuple is a static constant that never came from the heap, so a zero-length result
    // must skip the free.
    if (self_in != vn_const_empty_tuple) {
        m_del(static_cast<vn_obj_tuple_t *>(tuple_ptr(self_in)));
    }
}

// Item hashes are simply added, so order does not count: item hashes 1 and 2 give 0x2545f494
// either way round, and equality has to tell such tuples apart.
vn_int_t vn_obj_tuple_hash(vn_obj_t self_in) {
    vn_obj_tuple_t *self = tuple_ptr(self_in);
    uint32_t hash = static_cast<uint32_t>(VN_TUPLE_HASH_START);
    for (size_t i = 0; i < self->len; i++) {
        vn_obj_t h = vn_unary_op(VN_UNARY_OP_HASH, self->items[i]);
        // An item hash may be a big integer. Both forms are cut to 32 bits, and the unsigned sum
        // wraps around.
        hash += static_cast<uint32_t>(VN_OBJ_IS_SMALL_INT(h) ? VN_OBJ_SMALL_INT_VALUE(h)
                                                             : vn_obj_get_int_truncated(h));
    }
    // The round trip drops the bits a small integer cannot hold, so direct callers get the same
    // number as VN_UNARY_OP_HASH returns.
    return VN_OBJ_SMALL_INT_VALUE(VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(hash)));
}

// ---- Slots -----------------------------------------------------------------------------------

static vn_obj_t tuple_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                               const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return vn_const_empty_tuple;
    }
    vn_obj_t iterable = args[0];
    if (vn_obj_is_type(iterable, &vn_type_tuple)) {
        return iterable;  // tuples are immutable: no copy needed
    }
    // The length is known here, so one exact-size copy is enough. Later changes to the list do not
    // reach the tuple.
    if (vn_obj_is_type(iterable, &vn_type_list)) {
        size_t len;
        vn_obj_t *items;
        vn_obj_list_get(iterable, &len, &items);
        return vn_obj_new_tuple(len, items);
    }
    // Collect into a growing temporary array, then copy it into a tuple of the exact size.
    size_t alloc = 4;
    size_t len = 0;
    vn_obj_t *items = m_new<vn_obj_t>(alloc);
    // The iterator may live in this stack buffer, so it must not be used after the function
    // returns.
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t it = vn_getiter(iterable, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
        // Capacity doubles when full: nine items grow it from 4 to 8 and then to 16, and the final
        // tuple still holds exactly nine.
        if (len >= alloc) {
            vn_seq_check_items_alloc(alloc * 2);
            items = m_renew(items, alloc * 2);
            alloc *= 2;
        }
        items[len++] = item;
    }
    vn_obj_t tuple = vn_obj_new_tuple(len, items);
    m_del(items);
    return tuple;
}

void vn_obj_tuple_print(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind) {
    vn_obj_tuple_t *o = tuple_ptr(o_in);
    const char *item_separator = ", ";
    if (kind == PRINT_JSON) {
        // In JSON mode the print object must really be a vn_print_ext_t, because the separator is
        // read from its extra field.
        item_separator = reinterpret_cast<const vn_print_ext_t *>(print)->item_separator;
        vn_print_str(print, "[");
    } else {
        // Items are shown as repr even under str(), so strings inside a tuple keep their quotes.
        kind = PRINT_REPR;
        vn_print_str(print, "(");
    }
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            vn_print_str(print, item_separator);
        }
        vn_obj_print_helper(print, o->items[i], kind);
    }
    if (kind == PRINT_JSON) {
        vn_print_str(print, "]");
    } else {
        // The comma marks a one-item tuple: (1,) rather than (1), which would read as a plain
        // number.
        vn_print_str(print, o->len == 1 ? ",)" : ")");
    }
}

vn_obj_t vn_obj_tuple_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    vn_obj_tuple_t *self = tuple_ptr(self_in);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(self->len != 0);
        case VN_UNARY_OP_LEN:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(self->len));
        case VN_UNARY_OP_HASH:
            return VN_OBJ_NEW_SMALL_INT(vn_obj_tuple_hash(self_in));
        // Counts the record and its inline item words, not the objects the items refer to.
        case VN_UNARY_OP_SIZEOF:
            return VN_OBJ_NEW_SMALL_INT(
                static_cast<vn_int_t>(sizeof(vn_obj_tuple_t) + self->len * sizeof(vn_obj_t)));
        default:
            return VN_OBJ_NULL;
    }
}

// Null means the operation is not supported for these operands. The in-place forms share the plain
// code and build a new tuple, as the left one may be shared.
vn_obj_t vn_obj_tuple_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    vn_obj_tuple_t *self = tuple_ptr(lhs);
    switch (op) {
        case VN_BINARY_OP_ADD:
        case VN_BINARY_OP_INPLACE_ADD: {
            if (!vn_obj_is_tuple_compatible(rhs)) {
                return VN_OBJ_NULL;
            }
            vn_obj_tuple_t *other = VN_OBJ_TO_PTR(rhs);
            vn_obj_t out_in = vn_obj_new_tuple(self->len + other->len, nullptr);
            // Both sides were empty. Returning now keeps the read-only shared object from being
            // written.
            if (out_in == vn_const_empty_tuple) {
                return out_in;
            }
            vn_obj_tuple_t *out = VN_OBJ_TO_PTR(out_in);
            if (self->len > 0) {
                memcpy(out->items, self->items, self->len * sizeof(vn_obj_t));
            }
            if (other->len > 0) {
                memcpy(out->items + self->len, other->items, other->len * sizeof(vn_obj_t));
            }
            return out_in;
        }
        case VN_BINARY_OP_MULTIPLY:
        case VN_BINARY_OP_INPLACE_MULTIPLY:
        // In the reversed form too, the tuple arrives as lhs and the count as rhs.
        case VN_BINARY_OP_REVERSE_MULTIPLY: {
            size_t times;
            if (!vn_seq_get_repeat_count(rhs, &times)) {
                return VN_OBJ_NULL;
            }
            size_t len = self->len;
            // Two items times 3 allocate six entries, then filled by vn_seq_multiply. A zero
            // length gives the shared empty tuple, which must not be filled.
            vn_obj_t out_in = vn_obj_new_tuple(vn_seq_multiply_len(len, times), nullptr);
            if (out_in != vn_const_empty_tuple) {
                vn_obj_tuple_t *out = VN_OBJ_TO_PTR(out_in);
                vn_seq_multiply(self->items, sizeof(vn_obj_t), len, times, out->items);
            }
            return out_in;
        }
        case VN_BINARY_OP_EQUAL:
        case VN_BINARY_OP_LESS:
        case VN_BINARY_OP_LESS_EQUAL:
        case VN_BINARY_OP_MORE:
        case VN_BINARY_OP_MORE_EQUAL: {
            if (!vn_obj_is_tuple_compatible(rhs)) {
                // A tuple is simply unequal to a non-tuple, while ordering the two is unsupported.
                return op == VN_BINARY_OP_EQUAL ? vn_const_false : VN_OBJ_NULL;
            }
            vn_obj_tuple_t *other = VN_OBJ_TO_PTR(rhs);
            return vn_obj_new_bool(vn_seq_cmp_objs(op, self->items, self->len, other->items, other->len));
        }
        default:
            return VN_OBJ_NULL;
    }
}

vn_obj_t vn_obj_tuple_subscr(vn_obj_t self_in, vn_obj_t index, vn_obj_t value) {
    // The sentinel asks for a load, null for a deletion, and other values for a store.
    if (value != VN_OBJ_SENTINEL) {
        return VN_OBJ_NULL;  // tuples do not support item assignment or deletion
    }
    if (!vn_obj_is_tuple_compatible(self_in)) {
        // An instance of a Python subclass: work on its tuple part.
        self_in = vn_obj_cast_to_native_base(self_in, VN_OBJ_FROM_PTR(&vn_type_tuple));
        if (self_in == VN_OBJ_NULL) {
            return VN_OBJ_NULL;
        }
    }
    vn_obj_tuple_t *self = tuple_ptr(self_in);
    if (vn_obj_is_type(index, &vn_type_slice)) {
        vn_bound_slice_t bound;
        if (!vn_seq_get_fast_slice_indexes(static_cast<vn_uint_t>(self->len), index, &bound)) {
            vn_raise_NotImplementedError(VN_ERROR_TEXT("only slices with step=1 (aka None) are supported"));
        }
        // For (10, 20, 30, 40)[1:3] the bounds are 1 and 3, so two items are copied starting at
        // index 1. The subtraction relies on stop not being below start.
        return vn_obj_new_tuple(static_cast<size_t>(bound.stop - bound.start), self->items + bound.start);
    }
    // No other bounds check follows, so vn_get_index must deliver a position below len.
    return self->items[vn_get_index(self->base.type, self->len, index, false)];
}

static vn_obj_t tuple_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *it = VN_OBJ_TO_PTR(self_in);
    vn_obj_tuple_t *tuple = VN_OBJ_TO_PTR(it->obj);
    size_t cur = vn_polymorph_iter_pos(it);
    // The position stays put at the end, so further calls keep reporting the stop.
    if (cur >= tuple->len) {
        return VN_OBJ_STOP_ITERATION;
    }
    vn_polymorph_iter_set_pos(it, cur + 1);
    return tuple->items[cur];
}

// The address of this function also serves as the mark that vn_obj_is_tuple_compatible looks for.
vn_obj_t vn_obj_tuple_getiter(vn_obj_t o_in, vn_obj_iter_buf_t *iter_buf) {
    return vn_obj_new_polymorph_iter(iter_buf, tuple_it_iternext, o_in, 0);
}

// ---- Methods ---------------------------------------------------------------------------------

static vn_obj_t tuple_count(vn_obj_t self_in, vn_obj_t value) {
    vn_obj_tuple_t *self = tuple_ptr(self_in);
    return vn_seq_count_obj(self->items, self->len, value);
}
static VN_DEFINE_CONST_FUN_OBJ_2(tuple_count_obj, tuple_count);

// args[0] is the tuple and args[1] the value, with up to two optional arguments after them. The
// whole array is passed on, self included.
static vn_obj_t tuple_index(size_t n_args, const vn_obj_t *args) {
    vn_obj_tuple_t *self = tuple_ptr(args[0]);
    return vn_seq_index_obj(self->items, self->len, n_args, args);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(tuple_index_obj, 2, 4, tuple_index);

static const vn_rom_map_elem_t tuple_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_count), VN_ROM_PTR(&tuple_count_obj)},
    {VN_ROM_QSTR(VN_QSTR_index), VN_ROM_PTR(&tuple_index_obj)},
};
static VN_DEFINE_CONST_DICT(tuple_locals_dict, tuple_locals_dict_table);

// The make_new slot is what lets vn_obj_new_type accept tuple as a base class. Instances of such
// subclasses reach the other slots through class_lookup, which has them run on the embedded tuple.
VN_DEFINE_CONST_OBJ_TYPE(vn_type_tuple, VN_QSTR_tuple, VN_TYPE_FLAG_PRINT_JSON,
                         make_new, tuple_make_new,
                         print, vn_obj_tuple_print,
                         unary_op, vn_obj_tuple_unary_op,
                         binary_op, vn_obj_tuple_binary_op,
                         subscr, vn_obj_tuple_subscr,
                         iter, vn_obj_tuple_getiter,
                         locals_dict, &tuple_locals_dict);
