// list.
//
// A list is a heap array of object words with a capacity (alloc) and a length (len); the
// slots past len always hold the null word. append doubles the capacity, extend from a list
// makes room for both plus 4, pop halves it when less than half is used, clear leaves 4.
//
// Python code can run in the middle of most list operations (an item's __eq__ or __lt__, a
// key function, an iterator, a __repr__) and can change the list there: append to it, clear
// it, sort it. Every loop that calls out therefore re-reads items and len at each step, and
// sort takes the items out of the list while it works (see list_sort_items).
#include "py/objlist.h"

#include <cstring>

#include "py/objiter.h"
#include "py/runtime.h"
#include "py/sequence.h"

static vn_obj_list_t *list_ptr(vn_obj_t o) {
    VN_ASSERT(vn_obj_is_type(o, &vn_type_list));
    return VN_OBJ_TO_PTR(o);
}

static void copy_words(vn_obj_t *dest, const vn_obj_t *src, size_t n) {
    if (n > 0) {
        memmove(dest, src, n * sizeof(vn_obj_t));
    }
}

static void clear_words(vn_obj_t *dest, size_t n) {
    if (n > 0) {
        memset(dest, 0, n * sizeof(vn_obj_t));
    }
}

// Gives the array exactly new_alloc slots (never fewer than len), zeroing any new ones.
static void list_set_alloc(vn_obj_list_t *self, size_t new_alloc) {
    VN_ASSERT(new_alloc >= self->len && new_alloc > 0);
    vn_seq_check_items_alloc(new_alloc);
    vn_obj_t *items = m_renew(self->items, new_alloc);
    if (new_alloc > self->alloc) {
        clear_words(items + self->alloc, new_alloc - self->alloc);
    }
    self->items = items;
    self->alloc = new_alloc;
}

void vn_obj_list_init(vn_obj_list_t *o, size_t n) {
    o->base.type = &vn_type_list;
    o->alloc = n < 4 ? 4 : n;
    o->len = n;
    vn_seq_check_items_alloc(o->alloc);
    o->items = m_new<vn_obj_t>(o->alloc);
}

static vn_obj_list_t *list_new(size_t n) {
    vn_obj_list_t *o = vn_obj_malloc<vn_obj_list_t>(&vn_type_list);
    vn_obj_list_init(o, n);
    return o;
}

vn_obj_t vn_obj_new_list(size_t n, const vn_obj_t *items) {
    vn_obj_list_t *o = list_new(n);
    if (items != nullptr) {
        copy_words(o->items, items, n);
    }
    return VN_OBJ_FROM_PTR(o);
}

void vn_obj_list_get(vn_obj_t self_in, size_t *len, vn_obj_t **items) {
    vn_obj_list_t *self = list_ptr(self_in);
    *len = self->len;
    *items = self->items;
}

void vn_obj_list_set_len(vn_obj_t self_in, size_t len) {
    vn_obj_list_t *self = list_ptr(self_in);
    VN_FATAL_IF(len > self->alloc);
    if (len < self->len) {
        clear_words(self->items + len, self->len - len);
    }
    self->len = len;
}

vn_obj_t vn_obj_list_append(vn_obj_t self_in, vn_obj_t arg) {
    vn_obj_list_t *self = list_ptr(self_in);
    if (self->len >= self->alloc) {
        list_set_alloc(self, self->alloc == 0 ? 4 : self->alloc * 2);
    }
    self->items[self->len++] = arg;
    return vn_const_none;
}

vn_obj_t vn_obj_list_extend(vn_obj_t self_in, vn_obj_t iterable) {
    vn_obj_list_t *self = list_ptr(self_in);
    if (vn_obj_is_type(iterable, &vn_type_list)) {
        vn_obj_list_t *other = VN_OBJ_TO_PTR(iterable);
        size_t other_len = other->len;  // read first: other may be self
        if (self->len + other_len > self->alloc) {
            list_set_alloc(self, self->len + other_len + 4);
        }
        copy_words(self->items + self->len, other->items, other_len);
        self->len += other_len;
        return vn_const_none;
    }
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t it = vn_getiter(iterable, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
        vn_obj_list_append(self_in, item);
    }
    return vn_const_none;
}

