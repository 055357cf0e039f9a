// dict, OrderedDict and the dictionary views.
//
// A dictionary is a vn_map_t in an object (py/map.cpp): a hash table for dict, an ordered
// array for OrderedDict and for the read-only tables built into the firmware. Iteration walks
// the slots in table order with a slot-index cursor, so a plain dict iterates in hash order
// and only OrderedDict and the fixed tables keep insertion order.
//
// Read-only dictionaries (is_fixed) refuse every change with a TypeError that has no message.
// Anything that may run Python code (hashing, comparing, printing keys and values) copies the
// words it needs out of the table first, because that code may change the dictionary.
#include "py/objdict.h"

#include <cstring>

#include "py/objiter.h"
#include "py/runtime.h"

// Puts Python's dict operations on top of vn_map_t lookups. Methods, operators and subscripts
// reach the table through dict_ptr, and changes pass dict_mutable first, which refuses read-only
// tables. Walks over a dictionary share vn_dict_iter_next, whose cursor is a slot index kept by
// the caller or in an iterator object. Views hold a reference to their dictionary and no entries
// of their own, so they show its current contents. A lookup that adds returns the slot and the
// caller writes the value; one that removes leaves the value for the caller to take and clear.
static vn_obj_dict_t *dict_ptr(vn_obj_t self_in) {
    VN_ASSERT(vn_obj_is_dict_or_ordereddict(self_in));
    return VN_OBJ_TO_PTR(self_in);
}

// The dictionary, checked to be changeable.
static vn_obj_dict_t *dict_mutable(vn_obj_t self_in) {
    // Changing methods call this before looking anything up, so a read-only table is refused even
    // when the key is absent and nothing would have changed.
    vn_obj_dict_t *self = dict_ptr(self_in);
    if (self->map.is_fixed) {
        vn_raise_msg(&vn_type_TypeError, nullptr);
    }
    return self;
}

// Returns the next filled slot at or after *cur and moves *cur past it, skipping empty and deleted
// slots. Start with 0; at the end *cur becomes alloc and the result is null. The pointer leads
// into the live table, so it must not be kept across an insertion or any call that may run Python
// code. The cursor is only an index and stays usable when the table is replaced.
vn_map_elem_t *vn_dict_iter_next(vn_obj_dict_t *dict, size_t *cur) {
    vn_map_t *map = &dict->map;
    for (size_t i = *cur; i < map->alloc; i++) {
        if (vn_map_slot_is_filled(map, i)) {
            *cur = i + 1;
            return &map->table[i];
        }
    }
    *cur = map->alloc;
    return nullptr;
}

// ---- Construction and the C interface --------------------------------------------------------

void vn_obj_dict_init(vn_obj_dict_t *dict, size_t n_args) {
    // Works on storage the caller provides, unlike vn_obj_new_dict, which allocates the object as
    // well.
    dict->base.type = &vn_type_dict;
    vn_map_init(&dict->map, n_args);
}

vn_obj_t vn_obj_new_dict(size_t n_args) {
    vn_obj_dict_t *dict = vn_obj_malloc<vn_obj_dict_t>(&vn_type_dict);
    vn_map_init(&dict->map, n_args);
    return VN_OBJ_FROM_PTR(dict);
}

vn_obj_t vn_obj_new_ordereddict(size_t n_slots) {
    // Starts as an empty plain dict and is retagged before any entry goes in. The type and the
    // is_ordered bit must change together: the type selects printing and comparison, the bit the
    // table layout.
    vn_obj_t o = vn_obj_new_dict(n_slots);
    vn_obj_dict_t *dict = VN_OBJ_TO_PTR(o);
    dict->base.type = &vn_type_ordereddict;
    dict->map.is_ordered = 1;
    return o;
}

size_t vn_obj_dict_len(vn_obj_t self_in) {
    return dict_ptr(self_in)->map.used;
}

vn_obj_t vn_obj_dict_get(vn_obj_t self_in, vn_obj_t index) {
    vn_map_elem_t *elem = vn_map_lookup(&dict_ptr(self_in)->map, index, VN_MAP_LOOKUP);
    if (elem == nullptr) {
        // The KeyError carries the key itself as its argument.
        vn_raise_type_arg(&vn_type_KeyError, index);
    }
    return elem->value;
}

