// The `builtins` module: the built-in functions and the table of built-in names, and the
// one-function `vantor` module.
//
// The table is fixed. A program that assigns to one of its names (builtins.print = f) writes the
// builtins override dictionary instead (py/objmodule.cpp), which every name lookup consults
// first (py/runtime_names.cpp).
#include <cmath>
#include <cstring>

#include "extmod/vfs.h"
#include "larkspin_version.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"

// Where help() sends people: a build setting.
#ifndef LARKSPIN_WEBSITE_URL
#define LARKSPIN_WEBSITE_URL "https://larkspin.example"
#endif

// ---- The line editor -------------------------------------------------------------------------

// input() reads through the supervisor's line editor: 0 when a line was entered, 3 for Ctrl-C,
// 4 for Ctrl-D on an empty line. The weak stand-in, used when the core runs without a console,
// reports the end of input at once.
int readline(vstr_t *line, const char *prompt);
// Being weak, this definition gives way at link time to a strong one. Returning 4 with the line
// untouched makes builtin_input raise EOFError rather than wait for a console that is not there.
__attribute__((weak)) int readline(vstr_t *line, const char *prompt) {
    (void)line;
    (void)prompt;
    return 4;
}

// ---- Helpers ---------------------------------------------------------------------------------

// The object printed in the given form, as a new str.
static vn_obj_t obj_to_str(vn_obj_t o, vn_print_kind_t kind) {
    // The printer is bound to vstr, so whatever the object prints collects in memory instead of
    // reaching the console.
    vstr_t vstr;
    vn_print_t print;
    vstr_init_print(&vstr, 16, &print);
    vn_obj_print_helper(&print, o, kind);
    return vn_obj_new_str_from_vstr(&vstr);
}

// ---- Functions -------------------------------------------------------------------------------