vn_obj_t vn_obj_list_pop(vn_obj_t self_in, vn_obj_t index) {
    vn_obj_list_t *self = list_ptr(self_in);
    if (self->len == 0) {
        vn_raise_IndexError(VN_ERROR_TEXT("pop from empty list"));
    }
    size_t i = vn_get_index(&vn_type_list, self->len, index, false);
    vn_obj_t ret = self->items[i];
    self->len--;
    copy_words(self->items + i, self->items + i + 1, self->len - i);
    self->items[self->len] = VN_OBJ_NULL;
    if (self->alloc > 4 && self->len * 2 < self->alloc) {
        list_set_alloc(self, self->alloc / 2);
    }
    return ret;
}

vn_obj_t vn_obj_list_insert(vn_obj_t self_in, vn_obj_t index, vn_obj_t obj) {
    vn_obj_list_t *self = list_ptr(self_in);
    vn_longint_impl_t i = vn_obj_get_int(index);
    vn_longint_impl_t len = static_cast<vn_longint_impl_t>(self->len);
    if (i < 0) {
        i += len;
        if (i < 0) {
            i = 0;
        }
    }
    if (i > len) {
        i = len;
    }
    vn_obj_list_append(self_in, VN_OBJ_NULL);  // room for one more
    size_t pos = static_cast<size_t>(i);
    copy_words(self->items + pos + 1, self->items + pos, self->len - 1 - pos);
    self->items[pos] = obj;
    return vn_const_none;
}

static vn_seq_ref_t list_ref(vn_obj_list_t *self) {
    return {&self->items, &self->len};
}

vn_obj_t vn_obj_list_remove(vn_obj_t self_in, vn_obj_t value) {
    vn_obj_t args[2] = {self_in, value};
    vn_obj_t index = vn_seq_index_ref(list_ref(list_ptr(self_in)), &vn_type_list, 2, args);
    return vn_obj_list_pop(self_in, index);
}

// a[start:stop] = value, for a slice of step 1; value is any iterable.
static void list_store_slice(vn_obj_t self_in, vn_obj_t slice, vn_obj_t value) {
    vn_obj_list_t *self = list_ptr(self_in);
    // The new items are collected first: iterating the value may run code that changes this
    // list, and a value that is this very list must not be read while it is rewritten.
    if (value == self_in || !(vn_obj_is_type(value, &vn_type_list) || vn_obj_is_type(value, &vn_type_tuple))) {
        vn_obj_t copy = vn_obj_new_list(0, nullptr);
        vn_obj_list_extend(copy, value);
        value = copy;
    }
    vn_bound_slice_t bound;
    if (!vn_seq_get_fast_slice_indexes(static_cast<vn_uint_t>(self->len), slice, &bound)) {
        vn_raise_NotImplementedError(nullptr);
    }
    // From here on no Python code runs.
    vn_seq_clamp_bound(&bound, self->len);
    size_t value_len;
    vn_obj_t *value_items;
    vn_obj_get_array(value, &value_len, &value_items);
    size_t start = static_cast<size_t>(bound.start);
    size_t stop = static_cast<size_t>(bound.stop);
    size_t old_len = self->len;
    size_t new_len = old_len - (stop - start) + value_len;
    if (new_len > self->alloc) {
        list_set_alloc(self, new_len);
    }
    copy_words(self->items + start + value_len, self->items + stop, old_len - stop);
    copy_words(self->items + start, value_items, value_len);
    if (new_len < old_len) {
        clear_words(self->items + new_len, old_len - new_len);
    }
    self->len = new_len;
}

void vn_obj_list_store(vn_obj_t self_in, vn_obj_t index, vn_obj_t value) {
    vn_obj_list_t *self = list_ptr(self_in);
    size_t i = vn_get_index(&vn_type_list, self->len, index, false);
    self->items[i] = value;
}

