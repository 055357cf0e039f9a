// collections.deque: a bounded double-ended queue in a ring of maxlen + 1 slots.
//
// The ring holds the items from i_get (the oldest, the left end) up to but not including i_put
// (the right end); it is empty when the two are equal, so one slot always stays unused and
// the length is (i_put - i_get) mod alloc. Adding to a full deque either raises IndexError
// "full" (flags bit 0) or first drops the item at the other end.
//
// Invariants:
//  * every slot outside the live range holds the null word: a popped or dropped item is
//    cleared at once, so the collector never keeps it alive through the ring;
//  * alloc >= 1 and i_get, i_put < alloc;
//  * indices and iteration positions are checked against the length when they are used, since
//    converting an index or running an item's code may change the deque in between.
#include <cstring>

#include "py/objiter.h"
#include "py/runtime.h"
#include "py/sequence.h"
#include "py/vnprint.h"

namespace {

struct vn_obj_deque_t {
    vn_obj_base_t base;
    size_t alloc;  // maxlen + 1
    size_t i_get;  // slot of the oldest item
    size_t i_put;  // slot after the newest item
    size_t flags;
    vn_obj_t *items;
};

static_assert(sizeof(vn_obj_deque_t) == 6 * sizeof(void *), "base, alloc, i_get, i_put, flags, items");

constexpr size_t DEQUE_FLAG_RAISE_IF_FULL = 1;

vn_obj_deque_t *deque_ptr(vn_obj_t o) {
    VN_ASSERT(vn_obj_is_type(o, &vn_type_deque));
    return VN_OBJ_TO_PTR(o);
}

size_t deque_len(const vn_obj_deque_t *d) {
    return (d->i_put + d->alloc - d->i_get) % d->alloc;
}

size_t ring_next(const vn_obj_deque_t *d, size_t i) {
    return i + 1 == d->alloc ? 0 : i + 1;
}

size_t ring_prev(const vn_obj_deque_t *d, size_t i) {
    return i == 0 ? d->alloc - 1 : i - 1;
}

VN_NORETURN void raise_full() {
    vn_raise_IndexError(VN_ERROR_TEXT("full"));
}

void deque_append(vn_obj_deque_t *d, vn_obj_t item) {
    if (d->alloc == 1) {  // maxlen 0: every item is dropped at once
        if (d->flags & DEQUE_FLAG_RAISE_IF_FULL) {
            raise_full();
        }
        return;
    }
    size_t next = ring_next(d, d->i_put);
    if (next == d->i_get) {
        if (d->flags & DEQUE_FLAG_RAISE_IF_FULL) {
            raise_full();
        }
        d->items[d->i_get] = VN_OBJ_NULL;  // drop the oldest
        d->i_get = ring_next(d, d->i_get);
    }
    d->items[d->i_put] = item;
    d->i_put = next;
}

void deque_appendleft(vn_obj_deque_t *d, vn_obj_t item) {
    if (d->alloc == 1) {
        if (d->flags & DEQUE_FLAG_RAISE_IF_FULL) {
            raise_full();
        }
        return;
    }
    size_t prev = ring_prev(d, d->i_get);
    if (prev == d->i_put) {
        if (d->flags & DEQUE_FLAG_RAISE_IF_FULL) {
            raise_full();
        }
        d->i_put = ring_prev(d, d->i_put);  // drop the newest
        d->items[d->i_put] = VN_OBJ_NULL;
    }
    d->items[prev] = item;
    d->i_get = prev;
}

void deque_extend(vn_obj_t self_in, vn_obj_t iterable) {
    vn_obj_deque_t *d = deque_ptr(self_in);
    if (iterable == self_in) {
        // Extending with itself takes the items as they are now.
        size_t n = deque_len(d);
        vn_obj_t snapshot = vn_obj_new_tuple(n, nullptr);
        vn_obj_t *items;
        vn_obj_tuple_get(snapshot, &n, &items);
        for (size_t i = 0; i < n; i++) {
            items[i] = d->items[(d->i_get + i) % d->alloc];
        }
        iterable = snapshot;
    }
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iter = vn_getiter(iterable, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
        deque_append(d, item);
    }
}

// The slot of item i (from the oldest) after converting the index.
size_t deque_slot(vn_obj_deque_t *d, vn_obj_t index) {
    size_t i = vn_get_index(&vn_type_deque, deque_len(d), index, false);
    if (i >= deque_len(d)) {  // the conversion ran code that shrank the deque
        vn_raise_msg_varg(&vn_type_IndexError, VN_ERROR_TEXT("%q out of range"), static_cast<qstr>(VN_QSTR_index));
    }
    return (d->i_get + i) % d->alloc;
}

// ---- Slots -----------------------------------------------------------------------------------

enum { ARG_iterable, ARG_maxlen, ARG_flags };
const vn_arg_t deque_make_new_args[] = {
    {VN_QSTR_iterable, VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
    {VN_QSTR_maxlen, VN_ARG_INT | VN_ARG_REQUIRED, {.u_int = 0}},
    {VN_QSTR_flags, VN_ARG_INT, {.u_int = 0}},
};

vn_obj_t deque_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    vn_arg_val_t vals[VN_ARRAY_SIZE(deque_make_new_args)];
    vn_arg_parse_all_kw_array(n_args, n_kw, args, VN_ARRAY_SIZE(deque_make_new_args), deque_make_new_args, vals);
    vn_int_t maxlen = vals[ARG_maxlen].u_int;
    if (maxlen < 0) {
        vn_raise_msg(&vn_type_ValueError, nullptr);
    }
    size_t alloc = static_cast<size_t>(maxlen) + 1;
    vn_seq_check_items_alloc(alloc);
    vn_obj_deque_t *d = vn_obj_malloc<vn_obj_deque_t>(&vn_type_deque);
    d->alloc = alloc;
    d->i_get = 0;
    d->i_put = 0;
    d->flags = static_cast<size_t>(vals[ARG_flags].u_int);
    d->items = m_new<vn_obj_t>(alloc);
    vn_obj_t self = VN_OBJ_FROM_PTR(d);
    deque_extend(self, vals[ARG_iterable].u_obj);
    return self;
}

// deque([1, 2], maxlen=3)
void deque_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    const vn_obj_deque_t *d = deque_ptr(self_in);
    vn_print_str(print, "deque([");
    for (size_t i = 0; i < deque_len(d); i++) {
        if (i > 0) {
            vn_print_str(print, ", ");
        }
        vn_obj_print_helper(print, d->items[(d->i_get + i) % d->alloc], PRINT_REPR);
    }
    vn_printf(print, "], maxlen=%u)", static_cast<unsigned>(d->alloc - 1));
}

