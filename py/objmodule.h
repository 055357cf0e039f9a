// Module objects, the tables of built-in modules, the import hooks the filesystem answers, and
// the console stream objects of the `sys` module.
//
// A module is a type-`module` record pointing at its globals dictionary. Built-in modules are
// constant records whose dictionary is a fixed table in read-only storage; a module made by
// import has a heap dictionary holding at least __name__ (and __file__ for a file, __path__ for
// a package) and is registered in sys.modules (VN_STATE_VM(vn_loaded_modules_dict)) for as long
// as the interpreter instance lives.
//
// Two tables name the built-in modules:
//  * the ordinary ones, always preferred over files: importing `time` gives the built-in even
//    when /lib/time.py exists;
//  * the extensible ones, used only when no file of that name is found on sys.path, so that a
//    library on the drive can replace them (`json`, `re`, ...).
// A module of either table whose dictionary has __init__ has it called, without arguments, every
// time an import finds the module in the table.
#pragma once

#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/obj.h"
#include "py/parse.h"

// ---- The built-in modules --------------------------------------------------------------------

// The ordinary built-in modules of the core, as X(name qstr, module record). A core module
// joins by one line here; its record is declared below the lists.
#define VN_BUILTIN_MODULE_LIST(X)                                                               \
    X(VN_QSTR___future__, vn_module___future__)                                                 \
    X(VN_QSTR___main__, vn_module___main__)                                                     \
    X(VN_QSTR_builtins, vn_module_builtins)                                                     \
    X(VN_QSTR_gc, vn_module_gc)                                                                 \
    X(VN_QSTR_sys, vn_module_sys)                                                               \
    X(VN_QSTR_vantor, vn_module_vantor)

// The extensible built-in modules (a file on sys.path of the same name wins).
#define VN_BUILTIN_EXTENSIBLE_MODULE_LIST(X)                                                    \
    X(VN_QSTR_array, vn_module_array)                                                           \
    X(VN_QSTR_collections, vn_module_collections)                                               \
    X(VN_QSTR_io, vn_module_io)

#define VN_X(name, module) extern const vn_obj_module_t module;
VN_BUILTIN_MODULE_LIST(VN_X)
VN_BUILTIN_EXTENSIBLE_MODULE_LIST(VN_X)
#undef VN_X

// The tables (name -> module), read-only. The ordinary built-ins are the core's table and the
// port's: the modules above the core (the hardware and supervisor modules: board,
// microcontroller, ...) are listed by the firmware in vn_port_builtin_module_map, so that the
// core links on its own. The core's weak definition of that table is empty; the firmware's
// must sit in a file that is linked for another reason too (a weak definition alone never
// pulls a file out of a library). Both ordinary tables count as one: they must not share a
// name.
extern const vn_map_t vn_builtin_module_map;
extern const vn_map_t vn_port_builtin_module_map;
extern const vn_map_t vn_builtin_extensible_module_map;

// A module table from an array of {name, module} entries whose last entry is {null, null} (not
// part of the map, so that a list may be empty):
//     const vn_map_t vn_port_builtin_module_map = VN_BUILTIN_MODULE_MAP(port_module_table);
#define VN_BUILTIN_MODULE_MAP(table_name)                                                       \
    {1, 1, 1, VN_ARRAY_SIZE(table_name) - 1, VN_ARRAY_SIZE(table_name) - 1,                     \
     const_cast<vn_map_elem_t *>(reinterpret_cast<const vn_map_elem_t *>(table_name))}

// The module registered in sys.modules under `name`, or a new module with a dictionary holding
// __name__, registered there.
vn_obj_t vn_obj_new_module(qstr module_name);

// The built-in module of that name, ordinary (the core's and the port's tables) or extensible,
// after calling its __init__ if it has one (`usys` also gives `sys`); null when there is none.
vn_obj_t vn_module_get_builtin(qstr module_name, bool extensible);

// True for a module whose dictionary is a fixed table (a built-in module other than __main__).
inline bool vn_obj_module_is_fixed(vn_obj_t module) {
    return vn_obj_module_get_globals(module)->map.is_fixed;
}

// ---- Import --------------------------------------------------------------------------------

// What the filesystem says is at a path.
enum vn_import_stat_t : uint8_t {
    VN_IMPORT_STAT_NO_EXIST = 0,
    VN_IMPORT_STAT_DIR = 1,
    VN_IMPORT_STAT_FILE = 2,
};

// The import check, defined by the virtual filesystem (over its mount table). The core's weak
// fallback reports that nothing exists, so that built-in modules import without a filesystem.
vn_import_stat_t vn_import_stat(const char *path);

// The pair the precompiled-module loader fills: the module context (supplied by the caller,
// its module already pointing at the dictionary that becomes the globals) and the top-level
// code record.
struct vn_compiled_module_t {
    vn_module_context_t *context;
    vn_raw_code_t *rc;
};

// The default __import__(name, globals=None, locals=None, fromlist=None, level=0), with all
// five arguments given positionally (fewer take the defaults).
vn_obj_t vn_builtin___import___default(size_t n_args, const vn_obj_t *args);

// Parses and compiles what the lexer gives (the lexer is consumed) with `globals` and `locals`
// as the current dictionaries, restored on every exit. With globals given, the code is run and
// its value returned; without, the module function is returned unrun.
vn_obj_t vn_parse_compile_execute(vn_lexer_t *lex, vn_parse_input_kind_t input_kind, vn_obj_dict_t *globals,
                                  vn_obj_dict_t *locals);

// eval(), exec() and compile() (py/builtinevalexec.cpp).
VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(vn_builtin_eval_obj);
VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(vn_builtin_exec_obj);
VN_DECLARE_CONST_FUN_OBJ_VAR_BETWEEN(vn_builtin_compile_obj);

// ---- sys -------------------------------------------------------------------------------------

// The console streams sys.stdin, sys.stdout and sys.stderr (descriptors 0, 1, 2). They belong to
// the code-execution layer, which defines these three records with its stream type; the core
// has weak write-only stand-ins so that it links and prints on its own.
struct vn_sys_stdio_obj_t {
    vn_obj_base_t base;
    int fd;
};
extern const vn_sys_stdio_obj_t vn_sys_stdin_obj;
extern const vn_sys_stdio_obj_t vn_sys_stdout_obj;
extern const vn_sys_stdio_obj_t vn_sys_stderr_obj;

// sys's attributes that live in the interpreter state rather than in its table (path, argv,
// maxsize); false when attr is none of them.
bool vn_module_sys_load_attr(qstr attr, vn_obj_t *dest);
