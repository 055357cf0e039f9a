// Module objects and the tables of built-in modules.
//
// Attribute access on a module: a load reads the dictionary (then __dict__, then the module's
// own __getattr__, then the attributes of `sys` that live in the interpreter state); a store or
// delete changes the dictionary. Built-in modules have fixed dictionaries and refuse changes,
// with two exceptions that programs rely on: a store to `builtins` goes to the builtins
// override dictionary (made on first use; it then shadows the built-in names everywhere), and a
// store to `sys.path` replaces the import path list.
#include "py/objmodule.h"

#include "py/gc.h"
#include "py/runtime.h"

static vn_obj_module_t *module_ptr(vn_obj_t o) {
    VN_ASSERT(vn_obj_is_type(o, &vn_type_module));
    return VN_OBJ_TO_PTR(o);
}

static vn_map_elem_t *globals_lookup(vn_obj_dict_t *globals, qstr attr) {
    return vn_map_lookup(&globals->map, VN_OBJ_NEW_QSTR(attr), VN_MAP_LOOKUP);
}

static void module_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    vn_obj_dict_t *globals = module_ptr(self_in)->globals;
    vn_map_elem_t *name = globals_lookup(globals, VN_QSTR___name__);
    vn_map_elem_t *file = globals_lookup(globals, VN_QSTR___file__);
    vn_print_str(print, "<module '");
    if (name != nullptr) {
        vn_obj_print_helper(print, name->value, PRINT_STR);
    }
    vn_print_str(print, "'");
    if (file != nullptr) {
        vn_print_str(print, " from '");
        vn_obj_print_helper(print, file->value, PRINT_STR);
        vn_print_str(print, "'");
    }
    vn_print_str(print, ">");
}

// The override dictionary of the built-ins, made on first use.
static vn_obj_dict_t *builtins_override() {
    vn_obj_dict_t *d = VN_STATE_VM(vn_module_builtins_override_dict);
    if (d == nullptr) {
        d = static_cast<vn_obj_dict_t *>(VN_OBJ_TO_PTR(vn_obj_new_dict(1)));
        VN_STATE_VM(vn_module_builtins_override_dict) = d;
    }
    return d;
}

// Store (value non-null) or delete in a dictionary; success sets dest[0] to null.
static void dict_store_attr(vn_obj_dict_t *d, qstr attr, vn_obj_t value, vn_obj_t *dest) {
    vn_obj_t key = VN_OBJ_NEW_QSTR(attr);
    if (value == VN_OBJ_NULL) {
        if (vn_map_lookup(&d->map, key, VN_MAP_LOOKUP_REMOVE_IF_FOUND) != nullptr) {
            dest[0] = VN_OBJ_NULL;
        }
        return;
    }
    vn_obj_dict_store(VN_OBJ_FROM_PTR(d), key, value);
    dest[0] = VN_OBJ_NULL;
}

static void module_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    vn_obj_module_t *self = module_ptr(self_in);
    vn_obj_dict_t *globals = self->globals;
    if (dest[0] == VN_OBJ_NULL) {
        vn_map_elem_t *elem = nullptr;
        if (self == &vn_module_builtins && VN_STATE_VM(vn_module_builtins_override_dict) != nullptr) {
            // What a program stored into builtins shadows the table here as in name lookups.
            elem = globals_lookup(VN_STATE_VM(vn_module_builtins_override_dict), attr);
        }
        if (elem == nullptr) {
            elem = globals_lookup(globals, attr);
        }
        if (elem != nullptr) {
            dest[0] = elem->value;
            return;
        }
        if (attr == VN_QSTR___dict__) {
            dest[0] = VN_OBJ_FROM_PTR(globals);
            return;
        }
        vn_map_elem_t *getattr = globals_lookup(globals, VN_QSTR___getattr__);
        if (getattr != nullptr) {
            dest[0] = vn_call_function_1(getattr->value, VN_OBJ_NEW_QSTR(attr));
            return;
        }
        if (self == &vn_module_sys) {
            vn_module_sys_load_attr(attr, dest);
        }
        return;
    }

    vn_obj_t value = dest[1];
    if (!globals->map.is_fixed) {
        dict_store_attr(globals, attr, value, dest);
    } else if (self == &vn_module_builtins) {
        dict_store_attr(builtins_override(), attr, value, dest);
    } else if (self == &vn_module_sys && attr == VN_QSTR_path && value != VN_OBJ_NULL) {
        // The import code walks the path as a list.
        vn_arg_validate_type(value, &vn_type_list, VN_QSTR_path);
        VN_STATE_VM(vn_sys_path_obj) = value;
        dest[0] = VN_OBJ_NULL;
    }
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_module, VN_QSTR_module, VN_TYPE_FLAG_NONE,
                         print, module_print,
                         attr, module_attr);

