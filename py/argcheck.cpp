// Argument counting, parsing and validation for native functions. Every failure raises with a
// fixed message, before the function does any work.
#include "py/runtime.h"

// Checks the arguments passed to native functions, from their number down to single values. The
// count check reads its limits and the keyword permission from one packed signature word. The
// parsers fill an array of values that runs parallel to a table of descriptors; the array form
// only wraps a flat argument list in a temporary map and hands over to the map form. The
// validators each test one value and return it, or the float read from it, so a call can stand
// inside an expression. Nothing is kept between calls, and the code relies on a raise not
// returning.
void vn_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig) {
    size_t n_min = VN_OBJ_FUN_SIG_MIN(sig);
    size_t n_max = VN_OBJ_FUN_SIG_MAX(sig);
    // Tested before the positional count, so a call that is wrong in both ways reports the
    // keywords.
    if (n_kw != 0 && !VN_OBJ_FUN_SIG_TAKES_KW(sig)) {
        vn_raise_TypeError(VN_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_min == n_max) {
        if (n_args != n_min) {
            // Variadic arguments are not converted to suit the format, so the size_t counts are
            // cast to the int that %d expects.
            vn_raise_TypeError_varg(VN_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    static_cast<int>(n_min), static_cast<int>(n_args));
        }
    } else {
        // A maximum of VN_FUN_ARGS_MAX stands for no upper limit. With limits 1 to 3, no arguments
        // reports 1 missing, and 4 arguments reports at most 3, got 4.
        if (n_args < n_min) {
            vn_raise_TypeError_varg(VN_ERROR_TEXT("function missing %d required positional arguments"),
                                    static_cast<int>(n_min - n_args));
        } else if (n_max != VN_FUN_ARGS_MAX && n_args > n_max) {
            vn_raise_TypeError_varg(VN_ERROR_TEXT("function expected at most %d arguments, got %d"),
                                    static_cast<int>(n_max), static_cast<int>(n_args));
        }
    }
}

// A keyword map from a call is a read-only ordered view of (name, value) pairs; any other map
// goes through the general lookup.
static vn_map_elem_t *kw_lookup(vn_map_t *kws, qstr name) {
    vn_obj_t key = VN_OBJ_NEW_QSTR(name);
    if (kws->is_ordered) {
        for (size_t i = 0; i < kws->used; i++) {
            // Compares object values, not text, so only a key that is itself a qstr object can
            // match. If a name occurs twice, the first pair wins.
            if (kws->table[i].key == key) {
                return &kws->table[i];
            }
        }
        return nullptr;
    }
    return vn_map_lookup(kws, key, VN_MAP_LOOKUP);
}

// Descriptor i takes positional argument i while there are any, then the keyword of its name, then
// its default. Values are converted on the way, so a raise can leave out_vals partly filled. The
// two counters record how much of the input was used; whatever is left over is rejected after the
// loop.
void vn_arg_parse_all(size_t n_pos, const vn_obj_t *pos, vn_map_t *kws, size_t n_allowed, const vn_arg_t *allowed,
                      vn_arg_val_t *out_vals) {
    size_t pos_found = 0;
    size_t kws_found = 0;
    for (size_t i = 0; i < n_allowed; i++) {
        vn_obj_t given;
        if (i < n_pos) {
            // Positionals fill the descriptors in table order, so reaching a keyword-only one
            // means too many were given.
            if (allowed[i].flags & VN_ARG_KW_ONLY) {
                vn_raise_TypeError(VN_ERROR_TEXT("extra positional arguments given"));
            }
            pos_found++;
            given = pos[i];
        } else {
            vn_map_elem_t *kw = kws != nullptr ? kw_lookup(kws, allowed[i].qst) : nullptr;
            if (kw == nullptr) {
                if (allowed[i].flags & VN_ARG_REQUIRED) {
                    vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("'%q' argument required"),
                                      static_cast<qstr>(allowed[i].qst));
                }
                // The default is copied as it is, without the conversion below, so the table must
                // already hold it in the union member that matches the descriptor's kind.
                out_vals[i] = allowed[i].defval;
                continue;
            }
            kws_found++;
            given = kw->value;
        }
        // The mask strips flags such as VN_ARG_REQUIRED and VN_ARG_KW_ONLY, leaving just the kind.
        switch (allowed[i].flags & VN_ARG_KIND_MASK) {
            case VN_ARG_BOOL:
                out_vals[i].u_bool = vn_obj_is_true(given);
                break;
            case VN_ARG_INT:
                out_vals[i].u_int = vn_obj_get_int(given);
                break;
            default:
                VN_ASSERT((allowed[i].flags & VN_ARG_KIND_MASK) == VN_ARG_OBJ);
                out_vals[i].u_obj = given;
                break;
        }
    }
    // The loop stops at n_allowed, so with 2 descriptors and 3 positionals pos_found is 2 and the
    // surplus shows here.
    if (pos_found < n_pos) {
        vn_raise_TypeError(VN_ERROR_TEXT("extra positional arguments given"));
    }
    // Each lookup that succeeded used up one keyword, so a smaller count means some were never
    // asked for. For descriptors a and b, a call with one positional and a=1 looks up only b:
    // kws_found is 0 of 1, and the scan from index 1 reports 'a' as unexpected.
    if (kws != nullptr && kws_found < kws->used) {
        // Name the first keyword that matches no descriptor at or after the positionals (this
        // also covers an argument given both by position and by name).
        for (size_t k = 0; k < kws->alloc; k++) {
            vn_obj_t key = kws->table[k].key;
            // The scan runs over alloc slots, not used ones, because a hashed map can have empty
            // and deleted slots between its entries.
            if (key == VN_OBJ_NULL || key == VN_OBJ_SENTINEL) {
                continue;
            }
            bool matched = false;
            for (size_t i = n_pos; i < n_allowed; i++) {
                if (key == VN_OBJ_NEW_QSTR(allowed[i].qst)) {
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                qstr name = VN_OBJ_IS_QSTR(key) ? VN_OBJ_QSTR_VALUE(key) : vn_obj_str_get_qstr(key);
                vn_raise_msg_varg(&vn_type_TypeError, VN_ERROR_TEXT("unexpected keyword argument '%q'"), name);
            }
        }
        // Reached when every key matches a descriptor yet the counts differ, as when the same name
        // is passed twice: one pair was found, two are present.
        vn_raise_TypeError(VN_ERROR_TEXT("extra keyword arguments given"));
    }
}

// Expects args to hold n_pos values followed by n_kw name and value pairs, so n_pos + 2 * n_kw
// objects in all. The map lives on this stack frame and is valid only during the call.
void vn_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const vn_obj_t *args, size_t n_allowed,
                               const vn_arg_t *allowed, vn_arg_val_t *out_vals) {
    vn_map_t kw_args;
    kw_args.all_keys_are_qstrs = 1;
    kw_args.is_fixed = 1;
    // Makes kw_lookup scan the pairs in sequence; they lie in call order, not in hash positions.
    kw_args.is_ordered = 1;
    kw_args.used = n_kw;
    kw_args.alloc = n_kw;
    // Lays map elements over the pairs without copying, which needs an element to be exactly a key
    // followed by its value. The const_cast is sound because the parser only reads the map.
    kw_args.table = reinterpret_cast<vn_map_elem_t *>(const_cast<vn_obj_t *>(args + n_pos));
    vn_arg_parse_all(n_pos, args, &kw_args, n_allowed, allowed, out_vals);
}