// ---- Sorting ---------------------------------------------------------------------------------
//
// A stable merge sort that needs no memory beyond the list itself: runs of 16 are sorted by
// binary insertion, then neighbouring sorted runs are merged in place by rotation (split the
// longer run in the middle, binary-search the matching cut in the other, rotate the middle
// part, merge the two halves). It makes O(n log n) comparisons and O(n log^2 n) word moves;
// an already sorted list costs n - 1 comparisons. Only `<` is used. With reverse=True the
// comparison is turned around rather than the result reversed, so equal items keep their
// order in both directions.
//
// Every element move happens after the comparisons of its step, and moves are swaps or
// shifts of words, so if a comparison raises, the array still holds every item exactly once.
// A key function is called once per item; the keys live in a heap array moved in step with
// the items. If that array cannot be had, the key is called at each comparison instead.

struct list_sort_t {
    vn_obj_t *items;
    vn_obj_t *keys;   // keys[i] belongs to items[i], or null
    vn_obj_t key_fn;  // called at each comparison when keys is null, or null
    bool reverse;
};

static constexpr size_t LIST_SORT_RUN = 16;

static bool sort_less(vn_obj_t a, vn_obj_t b) {
    if (VN_OBJ_IS_SMALL_INT(a) && VN_OBJ_IS_SMALL_INT(b)) {
        return VN_OBJ_SMALL_INT_VALUE(a) < VN_OBJ_SMALL_INT_VALUE(b);
    }
    return vn_obj_is_true(vn_binary_op(VN_BINARY_OP_LESS, a, b));
}

static vn_obj_t sort_key(const list_sort_t *s, size_t i) {
    if (s->keys != nullptr) {
        return s->keys[i];
    }
    if (s->key_fn != VN_OBJ_NULL) {
        return vn_call_function_1(s->key_fn, s->items[i]);
    }
    return s->items[i];
}

// Whether element i must end up strictly before element j.
static bool sort_before(const list_sort_t *s, size_t i, size_t j) {
    vn_obj_t a = sort_key(s, i);
    vn_obj_t b = sort_key(s, j);
    return s->reverse ? sort_less(b, a) : sort_less(a, b);
}

static void sort_swap(const list_sort_t *s, size_t i, size_t j) {
    vn_obj_t t = s->items[i];
    s->items[i] = s->items[j];
    s->items[j] = t;
    if (s->keys != nullptr) {
        t = s->keys[i];
        s->keys[i] = s->keys[j];
        s->keys[j] = t;
    }
}

static void sort_reverse_range(const list_sort_t *s, size_t lo, size_t hi) {
    while (hi - lo > 1) {
        sort_swap(s, lo++, --hi);
    }
}

// [lo, mid) [mid, hi) -> [mid, hi) [lo, mid)
static void sort_rotate(const list_sort_t *s, size_t lo, size_t mid, size_t hi) {
    if (lo == mid || mid == hi) {
        return;
    }
    sort_reverse_range(s, lo, mid);
    sort_reverse_range(s, mid, hi);
    sort_reverse_range(s, lo, hi);
}

// Moves element from down to position to (< from), shifting the ones in between up.
static void sort_move_down(const list_sort_t *s, size_t from, size_t to) {
    vn_obj_t item = s->items[from];
    copy_words(s->items + to + 1, s->items + to, from - to);
    s->items[to] = item;
    if (s->keys != nullptr) {
        vn_obj_t key = s->keys[from];
        copy_words(s->keys + to + 1, s->keys + to, from - to);
        s->keys[to] = key;
    }
}

static void sort_insertion(const list_sort_t *s, size_t lo, size_t hi) {
    for (size_t i = lo + 1; i < hi; i++) {
        if (!sort_before(s, i, i - 1)) {
            continue;
        }
        // The first position in [lo, i - 1] that element i goes before.
        size_t l = lo;
        size_t r = i - 1;
        while (l < r) {
            size_t m = l + (r - l) / 2;
            if (sort_before(s, i, m)) {
                r = m;
            } else {
                l = m + 1;
            }
        }
        sort_move_down(s, i, l);
    }
}

