// The import machinery: the default __import__.
//
// A dotted name is imported one component at a time, left to right. For each, `full` is the
// name up to and including the component and `part` the component itself:
//  1. a module already in sys.modules under `full` is used (unless sys.path is empty, which
//     forces built-ins only);
//  2. the first component: an ordinary built-in module, else the first entry of sys.path that
//     holds `part` (a package directory, `part.py` or `part.vpy`), else an extensible built-in;
//  3. later components: a sub-module in a built-in package's table, else `part` inside the
//     outer package's __path__ directory.
// A module found on the filesystem is registered in sys.modules before its code runs, so that
// circular imports see the partial module; if loading raises it is removed again, so that a
// later import retries.
//
// The filesystem answers through vn_import_stat and the file reader of py/reader.h.
#include <cstring>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/objmodule.h"
#include "py/parse.h"
#include "py/reader.h"
#include "py/runtime.h"

// ---- What the filesystem provides ------------------------------------------------------------

// The filesystem's check replaces this one: without a filesystem nothing exists.
__attribute__((weak)) vn_import_stat_t vn_import_stat(const char *path) {
    (void)path;
    return VN_IMPORT_STAT_NO_EXIST;
}

// The precompiled-module loader; the stand-in refuses every file.
void vn_raw_code_load_file(qstr filename, vn_compiled_module_t *compiled_module);
__attribute__((weak)) void vn_raw_code_load_file(qstr filename, vn_compiled_module_t *compiled_module) {
    (void)filename;
    (void)compiled_module;
    vn_raise_ValueError(VN_ERROR_TEXT("incompatible .vpy file"));
}

// ---- Classifying a path ----------------------------------------------------------------------

// Whether path + suffix is a file; with `keep` a file's suffix stays on the path.
static bool is_file_with_suffix(vstr_t *path, const char *suffix, bool keep) {
    size_t len = vstr_len(path);
    vstr_add_str(path, suffix);
    bool is_file = vn_import_stat(vstr_null_terminated_str(path)) == VN_IMPORT_STAT_FILE;
    if (!is_file || !keep) {
        vstr_cut_tail_bytes(path, vstr_len(path) - len);
    }
    return is_file;
}

// A module at `path` (no extension): a package directory (DIR), or a file (FILE, whose
// extension is then appended to path), or nothing. A .py file is preferred over a .vpy file;
// a directory is a package when it has an initialiser or when there is no module file of the
// same name beside it.
static vn_import_stat_t stat_module(vstr_t *path) {
    if (vn_import_stat(vstr_null_terminated_str(path)) == VN_IMPORT_STAT_DIR) {
        if (is_file_with_suffix(path, "/__init__.py", false) || is_file_with_suffix(path, "/__init__.vpy", false)) {
            return VN_IMPORT_STAT_DIR;
        }
        if (is_file_with_suffix(path, ".py", true) || is_file_with_suffix(path, ".vpy", true)) {
            return VN_IMPORT_STAT_FILE;
        }
        return VN_IMPORT_STAT_DIR;
    }
    if (is_file_with_suffix(path, ".py", true) || is_file_with_suffix(path, ".vpy", true)) {
        return VN_IMPORT_STAT_FILE;
    }
    return VN_IMPORT_STAT_NO_EXIST;
}

// ---- Loading ---------------------------------------------------------------------------------

static bool has_suffix(const vstr_t *path, const char *suffix) {
    size_t n = strlen(suffix);
    return path->len >= n && memcmp(path->buf + path->len - n, suffix, n) == 0;
}

// Runs the file at `path` (.py or .vpy) with the module's dictionary as globals and locals.
static void load_file(vn_obj_t module, vstr_t *path) {
    qstr file = qstr_from_strn(path->buf, path->len);
    vn_obj_dict_t *globals = vn_obj_module_get_globals(module);
    vn_obj_t file_key = VN_OBJ_NEW_QSTR(VN_QSTR___file__);
    if (has_suffix(path, ".py")) {
        vn_lexer_t *lex = vn_lexer_new_from_file(file);
        vn_obj_dict_store(VN_OBJ_FROM_PTR(globals), file_key, VN_OBJ_NEW_QSTR(file));
        vn_parse_compile_execute(lex, VN_PARSE_FILE_INPUT, globals, globals);
        return;
    }
    vn_module_context_t *context = m_new_obj<vn_module_context_t>();
    context->module.base.type = &vn_type_module;
    context->module.globals = globals;
    vn_compiled_module_t compiled = {context, nullptr};
    vn_raw_code_load_file(file, &compiled);
    vn_obj_dict_store(VN_OBJ_FROM_PTR(globals), file_key, VN_OBJ_NEW_QSTR(file));
    vn_obj_t fun = vn_make_function_from_proto_fun(compiled.rc, context, nullptr);

    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = vn_globals_get();
    ctx.locals = vn_locals_get();
    nlr_push_jump_callback(&ctx.callback, vn_globals_locals_set_from_nlr_jump_callback);
    vn_globals_set(globals);
    vn_locals_set(globals);
    vn_call_function_0(fun);
    nlr_pop_jump_callback(true);
}

