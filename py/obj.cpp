// Generic object operations: type-of, truth, equality, length, subscription, index
// normalisation, conversions, printing dispatch, buffers and protocols.
#include "py/obj.h"

#include <cstring>

#include "py/objexcept.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vnhal.h"
#include "py/vnprint.h"

// ---- Types -----------------------------------------------------------------------------------

const vn_obj_type_t *vn_obj_get_type(vn_obj_t o) {
    // The tag tests run from most to least specific. A set low bit settles the type whatever the
    // other bits hold, and a float is recognised only by failing every earlier test, so it has to
    // come last.
    if (VN_OBJ_IS_SMALL_INT(o)) {
        return &vn_type_int;
    }
    if (VN_OBJ_IS_OBJ(o)) {
        // The null word 0 and the sentinel 4 both look like pointers but have no header behind
        // them, so they must be ruled out before the type field is read.
        VN_ASSERT(o != VN_OBJ_NULL && o != VN_OBJ_SENTINEL);
        return reinterpret_cast<const vn_obj_base_t *>(o)->type;
    }
    if (VN_OBJ_IS_QSTR(o) || VN_OBJ_IS_IMMEDIATE_OBJ(o)) {
        // Bits 3-4: 0 and 2 are interned strings, 1 immediates with an even number (None),
        // 3 those with an odd number (False, True).
        static const vn_obj_type_t *const types[4] = {&vn_type_str, &vn_type_NoneType, &vn_type_str, &vn_type_bool};
        // None is 0xe, and 0xe >> 3 is 1. False (0x1e) gives 3, and True (0x3e) gives 7, which the
        // mask turns into 3. Qstr 1 is 0x16 and gives 2, qstr 2 is 0x26 and gives 4, masked to 0,
        // so both land on str.
        return types[(o >> 3) & 3];
    }
    return &vn_type_float;
}

const char *vn_obj_get_type_str(vn_obj_t o) {
    return qstr_str(vn_obj_get_type(o)->name);
}

qstr vn_obj_get_type_qstr(vn_obj_t o) {
    return vn_obj_get_type(o)->name;
}

bool vn_obj_is_str(vn_obj_t o) {
    return VN_OBJ_IS_QSTR(o) || vn_obj_is_type(o, &vn_type_str);
}

bool vn_obj_is_str_or_bytes(vn_obj_t o) {
    if (VN_OBJ_IS_QSTR(o)) {
        return true;
    }
    // Null is pointer-shaped and would trip the assertion in vn_obj_get_type, so it is turned away
    // here. The sentinel is not, and callers must not pass it.
    if (!VN_OBJ_IS_OBJ(o) || o == VN_OBJ_NULL) {
        return false;
    }
    const vn_obj_type_t *t = vn_obj_get_type(o);
    // Sharing this slot function is what marks a type as string-like, and vn_obj_hash then reads
    // such an object as a vn_obj_str_t. A type that reuses the function must therefore keep that
    // layout. The presence test comes first because reading an absent slot would index below the
    // array.
    return VN_OBJ_TYPE_HAS_SLOT(t, binary_op) && VN_OBJ_TYPE_GET_SLOT(t, binary_op) == vn_obj_str_binary_op;
}

bool vn_obj_is_dict_or_ordereddict(vn_obj_t o) {
    return vn_obj_is_type(o, &vn_type_dict) || vn_obj_is_type(o, &vn_type_ordereddict);
}

// Only the header's type is filled in. num_bytes must cover the whole record including any
// trailing array, and the caller sets the remaining fields.
void *vn_obj_malloc_helper(size_t num_bytes, const vn_obj_type_t *type) {
    vn_obj_base_t *base = static_cast<vn_obj_base_t *>(m_malloc(num_bytes));
    base->type = type;
    return base;
}

void *vn_obj_malloc_with_finaliser_helper(size_t num_bytes, const vn_obj_type_t *type) {
    vn_obj_base_t *base = static_cast<vn_obj_base_t *>(m_malloc_with_finaliser(num_bytes));
    base->type = type;
    return base;
}

// ---- Printing --------------------------------------------------------------------------------