// ---- Validators ------------------------------------------------------------------------------

vn_int_t vn_arg_validate_int(vn_int_t i, vn_int_t required_i, qstr arg_name) {
    if (i != required_i) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q must be %d"), arg_name, static_cast<int>(required_i));
    }
    return i;
}

// The bound itself is accepted, as in the other minimum, maximum and range validators.
vn_int_t vn_arg_validate_int_min(vn_int_t i, vn_int_t min, qstr arg_name) {
    if (i < min) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q must be >= %d"), arg_name, static_cast<int>(min));
    }
    return i;
}

vn_int_t vn_arg_validate_int_max(vn_int_t i, vn_int_t max, qstr arg_name) {
    if (i > max) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q must be <= %d"), arg_name, static_cast<int>(max));
    }
    return i;
}

// Both ends are inclusive: with 1 and 8, the values 1 and 8 pass while 0 and 9 raise.
vn_int_t vn_arg_validate_int_range(vn_int_t i, vn_int_t min, vn_int_t max, qstr arg_name) {
    if (i < min || i > max) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q must be %d-%d"), arg_name, static_cast<int>(min), static_cast<int>(max));
    }
    return i;
}

size_t vn_arg_validate_length(size_t length, size_t required_length, qstr arg_name) {
    if (length != required_length) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q length must be %d"), arg_name, static_cast<int>(required_length));
    }
    return length;
}