// Removes a module from sys.modules when its loading raises.
struct import_cleanup_t {
    nlr_jump_callback_node_t callback;
    qstr name;
};

static void import_cleanup(nlr_jump_callback_node_t *node) {
    import_cleanup_t *cleanup = reinterpret_cast<import_cleanup_t *>(node);
    vn_map_lookup(&VN_STATE_VM(vn_loaded_modules_dict).map, VN_OBJ_NEW_QSTR(cleanup->name),
                  VN_MAP_LOOKUP_REMOVE_IF_FOUND);
}

// Creates, registers and runs the module `full` found at `path` (kind DIR or FILE).
static vn_obj_t load_module(qstr full, vstr_t *path, vn_import_stat_t kind) {
    vn_obj_t module = vn_obj_new_module(full);
    import_cleanup_t cleanup;
    cleanup.name = full;
    nlr_push_jump_callback(&cleanup.callback, import_cleanup);
    if (kind == VN_IMPORT_STAT_DIR) {
        vn_obj_dict_store(VN_OBJ_FROM_PTR(vn_obj_module_get_globals(module)), VN_OBJ_NEW_QSTR(VN_QSTR___path__),
                          vn_obj_new_str(path->buf, path->len));
        size_t len = vstr_len(path);
        if (is_file_with_suffix(path, "/__init__.py", true) || is_file_with_suffix(path, "/__init__.vpy", true)) {
            load_file(module, path);
        }
        vstr_cut_tail_bytes(path, vstr_len(path) - len);
    } else {
        load_file(module, path);
    }
    nlr_pop_jump_callback(false);
    gc_collect();
    return module;
}

// ---- Names -----------------------------------------------------------------------------------

VN_NORETURN static void raise_no_module(qstr full) {
    vn_raise_msg_varg(&vn_type_ImportError, VN_ERROR_TEXT("no module named '%q'"), full);
}

// The absolute name of a relative import of `name` (len bytes) at `level` from the module whose
// globals are given, interned.
static qstr resolve_relative(vn_obj_t globals_in, const char *name, size_t len, vn_int_t level) {
    vn_obj_dict_t *globals;
    if (globals_in != vn_const_none) {
        if (!vn_obj_is_dict_or_ordereddict(globals_in)) {
            vn_raise_msg(&vn_type_TypeError, nullptr);
        }
        globals = static_cast<vn_obj_dict_t *>(VN_OBJ_TO_PTR(globals_in));
    } else {
        globals = vn_globals_get();
    }
    vn_map_elem_t *name_elem = vn_map_lookup(&globals->map, VN_OBJ_NEW_QSTR(VN_QSTR___name__), VN_MAP_LOOKUP);
    size_t cur_len = 0;
    const char *cur = nullptr;
    if (name_elem != nullptr && vn_obj_is_str(name_elem->value)) {
        cur = vn_obj_str_get_data(name_elem->value, &cur_len);
    }
    // A package's own name counts as the first level.
    if (vn_map_lookup(&globals->map, VN_OBJ_NEW_QSTR(VN_QSTR___path__), VN_MAP_LOOKUP) != nullptr) {
        level--;
    }
    for (; level > 0 && cur_len > 0; level--) {
        while (cur_len > 0 && cur[cur_len - 1] != '.') {
            cur_len--;
        }
        if (cur_len > 0) {
            cur_len--;  // the dot
        }
    }
    if (cur_len == 0) {
        vn_raise_msg(&vn_type_ImportError, VN_ERROR_TEXT("can't perform relative import"));
    }
    size_t total = cur_len + (len > 0 ? 1 + len : 0);
    char *buf = static_cast<char *>(vn_pystack_alloc(total));
    memcpy(buf, cur, cur_len);
    if (len > 0) {
        buf[cur_len] = '.';
        memcpy(buf + cur_len + 1, name, len);
    }
    qstr resolved = qstr_from_strn(buf, total);
    vn_pystack_free(buf);
    return resolved;
}