void vn_obj_print_helper(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind) {
    // A print slot can come back into this function for nested values, so the stack is checked on
    // each entry, before any output is produced.
    vn_cstack_check();
    // Runs before the pending exception is read, so an interrupt noted during these tasks already
    // silences this object.
    vn_hal_run_background_tasks();
    // A pending Ctrl-C stops the output of this object silently; it is raised at the next check.
    if (vn_pending_exception_peek() == VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_kbd_exception))) {
        return;
    }
    // This has to precede the type lookup, which asserts on null.
    if (o_in == VN_OBJ_NULL) {
        vn_print_str(print, "(nil)");
        return;
    }
    const vn_obj_type_t *type = vn_obj_get_type(o_in);
    // The mask strips the PRINT_EXC_SUBCLASS modifier, so 0x83 still counts as PRINT_JSON (3). The
    // refusal comes before this object has written anything.
    if ((kind & 0x7f) == PRINT_JSON && !(type->flags & VN_TYPE_FLAG_PRINT_JSON)) {
        vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("can't convert %q to %q"), static_cast<qstr>(type->name),
                          static_cast<qstr>(VN_QSTR_json));
    }
    if (VN_OBJ_TYPE_HAS_SLOT(type, print)) {
        // The kind goes on unmasked, so the slot still sees the subclass modifier.
        VN_OBJ_TYPE_GET_SLOT(type, print)(print, o_in, kind);
    } else {
        vn_printf(print, "<%q>", static_cast<qstr>(type->name));
    }
}

void vn_obj_print(vn_obj_t o_in, vn_print_kind_t kind) {
    vn_obj_print_helper(&vn_sys_stdout_print, o_in, kind);
}

// ---- Truth and equality ----------------------------------------------------------------------

bool vn_obj_is_true(vn_obj_t arg) {
    if (arg == vn_const_false || arg == vn_const_none) {
        return false;
    }
    if (arg == vn_const_true) {
        return true;
    }
    if (VN_OBJ_IS_SMALL_INT(arg)) {
        return VN_OBJ_SMALL_INT_VALUE(arg) != 0;
    }
    const vn_obj_type_t *type = vn_obj_get_type(arg);
    if (VN_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // A null answer means the slot declines, and the length is tried next. Any other answer
        // counts as true only if it is exactly the True word; even a small int 1 would read as
        // false.
        vn_obj_t result = VN_OBJ_TYPE_GET_SLOT(type, unary_op)(VN_UNARY_OP_BOOL, arg);
        if (result != VN_OBJ_NULL) {
            return result == vn_const_true;
        }
    }
    vn_obj_t len = vn_obj_len_maybe(arg);
    if (len != VN_OBJ_NULL) {
        // Lengths are small ints, so comparing words is enough: zero is the word 1. An object with
        // neither a truth answer nor a length is true.
        return len != VN_OBJ_NEW_SMALL_INT(0);
    }
    return true;
}

// Bytes, length and stored hash of an interned or heap string.
static const uint8_t *str_parts(vn_obj_t s, size_t *len, size_t *hash) {
    // Gives both string forms one shape for comparison. The returned bytes are borrowed from the
    // string, and a heap string may report hash 0, which means not computed yet.
    if (VN_OBJ_IS_QSTR(s)) {
        qstr q = VN_OBJ_QSTR_VALUE(s);
        *hash = qstr_hash(q);
        return qstr_data(q, len);
    }
    const vn_obj_str_t *o = VN_OBJ_TO_PTR(s);
    *len = o->len;
    *hash = o->hash;
    return o->data;
}

bool vn_obj_str_equal(vn_obj_t s1, vn_obj_t s2) {
    // Relies on interning keeping one qstr for each distinct text, so different words mean
    // different strings and no bytes need reading.
    if (VN_OBJ_IS_QSTR(s1) && VN_OBJ_IS_QSTR(s2)) {
        return s1 == s2;
    }
    size_t l1, l2, h1, h2;
    const uint8_t *d1 = str_parts(s1, &l1, &h1);
    const uint8_t *d2 = str_parts(s2, &l2, &h2);
    // Hashes can only prove a difference, and only when both are known. Equal hashes, or a zero on
    // either side, still need the byte comparison.
    if (h1 != 0 && h2 != 0 && h1 != h2) {
        return false;
    }
    // Checking the lengths first keeps memcmp from reading past the shorter string.
    return l1 == l2 && memcmp(d1, d2, l1) == 0;
}