size_t vn_arg_validate_length_min(size_t length, size_t min, qstr arg_name) {
    if (length < min) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q length must be >= %d"), arg_name, static_cast<int>(min));
    }
    return length;
}

size_t vn_arg_validate_length_max(size_t length, size_t max, qstr arg_name) {
    if (length > max) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q length must be <= %d"), arg_name, static_cast<int>(max));
    }
    return length;
}

size_t vn_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name) {
    if (length < min || length > max) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q length must be %d-%d"), arg_name, static_cast<int>(min),
                                 static_cast<int>(max));
    }
    return length;
}

// Same inclusive test as the integer range, but it raises IndexError, and the message leaves out
// the bounds.
vn_int_t vn_arg_validate_index_range(vn_int_t index, vn_int_t min, vn_int_t max, qstr arg_name) {
    if (index < min || index > max) {
        vn_raise_IndexError_varg(VN_ERROR_TEXT("%q out of range"), arg_name);
    }
    return index;
}

// The type validators are not for bool, int, str or None: those have their own checks
// (conversion, not exact type, is what callers want for them).
static inline void assert_validated_type(const vn_obj_type_t *type) {
    VN_ASSERT(type != &vn_type_bool && type != &vn_type_int && type != &vn_type_str && type != &vn_type_NoneType);
    (void)type;
}

vn_obj_t vn_arg_validate_type(vn_obj_t obj, const vn_obj_type_t *type, qstr arg_name) {
    assert_validated_type(type);
    // Compares type pointers for identity, so an instance of a subclass is refused.
    if (vn_obj_get_type(obj) != type) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, static_cast<qstr>(type->name),
                                vn_obj_get_type_qstr(obj));
    }
    return obj;
}

vn_obj_t vn_arg_validate_type_or_none(vn_obj_t obj, const vn_obj_type_t *type, qstr arg_name) {
    assert_validated_type(type);
    // None is let through before the type is compared, so the caller must still handle it in the
    // returned object.
    if (obj != vn_const_none && vn_obj_get_type(obj) != type) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                                static_cast<qstr>(type->name), static_cast<qstr>(VN_QSTR_None),
                                vn_obj_get_type_qstr(obj));
    }
    return obj;
}

vn_obj_t vn_arg_validate_type_string(vn_obj_t obj, qstr arg_name) {
    if (!vn_obj_is_str(obj)) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, VN_QSTR_str,
                                vn_obj_get_type_qstr(obj));
    }
    return obj;
}

// Accepts whatever vn_obj_get_int_maybe can convert. The converted number is dropped and the
// original object returned, so the caller converts again to use it.
vn_obj_t vn_arg_validate_type_int(vn_obj_t obj, qstr arg_name) {
    vn_int_t ignored;
    if (!vn_obj_get_int_maybe(obj, &ignored)) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q, not %q"), arg_name, static_cast<qstr>(VN_QSTR_int),
                                vn_obj_get_type_qstr(obj));
    }
    return obj;
}

// Follows the integer variant: the test is whether a float can be obtained, and the object comes
// back unconverted.
vn_obj_t vn_arg_validate_type_float(vn_obj_t obj, qstr arg_name) {
    vn_float_t ignored;
    if (!vn_obj_get_float_maybe(obj, &ignored)) {
        vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q, not %q"), arg_name,
                                static_cast<qstr>(VN_QSTR_float), vn_obj_get_type_qstr(obj));
    }
    return obj;
}

vn_float_t vn_arg_validate_obj_float_non_negative(vn_obj_t float_in, vn_float_t default_for_null, qstr arg_name) {
    // VN_OBJ_NULL marks an argument that was not given. The default goes through the same check,
    // so a negative default raises too.
    vn_float_t f = float_in == VN_OBJ_NULL ? default_for_null : vn_obj_get_float(float_in);
    if (f < 0) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q must be >= %d"), arg_name, 0);
    }
    return f;
}

// Raises without testing anything; the caller has already judged the value.
void vn_arg_error_invalid(qstr arg_name) {
    vn_raise_ValueError_varg(VN_ERROR_TEXT("Invalid %q"), arg_name);
}

void vn_arg_error_unimpl_kw() {
    vn_raise_NotImplementedError(VN_ERROR_TEXT("keyword argument(s) not implemented - use normal args instead"));
}

void vn_arg_error_terse_mismatch() {
    vn_raise_TypeError(VN_ERROR_TEXT("argument num/types mismatch"));
}