// One component of a dotted import: `full` is the name so far, `part` its last component,
// `outer` the module of the component before it (null for the first).
static vn_obj_t import_component(qstr full, qstr part, vn_obj_t outer) {
    vn_obj_t path_list = VN_STATE_VM(vn_sys_path_obj);
    size_t n_path;
    vn_obj_t *path_items;
    vn_obj_list_get(path_list, &n_path, &path_items);

    if (n_path > 0) {
        vn_map_elem_t *loaded =
            vn_map_lookup(&VN_STATE_VM(vn_loaded_modules_dict).map, VN_OBJ_NEW_QSTR(full), VN_MAP_LOOKUP);
        if (loaded != nullptr) {
            return loaded->value;
        }
    }

    vstr_t path;
    vstr_init(&path, 32);
    size_t part_len;
    const char *part_str = reinterpret_cast<const char *>(qstr_data(part, &part_len));

    if (outer == VN_OBJ_NULL) {
        vn_obj_t builtin = vn_module_get_builtin(part, false);
        if (builtin != VN_OBJ_NULL) {
            return builtin;
        }
        // Entries are read afresh each time: loading may change sys.path.
        for (size_t i = 0;; i++) {
            vn_obj_list_get(VN_STATE_VM(vn_sys_path_obj), &n_path, &path_items);
            if (i >= n_path) {
                break;
            }
            if (!vn_obj_is_str(path_items[i])) {
                continue;
            }
            size_t entry_len;
            const char *entry = vn_obj_str_get_data(path_items[i], &entry_len);
            vstr_reset(&path);
            if (entry_len > 0) {
                vstr_add_strn(&path, entry, entry_len);
                if (entry[entry_len - 1] != '/') {
                    vstr_add_byte(&path, '/');  // "/" and "" + name, not "//name"
                }
            }
            vstr_add_strn(&path, part_str, part_len);
            vn_import_stat_t kind = stat_module(&path);
            if (kind != VN_IMPORT_STAT_NO_EXIST) {
                return load_module(full, &path, kind);
            }
        }
        builtin = vn_module_get_builtin(part, true);
        if (builtin != VN_OBJ_NULL) {
            return builtin;
        }
        raise_no_module(full);
    }

    // sys.modules may hold anything a program put there; only a module has sub-modules.
    if (!vn_obj_is_type(outer, &vn_type_module)) {
        raise_no_module(full);
    }
    vn_obj_dict_t *outer_globals = vn_obj_module_get_globals(outer);
    if (outer_globals->map.is_fixed) {
        // A built-in package: its sub-modules are in its table.
        vn_map_elem_t *sub = vn_map_lookup(&outer_globals->map, VN_OBJ_NEW_QSTR(part), VN_MAP_LOOKUP);
        if (sub != nullptr && vn_obj_is_type(sub->value, &vn_type_module)) {
            return sub->value;
        }
    }
    vn_map_elem_t *pkg_path = vn_map_lookup(&outer_globals->map, VN_OBJ_NEW_QSTR(VN_QSTR___path__), VN_MAP_LOOKUP);
    if (pkg_path == nullptr || !vn_obj_is_str(pkg_path->value)) {
        raise_no_module(full);
    }
    size_t dir_len;
    const char *dir = vn_obj_str_get_data(pkg_path->value, &dir_len);
    vstr_add_strn(&path, dir, dir_len);
    vstr_add_byte(&path, '/');
    vstr_add_strn(&path, part_str, part_len);
    vn_import_stat_t kind = stat_module(&path);
    if (kind == VN_IMPORT_STAT_NO_EXIST) {
        raise_no_module(full);
    }
    vn_obj_t module = load_module(full, &path, kind);
    if (!vn_obj_module_get_globals(outer)->map.is_fixed) {
        vn_store_attr(outer, part, module);
    }
    return module;
}

vn_obj_t vn_builtin___import___default(size_t n_args, const vn_obj_t *args) {
    vn_obj_t globals = n_args > 1 ? args[1] : vn_const_none;
    vn_obj_t fromlist = n_args > 3 ? args[3] : vn_const_none;
    vn_int_t level = n_args > 4 ? vn_obj_get_int(args[4]) : 0;
    if (level < 0) {
        vn_raise_msg(&vn_type_ValueError, nullptr);
    }
    if (!vn_obj_is_str(args[0])) {
        vn_raise_msg(&vn_type_TypeError, nullptr);
    }
    size_t len;
    const char *name = vn_obj_str_get_data(args[0], &len);
    qstr full_name;
    if (level > 0) {
        full_name = resolve_relative(globals, name, len, level);
    } else {
        if (len == 0) {
            vn_raise_msg(&vn_type_ValueError, nullptr);
        }
        full_name = vn_obj_str_get_qstr(args[0]);
    }
    const char *text = reinterpret_cast<const char *>(qstr_data(full_name, &len));
    // Every component must have a name ("a..b", ".a" and "a." do not).
    for (size_t i = 0; i <= len; i++) {
        bool edge = i == 0 || i == len || text[i] == '.';
        if (edge && (i == 0 ? text[0] == '.' : text[i - 1] == '.')) {
            raise_no_module(full_name);
        }
    }

    vn_obj_t top = VN_OBJ_NULL;
    vn_obj_t outer = VN_OBJ_NULL;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < len && text[end] != '.') {
            end++;
        }
        qstr full = end == len ? full_name : qstr_from_strn(text, end);
        qstr part = qstr_from_strn(text + start, end - start);
        vn_obj_t module = import_component(full, part, outer);
        if (top == VN_OBJ_NULL) {
            top = module;
        }
        outer = module;
        if (end == len) {
            break;
        }
        start = end + 1;
    }
    return fromlist == vn_const_none ? top : outer;
}