vn_obj_t deque_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    const vn_obj_deque_t *d = deque_ptr(self_in);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(deque_len(d) != 0);
        case VN_UNARY_OP_LEN:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(deque_len(d)));
        default:
            return VN_OBJ_NULL;  // unhashable
    }
}

// Items by index, for load and store; no slices, no deletion.
vn_obj_t deque_subscr(vn_obj_t self_in, vn_obj_t index, vn_obj_t value) {
    vn_obj_deque_t *d = deque_ptr(self_in);
    if (value == VN_OBJ_NULL) {
        return VN_OBJ_NULL;
    }
    size_t slot = deque_slot(d, index);
    if (value == VN_OBJ_SENTINEL) {
        return d->items[slot];
    }
    d->items[slot] = value;
    return vn_const_none;
}

// Iteration from the oldest item; the position counts items from the left end.
vn_obj_t deque_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *it = VN_OBJ_TO_PTR(self_in);
    const vn_obj_deque_t *d = deque_ptr(it->obj);
    size_t pos = vn_polymorph_iter_pos(it);
    if (pos >= deque_len(d)) {
        return VN_OBJ_STOP_ITERATION;
    }
    vn_polymorph_iter_set_pos(it, pos + 1);
    return d->items[(d->i_get + pos) % d->alloc];
}

vn_obj_t deque_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf) {
    return vn_obj_new_polymorph_iter(iter_buf, deque_it_iternext, self_in, 0);
}

// ---- Methods ---------------------------------------------------------------------------------

vn_obj_t deque_append_m(vn_obj_t self_in, vn_obj_t item) {
    deque_append(deque_ptr(self_in), item);
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_2(deque_append_obj, deque_append_m);

vn_obj_t deque_appendleft_m(vn_obj_t self_in, vn_obj_t item) {
    deque_appendleft(deque_ptr(self_in), item);
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_2(deque_appendleft_obj, deque_appendleft_m);

vn_obj_t deque_extend_m(vn_obj_t self_in, vn_obj_t iterable) {
    deque_extend(self_in, iterable);
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_2(deque_extend_obj, deque_extend_m);

VN_NORETURN void raise_empty() {
    vn_raise_IndexError(VN_ERROR_TEXT("empty"));
}

vn_obj_t deque_pop(vn_obj_t self_in) {
    vn_obj_deque_t *d = deque_ptr(self_in);
    if (d->i_get == d->i_put) {
        raise_empty();
    }
    d->i_put = ring_prev(d, d->i_put);
    vn_obj_t item = d->items[d->i_put];
    d->items[d->i_put] = VN_OBJ_NULL;
    return item;
}
VN_DEFINE_CONST_FUN_OBJ_1(deque_pop_obj, deque_pop);

vn_obj_t deque_popleft(vn_obj_t self_in) {
    vn_obj_deque_t *d = deque_ptr(self_in);
    if (d->i_get == d->i_put) {
        raise_empty();
    }
    vn_obj_t item = d->items[d->i_get];
    d->items[d->i_get] = VN_OBJ_NULL;
    d->i_get = ring_next(d, d->i_get);
    return item;
}
VN_DEFINE_CONST_FUN_OBJ_1(deque_popleft_obj, deque_popleft);

const vn_rom_map_elem_t deque_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_append), VN_ROM_PTR(&deque_append_obj)},
    {VN_ROM_QSTR(VN_QSTR_appendleft), VN_ROM_PTR(&deque_appendleft_obj)},
    {VN_ROM_QSTR(VN_QSTR_extend), VN_ROM_PTR(&deque_extend_obj)},
    {VN_ROM_QSTR(VN_QSTR_pop), VN_ROM_PTR(&deque_pop_obj)},
    {VN_ROM_QSTR(VN_QSTR_popleft), VN_ROM_PTR(&deque_popleft_obj)},
};
VN_DEFINE_CONST_DICT(deque_locals_dict, deque_locals_dict_table);

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(vn_type_deque, VN_QSTR_deque, VN_TYPE_FLAG_NONE,
                         make_new, deque_make_new,
                         print, deque_print,
                         unary_op, deque_unary_op,
                         subscr, deque_subscr,
                         iter, deque_getiter,
                         locals_dict, &deque_locals_dict);