vn_obj_t vn_obj_equal_not_equal(vn_binary_op_t op, vn_obj_t o1, vn_obj_t o2) {
    VN_ASSERT(op == VN_BINARY_OP_EQUAL || op == VN_BINARY_OP_NOT_EQUAL);
    // Swapping the two answers for != lets the shortcuts below return yes or no without looking at
    // op again.
    const vn_obj_t yes = op == VN_BINARY_OP_EQUAL ? vn_const_true : vn_const_false;
    const vn_obj_t no = op == VN_BINARY_OP_EQUAL ? vn_const_false : vn_const_true;
    bool reversed = false;

    // The same word normally means equal. A type flagged as not reflexive still goes to its slot,
    // which matters for NaN: every NaN is packed into the one word 0x00400002, so two of them
    // would otherwise always compare equal here.
    if (o1 == o2 && (VN_OBJ_IS_SMALL_INT(o1) || !(vn_obj_get_type(o1)->flags & VN_TYPE_FLAG_EQ_NOT_REFLEXIVE))) {
        return yes;
    }
    if (vn_obj_is_str(o1)) {
        if (vn_obj_is_str(o2)) {
            return vn_obj_str_equal(o1, o2) ? yes : no;
        }
        // A string is never asked about a non-string. The operands are swapped so the other type's
        // slot decides, and setting reversed makes the loop below run only once.
        vn_obj_t t = o1;
        o1 = o2;
        o2 = t;
        reversed = true;
    } else if (VN_OBJ_IS_SMALL_INT(o1)) {
        if (VN_OBJ_IS_SMALL_INT(o2)) {
            return no;  // different words
        }
        // The right operand is not a small int, so its type is asked instead. If it is a heap int,
        // both sides report vn_type_int and the same-type test in the loop passes.
        vn_obj_t t = o1;
        o1 = o2;
        o2 = t;
        reversed = true;
    }
    // Runs at most twice: once for the left operand's type and, if that gives no answer, once more
    // with the operands swapped.
    for (;;) {
        const vn_obj_type_t *type = vn_obj_get_type(o1);
        // A slot is offered a foreign operand only if its type declares that it checks for one.
        // Other slots may assume that both operands have their own type.
        if (VN_OBJ_TYPE_HAS_SLOT(type, binary_op) &&
            ((type->flags & VN_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE) || vn_obj_get_type(o2) == type)) {
            vn_binary_op_fun_t f = VN_OBJ_TYPE_GET_SLOT(type, binary_op);
            // A type with its own != test is asked that first. If it declines, the == answer is
            // used and inverted.
            if (op == VN_BINARY_OP_NOT_EQUAL && (type->flags & VN_TYPE_FLAG_EQ_HAS_NEQ_TEST)) {
                vn_obj_t r = f(VN_BINARY_OP_NOT_EQUAL, o1, o2);
                if (r != VN_OBJ_NULL) {
                    return r;
                }
            }
            vn_obj_t r = f(VN_BINARY_OP_EQUAL, o1, o2);
            if (r != VN_OBJ_NULL) {
                if (op == VN_BINARY_OP_EQUAL) {
                    // The slot's answer to == is passed on unchanged and need not be a bool,
                    // whereas an inverted answer always becomes True or False.
                    return r;
                }
                return vn_obj_is_true(r) ? vn_const_false : vn_const_true;
            }
        }
        if (reversed) {
            // Neither side gave an answer, so identity decides, as the last resort.
            return o1 == o2 ? yes : no;
        }
        vn_obj_t t = o1;
        o1 = o2;
        o2 = t;
        reversed = true;
    }
}

// Only the exact True word counts as equal. Another truthy object returned by a slot makes this
// false.
bool vn_obj_equal(vn_obj_t o1, vn_obj_t o2) {
    return vn_obj_equal_not_equal(VN_BINARY_OP_EQUAL, o1, o2) == vn_const_true;
}

// ---- Conversions -----------------------------------------------------------------------------

bool vn_obj_get_int_maybe(vn_obj_t arg, vn_int_t *value) {
    // On a false return *value is left unwritten. A heap int too large for the machine type does
    // not return false but raises OverflowError from the checked read, so this function can raise
    // despite its bool result.
    if (arg == vn_const_false) {
        *value = 0;
    } else if (arg == vn_const_true) {
        *value = 1;
    } else if (VN_OBJ_IS_SMALL_INT(arg)) {
        *value = VN_OBJ_SMALL_INT_VALUE(arg);
    } else if (vn_obj_is_type(arg, &vn_type_int)) {
        *value = vn_obj_int_get_checked(arg);
    } else {
        // Other types get a chance to convert themselves. An answer is used only if it is an int
        // or a bool; anything else counts as not convertible.
        vn_obj_t r = vn_unary_op(VN_UNARY_OP_INT_MAYBE, arg);
        if (r == VN_OBJ_NULL) {
            return false;
        }
        if (VN_OBJ_IS_SMALL_INT(r)) {
            *value = VN_OBJ_SMALL_INT_VALUE(r);
        } else if (vn_obj_is_type(r, &vn_type_int)) {
            *value = vn_obj_int_get_checked(r);
        } else if (vn_obj_is_bool(r)) {
            *value = r == vn_const_true;
        } else {
            return false;
        }
    }
    return true;
}