// Merges the sorted runs [lo, mid) and [mid, hi). Recursion goes into the smaller half only,
// so the depth stays below log2 of the length.
static void sort_merge(const list_sort_t *s, size_t lo, size_t mid, size_t hi) {
    vn_cstack_check();
    for (;;) {
        if (lo >= mid || mid >= hi || !sort_before(s, mid, mid - 1)) {
            return;  // a run is empty, or the two are already in order
        }
        size_t len1 = mid - lo;
        size_t len2 = hi - mid;
        if (len1 + len2 == 2) {
            sort_swap(s, lo, mid);
            return;
        }
        size_t cut1;
        size_t cut2;
        if (len1 >= len2) {
            // Split the left run; the right elements that go before its middle one move over.
            cut1 = lo + len1 / 2;
            size_t l = mid;
            size_t r = hi;
            while (l < r) {
                size_t m = l + (r - l) / 2;
                if (sort_before(s, m, cut1)) {
                    l = m + 1;
                } else {
                    r = m;
                }
            }
            cut2 = l;
        } else {
            // Split the right run; the left elements that its middle one goes before move over.
            cut2 = mid + len2 / 2;
            size_t l = lo;
            size_t r = mid;
            while (l < r) {
                size_t m = l + (r - l) / 2;
                if (sort_before(s, cut2, m)) {
                    r = m;
                } else {
                    l = m + 1;
                }
            }
            cut1 = l;
        }
        sort_rotate(s, cut1, mid, cut2);
        size_t new_mid = cut1 + (cut2 - mid);
        if (new_mid - lo < hi - new_mid) {
            sort_merge(s, lo, cut1, new_mid);
            lo = new_mid;
            mid = cut2;
        } else {
            sort_merge(s, new_mid, cut2, hi);
            hi = new_mid;
            mid = cut1;
        }
    }
}

static void sort_all(const list_sort_t *s, size_t n) {
    for (size_t lo = 0; lo < n; lo += LIST_SORT_RUN) {
        sort_insertion(s, lo, lo + LIST_SORT_RUN < n ? lo + LIST_SORT_RUN : n);
    }
    for (size_t width = LIST_SORT_RUN; width < n; width *= 2) {
        for (size_t lo = 0; lo + width < n; lo += 2 * width) {
            sort_merge(s, lo, lo + width, lo + 2 * width < n ? lo + 2 * width : n);
        }
    }
}

// Sorts the items of a list in place. While the sort runs the list is empty: code called by
// the comparisons sees an empty list, and whatever it adds is dropped at the end, which
// raises ValueError "list modified during sort". On every exit, also by an exception, the
// list gets its items back (a jump callback restores them). The callback record is the only
// reference to the items meanwhile; it lives in this frame, where the collector sees it.
struct list_sort_hold_t {
    nlr_jump_callback_node_t callback;
    vn_obj_list_t *list;
    vn_obj_t *items;
    size_t len;
    size_t alloc;
};

static void list_sort_give_back(nlr_jump_callback_node_t *node) {
    list_sort_hold_t *hold = reinterpret_cast<list_sort_hold_t *>(node);
    hold->list->items = hold->items;
    hold->list->len = hold->len;
    hold->list->alloc = hold->alloc;
}

static void list_sort_items(vn_obj_list_t *self, vn_obj_t key_fn, bool reverse) {
    list_sort_hold_t hold;
    hold.list = self;
    hold.items = self->items;
    hold.len = self->len;
    hold.alloc = self->alloc;
    self->items = nullptr;
    self->len = 0;
    self->alloc = 0;
    nlr_push_jump_callback(&hold.callback, list_sort_give_back);

    list_sort_t s = {hold.items, nullptr, VN_OBJ_NULL, reverse};
    if (key_fn != vn_const_none) {
        s.keys = m_new_maybe<vn_obj_t>(hold.len);
        if (s.keys != nullptr) {
            for (size_t i = 0; i < hold.len; i++) {
                s.keys[i] = vn_call_function_1(key_fn, hold.items[i]);
            }
        } else {
            s.key_fn = key_fn;
        }
    }
    sort_all(&s, hold.len);
    if (s.keys != nullptr) {
        m_del(s.keys);
    }

    bool modified = self->items != nullptr || self->len != 0;
    nlr_pop_jump_callback(true);
    if (modified) {
        vn_raise_ValueError(VN_ERROR_TEXT("list modified during sort"));
    }
}