static vn_obj_t builtin___repl_print__(vn_obj_t o) {
    // None is passed over completely: nothing is printed and `_` keeps the value of the last
    // expression that had one.
    if (o != vn_const_none) {
        vn_obj_print(o, PRINT_REPR);
        vn_print_str(&vn_sys_stdout_print, "\n");
        // Stored only after printing, so an object whose repr raises does not replace the earlier
        // `_`. The globals table is constant, so this store ends up in the override dictionary.
        vn_store_attr(VN_OBJ_FROM_PTR(&vn_module_builtins), VN_QSTR__, o);
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin___repl_print___obj, builtin___repl_print__);

// __import__(name, globals=None, locals=None, fromlist=None, level=0), keywords allowed.
static vn_obj_t builtin___import__(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    // The entries stand in the order of the positional parameters, and the args array below copies
    // them by index, so the two must change together.
    static const vn_arg_t allowed[] = {
        {VN_QSTR_name, VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_globals, VN_ARG_OBJ, {.u_obj = vn_const_none}},
        {VN_QSTR_locals, VN_ARG_OBJ, {.u_obj = vn_const_none}},
        {VN_QSTR_fromlist, VN_ARG_OBJ, {.u_obj = vn_const_none}},
        {VN_QSTR_level, VN_ARG_OBJ, {.u_obj = VN_OBJ_NEW_SMALL_INT(0)}},
    };
    vn_arg_val_t vals[VN_ARRAY_SIZE(allowed)];
    vn_arg_parse_all(n_args, pos_args, kw_args, VN_ARRAY_SIZE(allowed), allowed, vals);
    // The importer is handed all five values whatever the caller gave: `__import__("x")` arrives
    // as "x", None, None, None, 0.
    vn_obj_t args[5] = {vals[0].u_obj, vals[1].u_obj, vals[2].u_obj, vals[3].u_obj, vals[4].u_obj};
    return vn_builtin___import___default(5, args);
}
static VN_DEFINE_CONST_FUN_OBJ_KW(builtin___import___obj, 1, builtin___import__);

// abs(), divmod() and hash() do no arithmetic of their own. They pass an operator code to the
// runtime's operator dispatch, so they accept whatever operand types that operator does.
static vn_obj_t builtin_abs(vn_obj_t x) {
    return vn_unary_op(VN_UNARY_OP_ABS, x);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_abs_obj, builtin_abs);

// all() and any(): stop at the first item whose truth is `stop_on`.
static vn_obj_t all_any(vn_obj_t iterable, bool stop_on) {
    // The iterator may be built inside this stack buffer, so it must not be used after the
    // function returns.
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iter = vn_getiter(iterable, &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
        // For all([1, 0, 2]) stop_on is false: 1 is true and is passed over, 0 matches, and False
        // is returned without asking for the 2.
        if (vn_obj_is_true(item) == stop_on) {
            return vn_obj_new_bool(stop_on);
        }
    }
    // Running out of items means none matched, so the answer is the opposite of stop_on: all([])
    // is True and any([]) is False.
    return vn_obj_new_bool(!stop_on);
}

static vn_obj_t builtin_all(vn_obj_t iterable) {
    return all_any(iterable, false);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_all_obj, builtin_all);

static vn_obj_t builtin_any(vn_obj_t iterable) {
    return all_any(iterable, true);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_any_obj, builtin_any);

static vn_obj_t builtin_bin(vn_obj_t x) {
    // The interned name spells `{:#b}` and takes the place of the string whose format method is
    // called, so bin(5) gives '0b101'.
    vn_obj_t args[2] = {VN_OBJ_NEW_QSTR(VN_QSTR__brace_open__colon__hash_b_brace_close_), x};
    return vn_str_format(2, args, nullptr);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_bin_obj, builtin_bin);

static vn_obj_t builtin_callable(vn_obj_t x) {
    return vn_obj_new_bool(vn_obj_is_callable(x));
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_callable_obj, builtin_callable);

static vn_obj_t builtin_chr(vn_obj_t code) {
    vn_int_t c = vn_obj_get_int(code);
    // The cast turns a negative value into a very large unsigned one, so a single comparison
    // refuses both -1 and 0x110000.
    if (static_cast<vn_uint_t>(c) > 0x10ffff) {
        vn_raise_ValueError(VN_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    // Four bytes are enough because the range check has capped the code at 0x10ffff, and UTF-8
    // needs no more than four for that. For example, 0x20ac takes three: e2 82 ac.
    uint8_t buf[4];
    size_t len = utf8_encode(static_cast<unichar>(c), buf);
    return VN_OBJ_NEW_QSTR(qstr_from_strn(reinterpret_cast<const char *>(buf), len));
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_chr_obj, builtin_chr);

static vn_obj_t builtin_delattr(vn_obj_t obj, vn_obj_t name) {
    // Attributes are looked up by interned name, so the str is turned into a qstr first, as in
    // getattr, setattr and hasattr.
    vn_delete_attr(obj, vn_obj_str_get_qstr(name));
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(builtin_delattr_obj, builtin_delattr);

// dir() lists the current local names; dir(obj) every interned name that loads from obj,
// unless obj has a __dir__ method, whose result is returned instead.
static vn_obj_t builtin_dir(size_t n_args, const vn_obj_t *args) {
    vn_obj_t list = vn_obj_new_list(0, nullptr);
    if (n_args == 0) {
        // The scan covers alloc slots rather than used ones, because filled slots need not be next
        // to each other. Names come out in slot order, not sorted.
        vn_map_t *map = &vn_locals_get()->map;
        for (size_t i = 0; i < map->alloc; i++) {
            if (vn_map_slot_is_filled(map, i)) {
                vn_obj_list_append(list, map->table[i].key);
            }
        }
        return list;
    }
    // The loop starts at this number, so `__dir__` is tried before the list has received a name.
    // If it were numbered later, the names before it would be loaded for nothing; the start value
    // also leaves out qstrs 0 and 1.
    static_assert(VN_QSTR___dir__ == 2, "the first name tried is __dir__");
    vn_obj_t dest[2];
    qstr total = qstr_total();  // names interned by the loads below are not tried
    for (qstr q = VN_QSTR___dir__; q < total; q++) {
        // A name that obj lacks is reported as a null dest[0] instead of an exception, which is
        // what makes trying every interned name workable.
        vn_load_method_protected(args[0], q, dest, true);
        if (dest[0] == VN_OBJ_NULL) {
            continue;
        }
        // A filled dest[1] means the load gave a method together with its self, so it can be
        // called with no further arguments. A `__dir__` that loads without a self is listed like
        // any other name.
        if (q == VN_QSTR___dir__ && dest[1] != VN_OBJ_NULL) {
            return vn_call_method_n_kw(0, 0, dest);
        }
        // Names are appended in qstr number order, which is not alphabetical.
        vn_obj_list_append(list, VN_OBJ_NEW_QSTR(q));
    }
    return list;
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_dir_obj, 0, 1, builtin_dir);

static vn_obj_t builtin_divmod(vn_obj_t a, vn_obj_t b) {
    return vn_binary_op(VN_BINARY_OP_DIVMOD, a, b);
}
static VN_DEFINE_CONST_FUN_OBJ_2(builtin_divmod_obj, builtin_divmod);

static vn_obj_t builtin_getattr(size_t n_args, const vn_obj_t *args) {
    qstr attr = vn_obj_str_get_qstr(args[1]);
    vn_obj_t dest[2];
    // With a default, a failed lookup shows as a null dest[0] and the default is returned. Without
    // one, vn_load_method is left to raise.
    if (n_args == 3) {
        vn_load_method_protected(args[0], attr, dest, false);
        if (dest[0] == VN_OBJ_NULL) {
            return args[2];
        }
    } else {
        vn_load_method(args[0], attr, dest);
    }
    // A load yields either a plain value, with dest[1] null, or a function and its self. The pair
    // is packed into one bound method so that `f = getattr(obj, "m")` can be kept and called
    // later.
    return dest[1] == VN_OBJ_NULL ? dest[0] : vn_obj_new_bound_meth(dest[0], dest[1]);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_getattr_obj, 2, 3, builtin_getattr);

static vn_obj_t builtin_setattr(vn_obj_t obj, vn_obj_t name, vn_obj_t value) {
    vn_store_attr(obj, vn_obj_str_get_qstr(name), value);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_3(builtin_setattr_obj, builtin_setattr);

static vn_obj_t builtin_globals() {
    // This is the live dictionary and not a copy, so a program that stores into the result changes
    // the current global names.
    return VN_OBJ_FROM_PTR(vn_globals_get());
}
static VN_DEFINE_CONST_FUN_OBJ_0(builtin_globals_obj, builtin_globals);

static vn_obj_t builtin_hasattr(vn_obj_t obj, vn_obj_t name) {
    vn_obj_t dest[2];
    vn_load_method_protected(obj, vn_obj_str_get_qstr(name), dest, false);
    // The attribute's value is not examined: one that holds None or False still counts as present.
    return vn_obj_new_bool(dest[0] != VN_OBJ_NULL);
}
static VN_DEFINE_CONST_FUN_OBJ_2(builtin_hasattr_obj, builtin_hasattr);

static vn_obj_t builtin_hash(vn_obj_t x) {
    return vn_unary_op(VN_UNARY_OP_HASH, x);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_hash_obj, builtin_hash);

// help(): the welcome text; help("modules"): the built-in module names; help(obj): what the
// object is and the contents of its module, class or type.
static const char help_text[] =
    "Welcome to Larkspin " LARKSPIN_VERSION "!\n"
    "\n"
    "Visit " LARKSPIN_WEBSITE_URL " to learn more about programming your board in Python.\n"
    "\n"
    "To list built-in modules type `help(\"modules\")`.\n";

// Column width of help("modules"): each name is padded with at least one space to the next
// multiple of it.
static constexpr size_t HELP_MODULE_COLUMN = 18;
// The column count fixes the number of rows, and the names then run down each column in turn.
static constexpr size_t HELP_MODULE_COLUMNS = 4;

static void help_print_modules() {
    // The names of all three tables are merged into one sorted list, so the output does not show
    // which table a module came from.
    const vn_map_t *tables[3] = {&vn_builtin_module_map, &vn_port_builtin_module_map, &vn_builtin_extensible_module_map};
    size_t n = tables[0]->used + tables[1]->used + tables[2]->used;
    // The scratch array is sized for every entry of the three tables, so the sort below cannot run
    // past its end. It comes from the pystack and has to be handed back with vn_pystack_free.
    qstr *names = vn_pystack_new<qstr>(n);
    size_t count = 0;
    for (const vn_map_t *t : tables) {
        // Unlike help_print_map, this reads the first `used` slots without checking for empty
        // ones, so it relies on these tables being packed from the front.
        for (size_t i = 0; i < t->used; i++) {
            // Insertion sort by text: the tables are small.
            qstr q = VN_OBJ_QSTR_VALUE(t->table[i].key);
            size_t j = count++;
            // Larger names shift up one place until q fits. The comparison is strict, so equal
            // names stay in table order, and a name found in two tables is listed twice.
            while (j > 0 && strcmp(qstr_str(names[j - 1]), qstr_str(q)) > 0) {
                names[j] = names[j - 1];
                j--;
            }
            names[j] = q;
        }
    }
    // The division rounds up so that a partly filled last column still gets its rows: 10 names
    // give (10 + 3) / 4 = 3 rows, and no names give 0.
    size_t rows = (count + HELP_MODULE_COLUMNS - 1) / HELP_MODULE_COLUMNS;
    for (size_t r = 0; r < rows; r++) {
        size_t column = 0;
        // Stepping by the row count makes the sorted names read downwards. With 10 names in 3
        // rows, row 0 prints indices 0, 3, 6 and 9, and row 1 prints 1, 4 and 7.
        for (size_t i = r; i < count; i += rows) {
            size_t len = qstr_len(names[i]);
            vn_print_str(&vn_sys_stdout_print, qstr_str(names[i]));
            column += len;
            // The padding runs from 1 to 18 and is never 0. A 5-character name gets 13 spaces; one
            // of exactly 18 gets 18 more, so it takes up two columns instead of touching its
            // neighbour.
            size_t pad = HELP_MODULE_COLUMN - column % HELP_MODULE_COLUMN;
            vn_print_strn(&vn_sys_stdout_print, "", 0, 0, ' ', static_cast<int>(pad));
            column += pad;
        }
        vn_print_str(&vn_sys_stdout_print, "\n");
    }
    vn_pystack_free(names);
    vn_print_str(&vn_sys_stdout_print, "Plus any modules on the filesystem\n");
}

static void help_print_map(const vn_map_t *map) {
    for (size_t i = 0; i < map->alloc; i++) {
        // Null and sentinel keys mark slots that hold no entry, and their values must not be
        // printed.
        if (map->table[i].key == VN_OBJ_NULL || map->table[i].key == VN_OBJ_SENTINEL) {
            continue;
        }
        vn_print_str(&vn_sys_stdout_print, "  ");
        vn_obj_print(map->table[i].key, PRINT_STR);
        vn_print_str(&vn_sys_stdout_print, " -- ");
        vn_obj_print(map->table[i].value, PRINT_STR);
        vn_print_str(&vn_sys_stdout_print, "\n");
    }
}

static vn_obj_t builtin_help(size_t n_args, const vn_obj_t *args) {
    if (n_args == 0) {
        vn_print_str(&vn_sys_stdout_print, help_text);
        return vn_const_none;
    }
    vn_obj_t obj = args[0];
    // Only this exact string asks for the module list. Any other str is described below as an
    // ordinary object.
    if (vn_obj_is_str(obj) && vn_obj_str_equal(obj, VN_OBJ_NEW_QSTR(VN_QSTR_modules))) {
        help_print_modules();
        return vn_const_none;
    }
    vn_print_str(&vn_sys_stdout_print, "object ");
    vn_obj_print(obj, PRINT_STR);
    vn_printf(&vn_sys_stdout_print, " is of type %q\n", vn_obj_get_type_qstr(obj));
    // The map stays null for a type that has no locals dictionary, and then only the "is of type"
    // line is printed.
    const vn_map_t *map = nullptr;
    if (vn_obj_is_type(obj, &vn_type_module)) {
        map = &vn_obj_module_get_globals(obj)->map;
    } else {
        // A type is described by its own contents and any other object by those of its type, so
        // help(int) and help(5) list the same entries. Attributes stored on the instance itself
        // are not shown.
        const vn_obj_type_t *type =
            vn_obj_is_type(obj, &vn_type_type) ? static_cast<const vn_obj_type_t *>(VN_OBJ_TO_PTR(obj)) : vn_obj_get_type(obj);
        if (VN_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            map = &VN_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
        }
    }
    if (map != nullptr) {
        help_print_map(map);
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_help_obj, 0, 1, builtin_help);

// hex(x) is '%#x' % x and oct(x) is '%#o' % x; the value goes in a one-item tuple so that a
// tuple argument is refused rather than taken as the argument list.
static vn_obj_t format_one(qstr pattern, vn_obj_t x) {
    return vn_str_modulo_format(VN_OBJ_NEW_QSTR(pattern), vn_obj_new_tuple(1, &x));
}

static vn_obj_t builtin_hex(vn_obj_t x) {
    // With the `#` flag the prefix is part of the result: hex(255) gives '0xff'.
    return format_one(VN_QSTR__percent__hash_x, x);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_hex_obj, builtin_hex);

static vn_obj_t builtin_oct(vn_obj_t x) {
    return format_one(VN_QSTR__percent__hash_o, x);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_oct_obj, builtin_oct);

static vn_obj_t builtin_id(vn_obj_t x) {
    return vn_obj_id(x);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_id_obj, builtin_id);

static vn_obj_t builtin_input(size_t n_args, const vn_obj_t *args) {
    if (n_args == 1) {
        // The prompt may be any object, not just a str: its str form is printed here, before the
        // line editor starts.
        vn_obj_print(args[0], PRINT_STR);
    }
    vstr_t line;
    vstr_init(&line, 16);
    int ret = readline(&line, "");
    // Ctrl-C raises even if part of a line has been typed, and that text is dropped.
    if (ret == 3) {
        vn_raise_msg(&vn_type_KeyboardInterrupt, nullptr);
    }
    // The length is tested as well, so if the line editor reports 4 with text already in the
    // buffer, that text is returned as the line.
    if (ret == 4 && vstr_len(&line) == 0) {
        vn_raise_msg(&vn_type_EOFError, nullptr);
    }
    return vn_obj_new_str_from_vstr(&line);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_input_obj, 0, 1, builtin_input);

static vn_obj_t builtin_iter(vn_obj_t x) {
    // No stack buffer is offered here, unlike in all_any or builtin_sum, because the iterator is
    // handed to the caller and has to outlive this call.
    return vn_getiter(x, nullptr);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_iter_obj, builtin_iter);

static vn_obj_t builtin_len(vn_obj_t x) {
    return vn_obj_len(x);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_len_obj, builtin_len);

static vn_obj_t builtin_locals() {
    // As with globals(), the caller gets the dictionary itself. It is the same one that dir()
    // without an argument lists.
    return VN_OBJ_FROM_PTR(vn_locals_get());
}
static VN_DEFINE_CONST_FUN_OBJ_0(builtin_locals_obj, builtin_locals);

// min/max(iterable, *, key=None, default=...) and min/max(a, b, ...). An item replaces the
// best so far only if its key compares strictly better, so ties keep the first.
static vn_obj_t min_max(size_t n_args, const vn_obj_t *args, vn_map_t *kwargs, vn_binary_op_t op) {
    // These indices must follow the order of the allowed table, since vals is filled in that
    // order.
    enum { ARG_key, ARG_default };
    static const vn_arg_t allowed[] = {
        {VN_QSTR_key, VN_ARG_KW_ONLY | VN_ARG_OBJ, {.u_obj = vn_const_none}},
        {VN_QSTR_default, VN_ARG_KW_ONLY | VN_ARG_OBJ, {.u_obj = VN_OBJ_NULL}},
    };
    vn_arg_val_t vals[VN_ARRAY_SIZE(allowed)];
    // Only the keywords are parsed. The positional arguments are the items themselves, or the
    // iterable, so they are left out here and read from args below.
    vn_arg_parse_all(0, nullptr, kwargs, VN_ARRAY_SIZE(allowed), allowed, vals);
    vn_obj_t key_fn = vals[ARG_key].u_obj;

    // Null means that no item has been seen yet. None could not serve as the marker because it may
    // itself be an item.
    vn_obj_t best = VN_OBJ_NULL;
    vn_obj_t best_key = VN_OBJ_NULL;
    auto consider = [&](vn_obj_t item) {
        // The key function runs once per item, and the winner's key is kept in best_key so that it
        // need not be computed again.
        vn_obj_t key = key_fn == vn_const_none ? item : vn_call_function_1(key_fn, item);
        // The null test comes first, so the first item is taken without comparing it to an unset
        // best_key. In max(3, 7, 7.0) the 7 replaces 3, then 7.0 > 7 is false and the 7 stays.
        if (best == VN_OBJ_NULL || vn_obj_is_true(vn_binary_op(op, key, best_key))) {
            best = item;
            best_key = key;
        }
    };
    // A single positional argument is taken as an iterable, so max(5) fails in vn_getiter instead
    // of returning 5.
    if (n_args == 1) {
        vn_obj_iter_buf_t iter_buf;
        vn_obj_t iter = vn_getiter(args[0], &iter_buf);
        vn_obj_t item;
        while ((item = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
            consider(item);
        }
        // The default matters only when the iterable gave nothing. Null stands for "not given", so
        // an explicit default=None is honoured and returns None.
        if (best == VN_OBJ_NULL) {
            if (vals[ARG_default].u_obj != VN_OBJ_NULL) {
                return vals[ARG_default].u_obj;
            }
            vn_raise_ValueError(VN_ERROR_TEXT("arg is an empty sequence"));
        }
        return best;
    }
    // One argument was dealt with above and the function objects are declared with a minimum of
    // one, so at least two items arrive here and best is set. A default passed along with them is
    // ignored.
    for (size_t i = 0; i < n_args; i++) {
        consider(args[i]);
    }
    return best;
}

static vn_obj_t builtin_max(size_t n_args, const vn_obj_t *args, vn_map_t *kwargs) {
    // The operator is the only difference between max and min: "more" lets a larger key replace
    // the best, and "less" a smaller one.
    return min_max(n_args, args, kwargs, VN_BINARY_OP_MORE);
}
static VN_DEFINE_CONST_FUN_OBJ_KW(builtin_max_obj, 1, builtin_max);

static vn_obj_t builtin_min(size_t n_args, const vn_obj_t *args, vn_map_t *kwargs) {
    return min_max(n_args, args, kwargs, VN_BINARY_OP_LESS);
}
static VN_DEFINE_CONST_FUN_OBJ_KW(builtin_min_obj, 1, builtin_min);

// next(it): the next item, or StopIteration carrying the iterator's stop value; next(it, d)
// gives d instead of raising.
static vn_obj_t next_item(vn_obj_t iter, vn_obj_t default_value) {
    vn_obj_t item = vn_iternext(iter);
    if (item != VN_OBJ_STOP_ITERATION) {
        return item;
    }
    if (default_value != VN_OBJ_NULL) {
        return default_value;
    }
    // The stop value lives in the thread state, so it is read straight after vn_iternext reports
    // the end, before another iterator has a chance to run.
    vn_raise_StopIteration(VN_STATE_THREAD(stop_iteration_arg));
}

// This form takes exactly one argument. The `next` entry in the builtins table uses the separate
// function object that also accepts a default.
static vn_obj_t builtin_next_1(vn_obj_t iter) {
    return next_item(iter, VN_OBJ_NULL);
}
// Also the __next__ method of native iterators (py/runtime_attr.cpp).
VN_DEFINE_CONST_FUN_OBJ_1(vn_builtin_next_obj, builtin_next_1);

static vn_obj_t builtin_next(size_t n_args, const vn_obj_t *args) {
    // An omitted default is passed as null, which keeps next(it, None) distinct: it returns None
    // at the end instead of raising.
    return next_item(args[0], n_args == 2 ? args[1] : VN_OBJ_NULL);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_next_with_default_obj, 1, 2, builtin_next);

static vn_obj_t builtin_ord(vn_obj_t o) {
    size_t len;
    if (vn_obj_is_str(o)) {
        const uint8_t *data = reinterpret_cast<const uint8_t *>(vn_obj_str_get_data(o, &len));
        // The test is on characters and not bytes, so a two-byte character such as U+00E9 is
        // accepted and gives 233.
        size_t chars = utf8_charlen(data, len);
        if (chars == 1) {
            return VN_OBJ_NEW_SMALL_INT(static_cast<vn_int_t>(utf8_get_char(data)));
        }
        len = chars;
    } else {
        // Anything that is not a str must offer a readable buffer of exactly one byte: ord(b"A")
        // gives 65.
        vn_buffer_info_t info;
        vn_get_buffer_raise(o, &info, VN_BUFFER_READ);
        if (info.len == 1) {
            return VN_OBJ_NEW_SMALL_INT(static_cast<const uint8_t *>(info.buf)[0]);
        }
        len = info.len;
    }
    // Empty input ends up here too, reported as length 0. The length counts characters for a str
    // and bytes for a buffer.
    vn_raise_TypeError_varg(VN_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                            static_cast<int>(len));
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_ord_obj, builtin_ord);

static vn_obj_t builtin_pow(size_t n_args, const vn_obj_t *args) {
    // The function object admits three arguments so that this case gets its own message instead of
    // an argument-count error.
    if (n_args == 3) {
        vn_raise_NotImplementedError(VN_ERROR_TEXT("3-arg pow() not supported"));
    }
    return vn_binary_op(VN_BINARY_OP_POWER, args[0], args[1]);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_pow_obj, 2, 3, builtin_pow);

// print(*objects, sep=' ', end='\n', flush=False, file=sys.stdout). The console is written
// directly, a native stream through its stream operations; any other file gets one write()
// call per object, separator and end.
static vn_obj_t builtin_print(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    // The order must match the allowed table, as vals is indexed with these names.
    enum { ARG_sep, ARG_end, ARG_flush, ARG_file };
    static const vn_arg_t allowed[] = {
        {VN_QSTR_sep, VN_ARG_KW_ONLY | VN_ARG_OBJ, {.u_obj = VN_OBJ_NEW_QSTR(VN_QSTR__space_)}},
        {VN_QSTR_end, VN_ARG_KW_ONLY | VN_ARG_OBJ, {.u_obj = VN_OBJ_NEW_QSTR(VN_QSTR__newline_)}},
        {VN_QSTR_flush, VN_ARG_KW_ONLY | VN_ARG_BOOL, {.u_bool = false}},
        {VN_QSTR_file, VN_ARG_KW_ONLY | VN_ARG_OBJ, {.u_obj = vn_const_none}},
    };
    vn_arg_val_t vals[VN_ARRAY_SIZE(allowed)];
    // The positional arguments are the objects to print, so only the keywords go through the
    // parser.
    vn_arg_parse_all(0, nullptr, kw_args, VN_ARRAY_SIZE(allowed), allowed, vals);

    vn_obj_t texts[2] = {vals[ARG_sep].u_obj, vals[ARG_end].u_obj};
    // An explicit None for sep or end means the default text, just as if the keyword had been left
    // out.
    if (texts[0] == vn_const_none) {
        texts[0] = VN_OBJ_NEW_QSTR(VN_QSTR__space_);
    }
    if (texts[1] == vn_const_none) {
        texts[1] = VN_OBJ_NEW_QSTR(VN_QSTR__newline_);
    }
    static const qstr_short_t text_names[2] = {VN_QSTR_sep, VN_QSTR_end};
    // Both texts are checked before any output, so a wrong `end` cannot leave a half-printed line
    // behind. text_names runs parallel to texts and supplies the keyword named in the error.
    for (size_t i = 0; i < 2; i++) {
        if (!vn_obj_is_str(texts[i])) {
            vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q, not %q"), static_cast<qstr>(text_names[i]),
                                    static_cast<qstr>(VN_QSTR_str), vn_obj_get_type_qstr(texts[i]));
        }
    }

    vn_obj_t file = vals[ARG_file].u_obj;
    // sys.stderr is written through the same console printer as sys.stdout. The flush argument is
    // not consulted on this path.
    if (file == vn_const_none || file == VN_OBJ_FROM_PTR(&vn_sys_stdout_obj) ||
        file == VN_OBJ_FROM_PTR(&vn_sys_stderr_obj)) {
        for (size_t i = 0; i < n_args; i++) {
            // The separator goes before every object but the first, so print("a", "b") writes "a",
            // " ", "b" and the end text, while print() writes the end text alone.
            if (i > 0) {
                vn_obj_print_helper(&vn_sys_stdout_print, texts[0], PRINT_STR);
            }
            vn_obj_print_helper(&vn_sys_stdout_print, pos_args[i], PRINT_STR);
        }
        vn_obj_print_helper(&vn_sys_stdout_print, texts[1], PRINT_STR);
        return vn_const_none;
    }

    // A native stream is written through its stream operations. Anything else, including an
    // instance of a Python class derived from a stream type (its write() method reaches the
    // native stream), is written through its write() method.
    const vn_stream_p_t *stream = nullptr;
    if (!vn_type_is_user_class(vn_obj_get_type(file))) {
        stream = vn_get_stream(file);
    }
    // A stream type that has no write operation is not refused here; it goes on to the write()
    // lookup below.
    if (stream != nullptr && stream->write != nullptr) {
        // The printer's data field carries the file object itself, which vn_stream_print_strn
        // receives along with each piece of text.
        vn_print_t to_stream = {reinterpret_cast<void *>(file), vn_stream_print_strn};
        for (size_t i = 0; i < n_args; i++) {
            if (i > 0) {
                vn_obj_print_helper(&to_stream, texts[0], PRINT_STR);
            }
            vn_obj_print_helper(&to_stream, pos_args[i], PRINT_STR);
        }
        vn_obj_print_helper(&to_stream, texts[1], PRINT_STR);
        // Flushing is attempted only after the end text has been written. A stream without an
        // ioctl operation is skipped without an error, while a failing flush raises OSError with
        // the code left in err.
        if (vals[ARG_flush].u_bool && stream->ioctl != nullptr) {
            int err;
            if (stream->ioctl(file, VN_STREAM_FLUSH, 0, &err) == VN_STREAM_ERROR) {
                vn_raise_OSError(err);
            }
        }
        return vn_const_none;
    }

    // The first two entries hold the method and its self from the lookup, and the third is the
    // single argument, replaced before each call.
    vn_obj_t write[3];
    // The lookup happens once, ahead of the loop, so a file without a write method fails before
    // any object is converted or written.
    vn_load_method(file, VN_QSTR_write, write);
    for (size_t i = 0; i < n_args; i++) {
        if (i > 0) {
            write[2] = texts[0];
            vn_call_method_n_kw(1, 0, write);
        }
        // The object is turned into a complete str first, because a write() method takes one value
        // and cannot be fed piece by piece like a printer.
        write[2] = obj_to_str(pos_args[i], PRINT_STR);
        vn_call_method_n_kw(1, 0, write);
    }
    write[2] = texts[1];
    vn_call_method_n_kw(1, 0, write);
    if (vals[ARG_flush].u_bool) {
        vn_obj_t flush[2];
        // The flush method is optional here: a file that lacks one is left alone even when
        // flush=True was asked for.
        vn_load_method_maybe(file, VN_QSTR_flush, flush);
        if (flush[0] != VN_OBJ_NULL) {
            vn_call_method_n_kw(0, 0, flush);
        }
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_KW(builtin_print_obj, 0, builtin_print);

static vn_obj_t builtin_repr(vn_obj_t x) {
    return obj_to_str(x, PRINT_REPR);
}
static VN_DEFINE_CONST_FUN_OBJ_1(builtin_repr_obj, builtin_repr);

// format(value[, spec]): the value formatted as one replacement field "{:spec}" of str.format.
static vn_obj_t builtin_format(size_t n_args, const vn_obj_t *args) {
    size_t spec_len = 0;
    // With no spec the pattern becomes `{:}`, which formats the value with its defaults.
    const char *spec = "";
    if (n_args > 1) {
        if (!vn_obj_is_str(args[1])) {
            vn_raise_TypeError(VN_ERROR_TEXT("format() argument 2 must be str"));
        }
        spec = vn_obj_str_get_data(args[1], &spec_len);
    }
    vstr_t pattern;
    // The pattern needs the spec plus three bytes for `{:` and `}`. For example, format(3.14159,
    // ".2f") builds `{:.2f}` and gives '3.14'.
    vstr_init(&pattern, spec_len + 4);
    vstr_add_strn(&pattern, "{:", 2);
    vstr_add_strn(&pattern, spec, spec_len);
    vstr_add_byte(&pattern, '}');
    vn_obj_t call_args[2] = {vn_obj_new_str_from_vstr(&pattern), args[0]};
    return vn_str_format(2, call_args, nullptr);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_format_obj, 1, 2, builtin_format);

// round() of an integer to a multiple of 10**-n (n < 0), halves to the even multiple.
static vn_obj_t round_int(vn_obj_t x, vn_int_t n) {
    // An integer has no digits after the point, so a non-negative n leaves it as it is.
    if (n >= 0) {
        return x;
    }
    if (VN_OBJ_IS_SMALL_INT(x)) {
        // |x| < 10**10, so from 10**19 on every multiple but 0 is too far away.
        if (n < -18) {
            return VN_OBJ_NEW_SMALL_INT(0);
        }
        // Here n is at least -18, so mult reaches 10**18 at most. Both mult and twice the
        // remainder then fit in 64 bits.
        int64_t mult = 1;
        for (vn_int_t i = 0; i < -n; i++) {
            mult *= 10;
        }
        int64_t v = VN_OBJ_SMALL_INT_VALUE(x);
        // C++ division truncates toward zero, so a negative remainder means one more must be taken
        // off to get the floor. For v = -25 and mult = 10 the quotient -2 becomes -3, and the
        // remainder below becomes 5.
        int64_t q = v / mult - (v % mult < 0 ? 1 : 0);  // floor
        int64_t r = v - q * mult;                       // 0 <= r < mult
        // Doubling the remainder compares it with half of mult without fractions. In a tie only an
        // odd q goes up: 25 has q = 2 and stays at 20, 35 has q = 3 and becomes 40, and -25 has q
        // = -3 and becomes -20.
        if (2 * r > mult || (2 * r == mult && (q & 1) != 0)) {
            q++;
        }
        // Rounding up can carry the result past the small-integer range, so it is built from the
        // 64-bit value.
        return vn_obj_new_int_from_ll(q * mult);
    }
    // From here the same method runs on integer objects of any size. The most negative n has no
    // positive counterpart in vn_int_t, so the largest value is used in place of negating it.
    vn_obj_t exponent = vn_obj_new_int(n == VN_INT_MIN ? VN_INT_MAX : -n);
    vn_obj_t mult = vn_binary_op(VN_BINARY_OP_POWER, VN_OBJ_NEW_SMALL_INT(10), exponent);
    // The runtime's floor division and modulo already round downwards, so the correction for
    // negative values made in the small-integer case is not needed.
    vn_obj_t q = vn_binary_op(VN_BINARY_OP_FLOOR_DIVIDE, x, mult);
    vn_obj_t r = vn_binary_op(VN_BINARY_OP_MODULO, x, mult);  // 0 <= r < mult
    vn_obj_t twice = vn_binary_op(VN_BINARY_OP_ADD, r, r);
    bool up = vn_obj_is_true(vn_binary_op(VN_BINARY_OP_MORE, twice, mult));
    // Equality is checked only when the doubled remainder is not larger than mult. On an exact tie
    // the low bit of q decides, so an odd quotient goes up to the even one.
    if (!up && vn_obj_equal(twice, mult)) {
        up = vn_obj_is_true(vn_binary_op(VN_BINARY_OP_AND, q, VN_OBJ_NEW_SMALL_INT(1)));
    }
    if (up) {
        q = vn_binary_op(VN_BINARY_OP_ADD, q, VN_OBJ_NEW_SMALL_INT(1));
    }
    return vn_binary_op(VN_BINARY_OP_MULTIPLY, q, mult);
}

static vn_obj_t builtin_round(size_t n_args, const vn_obj_t *args) {
    vn_obj_t x = args[0];
    // Passing None for the digits is the same as leaving them out, so the result is an integer in
    // both cases.
    bool has_digits = n_args == 2 && args[1] != vn_const_none;
    if (vn_obj_is_integer(x)) {
        // A bool counts as an integer here but must not come back as a bool: round(True) gives 1.
        if (vn_obj_is_bool(x)) {
            x = VN_OBJ_NEW_SMALL_INT(x == vn_const_true);
        }
        return has_digits ? round_int(x, vn_obj_get_int(args[1])) : x;
    }
    vn_float_t f = vn_obj_get_float(x);
    // Without digits the result is an integer object: round(2.5) gives 2 and round(3.5) gives 4.
    if (!has_digits) {
        // The nearest integer, halves to even (the default rounding mode).
        return vn_obj_new_int_from_float(nearbyintf(f));
    }
    vn_int_t digits = vn_obj_get_int(args[1]);
    // When digits are given, a NaN is returned as a float instead of going through the scaling.
    if (std::isnan(f)) {
        return vn_obj_new_float(f);
    }
    // Worked in double so that the scaling itself does not round: 10**digits is exact up to
    // 10**22, and the single-precision result needs no more.
    double scale = std::pow(10.0, static_cast<double>(digits));
    // For round(0.125, 2) this is 12.5, a tie that goes to the even 12, and dividing by 100 gives
    // 0.12.
    double scaled = static_cast<double>(f) * scale;
    // This covers a scale that overflowed to infinity and an infinite f. It also catches zero
    // times infinity, which is NaN, so round(0.0, 400) returns 0.0.
    if (!std::isfinite(scaled)) {
        return vn_obj_new_float(f);  // finer than any float: nothing to round
    }
    // For very negative digits 10**digits underflows to zero, and the division below would be 0 /
    // 0. The result is zero with the sign of f. Infinite input never gets here, because infinity
    // times zero is NaN and was returned above.
    if (scale == 0.0) {
        return vn_obj_new_float(std::copysign(0.0f, f));  // coarser than any float
    }
    // The division is done in double too, so the value is narrowed to vn_float_t only once, at the
    // end.
    return vn_obj_new_float(static_cast<vn_float_t>(std::nearbyint(scaled) / scale));
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_round_obj, 1, 2, builtin_round);

static vn_obj_t builtin_sorted(size_t n_args, const vn_obj_t *args, vn_map_t *kwargs) {
    // The function object sets only a minimum of one positional argument, so a second one, as in
    // sorted(x, f), has to be refused here.
    if (n_args > 1) {
        vn_raise_TypeError(VN_ERROR_TEXT("must use keyword argument for key function"));
    }
    // Sorting works on a new list, so the argument keeps its order and may be any iterable, not
    // just a list.
    vn_obj_t list = vn_obj_new_list(0, nullptr);
    vn_obj_list_extend(list, args[0]);
    // The list is passed as the sort method's self, and the keywords go on untouched, so it is the
    // list sort that interprets them.
    vn_obj_list_sort(1, &list, kwargs);
    return list;
}
static VN_DEFINE_CONST_FUN_OBJ_KW(builtin_sorted_obj, 1, builtin_sorted);

static vn_obj_t builtin_sum(size_t n_args, const vn_obj_t *args) {
    // The start value is returned as it is when there are no items, so sum([]) is 0.
    vn_obj_t total = n_args == 2 ? args[1] : VN_OBJ_NEW_SMALL_INT(0);
    vn_obj_iter_buf_t iter_buf;
    vn_obj_t iter = vn_getiter(args[0], &iter_buf);
    vn_obj_t item;
    while ((item = vn_iternext(iter)) != VN_OBJ_STOP_ITERATION) {
        // The running total is the left operand, which matters for types whose addition depends on
        // order: sum([[1], [2]], []) gives [1, 2].
        total = vn_binary_op(VN_BINARY_OP_ADD, total, item);
    }
    return total;
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(builtin_sum_obj, 1, 2, builtin_sum);

// ---- The table -------------------------------------------------------------------------------

static const vn_rom_map_elem_t builtins_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_builtins)},
    {VN_ROM_QSTR(VN_QSTR___build_class__), VN_ROM_PTR(&vn_builtin___build_class___obj)},
    {VN_ROM_QSTR(VN_QSTR___import__), VN_ROM_PTR(&builtin___import___obj)},
    {VN_ROM_QSTR(VN_QSTR___repl_print__), VN_ROM_PTR(&builtin___repl_print___obj)},

    // Types.
    {VN_ROM_QSTR(VN_QSTR_bool), VN_ROM_PTR(&vn_type_bool)},
    {VN_ROM_QSTR(VN_QSTR_bytes), VN_ROM_PTR(&vn_type_bytes)},
    {VN_ROM_QSTR(VN_QSTR_bytearray), VN_ROM_PTR(&vn_type_bytearray)},
    {VN_ROM_QSTR(VN_QSTR_complex), VN_ROM_PTR(&vn_type_complex)},
    {VN_ROM_QSTR(VN_QSTR_dict), VN_ROM_PTR(&vn_type_dict)},
    {VN_ROM_QSTR(VN_QSTR_enumerate), VN_ROM_PTR(&vn_type_enumerate)},
    {VN_ROM_QSTR(VN_QSTR_filter), VN_ROM_PTR(&vn_type_filter)},
    {VN_ROM_QSTR(VN_QSTR_float), VN_ROM_PTR(&vn_type_float)},
    {VN_ROM_QSTR(VN_QSTR_frozenset), VN_ROM_PTR(&vn_type_frozenset)},
    {VN_ROM_QSTR(VN_QSTR_int), VN_ROM_PTR(&vn_type_int)},
    {VN_ROM_QSTR(VN_QSTR_list), VN_ROM_PTR(&vn_type_list)},
    {VN_ROM_QSTR(VN_QSTR_map), VN_ROM_PTR(&vn_type_map)},
    {VN_ROM_QSTR(VN_QSTR_memoryview), VN_ROM_PTR(&vn_type_memoryview)},
    {VN_ROM_QSTR(VN_QSTR_object), VN_ROM_PTR(&vn_type_object)},
    {VN_ROM_QSTR(VN_QSTR_property), VN_ROM_PTR(&vn_type_property)},
    {VN_ROM_QSTR(VN_QSTR_range), VN_ROM_PTR(&vn_type_range)},
    {VN_ROM_QSTR(VN_QSTR_reversed), VN_ROM_PTR(&vn_type_reversed)},
    {VN_ROM_QSTR(VN_QSTR_set), VN_ROM_PTR(&vn_type_set)},
    {VN_ROM_QSTR(VN_QSTR_slice), VN_ROM_PTR(&vn_type_slice)},
    {VN_ROM_QSTR(VN_QSTR_str), VN_ROM_PTR(&vn_type_str)},
    {VN_ROM_QSTR(VN_QSTR_super), VN_ROM_PTR(&vn_type_super)},
    {VN_ROM_QSTR(VN_QSTR_tuple), VN_ROM_PTR(&vn_type_tuple)},
    {VN_ROM_QSTR(VN_QSTR_type), VN_ROM_PTR(&vn_type_type)},
    {VN_ROM_QSTR(VN_QSTR_zip), VN_ROM_PTR(&vn_type_zip)},
    {VN_ROM_QSTR(VN_QSTR_classmethod), VN_ROM_PTR(&vn_type_classmethod)},
    {VN_ROM_QSTR(VN_QSTR_staticmethod), VN_ROM_PTR(&vn_type_staticmethod)},

    // Constants.
    {VN_ROM_QSTR(VN_QSTR_Ellipsis), VN_ROM_PTR(&vn_const_ellipsis_obj)},
    {VN_ROM_QSTR(VN_QSTR_NotImplemented), VN_ROM_PTR(&vn_const_notimplemented_obj)},

    // Functions.
    {VN_ROM_QSTR(VN_QSTR_abs), VN_ROM_PTR(&builtin_abs_obj)},
    {VN_ROM_QSTR(VN_QSTR_all), VN_ROM_PTR(&builtin_all_obj)},
    {VN_ROM_QSTR(VN_QSTR_any), VN_ROM_PTR(&builtin_any_obj)},
    {VN_ROM_QSTR(VN_QSTR_bin), VN_ROM_PTR(&builtin_bin_obj)},
    {VN_ROM_QSTR(VN_QSTR_callable), VN_ROM_PTR(&builtin_callable_obj)},
    {VN_ROM_QSTR(VN_QSTR_compile), VN_ROM_PTR(&vn_builtin_compile_obj)},
    {VN_ROM_QSTR(VN_QSTR_chr), VN_ROM_PTR(&builtin_chr_obj)},
    {VN_ROM_QSTR(VN_QSTR_delattr), VN_ROM_PTR(&builtin_delattr_obj)},
    {VN_ROM_QSTR(VN_QSTR_dir), VN_ROM_PTR(&builtin_dir_obj)},
    {VN_ROM_QSTR(VN_QSTR_divmod), VN_ROM_PTR(&builtin_divmod_obj)},
    {VN_ROM_QSTR(VN_QSTR_eval), VN_ROM_PTR(&vn_builtin_eval_obj)},
    {VN_ROM_QSTR(VN_QSTR_exec), VN_ROM_PTR(&vn_builtin_exec_obj)},
    {VN_ROM_QSTR(VN_QSTR_getattr), VN_ROM_PTR(&builtin_getattr_obj)},
    {VN_ROM_QSTR(VN_QSTR_setattr), VN_ROM_PTR(&builtin_setattr_obj)},
    {VN_ROM_QSTR(VN_QSTR_globals), VN_ROM_PTR(&builtin_globals_obj)},
    {VN_ROM_QSTR(VN_QSTR_hasattr), VN_ROM_PTR(&builtin_hasattr_obj)},
    {VN_ROM_QSTR(VN_QSTR_hash), VN_ROM_PTR(&builtin_hash_obj)},
    {VN_ROM_QSTR(VN_QSTR_help), VN_ROM_PTR(&builtin_help_obj)},
    {VN_ROM_QSTR(VN_QSTR_format), VN_ROM_PTR(&builtin_format_obj)},
    {VN_ROM_QSTR(VN_QSTR_hex), VN_ROM_PTR(&builtin_hex_obj)},
    {VN_ROM_QSTR(VN_QSTR_id), VN_ROM_PTR(&builtin_id_obj)},
    {VN_ROM_QSTR(VN_QSTR_input), VN_ROM_PTR(&builtin_input_obj)},
    {VN_ROM_QSTR(VN_QSTR_isinstance), VN_ROM_PTR(&vn_builtin_isinstance_obj)},
    {VN_ROM_QSTR(VN_QSTR_issubclass), VN_ROM_PTR(&vn_builtin_issubclass_obj)},
    {VN_ROM_QSTR(VN_QSTR_iter), VN_ROM_PTR(&builtin_iter_obj)},
    {VN_ROM_QSTR(VN_QSTR_len), VN_ROM_PTR(&builtin_len_obj)},
    {VN_ROM_QSTR(VN_QSTR_locals), VN_ROM_PTR(&builtin_locals_obj)},
    {VN_ROM_QSTR(VN_QSTR_max), VN_ROM_PTR(&builtin_max_obj)},
    {VN_ROM_QSTR(VN_QSTR_min), VN_ROM_PTR(&builtin_min_obj)},
    {VN_ROM_QSTR(VN_QSTR_next), VN_ROM_PTR(&builtin_next_with_default_obj)},
    {VN_ROM_QSTR(VN_QSTR_oct), VN_ROM_PTR(&builtin_oct_obj)},
    {VN_ROM_QSTR(VN_QSTR_open), VN_ROM_PTR(&vn_builtin_open_obj)},
    {VN_ROM_QSTR(VN_QSTR_ord), VN_ROM_PTR(&builtin_ord_obj)},
    {VN_ROM_QSTR(VN_QSTR_pow), VN_ROM_PTR(&builtin_pow_obj)},
    {VN_ROM_QSTR(VN_QSTR_print), VN_ROM_PTR(&builtin_print_obj)},
    {VN_ROM_QSTR(VN_QSTR_repr), VN_ROM_PTR(&builtin_repr_obj)},
    {VN_ROM_QSTR(VN_QSTR_round), VN_ROM_PTR(&builtin_round_obj)},
    {VN_ROM_QSTR(VN_QSTR_sorted), VN_ROM_PTR(&builtin_sorted_obj)},
    {VN_ROM_QSTR(VN_QSTR_sum), VN_ROM_PTR(&builtin_sum_obj)},

    // Exceptions.
    {VN_ROM_QSTR(VN_QSTR_BaseException), VN_ROM_PTR(&vn_type_BaseException)},
    {VN_ROM_QSTR(VN_QSTR_ArithmeticError), VN_ROM_PTR(&vn_type_ArithmeticError)},
    {VN_ROM_QSTR(VN_QSTR_AssertionError), VN_ROM_PTR(&vn_type_AssertionError)},
    {VN_ROM_QSTR(VN_QSTR_AttributeError), VN_ROM_PTR(&vn_type_AttributeError)},
    {VN_ROM_QSTR(VN_QSTR_EOFError), VN_ROM_PTR(&vn_type_EOFError)},
    {VN_ROM_QSTR(VN_QSTR_Exception), VN_ROM_PTR(&vn_type_Exception)},
    {VN_ROM_QSTR(VN_QSTR_GeneratorExit), VN_ROM_PTR(&vn_type_GeneratorExit)},
    {VN_ROM_QSTR(VN_QSTR_ImportError), VN_ROM_PTR(&vn_type_ImportError)},
    {VN_ROM_QSTR(VN_QSTR_IndentationError), VN_ROM_PTR(&vn_type_IndentationError)},
    {VN_ROM_QSTR(VN_QSTR_IndexError), VN_ROM_PTR(&vn_type_IndexError)},
    {VN_ROM_QSTR(VN_QSTR_KeyboardInterrupt), VN_ROM_PTR(&vn_type_KeyboardInterrupt)},
    {VN_ROM_QSTR(VN_QSTR_ReloadException), VN_ROM_PTR(&vn_type_ReloadException)},
    {VN_ROM_QSTR(VN_QSTR_KeyError), VN_ROM_PTR(&vn_type_KeyError)},
    {VN_ROM_QSTR(VN_QSTR_LookupError), VN_ROM_PTR(&vn_type_LookupError)},
    {VN_ROM_QSTR(VN_QSTR_MemoryError), VN_ROM_PTR(&vn_type_MemoryError)},
    {VN_ROM_QSTR(VN_QSTR_NameError), VN_ROM_PTR(&vn_type_NameError)},
    {VN_ROM_QSTR(VN_QSTR_NotImplementedError), VN_ROM_PTR(&vn_type_NotImplementedError)},
    {VN_ROM_QSTR(VN_QSTR_OSError), VN_ROM_PTR(&vn_type_OSError)},
    {VN_ROM_QSTR(VN_QSTR_TimeoutError), VN_ROM_PTR(&vn_type_TimeoutError)},
    {VN_ROM_QSTR(VN_QSTR_ConnectionError), VN_ROM_PTR(&vn_type_ConnectionError)},
    {VN_ROM_QSTR(VN_QSTR_BrokenPipeError), VN_ROM_PTR(&vn_type_BrokenPipeError)},
    {VN_ROM_QSTR(VN_QSTR_OverflowError), VN_ROM_PTR(&vn_type_OverflowError)},
    {VN_ROM_QSTR(VN_QSTR_RuntimeError), VN_ROM_PTR(&vn_type_RuntimeError)},
    {VN_ROM_QSTR(VN_QSTR_StopAsyncIteration), VN_ROM_PTR(&vn_type_StopAsyncIteration)},
    {VN_ROM_QSTR(VN_QSTR_StopIteration), VN_ROM_PTR(&vn_type_StopIteration)},
    {VN_ROM_QSTR(VN_QSTR_SyntaxError), VN_ROM_PTR(&vn_type_SyntaxError)},
    {VN_ROM_QSTR(VN_QSTR_SystemExit), VN_ROM_PTR(&vn_type_SystemExit)},
    {VN_ROM_QSTR(VN_QSTR_TypeError), VN_ROM_PTR(&vn_type_TypeError)},
    {VN_ROM_QSTR(VN_QSTR_UnicodeError), VN_ROM_PTR(&vn_type_UnicodeError)},
    {VN_ROM_QSTR(VN_QSTR_ValueError), VN_ROM_PTR(&vn_type_ValueError)},
    {VN_ROM_QSTR(VN_QSTR_ZeroDivisionError), VN_ROM_PTR(&vn_type_ZeroDivisionError)},
    {VN_ROM_QSTR(VN_QSTR_Warning), VN_ROM_PTR(&vn_type_Warning)},
    {VN_ROM_QSTR(VN_QSTR_FutureWarning), VN_ROM_PTR(&vn_type_FutureWarning)},

    // Second entries, after all the others; lookups find the first ones.
    {VN_ROM_QSTR(VN_QSTR_help), VN_ROM_PTR(&builtin_help_obj)},
    {VN_ROM_QSTR(VN_QSTR_input), VN_ROM_PTR(&builtin_input_obj)},
    {VN_ROM_QSTR(VN_QSTR_open), VN_ROM_PTR(&vn_builtin_open_obj)},
};
// The dictionary wraps the constant table directly, so a new built-in name is added by adding a
// row there.
static VN_DEFINE_CONST_DICT(builtins_module_globals, builtins_module_globals_table);

// The cast only satisfies the module struct, which holds a non-const dictionary pointer. The
// dictionary is still constant and must not be written through it; assignments to built-in names
// go to the override dictionary instead.
const vn_obj_module_t vn_module_builtins = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&builtins_module_globals)};

// ---- vantor ----------------------------------------------------------------------------------

// const(x) is x: the compiler folds `X = const(...)` itself; the function serves other uses.
static const vn_rom_map_elem_t vantor_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_vantor)},
    {VN_ROM_QSTR(VN_QSTR_const), VN_ROM_PTR(&vn_identity_obj)},
};
// Wrapped in the same way as the builtins table, with `const` as the one entry besides the
// module's name.
static VN_DEFINE_CONST_DICT(vantor_module_globals, vantor_module_globals_table);

// The constness is cast away here for the same reason as in vn_module_builtins, and this
// dictionary must not be written through the pointer either.
const vn_obj_module_t vn_module_vantor = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&vantor_module_globals)};