vn_int_t vn_obj_get_int(vn_obj_t arg) {
    vn_int_t v;
    if (!vn_obj_get_int_maybe(arg, &v)) {
        vn_raise_TypeError_int_conversion(arg);
    }
    return v;
}

vn_int_t vn_obj_get_int_truncated(vn_obj_t arg) {
    // Only a heap int is cut down to machine size. Everything else takes the checked path, so an
    // object whose conversion yields an oversized int still raises.
    if (vn_obj_is_type(arg, &vn_type_int)) {
        return vn_obj_int_get_truncated(arg);
    }
    return vn_obj_get_int(arg);
}

bool vn_obj_get_float_maybe(vn_obj_t arg, vn_float_t *value) {
    if (arg == vn_const_false) {
        *value = 0;
    } else if (arg == vn_const_true) {
        *value = 1;
    } else if (VN_OBJ_IS_SMALL_INT(arg)) {
        *value = static_cast<vn_float_t>(VN_OBJ_SMALL_INT_VALUE(arg));
    } else if (VN_OBJ_IS_FLOAT(arg)) {
        *value = vn_obj_float_get(arg);
    } else if (vn_obj_is_type(arg, &vn_type_int)) {
        *value = vn_obj_int_as_float_impl(arg);
    } else {
        // Unlike the integer version, only a packed float is accepted as the answer; an int
        // returned by the slot is refused.
        vn_obj_t r = vn_unary_op(VN_UNARY_OP_FLOAT_MAYBE, arg);
        if (r == VN_OBJ_NULL || !VN_OBJ_IS_FLOAT(r)) {
            return false;
        }
        *value = vn_obj_float_get(r);
    }
    return true;
}

vn_float_t vn_obj_get_float(vn_obj_t arg) {
    vn_float_t v;
    if (!vn_obj_get_float_maybe(arg, &v)) {
        vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("can't convert %s to float"), vn_obj_get_type_str(arg));
    }
    return v;
}

bool vn_obj_get_complex_maybe(vn_obj_t arg, vn_float_t *real, vn_float_t *imag) {
    if (vn_obj_is_bool(arg) || VN_OBJ_IS_SMALL_INT(arg) || VN_OBJ_IS_FLOAT(arg) || vn_obj_is_type(arg, &vn_type_int)) {
        // The result can be ignored because each kind admitted by the test above has a branch that
        // succeeds.
        vn_obj_get_float_maybe(arg, real);
        *imag = 0;
        return true;
    }
#if VANTOR_ENABLE_COMPLEX
    if (vn_obj_is_type(arg, &vn_type_complex)) {
        vn_obj_complex_get(arg, real, imag);
        return true;
    }
    // An object that offers only FLOAT_MAYBE is not converted here, because just the complex
    // conversion is asked for.
    vn_obj_t r = vn_unary_op(VN_UNARY_OP_COMPLEX_MAYBE, arg);
    if (r != VN_OBJ_NULL && vn_obj_is_type(r, &vn_type_complex)) {
        vn_obj_complex_get(r, real, imag);
        return true;
    }
#endif
    return false;
}

void vn_obj_get_complex(vn_obj_t arg, vn_float_t *real, vn_float_t *imag) {
    if (!vn_obj_get_complex_maybe(arg, real, imag)) {
        vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("can't convert %s to complex"), vn_obj_get_type_str(arg));
    }
}

static bool is_tuple_like(vn_obj_t o) {
    if (!VN_OBJ_IS_OBJ(o) || o == VN_OBJ_NULL) {
        return false;
    }
    const vn_obj_type_t *t = vn_obj_get_type(o);
    // Types are recognised by their iterator function, so tuple subclasses in native code qualify
    // too. vn_obj_get_array then reads them as vn_obj_tuple_t, so whoever uses this function must
    // share that layout.
    return VN_OBJ_TYPE_HAS_SLOT(t, iter) && VN_OBJ_TYPE_GET_SLOT(t, iter) == vn_obj_tuple_getiter;
}