vn_obj_t vn_obj_list_sort(size_t n_args, const vn_obj_t *args, vn_map_t *kwargs) {
    enum { ARG_key, ARG_reverse };
    static const vn_arg_t allowed[] = {
        {VN_QSTR_key, VN_ARG_KW_ONLY | VN_ARG_OBJ, {.u_obj = vn_const_none}},
        {VN_QSTR_reverse, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = false}},
    };
    vn_arg_val_t vals[VN_ARRAY_SIZE(allowed)];
    vn_arg_parse_all(n_args - 1, args + 1, kwargs, VN_ARRAY_SIZE(allowed), allowed, vals);
    vn_obj_list_t *self = list_ptr(args[0]);
    vn_obj_t key_fn = vals[ARG_key].u_obj;
    // The key is called even for a single item, as in every Python.
    if (self->len > 1 || (self->len == 1 && key_fn != vn_const_none)) {
        list_sort_items(self, key_fn, vals[ARG_reverse].u_bool);
    }
    return vn_const_none;
}

// ---- Slots -----------------------------------------------------------------------------------

static vn_obj_t list_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                              const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 0, 1, false);
    vn_obj_t self_in = vn_obj_new_list(0, nullptr);
    if (n_args == 1) {
        vn_obj_list_extend(self_in, args[0]);
    }
    return self_in;
}

static void list_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    vn_obj_list_t *self = list_ptr(self_in);
    const char *item_separator = ", ";
    if (kind == PRINT_JSON) {
        item_separator = reinterpret_cast<const vn_print_ext_t *>(print)->item_separator;
    } else {
        kind = PRINT_REPR;
    }
    vn_print_str(print, "[");
    for (size_t i = 0; i < self->len; i++) {
        if (i > 0) {
            vn_print_str(print, item_separator);
        }
        vn_obj_print_helper(print, self->items[i], kind);
    }
    vn_print_str(print, "]");
}

static vn_obj_t list_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    vn_obj_list_t *self = list_ptr(self_in);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(self->len != 0);
        case VN_UNARY_OP_LEN:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(self->len));
        case VN_UNARY_OP_SIZEOF:
            return VN_OBJ_NEW_SMALL_INT(
                static_cast<vn_int_t>(sizeof(vn_obj_list_t) + self->alloc * sizeof(vn_obj_t)));
        default:
            return VN_OBJ_NULL;  // a list is unhashable
    }
}