vn_obj_t vn_obj_dict_store(vn_obj_t self_in, vn_obj_t key, vn_obj_t value) {
    vn_obj_dict_t *self = dict_mutable(self_in);
    // One lookup serves insert and overwrite: it finds the key's slot or makes one, and the value
    // is written straight into it.
    vn_map_lookup(&self->map, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

vn_obj_t vn_obj_dict_delete(vn_obj_t self_in, vn_obj_t key) {
    vn_obj_dict_t *self = dict_mutable(self_in);
    // The lookup removes the key but leaves the value readable in the slot it returns, so a
    // non-null result also proves that the key was present.
    vn_map_elem_t *elem = vn_map_lookup(&self->map, key, VN_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        vn_raise_type_arg(&vn_type_KeyError, key);
    }
    elem->value = VN_OBJ_NULL;  // the freed slot must not keep the value alive
    return self_in;
}

vn_obj_t vn_obj_dict_copy(vn_obj_t self_in) {
    vn_obj_dict_t *self = dict_ptr(self_in);
    // Taking the source's type makes the copy of an OrderedDict an OrderedDict again.
    vn_obj_dict_t *other = vn_obj_malloc<vn_obj_dict_t>(self->base.type);
    vn_map_t *map = &self->map;
    other->map.alloc = map->alloc;
    other->map.used = map->used;
    other->map.all_keys_are_qstrs = map->all_keys_are_qstrs;
    other->map.is_ordered = map->is_ordered;
    other->map.is_fixed = 0;  // a copy of a read-only table is an ordinary dictionary
    other->map.table = nullptr;
    // An empty source needs no table, so the null pointer stays.
    if (map->alloc > 0) {
        vn_map_elem_t *table = m_new<vn_map_elem_t>(map->alloc);
        // The source may have been changed by a collection's finaliser; copy what it has now.
        memcpy(table, map->table, map->alloc * sizeof(vn_map_elem_t));
        other->map.table = table;
    }
    return VN_OBJ_FROM_PTR(other);
}

// Stores every (key, value) of a keyword-argument map.
static void dict_update_from_kw_map(vn_obj_dict_t *self, vn_map_t *kw) {
    // A null map means the call had no keyword arguments.
    if (kw == nullptr) {
        return;
    }
    for (size_t i = 0; i < kw->alloc; i++) {
        if (vn_map_slot_is_filled(kw, i)) {
            vn_obj_t key = kw->table[i].key;
            vn_obj_t value = kw->table[i].value;
            vn_map_lookup(&self->map, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        }
    }
}

// The two items of one (key, value) pair of an update sequence.
static void dict_update_pair(vn_obj_t item, vn_obj_t *key, vn_obj_t *value) {
    // Tuples and lists are read in place without an iterator. With any length other than 2 they
    // drop out of the branch to the ValueError at the end.
    if (vn_obj_is_type(item, &vn_type_tuple) || vn_obj_is_type(item, &vn_type_list)) {
        size_t len;
        vn_obj_t *items;
        vn_obj_get_array(item, &len, &items);
        if (len == 2) {
            *key = items[0];
            *value = items[1];
            return;
        }
    } else {
        vn_obj_iter_buf_t iter_buf;
        vn_obj_t it = vn_getiter(item, &iter_buf);
        vn_obj_t k = vn_iternext(it);
        // An iterator that ended at the first item is not asked again.
        vn_obj_t v = k == VN_OBJ_STOP_ITERATION ? VN_OBJ_STOP_ITERATION : vn_iternext(it);
        // A third step has to report the end, which refuses longer items. The string "ab" gives
        // key "a" and value "b", while "a" and "abc" both raise.
        if (v != VN_OBJ_STOP_ITERATION && vn_iternext(it) == VN_OBJ_STOP_ITERATION) {
            *key = k;
            *value = v;
            return;
        }
    }
    vn_raise_ValueError(VN_ERROR_TEXT("dict update sequence has wrong length"));
}

// Takes three kinds of source: a dictionary read slot by slot, an object with a keys method, or an
// iterable of pairs. Entries are stored as they are read, so an error halfway leaves the earlier
// ones in place. A key that is already present gets the new value.
void vn_obj_dict_update(vn_obj_t self_in, vn_obj_t other) {
    vn_obj_dict_t *self = dict_mutable(self_in);
    if (vn_obj_is_dict_or_ordereddict(other)) {
        // Updating from itself changes nothing, and returning here avoids writing to the table
        // being walked. A read-only dictionary has already been refused above.
        if (other == self_in) {
            return;
        }
        vn_obj_dict_t *src = VN_OBJ_TO_PTR(other);
        size_t cur = 0;
        vn_map_elem_t *elem;
        while ((elem = vn_dict_iter_next(src, &cur)) != nullptr) {
            // The key's hash or comparison may run code that changes src, so elem is not used
            // after this copy.
            vn_obj_t key = elem->key;
            vn_obj_t value = elem->value;
            vn_map_lookup(&self->map, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        }
        return;
    }
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t dest[2];
    // Whether the object has a keys method decides between a mapping and a sequence of pairs; a
    // list of tuples has none and goes on to the last loop.
    vn_load_method_protected(other, VN_QSTR_keys, dest, false);
    if (dest[0] != VN_OBJ_NULL) {
        // A mapping: its keys, and each value by subscription.
        vn_obj_t keys = vn_call_method_n_kw(0, 0, dest);
        vn_obj_t it = vn_getiter(keys, &iter_buf);
        vn_obj_t key;
        while ((key = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
            // VN_OBJ_SENTINEL as the value asks for a load, so the mapping's own item lookup
            // supplies the value.
            vn_obj_t value = vn_obj_subscr(other, key, VN_OBJ_SENTINEL);
            vn_map_lookup(&self->map, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
        }
        return;
    }
    vn_obj_t it = vn_getiter(other, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
        vn_obj_t key, value;
        dict_update_pair(item, &key, &value);
        vn_map_lookup(&self->map, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
}

static vn_obj_t dict_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                              const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 0, 1, true);
    // Both types share this constructor, and the type pointer picks the layout.
    vn_obj_t self_in = type == &vn_type_ordereddict ? vn_obj_new_ordereddict(0) : vn_obj_new_dict(0);
    vn_obj_dict_t *self = VN_OBJ_TO_PTR(self_in);
    if (n_args == 1) {
        vn_obj_dict_update(self_in, args[0]);
    }
    // Keyword arguments follow the positional ones as alternating names and values, so argument i
    // sits at kw[2*i] and kw[2*i+1]. They are stored last and win: dict({"a": 1}, a=2) gives a the
    // value 2.
    const vn_obj_t *kw = args + n_args;
    for (size_t i = 0; i < n_kw; i++) {
        vn_map_lookup(&self->map, kw[2 * i], VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = kw[2 * i + 1];
    }
    return self_in;
}

// ---- Slots -----------------------------------------------------------------------------------

static void dict_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    vn_obj_dict_t *self = dict_ptr(self_in);
    const char *item_separator = ", ";
    const char *key_separator = ": ";
    bool wrap = false;
    if (kind == PRINT_JSON) {
        // With PRINT_JSON the caller must pass a vn_print_ext_t, because the cast reads the
        // separators stored in it.
        const vn_print_ext_t *ext = reinterpret_cast<const vn_print_ext_t *>(print);
        item_separator = ext->item_separator;
        key_separator = ext->key_separator;
    } else {
        // Other kinds all become repr, so str() of a dictionary also shows its strings quoted. An
        // OrderedDict gets its type name and parentheses around the braces.
        kind = PRINT_REPR;
        wrap = self->base.type != &vn_type_dict;
    }
    if (wrap) {
        vn_printf(print, "%q(", static_cast<qstr>(self->base.type->name));
    }
    vn_print_str(print, "{");
    size_t cur = 0;
    bool first = true;
    vn_map_elem_t *elem;
    while ((elem = vn_dict_iter_next(self, &cur)) != nullptr) {
        vn_obj_t key = elem->key;
        vn_obj_t value = elem->value;
        if (!first) {
            vn_print_str(print, item_separator);
        }
        first = false;
        // JSON object keys have to be strings, so the printed form of any other key is put in
        // quotes: the key 1 comes out as "1". String keys are left to the print helper.
        bool quote_key = kind == PRINT_JSON && !vn_obj_is_str(key);
        if (quote_key) {
            vn_print_str(print, "\"");
        }
        vn_obj_print_helper(print, key, kind);
        if (quote_key) {
            vn_print_str(print, "\"");
        }
        vn_print_str(print, key_separator);
        vn_obj_print_helper(print, value, kind);
    }
    vn_print_str(print, "}");
    if (wrap) {
        vn_print_str(print, ")");
    }
}

static vn_obj_t dict_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    vn_obj_dict_t *self = dict_ptr(self_in);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(self->map.used != 0);
        case VN_UNARY_OP_LEN:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(self->map.used));
        case VN_UNARY_OP_SIZEOF:
            // A fixed table is not counted, as it is not owned by the object; otherwise every
            // allocated slot counts, filled or not.
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(
                sizeof(vn_obj_dict_t) + (self->map.is_fixed ? 0 : self->map.alloc * sizeof(vn_map_elem_t))));
        default:
            return VN_OBJ_NULL;  // a dict is unhashable
    }
}

static bool dict_equal(vn_obj_dict_t *self, vn_obj_t other_in) {
    // A word that does not point to an object, such as a small integer, cannot be a dictionary and
    // must not be read as one.
    if (!VN_OBJ_IS_OBJ(other_in)) {
        return false;
    }
    if (self->base.type == &vn_type_ordereddict && vn_obj_is_type(other_in, &vn_type_ordereddict)) {
        // Two OrderedDicts: the same keys and values in the same order.
        vn_obj_dict_t *other = VN_OBJ_TO_PTR(other_in);
        // The used counts are compared before any key or value, so dictionaries of different
        // length cost no calls to Python code.
        if (self->map.used != other->map.used) {
            return false;
        }
        size_t cur1 = 0;
        size_t cur2 = 0;
        for (;;) {
            vn_map_elem_t *e1 = vn_dict_iter_next(self, &cur1);
            vn_map_elem_t *e2 = vn_dict_iter_next(other, &cur2);
            if (e1 == nullptr || e2 == nullptr) {
                // Reached when either side runs out; only if both ended together are the pointers
                // equal, both being null.
                return e1 == e2;
            }
            // All four words are taken before the first comparison, which may run code that
            // replaces either table.
            vn_obj_t k1 = e1->key, v1 = e1->value, k2 = e2->key, v2 = e2->value;
            if (!vn_obj_equal(k1, k2) || !vn_obj_equal(v1, v2)) {
                return false;
            }
        }
    }
    if (!vn_obj_is_type(other_in, &vn_type_dict)) {
        return false;
    }
    vn_obj_dict_t *other = VN_OBJ_TO_PTR(other_in);
    if (self->map.used != other->map.used) {
        return false;
    }
    size_t cur = 0;
    vn_map_elem_t *elem;
    // Order plays no part here. The counts are equal and keys are unique, so finding each key of
    // self in other with an equal value is enough: {1: 2, 3: 4} equals {3: 4, 1: 2}.
    while ((elem = vn_dict_iter_next(self, &cur)) != nullptr) {
        vn_obj_t key = elem->key;
        vn_obj_t value = elem->value;
        vn_map_elem_t *found = vn_map_lookup(&other->map, key, VN_MAP_LOOKUP);
        if (found == nullptr || !vn_obj_equal(value, found->value)) {
            return false;
        }
    }
    return true;
}

static vn_obj_t dict_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    vn_obj_dict_t *self = dict_ptr(lhs_in);
    switch (op) {
        case VN_BINARY_OP_CONTAINS:
            // Only the key's presence counts; the value is not looked at.
            return vn_obj_new_bool(vn_map_lookup(&self->map, rhs_in, VN_MAP_LOOKUP) != nullptr);
        case VN_BINARY_OP_EQUAL:
            return vn_obj_new_bool(dict_equal(self, rhs_in));
        case VN_BINARY_OP_OR: {
            if (!vn_obj_is_dict_or_ordereddict(rhs_in)) {
                return VN_OBJ_NULL;
            }
            // The copy has the left operand's type and is changeable even when the left side is
            // read-only. Updating it afterwards lets the right side win: {1: "a"} | {1: "b"} is
            // {1: "b"}.
            vn_obj_t result = vn_obj_dict_copy(lhs_in);
            vn_obj_dict_update(result, rhs_in);
            return result;
        }
        case VN_BINARY_OP_INPLACE_OR:
            // Unlike the plain operator, this takes whatever vn_obj_dict_update accepts, for
            // instance a list of pairs, and changes the left object itself.
            vn_obj_dict_update(lhs_in, rhs_in);
            return lhs_in;
        default:
            return VN_OBJ_NULL;
    }
}

static vn_obj_t dict_subscr(vn_obj_t self_in, vn_obj_t index, vn_obj_t value) {
    if (!vn_obj_is_dict_or_ordereddict(self_in)) {
        // An instance of a Python subclass: work on its dictionary part.
        self_in = vn_obj_cast_to_native_base(self_in, VN_OBJ_FROM_PTR(&vn_type_dict));
        if (self_in == VN_OBJ_NULL) {
            return VN_OBJ_NULL;
        }
    }
    // The value word selects the operation: null deletes, the sentinel loads and anything else is
    // stored.
    if (value == VN_OBJ_NULL) {
        vn_obj_dict_delete(self_in, index);
    } else if (value == VN_OBJ_SENTINEL) {
        return vn_obj_dict_get(self_in, index);
    } else {
        vn_obj_dict_store(self_in, index, value);
    }
    return vn_const_none;
}

static vn_obj_t dict_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *it = VN_OBJ_TO_PTR(self_in);
    // The iterator keeps just the dictionary and a slot index. The table is fetched anew at each
    // step, so one replaced between two steps is not read through an old pointer.
    size_t cur = vn_polymorph_iter_pos(it);
    vn_map_elem_t *elem = vn_dict_iter_next(dict_ptr(it->obj), &cur);
    vn_polymorph_iter_set_pos(it, cur);
    return elem != nullptr ? elem->key : VN_OBJ_STOP_ITERATION;
}