void vn_obj_get_array(vn_obj_t o, size_t *len, vn_obj_t **items) {
    if (is_tuple_like(o)) {
        vn_obj_tuple_t *t = VN_OBJ_TO_PTR(o);
        *len = t->len;
        *items = t->items;
    } else if (vn_obj_is_type(o, &vn_type_list)) {
        // The caller gets a pointer into the list's own storage, not a copy. It must not be kept
        // across anything that could resize the list.
        vn_obj_list_t *l = VN_OBJ_TO_PTR(o);
        *len = l->len;
        *items = l->items;
    } else {
        vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("object '%s' isn't a tuple or list"), vn_obj_get_type_str(o));
    }
}

void vn_obj_get_array_fixed_n(vn_obj_t o, size_t len, vn_obj_t **items) {
    size_t seq_len;
    vn_obj_get_array(o, &seq_len, items);
    // The length must match exactly. *items has already been set when this raises.
    if (seq_len != len) {
        vn_raise_msg_varg(&vn_type_ValueError, VN_ERROR_TEXT("requested length %d but object has length %d"),
                          static_cast<int>(len), static_cast<int>(seq_len));
    }
}

size_t vn_get_index(const vn_obj_type_t *type, size_t len, vn_obj_t index, bool is_slice) {
    vn_int_t i;
    if (VN_OBJ_IS_SMALL_INT(index)) {
        i = VN_OBJ_SMALL_INT_VALUE(index);
    } else if (!vn_obj_get_int_maybe(index, &i)) {
        vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("%q indices must be integers, not %s"),
                          static_cast<qstr>(type->name), vn_obj_get_type_str(index));
    }
    // The wider type holds the sum of index and length. With len 5, index -2 becomes 3, while -7
    // becomes -2, which is still negative and is dealt with below.
    long long v = i;
    if (v < 0) {
        v += static_cast<long long>(len);
    }
    // Slice bounds are clamped instead of refused: with len 5, -7 gives 0 and 9 gives 5. The
    // result may equal len, so it is a boundary and not always a valid element position.
    if (is_slice) {
        if (v < 0) {
            v = 0;
        } else if (v > static_cast<long long>(len)) {
            v = static_cast<long long>(len);
        }
    } else if (v < 0 || v >= static_cast<long long>(len)) {
        vn_raise_msg_varg(&vn_type_IndexError, VN_ERROR_TEXT("%q out of range"), static_cast<qstr>(VN_QSTR_index));
    }
    return static_cast<size_t>(v);
}

vn_obj_t vn_obj_id(vn_obj_t o_in) {
    // Values held in the word itself have no address, so equal words share an id: None gives 14,
    // and the integer 5, stored as 11, gives 11.
    if (!VN_OBJ_IS_OBJ(o_in)) {
        // The word's bit pattern, as a signed 32-bit number.
        return vn_obj_new_int(static_cast<vn_int_t>(static_cast<uint32_t>(o_in)));
    }
    uintptr_t addr = o_in;
    // Addresses up to 2^30 - 1 fit a small int. Higher ones go through the unsigned constructor so
    // that the id never turns negative.
    if (addr <= static_cast<uintptr_t>(VN_SMALL_INT_MAX)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(addr));
    }
    return vn_obj_new_int_from_ull(addr);
}