static vn_obj_t list_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    vn_obj_list_t *self = list_ptr(lhs);
    switch (op) {
        case VN_BINARY_OP_ADD: {
            if (!vn_obj_is_type(rhs, &vn_type_list)) {
                return VN_OBJ_NULL;
            }
            vn_obj_list_t *other = VN_OBJ_TO_PTR(rhs);
            vn_obj_list_t *out = list_new(self->len + other->len);
            copy_words(out->items, self->items, self->len);
            copy_words(out->items + self->len, other->items, other->len);
            return VN_OBJ_FROM_PTR(out);
        }
        case VN_BINARY_OP_INPLACE_ADD:
            vn_obj_list_extend(lhs, rhs);
            return lhs;
        case VN_BINARY_OP_MULTIPLY:
        case VN_BINARY_OP_REVERSE_MULTIPLY: {
            size_t times;
            if (!vn_seq_get_repeat_count(rhs, &times)) {
                return VN_OBJ_NULL;
            }
            size_t len = self->len;
            vn_obj_list_t *out = list_new(vn_seq_multiply_len(len, times));
            vn_seq_multiply(self->items, sizeof(vn_obj_t), len, times, out->items);
            return VN_OBJ_FROM_PTR(out);
        }
        case VN_BINARY_OP_INPLACE_MULTIPLY: {
            // In place, like every Python: other references to the list see the change.
            size_t times;
            if (!vn_seq_get_repeat_count(rhs, &times)) {
                return VN_OBJ_NULL;
            }
            size_t len = self->len;
            size_t new_len = vn_seq_multiply_len(len, times);
            if (new_len > self->alloc) {
                list_set_alloc(self, new_len);
            }
            for (size_t i = 1; i < times; i++) {
                copy_words(self->items + i * len, self->items, len);
            }
            if (new_len < len) {
                clear_words(self->items, len);
            }
            self->len = new_len;
            return lhs;
        }
        case VN_BINARY_OP_EQUAL:
            if (!vn_obj_is_type(rhs, &vn_type_list)) {
                return vn_const_false;
            }
            return vn_obj_new_bool(vn_seq_cmp_refs(op, list_ref(self), list_ref(VN_OBJ_TO_PTR(rhs))));
        case VN_BINARY_OP_LESS:
        case VN_BINARY_OP_MORE:
        case VN_BINARY_OP_LESS_EQUAL:
        case VN_BINARY_OP_MORE_EQUAL:
            if (!vn_obj_is_type(rhs, &vn_type_list)) {
                return VN_OBJ_NULL;
            }
            return vn_obj_new_bool(vn_seq_cmp_refs(op, list_ref(self), list_ref(VN_OBJ_TO_PTR(rhs))));
        default:
            return VN_OBJ_NULL;
    }
}

static vn_obj_t list_subscr(vn_obj_t self_in, vn_obj_t index, vn_obj_t value) {
    if (!vn_obj_is_type(self_in, &vn_type_list)) {
        // An instance of a Python subclass: work on its list part.
        self_in = vn_obj_cast_to_native_base(self_in, VN_OBJ_FROM_PTR(&vn_type_list));
        if (self_in == VN_OBJ_NULL) {
            return VN_OBJ_NULL;
        }
    }
    vn_obj_list_t *self = list_ptr(self_in);
    bool is_slice = vn_obj_is_type(index, &vn_type_slice);
    if (value == VN_OBJ_NULL) {
        if (is_slice) {
            list_store_slice(self_in, index, vn_const_empty_tuple);
        } else {
            vn_obj_list_pop(self_in, index);
        }
        return vn_const_none;
    }
    if (value == VN_OBJ_SENTINEL) {
        if (!is_slice) {
            return self->items[vn_get_index(&vn_type_list, self->len, index, false)];
        }
        vn_bound_slice_t bound;
        bool fast = vn_seq_get_fast_slice_indexes(static_cast<vn_uint_t>(self->len), index, &bound);
        vn_seq_clamp_bound(&bound, self->len);
        if (fast) {
            return vn_obj_new_list(static_cast<size_t>(bound.stop - bound.start), self->items + bound.start);
        }
        return vn_seq_extract_slice(self->items, &bound);
    }
    if (is_slice) {
        list_store_slice(self_in, index, value);
    } else {
        vn_obj_list_store(self_in, index, value);
    }
    return vn_const_none;
}

static vn_obj_t list_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *it = VN_OBJ_TO_PTR(self_in);
    vn_obj_list_t *list = list_ptr(it->obj);
    size_t cur = vn_polymorph_iter_pos(it);
    if (cur >= list->len) {
        return VN_OBJ_STOP_ITERATION;
    }
    vn_polymorph_iter_set_pos(it, cur + 1);
    return list->items[cur];
}

static vn_obj_t list_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf) {
    return vn_obj_new_polymorph_iter(iter_buf, list_it_iternext, self_in, 0);
}

// ---- Methods ---------------------------------------------------------------------------------

static VN_DEFINE_CONST_FUN_OBJ_2(list_append_obj, vn_obj_list_append);

