// set and frozenset.
//
// Both are a vn_set_t in an object (a key-only hash table with the map's probing and its
// empty/deleted slot convention, py/map.cpp). A frozenset shares every read-only operation
// with set; its in-place operators build new objects instead of changing the left operand.
// Results take the type of the left operand (or of self for methods).
//
// Walking a table while comparing keys may run Python code (__eq__, __hash__) that changes the
// set being walked, so every walk goes through set_next, which re-reads the table each step.
#include "py/objset.h"

#include <cstring>

#include "py/objiter.h"
#include "py/runtime.h"

// Implements Python's set and frozenset on one hash table of keys. Construction, copying and set
// algebra funnel into a few workers that either fill a fresh object or change the left operand,
// and both the named methods and the operator slot call them. Operators demand a set or frozenset
// on the right, while the algebra methods take iterables and build a temporary set where distinct
// counts or lookups are needed. Results copy base.type from the left operand, so one function
// object can sit in both method tables. Neither the operators nor the frozenset method table
// change a frozenset once it is built.
static vn_obj_set_t *set_ptr(vn_obj_t o) {
    VN_ASSERT(vn_obj_is_set_or_frozenset(o));
    return VN_OBJ_TO_PTR(o);
}

// The next live key at or after *cur, advancing *cur past it; null at the end.
static vn_obj_t set_next(vn_set_t *set, size_t *cur) {
    // The bound is read again at each step, so a cursor beyond a table that has shrunk simply ends
    // the walk. With keys in slots 1 and 3 of a 4-slot table, a cursor of 0 yields slot 1 and
    // becomes 2, then yields slot 3 and becomes 4, then gives null.
    for (size_t i = *cur; i < set->alloc; i++) {
        if (vn_set_slot_is_filled(set, i)) {
            *cur = i + 1;
            return set->table[i];
        }
    }
    *cur = set->alloc;
    return VN_OBJ_NULL;
}

// The stored type later steers hashing, printing, in-place operators and the type of results, so
// the assertion admits just the two types these functions know. Callers pass 0 for n when the
// number of keys is not known in advance.
vn_obj_t vn_obj_new_set_of_type(const vn_obj_type_t *type, size_t n) {
    VN_ASSERT(type == &vn_type_set || type == &vn_type_frozenset);
    vn_obj_set_t *self = vn_obj_malloc<vn_obj_set_t>(type);
    vn_set_init(&self->set, n);
    return VN_OBJ_FROM_PTR(self);
}