vn_obj_t vn_obj_hash(vn_obj_t o_in) {
    if (VN_OBJ_IS_SMALL_INT(o_in)) {
        return o_in;
    }
    if (VN_OBJ_IS_QSTR(o_in)) {
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(qstr_hash(VN_OBJ_QSTR_VALUE(o_in))));
    }
    if (VN_OBJ_IS_FLOAT(o_in)) {
        // Equal numbers hash alike: 1.0 like 1, 1.5 like 1. Values beyond the small range (and
        // inf, nan) cannot be truncated into a word, so they hash by their bits instead.
        vn_float_t f = vn_obj_float_get(o_in);
        // The bounds are 2^30, where small ints end. NaN fails both comparisons and so also falls
        // through to the bit hash.
        if (f > -1073741824.0f && f < 1073741824.0f) {
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(f));
        }
        // Dropping the two tag bits leaves 30 bits, and the mask keeps the number non-negative and
        // within the small-int range.
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>((o_in >> 2) & 0x3fffffff));
    }
    if (vn_obj_is_str_or_bytes(o_in)) {
        vn_obj_str_t *s = VN_OBJ_TO_PTR(o_in);
        // Zero marks a hash not computed yet. The result is stored in the object, so later calls,
        // and the quick rejection in vn_obj_str_equal, can use it.
        if (s->hash == 0) {
            s->hash = qstr_compute_hash(s->data, s->len);
        }
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(s->hash));
    }
    const vn_obj_type_t *type = vn_obj_get_type(o_in);
    if (!VN_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // Identity hash: the address as a small integer (its low 30 bits on a 64-bit host).
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(o_in & 0x3fffffff));
    }
    // The slot's answer is returned unchecked, so it must already be a hash in object form, with
    // null meaning the value is unhashable.
    vn_obj_t h = VN_OBJ_TYPE_GET_SLOT(type, unary_op)(VN_UNARY_OP_HASH, o_in);
    if (h == VN_OBJ_NULL) {
        vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("unsupported type for %q: '%s'"),
                          static_cast<qstr>(VN_QSTR___hash__), vn_obj_get_type_str(o_in));
    }
    return h;
}

vn_obj_t vn_obj_len_maybe(vn_obj_t o_in) {
    if (vn_obj_is_type(o_in, &vn_type_bytes)) {
        const vn_obj_str_t *s = VN_OBJ_TO_PTR(o_in);
        return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(s->len));
    }
    const vn_obj_type_t *type = vn_obj_get_type(o_in);
    if (VN_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        // A slot that declines returns null, which callers see exactly as if the type had no slot.
        return VN_OBJ_TYPE_GET_SLOT(type, unary_op)(VN_UNARY_OP_LEN, o_in);
    }
    return VN_OBJ_NULL;
}

vn_obj_t vn_obj_len(vn_obj_t o_in) {
    vn_obj_t len = vn_obj_len_maybe(o_in);
    if (len == VN_OBJ_NULL) {
        vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("object of type '%s' has no len()"), vn_obj_get_type_str(o_in));
    }
    return len;
}

vn_obj_t vn_obj_subscr(vn_obj_t base, vn_obj_t index, vn_obj_t value) {
    const vn_obj_type_t *type = vn_obj_get_type(base);
    if (VN_OBJ_TYPE_HAS_SLOT(type, subscr)) {
        // One slot serves three operations, chosen by value: null deletes, the sentinel loads and
        // anything else stores. A null result means unsupported, and the same encoding picks the
        // error message below.
        vn_obj_t ret = VN_OBJ_TYPE_GET_SLOT(type, subscr)(base, index, value);
        if (ret != VN_OBJ_NULL) {
            return ret;
        }
    }
    if (value == VN_OBJ_NULL) {
        vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("'%s' object doesn't support item deletion"), vn_obj_get_type_str(base));
    } else if (value == VN_OBJ_SENTINEL) {
        vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("'%s' object isn't subscriptable"), vn_obj_get_type_str(base));
    }
    vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("'%s' object doesn't support item assignment"), vn_obj_get_type_str(base));
}

bool vn_obj_is_callable(vn_obj_t o_in) {
    const vn_obj_type_t *type = vn_obj_get_type(o_in);
    if (!VN_OBJ_TYPE_HAS_SLOT(type, call)) {
        return false;
    }
    if (!(type->flags & VN_TYPE_FLAG_USER_CLASS)) {
        return true;
    }
    // An instance of a Python class is callable only if its class defines __call__.
    vn_obj_t dest[2];
    vn_load_method_protected(o_in, VN_QSTR___call__, dest, true);
    return dest[0] != VN_OBJ_NULL;
}

// ---- Iteration helpers -----------------------------------------------------------------------

vn_obj_t vn_identity(vn_obj_t self) {
    return self;
}
VN_DEFINE_CONST_FUN_OBJ_1(vn_identity_obj, vn_identity);

// For objects that are their own iterator: the caller's buffer stays unused and nothing is
// allocated.
vn_obj_t vn_identity_getiter(vn_obj_t self, vn_obj_iter_buf_t *iter_buf) {
    (void)iter_buf;
    return self;
}