static vn_obj_t list_clear(vn_obj_t self_in) {
    vn_obj_list_t *self = list_ptr(self_in);
    self->len = 0;
    self->items = m_renew(self->items, 4);
    clear_words(self->items, 4);
    self->alloc = 4;
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(list_clear_obj, list_clear);

static vn_obj_t list_copy(vn_obj_t self_in) {
    vn_obj_list_t *self = list_ptr(self_in);
    return vn_obj_new_list(self->len, self->items);
}
static VN_DEFINE_CONST_FUN_OBJ_1(list_copy_obj, list_copy);

static vn_obj_t list_count(vn_obj_t self_in, vn_obj_t value) {
    return vn_seq_count_ref(list_ref(list_ptr(self_in)), value);
}
static VN_DEFINE_CONST_FUN_OBJ_2(list_count_obj, list_count);

static VN_DEFINE_CONST_FUN_OBJ_2(list_extend_obj, vn_obj_list_extend);

static vn_obj_t list_index(size_t n_args, const vn_obj_t *args) {
    return vn_seq_index_ref(list_ref(list_ptr(args[0])), &vn_type_list, n_args, args);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_index_obj, 2, 4, list_index);

static VN_DEFINE_CONST_FUN_OBJ_3(list_insert_obj, vn_obj_list_insert);

static vn_obj_t list_pop(size_t n_args, const vn_obj_t *args) {
    return vn_obj_list_pop(args[0], n_args > 1 ? args[1] : VN_OBJ_NEW_SMALL_INT(-1));
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(list_pop_obj, 1, 2, list_pop);

static vn_obj_t list_remove(vn_obj_t self_in, vn_obj_t value) {
    vn_obj_list_remove(self_in, value);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(list_remove_obj, list_remove);

static vn_obj_t list_reverse(vn_obj_t self_in) {
    vn_obj_list_t *self = list_ptr(self_in);
    size_t len = self->len;
    for (size_t i = 0; i < len / 2; i++) {
        vn_obj_t t = self->items[i];
        self->items[i] = self->items[len - 1 - i];
        self->items[len - 1 - i] = t;
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(list_reverse_obj, list_reverse);

static VN_DEFINE_CONST_FUN_OBJ_KW(list_sort_obj, 1, vn_obj_list_sort);

static const vn_rom_map_elem_t list_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_append), VN_ROM_PTR(&list_append_obj)},
    {VN_ROM_QSTR(VN_QSTR_clear), VN_ROM_PTR(&list_clear_obj)},
    {VN_ROM_QSTR(VN_QSTR_copy), VN_ROM_PTR(&list_copy_obj)},
    {VN_ROM_QSTR(VN_QSTR_count), VN_ROM_PTR(&list_count_obj)},
    {VN_ROM_QSTR(VN_QSTR_extend), VN_ROM_PTR(&list_extend_obj)},
    {VN_ROM_QSTR(VN_QSTR_index), VN_ROM_PTR(&list_index_obj)},
    {VN_ROM_QSTR(VN_QSTR_insert), VN_ROM_PTR(&list_insert_obj)},
    {VN_ROM_QSTR(VN_QSTR_pop), VN_ROM_PTR(&list_pop_obj)},
    {VN_ROM_QSTR(VN_QSTR_remove), VN_ROM_PTR(&list_remove_obj)},
    {VN_ROM_QSTR(VN_QSTR_reverse), VN_ROM_PTR(&list_reverse_obj)},
    {VN_ROM_QSTR(VN_QSTR_sort), VN_ROM_PTR(&list_sort_obj)},
};
static VN_DEFINE_CONST_DICT(list_locals_dict, list_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_list, VN_QSTR_list, VN_TYPE_FLAG_PRINT_JSON,
                         make_new, list_make_new,
                         print, list_print,
                         unary_op, list_unary_op,
                         binary_op, list_binary_op,
                         subscr, list_subscr,
                         iter, list_getiter,
                         locals_dict, &list_locals_dict);