// Equal items collapse, because the lookup adds a key when it finds no equal one. The items 1, 1,
// 2 leave used at 2, so n_args is an upper bound for the size and not the size itself.
vn_obj_t vn_obj_new_set(size_t n_args, const vn_obj_t *items) {
    vn_obj_t self_in = vn_obj_new_set_of_type(&vn_type_set, n_args);
    vn_obj_set_t *self = VN_OBJ_TO_PTR(self_in);
    for (size_t i = 0; i < n_args; i++) {
        vn_set_lookup(&self->set, items[i], VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
    return self_in;
}

// A frozenset passes the assertion in set_ptr too, which allows one to be filled while it is still
// being built.
void vn_obj_set_store(vn_obj_t self_in, vn_obj_t item) {
    vn_set_lookup(&set_ptr(self_in)->set, item, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
}

// Copies slot by slot rather than key by key, so no key is hashed or compared and no Python code
// runs. A key's slot depends on the table size, so the new table must have the same alloc as the
// old one; that is why alloc and not used is passed as the capacity.
static vn_obj_t set_copy_as(vn_obj_t self_in, const vn_obj_type_t *type) {
    vn_obj_set_t *self = set_ptr(self_in);
    size_t alloc = self->set.alloc;
    vn_obj_t other_in = vn_obj_new_set_of_type(type, alloc);
    vn_obj_set_t *other = VN_OBJ_TO_PTR(other_in);
    // A set may have no table at all, as set_take_contents leaves one, and memcpy must not be
    // given a null pointer even for zero bytes.
    if (alloc > 0) {
        memcpy(other->set.table, self->set.table, alloc * sizeof(vn_obj_t));
    }
    // The count is copied by hand because memcpy went around the lookups that maintain it.
    other->set.used = self->set.used;
    return other_in;
}

// Keeps the type of self, so copying a frozenset gives a separate frozenset object. Union,
// difference and symmetric difference start from this copy when the left operand must stay
// unchanged.
static vn_obj_t set_copy(vn_obj_t self_in) {
    return set_copy_as(self_in, set_ptr(self_in)->base.type);
}
static VN_DEFINE_CONST_FUN_OBJ_1(set_copy_obj, set_copy);

// Adds every item of an iterable.
static void set_add_all(vn_obj_t self_in, vn_obj_t iterable) {
    // When the iterable is self_in itself, the items it yields are already present, so the walk
    // adds nothing to the table it is reading.
    vn_obj_set_t *self = set_ptr(self_in);
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t it = vn_getiter(iterable, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
        vn_set_lookup(&self->set, item, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
    }
}

// The operand as a set: itself if it is one, else a temporary set of its items.
static vn_obj_t set_from_operand(vn_obj_t other) {
    // The operand itself can come back and not a copy, so callers must treat the result as
    // read-only. set_issubset_of and set_symmetric_difference_into just walk it or look keys up in
    // it.
    if (vn_obj_is_set_or_frozenset(other)) {
        return other;
    }
    // Duplicates vanish while the temporary set is filled, which makes its used field a count of
    // distinct items.
    vn_obj_t tmp = vn_obj_new_set_of_type(&vn_type_set, 0);
    set_add_all(tmp, other);
    return tmp;
}

// One constructor serves both types. An argument is added item by item even if it is a set
// already, so frozenset applied to a frozenset gives a new object.
static vn_obj_t set_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw,
                             const vn_obj_t *args) {
    vn_arg_check_num(n_args, n_kw, 0, 1, false);
    // A type other than frozenset is mapped to plain set, which satisfies the assertion in
    // vn_obj_new_set_of_type.
    vn_obj_t self_in =
        vn_obj_new_set_of_type(type == &vn_type_frozenset ? &vn_type_frozenset : &vn_type_set, 0);
    if (n_args == 1) {
        set_add_all(self_in, args[0]);
    }
    return self_in;
}

// ---- Set algebra -----------------------------------------------------------------------------

static bool set_contains(vn_obj_t self_in, vn_obj_t item) {
    // Absence is reported as null and not as a false value, so a stored key such as 0 or '' still
    // counts as present.
    return vn_set_lookup(&set_ptr(self_in)->set, item, VN_MAP_LOOKUP) != VN_OBJ_NULL;
}

// a <= b (proper: a < b). Either operand may be any iterable.
static bool set_issubset_of(vn_obj_t a_in, vn_obj_t b_in, bool proper) {
    // Operands become sets before their counts are compared: [1, 1] against {1} must compare 1
    // with 1, not 2 with 1.
    vn_obj_set_t *a = set_ptr(set_from_operand(a_in));
    vn_obj_set_t *b = set_ptr(set_from_operand(b_in));
    // The counts settle many cases without a lookup: a larger a cannot fit into b, and a proper
    // subset must be smaller. With equal counts, finding all of a in b also proves the two equal,
    // which set_equal relies on.
    if (a->set.used > b->set.used || (proper && a->set.used == b->set.used)) {
        return false;
    }
    size_t cur = 0;
    vn_obj_t item;
    while ((item = set_next(&a->set, &cur)) != VN_OBJ_NULL) {
        if (vn_set_lookup(&b->set, item, VN_MAP_LOOKUP) == VN_OBJ_NULL) {
            return false;
        }
    }
    return true;
}

// Both operands must already be sets, since set_ptr reads their counts directly. Their types may
// differ: {1} and frozenset({1}) compare equal here.
static bool set_equal(vn_obj_t a_in, vn_obj_t b_in) {
    return set_ptr(a_in)->set.used == set_ptr(b_in)->set.used && set_issubset_of(a_in, b_in, false);
}

// self - others..., into a copy or (update) into self.
static vn_obj_t set_difference_int(size_t n_args, const vn_obj_t *args, bool update) {
    // Without update the removals happen on a copy, so the rest of the function is the same for
    // both forms.
    vn_obj_t self_in = update ? args[0] : set_copy(args[0]);
    vn_obj_set_t *self = set_ptr(self_in);
    for (size_t i = 1; i < n_args; i++) {
        // The comparison is with args[0] and not self_in, so it also catches s.difference(s),
        // where self is a copy. For an update it avoids deleting from the table being iterated.
        // The loop goes on, so later arguments are still iterated.
        if (args[i] == args[0]) {
            vn_set_clear(&self->set);  // the difference with itself is empty
            continue;
        }
        vn_obj_iter_buf_t iter_buf;
        vn_obj_t it = vn_getiter(args[i], &iter_buf);
        vn_obj_t item;
        while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
            // An item that self lacks is ignored, as the result of the lookup is not examined.
            vn_set_lookup(&self->set, item, VN_MAP_LOOKUP_REMOVE_IF_FOUND);
        }
    }
    return update ? vn_const_none : self_in;
}

// The items of other that are in self, as a new object of self's type.
static vn_obj_t set_intersect(vn_obj_t self_in, vn_obj_t other) {
    // Even the intersection of a set with itself gives a new object, so that a & a does not alias
    // a.
    if (self_in == other) {
        return set_copy(self_in);
    }
    // The right side is iterated and the left side is looked up, so other may be an iterable while
    // self must be a set. The stored key comes from other: if two equal but distinct objects meet,
    // other's ends up in the result.
    vn_obj_t out = vn_obj_new_set_of_type(set_ptr(self_in)->base.type, 0);
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t it = vn_getiter(other, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
        if (set_contains(self_in, item)) {
            vn_set_lookup(&set_ptr(out)->set, item, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        }
    }
    return out;
}

// Gives self the contents of a freshly built set of the same kind.
static void set_take_contents(vn_obj_t self_in, vn_obj_t from_in) {
    vn_obj_set_t *self = set_ptr(self_in);
    vn_obj_set_t *from = set_ptr(from_in);
    // An intersection_update without further arguments brings self back as its own result; freeing
    // the table would then destroy the live data.
    if (self == from) {
        return;
    }
    // The old table is freed before its pointer is overwritten. Emptying from afterwards leaves a
    // single owner of the new table; with two, changing one object could free memory the other
    // still uses.
    m_del(self->set.table);
    self->set = from->set;
    from->set = vn_set_t{0, 0, nullptr};
}

// Intersects the previous result with the next argument, round by round. args[0] stays untouched
// until the end, so an exception from one of the iterables leaves an updated set as it was.
static vn_obj_t set_intersection_int(size_t n_args, const vn_obj_t *args, bool update) {
    vn_obj_t result = args[0];
    for (size_t i = 1; i < n_args; i++) {
        result = set_intersect(result, args[i]);
    }
    if (!update) {
        // With one argument result is still args[0] itself, and the method has to return a
        // separate object.
        return n_args == 1 ? set_copy(args[0]) : result;
    }
    // The contents move into the existing object, so other references to that set see the new
    // keys.
    set_take_contents(args[0], result);
    return vn_const_none;
}

// Toggles every item of other in self (other first made a set, so duplicates count once).
static void set_symmetric_difference_into(vn_obj_t self_in, vn_obj_t other, vn_obj_t original) {
    vn_obj_set_t *self = set_ptr(self_in);
    // original is the left operand as the caller gave it. In the form that builds a new object
    // self is a copy, so comparing other with self_in would miss s ^ s. In the updating form this
    // also avoids walking a table while deleting from it.
    if (other == original) {
        vn_set_clear(&self->set);  // the symmetric difference with itself is empty
        return;
    }
    // With self {1} and other [2, 2], toggling straight from the list would add 2 and then remove
    // it again.
    vn_obj_set_t *o = set_ptr(set_from_operand(other));
    size_t cur = 0;
    vn_obj_t item;
    while ((item = set_next(&o->set, &cur)) != VN_OBJ_NULL) {
        vn_set_lookup(&self->set, item, VN_MAP_LOOKUP_ADD_IF_NOT_FOUND_OR_REMOVE_IF_FOUND);
    }
}

static vn_obj_t set_union_int(size_t n_args, const vn_obj_t *args) {
    // The copy puts self's keys in first, and an argument's item joins when no equal key is there,
    // so self's object wins over an equal one from an argument.
    vn_obj_t self_in = set_copy(args[0]);
    for (size_t i = 1; i < n_args; i++) {
        set_add_all(self_in, args[i]);
    }
    return self_in;
}

// ---- Methods ---------------------------------------------------------------------------------

static vn_obj_t set_add(vn_obj_t self_in, vn_obj_t item) {
    vn_obj_set_store(self_in, item);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(set_add_obj, set_add);

static vn_obj_t set_clear(vn_obj_t self_in) {
    vn_set_clear(&set_ptr(self_in)->set);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(set_clear_obj, set_clear);

// An absent item is no error here, because the lookup's result is ignored; set_remove tests the
// same result and raises KeyError.
static vn_obj_t set_discard(vn_obj_t self_in, vn_obj_t item) {
    vn_set_lookup(&set_ptr(self_in)->set, item, VN_MAP_LOOKUP_REMOVE_IF_FOUND);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(set_discard_obj, set_discard);

static vn_obj_t set_difference(size_t n_args, const vn_obj_t *args) {
    return set_difference_int(n_args, args, false);
}
// The 1 is the smallest argument count, self included. A call without further operands is
// therefore allowed and gives a plain copy.
static VN_DEFINE_CONST_FUN_OBJ_VAR(set_difference_obj, 1, set_difference);

static vn_obj_t set_difference_update(size_t n_args, const vn_obj_t *args) {
    return set_difference_int(n_args, args, true);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR(set_difference_update_obj, 1, set_difference_update);

static vn_obj_t set_intersection(size_t n_args, const vn_obj_t *args) {
    return set_intersection_int(n_args, args, false);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR(set_intersection_obj, 1, set_intersection);

static vn_obj_t set_intersection_update(size_t n_args, const vn_obj_t *args) {
    return set_intersection_int(n_args, args, true);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR(set_intersection_update_obj, 1, set_intersection_update);

// Stops at the first shared item, so an iterator passed as other may be left partly consumed. An
// empty other gives True.
static vn_obj_t set_isdisjoint(vn_obj_t self_in, vn_obj_t other) {
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t it = vn_getiter(other, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
        if (set_contains(self_in, item)) {
            return vn_const_false;
        }
    }
    return vn_const_true;
}
static VN_DEFINE_CONST_FUN_OBJ_2(set_isdisjoint_obj, set_isdisjoint);

static vn_obj_t set_issubset(vn_obj_t self_in, vn_obj_t other) {
    return vn_obj_new_bool(set_issubset_of(self_in, other, false));
}
static VN_DEFINE_CONST_FUN_OBJ_2(set_issubset_obj, set_issubset);

// Tests other <= self with the operands swapped; an iterable on that side is made into a set by
// set_issubset_of.
static vn_obj_t set_issuperset(vn_obj_t self_in, vn_obj_t other) {
    return vn_obj_new_bool(set_issubset_of(other, self_in, false));
}
static VN_DEFINE_CONST_FUN_OBJ_2(set_issuperset_obj, set_issuperset);

// Which item comes out depends on the order of the table's slots. Null from the table means there
// was nothing to remove.
static vn_obj_t set_pop(vn_obj_t self_in) {
    vn_obj_t item = vn_set_remove_first(&set_ptr(self_in)->set);
    if (item == VN_OBJ_NULL) {
        vn_raise_msg(&vn_type_KeyError, VN_ERROR_TEXT("pop from empty set"));
    }
    return item;
}
static VN_DEFINE_CONST_FUN_OBJ_1(set_pop_obj, set_pop);

static vn_obj_t set_remove(vn_obj_t self_in, vn_obj_t item) {
    if (vn_set_lookup(&set_ptr(self_in)->set, item, VN_MAP_LOOKUP_REMOVE_IF_FOUND) == VN_OBJ_NULL) {
        vn_raise_type_arg(&vn_type_KeyError, item);
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(set_remove_obj, set_remove);

static vn_obj_t set_symmetric_difference(vn_obj_t self_in, vn_obj_t other) {
    vn_obj_t out = set_copy(self_in);
    set_symmetric_difference_into(out, other, self_in);
    return out;
}
static VN_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_obj, set_symmetric_difference);

static vn_obj_t set_symmetric_difference_update(vn_obj_t self_in, vn_obj_t other) {
    set_symmetric_difference_into(self_in, other, self_in);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(set_symmetric_difference_update_obj, set_symmetric_difference_update);

static vn_obj_t set_union(size_t n_args, const vn_obj_t *args) {
    return set_union_int(n_args, args);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR(set_union_obj, 1, set_union);

// Adds straight into self, so if a later argument fails while iterating, the items of earlier ones
// stay added.
static vn_obj_t set_update(size_t n_args, const vn_obj_t *args) {
    for (size_t i = 1; i < n_args; i++) {
        set_add_all(args[0], args[i]);
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_VAR(set_update_obj, 1, set_update);

static vn_obj_t set_contains_method(vn_obj_t self_in, vn_obj_t item) {
    return vn_obj_new_bool(set_contains(self_in, item));
}
static VN_DEFINE_CONST_FUN_OBJ_2(set_contains_obj, set_contains_method);

// ---- Slots -----------------------------------------------------------------------------------

static void set_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    vn_obj_set_t *self = set_ptr(self_in);
    qstr name = self->base.type->name;
    // An empty one prints as set() or frozenset(), because {} would read as an empty dict.
    if (self->set.used == 0) {
        vn_printf(print, "%q()", name);
        return;
    }
    bool frozen = self->base.type == &vn_type_frozenset;
    if (frozen) {
        vn_printf(print, "%q(", name);
    }
    vn_print_str(print, "{");
    size_t cur = 0;
    bool first = true;
    vn_obj_t item;
    while ((item = set_next(&self->set, &cur)) != VN_OBJ_NULL) {
        if (!first) {
            vn_print_str(print, ", ");
        }
        first = false;
        // Elements are printed as repr whatever kind was asked for the set, so str({'a'}) keeps
        // the quotes.
        vn_obj_print_helper(print, item, PRINT_REPR);
    }
    vn_print_str(print, "}");
    if (frozen) {
        vn_print_str(print, ")");
    }
}

static vn_obj_t set_unary_op(vn_unary_op_t op, vn_obj_t self_in) {
    vn_obj_set_t *self = set_ptr(self_in);
    switch (op) {
        case VN_UNARY_OP_BOOL:
            return vn_obj_new_bool(self->set.used != 0);
        case VN_UNARY_OP_LEN:
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(self->set.used));
        case VN_UNARY_OP_HASH: {
            if (self->base.type != &vn_type_frozenset) {
                return VN_OBJ_NULL;  // a set is unhashable
            }
            // Unsigned addition wraps with defined behaviour and does not care about order:
            // elements hashing to 5 and 7 add 12 to the start value whichever slot comes first.
            // Equal frozensets need this, since their tables may be laid out differently.
            uint32_t hash = static_cast<uint32_t>(VN_FROZENSET_HASH_START);
            size_t cur = 0;
            vn_obj_t item;
            while ((item = set_next(&self->set, &cur)) != VN_OBJ_NULL) {
                vn_obj_t h = vn_unary_op(VN_UNARY_OP_HASH, item);
                hash += static_cast<uint32_t>(VN_OBJ_IS_SMALL_INT(h) ? VN_OBJ_SMALL_INT_VALUE(h)
                                                                     : vn_obj_get_int_truncated(h));
            }
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(hash));
        }
        default:
            return VN_OBJ_NULL;
    }
}

static vn_obj_t set_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    // Membership is handled first because its right operand can be an arbitrary object; the type
    // test below would reject 3 in {3}.
    if (op == VN_BINARY_OP_CONTAINS) {
        return vn_obj_new_bool(set_contains(lhs, rhs));
    }
    // Null reports the operands as unsupported. So {1} | [2] is refused although {1}.union([2])
    // works.
    if (!vn_obj_is_set_or_frozenset(rhs)) {
        return VN_OBJ_NULL;
    }
    // A frozenset's in-place operators build a new object like the plain ones.
    bool in_place = vn_obj_is_type(lhs, &vn_type_set);
    vn_obj_t args[2] = {lhs, rhs};
    switch (op) {
        case VN_BINARY_OP_OR:
            return set_union_int(2, args);
        case VN_BINARY_OP_XOR:
            return set_symmetric_difference(lhs, rhs);
        case VN_BINARY_OP_AND:
            return set_intersect(lhs, rhs);
        case VN_BINARY_OP_SUBTRACT:
            return set_difference_int(2, args, false);
        case VN_BINARY_OP_INPLACE_OR:
            if (!in_place) {
                return set_union_int(2, args);
            }
            // An in-place operator must return the object that Python assigns back to the left
            // name, here the changed lhs itself.
            set_add_all(lhs, rhs);
            return lhs;
        case VN_BINARY_OP_INPLACE_XOR:
            if (!in_place) {
                return set_symmetric_difference(lhs, rhs);
            }
            set_symmetric_difference_into(lhs, rhs, lhs);
            return lhs;
        case VN_BINARY_OP_INPLACE_AND:
            if (!in_place) {
                return set_intersect(lhs, rhs);
            }
            // The None returned by the worker is meant for the method form; lhs already holds the
            // new contents.
            set_intersection_int(2, args, true);
            return lhs;
        case VN_BINARY_OP_INPLACE_SUBTRACT:
            if (!in_place) {
                return set_difference_int(2, args, false);
            }
            set_difference_int(2, args, true);
            return lhs;
        case VN_BINARY_OP_LESS:
            return vn_obj_new_bool(set_issubset_of(lhs, rhs, true));
        // a > b is tested as b < a, so one subset routine serves the four orderings. Sets are only
        // partly ordered: for {1} and {2} all four come out false.
        case VN_BINARY_OP_MORE:
            return vn_obj_new_bool(set_issubset_of(rhs, lhs, true));
        case VN_BINARY_OP_LESS_EQUAL:
            return vn_obj_new_bool(set_issubset_of(lhs, rhs, false));
        case VN_BINARY_OP_MORE_EQUAL:
            return vn_obj_new_bool(set_issubset_of(rhs, lhs, false));
        case VN_BINARY_OP_EQUAL:
            return vn_obj_new_bool(set_equal(lhs, rhs));
        default:
            return VN_OBJ_NULL;
    }
}

static vn_obj_t set_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *it = VN_OBJ_TO_PTR(self_in);
    // The position is a slot index, not a count of items delivered. It is written back so that the
    // next call resumes behind this key.
    size_t cur = vn_polymorph_iter_pos(it);
    vn_obj_t item = set_next(&set_ptr(it->obj)->set, &cur);
    vn_polymorph_iter_set_pos(it, cur);
    return item != VN_OBJ_NULL ? item : VN_OBJ_STOP_ITERATION;
}

// The iterator refers to the set itself and takes no snapshot, so changes made during iteration
// can affect what is still to come.
static vn_obj_t set_getiter(vn_obj_t self_in, vn_obj_iter_buf_t *iter_buf) {
    return vn_obj_new_polymorph_iter(iter_buf, set_it_iternext, self_in, 0);
}

static const vn_rom_map_elem_t set_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_add), VN_ROM_PTR(&set_add_obj)},
    {VN_ROM_QSTR(VN_QSTR_clear), VN_ROM_PTR(&set_clear_obj)},
    {VN_ROM_QSTR(VN_QSTR_copy), VN_ROM_PTR(&set_copy_obj)},
    {VN_ROM_QSTR(VN_QSTR_discard), VN_ROM_PTR(&set_discard_obj)},
    {VN_ROM_QSTR(VN_QSTR_difference), VN_ROM_PTR(&set_difference_obj)},
    {VN_ROM_QSTR(VN_QSTR_difference_update), VN_ROM_PTR(&set_difference_update_obj)},
    {VN_ROM_QSTR(VN_QSTR_intersection), VN_ROM_PTR(&set_intersection_obj)},
    {VN_ROM_QSTR(VN_QSTR_intersection_update), VN_ROM_PTR(&set_intersection_update_obj)},
    {VN_ROM_QSTR(VN_QSTR_isdisjoint), VN_ROM_PTR(&set_isdisjoint_obj)},
    {VN_ROM_QSTR(VN_QSTR_issubset), VN_ROM_PTR(&set_issubset_obj)},
    {VN_ROM_QSTR(VN_QSTR_issuperset), VN_ROM_PTR(&set_issuperset_obj)},
    {VN_ROM_QSTR(VN_QSTR_pop), VN_ROM_PTR(&set_pop_obj)},
    {VN_ROM_QSTR(VN_QSTR_remove), VN_ROM_PTR(&set_remove_obj)},
    {VN_ROM_QSTR(VN_QSTR_symmetric_difference), VN_ROM_PTR(&set_symmetric_difference_obj)},
    {VN_ROM_QSTR(VN_QSTR_symmetric_difference_update), VN_ROM_PTR(&set_symmetric_difference_update_obj)},
    {VN_ROM_QSTR(VN_QSTR_union), VN_ROM_PTR(&set_union_obj)},
    {VN_ROM_QSTR(VN_QSTR_update), VN_ROM_PTR(&set_update_obj)},
    {VN_ROM_QSTR(VN_QSTR___contains__), VN_ROM_PTR(&set_contains_obj)},
};
static VN_DEFINE_CONST_DICT(set_locals_dict, set_locals_dict_table);

// Holds methods that leave self unchanged. add, clear, discard, pop, remove and the update forms
// are absent; adding one would let Python code change an object that may already be stored by its
// hash.
static const vn_rom_map_elem_t frozenset_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_copy), VN_ROM_PTR(&set_copy_obj)},
    {VN_ROM_QSTR(VN_QSTR_difference), VN_ROM_PTR(&set_difference_obj)},
    {VN_ROM_QSTR(VN_QSTR_intersection), VN_ROM_PTR(&set_intersection_obj)},
    {VN_ROM_QSTR(VN_QSTR_isdisjoint), VN_ROM_PTR(&set_isdisjoint_obj)},
    {VN_ROM_QSTR(VN_QSTR_issubset), VN_ROM_PTR(&set_issubset_obj)},
    {VN_ROM_QSTR(VN_QSTR_issuperset), VN_ROM_PTR(&set_issuperset_obj)},
    {VN_ROM_QSTR(VN_QSTR_symmetric_difference), VN_ROM_PTR(&set_symmetric_difference_obj)},
    {VN_ROM_QSTR(VN_QSTR_union), VN_ROM_PTR(&set_union_obj)},
    {VN_ROM_QSTR(VN_QSTR___contains__), VN_ROM_PTR(&set_contains_obj)},
};
static VN_DEFINE_CONST_DICT(frozenset_locals_dict, frozenset_locals_dict_table);

// Both types use the same slot functions, which tell them apart by base.type; the type definitions
// differ in name, flag and method table.
VN_DEFINE_CONST_OBJ_TYPE(vn_type_set, VN_QSTR_set, VN_TYPE_FLAG_NONE,
                         make_new, set_make_new,
                         print, set_print,
                         unary_op, set_unary_op,
                         binary_op, set_binary_op,
                         iter, set_getiter,
                         locals_dict, &set_locals_dict);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_frozenset, VN_QSTR_frozenset, VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE,
                         make_new, set_make_new,
                         print, set_print,
                         unary_op, set_unary_op,
                         binary_op, set_binary_op,
                         iter, set_getiter,
                         locals_dict, &frozenset_locals_dict);