// The type's slot is shared by all iterators of this type, so it only forwards to the step
// function stored in each object.
static vn_obj_t polymorph_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *self = VN_OBJ_TO_PTR(self_in);
    return self->iternext(self_in);
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_polymorph_iter, VN_QSTR_iterator, VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, polymorph_it_iternext);

// Each step re-reads the length, so the object may change size while it is iterated.
static vn_obj_t subscript_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_iter_t *self = VN_OBJ_TO_PTR(self_in);
    vn_int_t cur = VN_OBJ_SMALL_INT_VALUE(self->cur);
    vn_obj_t len = vn_obj_len(self->obj);
    // With length 3 the cursor yields 0, 1 and 2 and stops at 3. It stays there, so a later call
    // continues if the object has grown meanwhile.
    if (cur >= VN_OBJ_SMALL_INT_VALUE(len)) {
        return VN_OBJ_STOP_ITERATION;
    }
    const vn_obj_type_t *type = vn_obj_get_type(self->obj);
    // The slot is read without a presence test, so the object must support subscription. A null
    // item would be taken for the end of the iteration, since both are the same word.
    vn_obj_t item = VN_OBJ_TYPE_GET_SLOT(type, subscr)(self->obj, VN_OBJ_NEW_SMALL_INT(cur), VN_OBJ_SENTINEL);
    // Advances only after the load has returned, so a load that raises leaves the cursor on the
    // same item.
    self->cur = VN_OBJ_NEW_SMALL_INT(cur + 1);
    return item;
}

vn_obj_t vn_obj_generic_subscript_getiter(vn_obj_t obj, vn_obj_iter_buf_t *iter_buf) {
    // The caller's buffer avoids a heap block, but the iterator is then valid only as long as that
    // buffer.
    vn_obj_polymorph_iter_t *it = iter_buf != nullptr ? reinterpret_cast<vn_obj_polymorph_iter_t *>(iter_buf)
                                                      : vn_obj_malloc<vn_obj_polymorph_iter_t>(&vn_type_polymorph_iter);
    // Needed for the buffer case, where no allocation helper has set the type.
    it->base.type = &vn_type_polymorph_iter;
    it->iternext = subscript_it_iternext;
    it->obj = obj;
    it->cur = VN_OBJ_NEW_SMALL_INT(0);
    return VN_OBJ_FROM_PTR(it);
}

// ---- Buffers and protocols -------------------------------------------------------------------

bool vn_get_buffer(vn_obj_t obj, vn_buffer_info_t *bufinfo, vn_uint_t flags) {
    const vn_obj_type_t *type = vn_obj_get_type(obj);
    // The slot reports success with 0. It sees only the read and write bits: flags 5 (read, raise
    // if unsupported) reach it as 1. A missing slot and a refusal are treated alike below.
    if (VN_OBJ_TYPE_HAS_SLOT(type, buffer) &&
        VN_OBJ_TYPE_GET_SLOT(type, buffer)(obj, bufinfo, flags & VN_BUFFER_RW) == 0) {
        return true;
    }
    if (flags & VN_BUFFER_RAISE_IF_UNSUPPORTED) {
        vn_raise_TypeError(VN_ERROR_TEXT("object with buffer protocol required"));
    }
    return false;
}

void vn_get_buffer_raise(vn_obj_t obj, vn_buffer_info_t *bufinfo, vn_uint_t flags) {
    // With the raise bit forced on, a false result cannot come back, so returning at all means the
    // slot accepted the request.
    vn_get_buffer(obj, bufinfo, flags | VN_BUFFER_RAISE_IF_UNSUPPORTED);
}

const void *vn_proto_get(uint16_t name, vn_obj_t obj) {
    const vn_obj_type_t *type = vn_obj_get_type(obj);
    if (!VN_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return nullptr;
    }
    const void *proto = VN_OBJ_TYPE_GET_SLOT(type, protocol);
    // A type holds a single protocol record, so the caller must ask for it by name. The name check
    // is what makes it valid to cast the returned pointer to that protocol's own record type.
    if (proto == nullptr || static_cast<const vn_protocol_base_t *>(proto)->name != name) {
        return nullptr;
    }
    return proto;
}

const void *vn_proto_get_or_throw(uint16_t name, vn_obj_t obj) {
    const void *proto = vn_proto_get(name, obj);
    if (proto == nullptr) {
        vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("'%q' object does not support '%q'"),
                          vn_obj_get_type_qstr(obj), static_cast<qstr>(name));
    }
    return proto;
}