static vn_obj_t dict_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf) {
    // Position 0 is the first slot, filled or not; the first step skips empty ones.
    return vn_obj_new_polymorph_iter(iter_buf, dict_it_iternext, self_in, 0);
}

// ---- Methods ---------------------------------------------------------------------------------

static vn_obj_t dict_clear(vn_obj_t self_in) {
    vn_map_clear(&dict_mutable(self_in)->map);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(dict_clear_obj, dict_clear);

static VN_DEFINE_CONST_FUN_OBJ_1(dict_copy_obj, vn_obj_dict_copy);

static vn_obj_t dict_fromkeys(size_t n_args, const vn_obj_t *args) {
    vn_obj_t type_in = args[0];
    vn_obj_t iterable = args[1];
    // The same value object goes to all keys, so a mutable one is shared between the entries.
    vn_obj_t value = n_args > 2 ? args[2] : vn_const_none;
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t it = vn_getiter(iterable, &iter_buf);
    vn_obj_t key;
    if (type_in != VN_OBJ_FROM_PTR(&vn_type_dict) && type_in != VN_OBJ_FROM_PTR(&vn_type_ordereddict)) {
        // A subclass: build it by calling it, fill it through its own item assignment.
        vn_obj_t self_in = vn_call_function_0(type_in);
        // A subclass's own item assignment decides what is stored, so it may change or refuse
        // entries.
        while ((key = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
            vn_obj_subscr(self_in, key, value);
        }
        return self_in;
    }
    // The length only serves to size the table in advance; an iterable without one, such as a
    // generator, starts from 0 and the table grows as keys arrive.
    vn_obj_t len = vn_obj_len_maybe(iterable);
    size_t n = len != VN_OBJ_NULL && VN_OBJ_IS_SMALL_INT(len) ? VN_OBJ_SMALL_INT_VALUE(len) : 0;
    vn_obj_t self_in = type_in == VN_OBJ_FROM_PTR(&vn_type_ordereddict) ? vn_obj_new_ordereddict(n)
                                                                      : vn_obj_new_dict(n);
    vn_obj_dict_t *self = VN_OBJ_TO_PTR(self_in);
    while ((key = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
        vn_map_lookup(&self->map, key, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    }
    return self_in;
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_fromkeys_fun_obj, 2, 3, dict_fromkeys);
// The class method wrapper passes the class the call was made on as args[0], which is how fromkeys
// tells dict, OrderedDict and subclasses apart.
static VN_DEFINE_CONST_CLASSMETHOD_OBJ(dict_fromkeys_obj, &dict_fromkeys_fun_obj);

static vn_obj_t dict_get(size_t n_args, const vn_obj_t *args) {
    vn_map_elem_t *elem = vn_map_lookup(&dict_ptr(args[0])->map, args[1], VN_MAP_LOOKUP);
    // A missing key is not an error here and nothing is inserted; setdefault is the method that
    // also stores the default.
    if (elem == nullptr) {
        return n_args > 2 ? args[2] : vn_const_none;
    }
    return elem->value;
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_get_obj, 2, 3, dict_get);

static vn_obj_t dict_items(vn_obj_t self_in) {
    return vn_obj_new_dict_view(self_in, VN_DICT_VIEW_ITEMS);
}
static VN_DEFINE_CONST_FUN_OBJ_1(dict_items_obj, dict_items);

static vn_obj_t dict_keys(vn_obj_t self_in) {
    return vn_obj_new_dict_view(self_in, VN_DICT_VIEW_KEYS);
}
static VN_DEFINE_CONST_FUN_OBJ_1(dict_keys_obj, dict_keys);

static vn_obj_t dict_values(vn_obj_t self_in) {
    return vn_obj_new_dict_view(self_in, VN_DICT_VIEW_VALUES);
}
static VN_DEFINE_CONST_FUN_OBJ_1(dict_values_obj, dict_values);

static vn_obj_t dict_move_to_end(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args) {
    enum { ARG_key, ARG_last };
    static const vn_arg_t allowed[] = {
        {VN_QSTR_key, VN_ARG_REQUIRED | VN_ARG_OBJ, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_last, VN_ARG_BOOL, {.u_bool = true}},
    };
    // Plain dicts share this method table and so can reach the method, but their hash slots have
    // no order to change, and shifting them would put keys where lookups do not find them.
    if (!vn_obj_is_type(args[0], &vn_type_ordereddict)) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q, not %q"), VN_QSTR_self,
                                VN_QSTR_OrderedDict, vn_obj_get_type_qstr(args[0]));
    }
    vn_arg_val_t vals[VN_ARRAY_SIZE(allowed)];
    // The receiver in args[0] is skipped, so the table of allowed arguments starts at key.
    vn_arg_parse_all(n_args - 1, args + 1, kw_args, VN_ARRAY_SIZE(allowed), allowed, vals);
    vn_obj_dict_t *self = dict_mutable(args[0]);
    vn_obj_t key = vals[ARG_key].u_obj;
    vn_map_elem_t *elem = vn_map_lookup(&self->map, key, VN_MAP_LOOKUP);
    if (elem == nullptr) {
        vn_raise_type_arg(&vn_type_KeyError, key);
    }
    // An OrderedDict's entries are packed in table[0..used): shift the ones in between.
    vn_map_elem_t *table = self->map.table;
    // The position is taken from the slot pointer, so the table must be the one the lookup just
    // searched.
    size_t pos = static_cast<size_t>(elem - table);
    size_t used = self->map.used;
    // The entry is saved first because the shift overwrites its slot.
    vn_map_elem_t moved = table[pos];
    if (vals[ARG_last].u_bool) {
        // Later entries move down by one. With a, b, c, d and key b, pos is 1 and used 4, so two
        // entries move and the order becomes a, c, d, b. For the last entry the count is 0.
        memmove(&table[pos], &table[pos + 1], (used - pos - 1) * sizeof(vn_map_elem_t));
        table[used - 1] = moved;
    } else {
        // Earlier entries move up by one. With a, b, c, d and key c, pos is 2, so a and b move and
        // the order becomes c, a, b, d.
        memmove(&table[1], &table[0], pos * sizeof(vn_map_elem_t));
        table[0] = moved;
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_KW(dict_move_to_end_obj, 2, dict_move_to_end);

static vn_obj_t dict_pop(size_t n_args, const vn_obj_t *args) {
    vn_obj_dict_t *self = dict_mutable(args[0]);
    vn_map_elem_t *elem = vn_map_lookup(&self->map, args[1], VN_MAP_LOOKUP_REMOVE_IF_FOUND);
    if (elem == nullptr) {
        // A default stands in for the KeyError when the key is missing.
        if (n_args > 2) {
            return args[2];
        }
        vn_raise_type_arg(&vn_type_KeyError, args[1]);
    }
    // The value is read before the slot is cleared; the freed slot must not go on holding it.
    vn_obj_t value = elem->value;
    elem->value = VN_OBJ_NULL;
    return value;
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_pop_obj, 2, 3, dict_pop);

static vn_obj_t dict_popitem(vn_obj_t self_in) {
    vn_obj_dict_t *self = dict_mutable(self_in);
    vn_map_t *map = &self->map;
    if (map->used == 0) {
        vn_raise_msg(&vn_type_KeyError, VN_ERROR_TEXT("pop from empty dict"));
    }
    size_t pos = 0;
    // Ordered entries are packed, so the last one is at used - 1 and comes out first. A hash table
    // gives up its first filled slot, and the scan ends because used is not zero.
    if (map->is_ordered) {
        pos = map->used - 1;
    } else {
        while (!vn_map_slot_is_filled(map, pos)) {
            pos++;
        }
    }
    // The pair is built before the entry goes, so a MemoryError leaves the dictionary whole.
    vn_obj_t pair[2] = {map->table[pos].key, map->table[pos].value};
    vn_obj_t result = vn_obj_new_tuple(2, pair);
    vn_map_elem_t *elem = &map->table[pos];
    // The entry is removed by hand, without a lookup: its slot is already known, so the key is
    // neither hashed nor compared.
    map->used--;
    if (map->is_ordered) {
        elem->key = VN_OBJ_NULL;
    } else {
        // A lookup stops at an empty slot. If the next slot is empty no probe needs to pass this
        // one, so it can become empty too; otherwise it needs the deleted marker, or keys placed
        // further on would be lost. The modulo wraps the end: with alloc 8 and pos 7, slot 0 is
        // checked.
        elem->key = map->table[(pos + 1) % map->alloc].key == VN_OBJ_NULL ? VN_OBJ_NULL : VN_OBJ_SENTINEL;
    }
    elem->value = VN_OBJ_NULL;
    return result;
}
static VN_DEFINE_CONST_FUN_OBJ_1(dict_popitem_obj, dict_popitem);

static vn_obj_t dict_setdefault(size_t n_args, const vn_obj_t *args) {
    vn_obj_dict_t *self = dict_mutable(args[0]);
    vn_map_elem_t *elem = vn_map_lookup(&self->map, args[1], VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    // A null value shows that the lookup has just added the key, so one search covers both testing
    // and inserting. An existing value, None included, is kept and returned.
    if (elem->value == VN_OBJ_NULL) {
        elem->value = n_args > 2 ? args[2] : vn_const_none;
    }
    return elem->value;
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(dict_setdefault_obj, 2, 3, dict_setdefault);

static vn_obj_t dict_update(size_t n_args, const vn_obj_t *args, vn_map_t *kw_args) {
    // The keyword count is given as 0 because keywords arrive separately in kw_args, where any
    // name is allowed as a key.
    vn_arg_check_num(n_args, 0, 1, 2, false);
    vn_obj_dict_t *self = dict_mutable(args[0]);
    if (n_args == 2) {
        vn_obj_dict_update(args[0], args[1]);
    }
    // Keywords are stored after the positional source, so d.update({"a": 1}, a=2) leaves a at 2.
    dict_update_from_kw_map(self, kw_args);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_KW(dict_update_obj, 1, dict_update);

static vn_obj_t dict_getitem(vn_obj_t self_in, vn_obj_t key) {
    // Called by name, __getitem__, __setitem__ and __delitem__ use the same functions as the
    // subscript syntax, with the same KeyError and read-only check.
    return vn_obj_dict_get(self_in, key);
}
static VN_DEFINE_CONST_FUN_OBJ_2(dict_getitem_obj, dict_getitem);

static vn_obj_t dict_setitem(vn_obj_t self_in, vn_obj_t key, vn_obj_t value) {
    vn_obj_dict_store(self_in, key, value);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_3(dict_setitem_obj, dict_setitem);

static vn_obj_t dict_delitem(vn_obj_t self_in, vn_obj_t key) {
    vn_obj_dict_delete(self_in, key);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(dict_delitem_obj, dict_delitem);

static const vn_rom_map_elem_t dict_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_clear), VN_ROM_PTR(&dict_clear_obj)},
    {VN_ROM_QSTR(VN_QSTR_copy), VN_ROM_PTR(&dict_copy_obj)},
    {VN_ROM_QSTR(VN_QSTR_fromkeys), VN_ROM_PTR(&dict_fromkeys_obj)},
    {VN_ROM_QSTR(VN_QSTR_get), VN_ROM_PTR(&dict_get_obj)},
    {VN_ROM_QSTR(VN_QSTR_items), VN_ROM_PTR(&dict_items_obj)},
    {VN_ROM_QSTR(VN_QSTR_keys), VN_ROM_PTR(&dict_keys_obj)},
    {VN_ROM_QSTR(VN_QSTR_move_to_end), VN_ROM_PTR(&dict_move_to_end_obj)},
    {VN_ROM_QSTR(VN_QSTR_pop), VN_ROM_PTR(&dict_pop_obj)},
    {VN_ROM_QSTR(VN_QSTR_popitem), VN_ROM_PTR(&dict_popitem_obj)},
    {VN_ROM_QSTR(VN_QSTR_setdefault), VN_ROM_PTR(&dict_setdefault_obj)},
    {VN_ROM_QSTR(VN_QSTR_update), VN_ROM_PTR(&dict_update_obj)},
    {VN_ROM_QSTR(VN_QSTR_values), VN_ROM_PTR(&dict_values_obj)},
    {VN_ROM_QSTR(VN_QSTR___getitem__), VN_ROM_PTR(&dict_getitem_obj)},
    {VN_ROM_QSTR(VN_QSTR___setitem__), VN_ROM_PTR(&dict_setitem_obj)},
    {VN_ROM_QSTR(VN_QSTR___delitem__), VN_ROM_PTR(&dict_delitem_obj)},
};
static VN_DEFINE_CONST_DICT(dict_locals_dict, dict_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_dict, VN_QSTR_dict, VN_TYPE_FLAG_PRINT_JSON,
                         make_new, dict_make_new,
                         print, dict_print,
                         unary_op, dict_unary_op,
                         binary_op, dict_binary_op,
                         subscr, dict_subscr,
                         iter, dict_getiter,
                         locals_dict, &dict_locals_dict);

// Uses the same slot functions as dict; they tell the two apart by the object's type or the
// is_ordered bit. The parent entry makes OrderedDict a subclass of dict.
VN_DEFINE_CONST_OBJ_TYPE(vn_type_ordereddict, VN_QSTR_OrderedDict, VN_TYPE_FLAG_PRINT_JSON,
                         make_new, dict_make_new,
                         print, dict_print,
                         unary_op, dict_unary_op,
                         binary_op, dict_binary_op,
                         subscr, dict_subscr,
                         iter, dict_getiter,
                         parent, &vn_type_dict,
                         locals_dict, &dict_locals_dict);

// The shared empty read-only dictionary (for example the globals of a module with none).
const vn_obj_dict_t vn_const_empty_dict_obj = {
    {&vn_type_dict}, {1, 1, 1, 0, 0, nullptr}};

// ---- Views -----------------------------------------------------------------------------------

static const qstr_short_t dict_view_names[] = {VN_QSTR_dict_items, VN_QSTR_dict_keys,
                                               VN_QSTR_dict_values};

vn_obj_t vn_obj_new_dict_view(vn_obj_t dict, vn_dict_view_kind_t kind) {
    vn_obj_dict_view_t *view = vn_obj_malloc<vn_obj_dict_view_t>(&vn_type_dict_view);
    // Holding the dictionary here keeps it alive as long as the view, even when nothing else
    // refers to it.
    view->dict = dict;
    view->kind = kind;
    return VN_OBJ_FROM_PTR(view);
}

static vn_obj_t dict_view_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *it = VN_OBJ_TO_PTR(self_in);
    vn_obj_dict_view_t *view = VN_OBJ_TO_PTR(it->obj);
    size_t cur = vn_polymorph_iter_pos(it);
    // Two steps lead to the table: the iterator refers to the view, and the view to the
    // dictionary.
    vn_map_elem_t *elem = vn_dict_iter_next(dict_ptr(view->dict), &cur);
    // The cursor is stored before a pair is allocated, so a MemoryError from the tuple leaves the
    // iterator already past this entry.
    vn_polymorph_iter_set_pos(it, cur);
    if (elem == nullptr) {
        return VN_OBJ_STOP_ITERATION;
    }
    switch (view->kind) {
        case VN_DICT_VIEW_ITEMS: {
            // Key and value are copied out first, because the allocation may start a collection,
            // and elem points into a table that can change.
            vn_obj_t pair[2] = {elem->key, elem->value};
            return vn_obj_new_tuple(2, pair);
        }
        case VN_DICT_VIEW_KEYS:
            return elem->key;
        default:
            return elem->value;
    }
}

static vn_obj_t dict_view_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf) {
    return vn_obj_new_polymorph_iter(iter_buf, dict_view_it_iternext, self_in, 0);
}

static void dict_view_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    vn_obj_dict_view_t *view = VN_OBJ_TO_PTR(self_in);
    // The kind is the index into dict_view_names, so that array must keep the order of the
    // vn_dict_view_kind_t values.
    vn_printf(print, "%q([", static_cast<qstr>(dict_view_names[view->kind]));
    // An iterator on the C stack, filled in by hand with position 0, drives the same step function
    // as a Python loop and takes no heap memory for itself. It must not outlive this call.
    vn_obj_polymorph_iter_t it = {{&vn_type_polymorph_iter}, dict_view_it_iternext, self_in, 0};
    bool first = true;
    vn_obj_t item;
    while ((item = dict_view_it_iternext(VN_OBJ_FROM_PTR(&it))) != VN_OBJ_STOP_ITERATION) {
        if (!first) {
            vn_print_str(print, ", ");
        }
        first = false;
        vn_obj_print_helper(print, item, PRINT_REPR);
    }
    vn_print_str(print, "])");
}

static vn_obj_t dict_view_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    vn_obj_dict_view_t *view = VN_OBJ_TO_PTR(self_in);
    switch (op) {
        case VN_UNARY_OP_BOOL:
        case VN_UNARY_OP_LEN:
            // Length and truth come from the dictionary at this moment, so a view made earlier
            // follows later insertions and removals.
            return dict_unary_op(op, view->dict);
        case VN_UNARY_OP_HASH:
            // A values view hashes by its own address, so two views of the same dictionary usually
            // differ. Keys and items views give no hash.
            if (view->kind == VN_DICT_VIEW_VALUES) {
                return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(reinterpret_cast<uintptr_t>(view)));
            }
            return VN_OBJ_NULL;
        default:
            return VN_OBJ_NULL;
    }
}

static vn_obj_t dict_view_binary_op(vn_binary_op_t op, vn_obj_t lhs_in, vn_obj_t rhs_in) {
    vn_obj_dict_view_t *view = VN_OBJ_TO_PTR(lhs_in);
    // For keys, membership is a single table lookup, not a scan.
    if (op == VN_BINARY_OP_CONTAINS && view->kind == VN_DICT_VIEW_KEYS) {
        return dict_binary_op(op, view->dict, rhs_in);
    }
    return VN_OBJ_NULL;  // `in` on the other views falls back to iterating them
}

// There is no make_new slot; views are made by keys, values and items through
// vn_obj_new_dict_view.
VN_DEFINE_CONST_OBJ_TYPE(vn_type_dict_view, VN_QSTR_dict_view, VN_TYPE_FLAG_NONE,
                         print, dict_view_print,
                         unary_op, dict_view_unary_op,
                         binary_op, dict_view_binary_op,
                         iter, dict_view_getiter);
