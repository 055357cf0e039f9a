// Names and imports: lookup in the current local and global dictionaries and the built-ins,
// storing and deleting names, and the hooks through which the interpreter's import
// instructions reach the import machinery.
//
// Lookup order for a global name: the current globals, then the builtins override dictionary
// (set when a program assigns to an attribute of the builtins module), then the built-in
// module's own fixed table. The override shadows the table for every lookup, which is what
// makes `builtins.print = f` work program-wide.
#include <cstring>

#include "py/objexcept.h"
#include "py/runtime.h"

// The built-in module and the default __import__ (both defined with the built-in functions and
// the import machinery).
extern const vn_obj_module_t vn_module_builtins;
vn_obj_t vn_builtin___import___default(size_t n_args, const vn_obj_t *args);

static inline vn_map_elem_t *lookup_in(vn_obj_dict_t *dict, qstr qst) {
    return vn_map_lookup(&dict->map, VN_OBJ_NEW_QSTR(qst), VN_MAP_LOOKUP);
}

// The built-ins as the program sees them: the override dictionary first, then the table.
static vn_map_elem_t *lookup_builtin(qstr qst) {
    vn_obj_dict_t *override = VN_STATE_VM(vn_module_builtins_override_dict);
    if (override != nullptr) {
        vn_map_elem_t *elem = lookup_in(override, qst);
        if (elem != nullptr) {
            return elem;
        }
    }
    return lookup_in(vn_module_builtins.globals, qst);
}

vn_obj_t vn_load_name(qstr qst) {
    vn_obj_dict_t *locals = vn_locals_get();
    if (locals != vn_globals_get()) {
        vn_map_elem_t *elem = lookup_in(locals, qst);
        if (elem != nullptr) {
            return elem->value;
        }
    }
    return vn_load_global(qst);
}

vn_obj_t vn_load_global(qstr qst) {
    vn_map_elem_t *elem = lookup_in(vn_globals_get(), qst);
    if (elem == nullptr) {
        elem = lookup_builtin(qst);
        if (elem == nullptr) {
            vn_raise_msg_varg(&vn_type_NameError, VN_ERROR_TEXT("name '%q' isn't defined"), qst);
        }
    }
    return elem->value;
}

vn_obj_t vn_load_build_class() {
    vn_map_elem_t *elem = lookup_builtin(VN_QSTR___build_class__);
    VN_FATAL_IF(elem == nullptr);  // the built-in table always has it
    return elem->value;
}

void vn_store_name(qstr qst, vn_obj_t obj) {
    vn_obj_dict_store(VN_OBJ_FROM_PTR(vn_locals_get()), VN_OBJ_NEW_QSTR(qst), obj);
}

void vn_delete_name(qstr qst) {
    vn_obj_dict_delete(VN_OBJ_FROM_PTR(vn_locals_get()), VN_OBJ_NEW_QSTR(qst));
}

void vn_store_global(qstr qst, vn_obj_t obj) {
    vn_obj_dict_store(VN_OBJ_FROM_PTR(vn_globals_get()), VN_OBJ_NEW_QSTR(qst), obj);
}

void vn_delete_global(qstr qst) {
    vn_obj_dict_delete(VN_OBJ_FROM_PTR(vn_globals_get()), VN_OBJ_NEW_QSTR(qst));
}

void vn_globals_locals_set_from_nlr_jump_callback(nlr_jump_callback_node_t *node) {
    nlr_jump_callback_node_globals_locals_t *ctx = reinterpret_cast<nlr_jump_callback_node_globals_locals_t *>(node);
    vn_globals_set(ctx->globals);
    vn_locals_set(ctx->locals);
}

vn_obj_t vn_store_map(vn_obj_t map, vn_obj_t key, vn_obj_t value) {
    vn_obj_dict_store(map, key, value);
    return map;
}

// ---- Imports ---------------------------------------------------------------------------------

vn_obj_t vn_import_name(qstr name, vn_obj_t fromlist, vn_obj_t level) {
    vn_obj_t args[5] = {
        VN_OBJ_NEW_QSTR(name),
        VN_OBJ_FROM_PTR(vn_globals_get()),
        vn_const_none,
        fromlist,
        level,
    };
    vn_obj_dict_t *override = VN_STATE_VM(vn_module_builtins_override_dict);
    if (override != nullptr) {
        vn_map_elem_t *elem = lookup_in(override, VN_QSTR___import__);
        if (elem != nullptr) {
            return vn_call_function_n_kw(elem->value, 5, 0, args);
        }
    }
    return vn_builtin___import___default(5, args);
}

vn_obj_t vn_import_from(vn_obj_t module, qstr name) {
    vn_obj_t dest[2];
    vn_load_method_maybe(module, name, dest);
    if (dest[1] != VN_OBJ_NULL) {
        return vn_obj_new_bound_meth(dest[0], dest[1]);
    }
    if (dest[0] != VN_OBJ_NULL) {
        return dest[0];
    }

    // A package: the name may be a submodule not imported yet.
    vn_load_method_maybe(module, VN_QSTR___path__, dest);
    if (dest[0] == VN_OBJ_NULL) {
        vn_raise_msg_varg(&vn_type_ImportError, VN_ERROR_TEXT("can't import name %q"), name);
    }
    vn_obj_t pkg_name_obj = vn_load_attr(module, VN_QSTR___name__);
    size_t pkg_len;
    const char *pkg_name = vn_obj_str_get_data(pkg_name_obj, &pkg_len);
    size_t name_len;
    const char *name_str = reinterpret_cast<const char *>(qstr_data(name, &name_len));
    size_t len = pkg_len + 1 + name_len;
    char *dotted = static_cast<char *>(vn_pystack_alloc(len));
    memcpy(dotted, pkg_name, pkg_len);
    dotted[pkg_len] = '.';
    memcpy(dotted + pkg_len + 1, name_str, name_len);
    qstr dotted_q = qstr_from_strn(dotted, len);
    vn_pystack_free(dotted);
    return vn_import_name(dotted_q, vn_const_true, VN_OBJ_NEW_SMALL_INT(0));
}

void vn_import_all(vn_obj_t module) {
    vn_map_t *map = &vn_obj_module_get_globals(module)->map;
    for (size_t i = 0; i < map->alloc; i++) {
        if (!vn_map_slot_is_filled(map, i)) {
            continue;
        }
        vn_obj_t key = map->table[i].key;
        qstr q = VN_OBJ_IS_QSTR(key) ? VN_OBJ_QSTR_VALUE(key) : vn_obj_str_get_qstr(key);
        if (*qstr_str(q) != '_') {
            vn_store_name(q, map->table[i].value);
        }
    }
}