vn_obj_t vn_obj_new_module(qstr module_name) {
    vn_map_t *loaded = &VN_STATE_VM(vn_loaded_modules_dict).map;
    vn_obj_t key = VN_OBJ_NEW_QSTR(module_name);
    vn_map_elem_t *elem = vn_map_lookup(loaded, key, VN_MAP_LOOKUP);
    if (elem != nullptr && vn_obj_is_type(elem->value, &vn_type_module)) {
        return elem->value;
    }
    // Nothing, or something else a program stored there: a new module takes the place.
    // Everything is allocated before the registration, so a MemoryError cannot leave a
    // half-made entry in sys.modules.
    vn_obj_module_t *o = vn_obj_malloc<vn_obj_module_t>(&vn_type_module);
    o->globals = static_cast<vn_obj_dict_t *>(VN_OBJ_TO_PTR(vn_obj_new_dict(1)));
    vn_obj_dict_store(VN_OBJ_FROM_PTR(o->globals), VN_OBJ_NEW_QSTR(VN_QSTR___name__), key);
    vn_obj_dict_store(VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_loaded_modules_dict)), key, VN_OBJ_FROM_PTR(o));
    return VN_OBJ_FROM_PTR(o);
}

// ---- Small built-in modules ------------------------------------------------------------------

// __main__: the module of the program being run; its dictionary is the interpreter's.
const vn_obj_module_t vn_module___main__ = {{&vn_type_module}, &vn_state_ctx.vm.dict_main};

static const vn_rom_map_elem_t future_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR___future__)},
};
static VN_DEFINE_CONST_DICT(future_module_globals, future_module_globals_table);
const vn_obj_module_t vn_module___future__ = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&future_module_globals)};

// ---- The tables ------------------------------------------------------------------------------

// Each table ends with an empty entry that is not part of its map, so that a list may be empty.
#define VN_X(name, module) {VN_ROM_QSTR(name), VN_ROM_PTR(&module)},
static const vn_rom_map_elem_t builtin_module_table[] = {
    VN_BUILTIN_MODULE_LIST(VN_X)
    {VN_OBJ_NULL, VN_OBJ_NULL},
};
static const vn_rom_map_elem_t builtin_extensible_module_table[] = {
    VN_BUILTIN_EXTENSIBLE_MODULE_LIST(VN_X)
    {VN_OBJ_NULL, VN_OBJ_NULL},
};
#undef VN_X

const vn_map_t vn_builtin_module_map = VN_BUILTIN_MODULE_MAP(builtin_module_table);
const vn_map_t vn_builtin_extensible_module_map = VN_BUILTIN_MODULE_MAP(builtin_extensible_module_table);
extern const vn_map_t vn_port_builtin_module_map __attribute__((weak)) = {1, 1, 1, 0, 0, nullptr};

static vn_map_elem_t *table_lookup(const vn_map_t *table, qstr name) {
    return vn_map_lookup(const_cast<vn_map_t *>(table), VN_OBJ_NEW_QSTR(name), VN_MAP_LOOKUP);
}

vn_obj_t vn_module_get_builtin(qstr module_name, bool extensible) {
    vn_map_elem_t *elem;
    if (extensible) {
        elem = table_lookup(&vn_builtin_extensible_module_map, module_name);
    } else {
        elem = table_lookup(&vn_builtin_module_map, module_name);
        if (elem == nullptr) {
            elem = table_lookup(&vn_port_builtin_module_map, module_name);
        }
    }
    vn_obj_t module;
    if (elem != nullptr) {
        module = elem->value;
    } else if (!extensible && module_name == VN_QSTR_usys) {
        module = VN_OBJ_FROM_PTR(&vn_module_sys);
    } else {
        return VN_OBJ_NULL;
    }
    vn_map_elem_t *init = globals_lookup(vn_obj_module_get_globals(module), VN_QSTR___init__);
    if (init != nullptr) {
        vn_call_function_0(init->value);
    }
    return module;
}
