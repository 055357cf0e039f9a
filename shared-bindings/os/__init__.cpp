// The os module: file functions over the virtual filesystem (paths are str or bytes, made
// absolute against the current directory), the board's identity, settings values and random
// bytes.
#include "shared-bindings/os/__init__.h"

#include <string.h>

#include "extmod/vfs.h"
#include "py/objstr.h"
#include "py/runtime.h"

// Python arguments come in as objects, each wrapper passes them to the virtual filesystem or to a
// common_hal_os function, and the table at the end publishes the wrappers under their Python
// names. Wrappers whose action has no result answer None, while the others hand back what the
// called function returns. Two do work of their own: chdir trims the path before storing it, and
// urandom checks the size and provides the buffer. No state is held here, so the current directory
// and the settings live behind the functions called.
static vn_obj_t os_uname(void) {
    return common_hal_os_uname();
}
static VN_DEFINE_CONST_FUN_OBJ_0(os_uname_obj, os_uname);

// The current directory is kept without trailing slashes, so getcwd() after chdir("/lib/")
// answers "/lib".
static vn_obj_t os_chdir(vn_obj_t path_in) {
    // The absolute path comes back as writable text, because the loop below shortens it in place.
    char *path = common_hal_os_path_abspath(vn_obj_str_get_str(path_in));
    size_t len = strlen(path);
    // Stopping at length 1 keeps the root: "//" becomes "/", not an empty path. For "/lib//" the
    // length goes from 6 to 4, leaving "/lib".
    while (len > 1 && path[len - 1] == '/') {
        path[--len] = '\0';
    }
    common_hal_os_chdir(path);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(os_chdir_obj, os_chdir);

static vn_obj_t os_getcwd(void) {
    return common_hal_os_getcwd();
}
static VN_DEFINE_CONST_FUN_OBJ_0(os_getcwd_obj, os_getcwd);

// getenv(key, default=None)
static vn_obj_t os_getenv(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    // These values index args, so their order must match the rows of allowed_args.
    enum { ARG_key, ARG_default };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_key, VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_default, VN_ARG_OBJ, {.u_obj = vn_const_none}},
    };
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args, pos_args, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);
    vn_obj_t key = vn_arg_validate_type_string(args[ARG_key].u_obj, VN_QSTR_key);
    // The default is passed on unchecked, so a program may use an object of any type as its own
    // "missing" mark.
    return common_hal_os_getenv(key, args[ARG_default].u_obj);
}
// The 0 is the least number of positional arguments, which lets key be given by name; the REQUIRED
// flag still rejects a call without it.
static VN_DEFINE_CONST_FUN_OBJ_KW(os_getenv_obj, 0, os_getenv);

static vn_obj_t os_listdir(size_t n_args, const vn_obj_t *args) {
    // A null object marks the missing argument, which keeps listdir() distinct from listdir(None).
    return vn_vfs_listdir(n_args == 1 ? args[0] : VN_OBJ_NULL);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(os_listdir_obj, 0, 1, os_listdir);

static vn_obj_t os_mkdir(vn_obj_t path_in) {
    vn_vfs_mkdir(path_in);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(os_mkdir_obj, os_mkdir);

static vn_obj_t os_remove(vn_obj_t path_in) {
    vn_vfs_remove(path_in);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(os_remove_obj, os_remove);

static vn_obj_t os_rename(vn_obj_t old_in, vn_obj_t new_in) {
    vn_vfs_rename(old_in, new_in);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(os_rename_obj, os_rename);

static vn_obj_t os_rmdir(vn_obj_t path_in) {
    vn_vfs_rmdir(path_in);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(os_rmdir_obj, os_rmdir);

static vn_obj_t os_stat(vn_obj_t path_in) {
    return vn_vfs_stat(path_in);
}
static VN_DEFINE_CONST_FUN_OBJ_1(os_stat_obj, os_stat);

static vn_obj_t os_statvfs(vn_obj_t path_in) {
    return vn_vfs_statvfs(path_in);
}
static VN_DEFINE_CONST_FUN_OBJ_1(os_statvfs_obj, os_statvfs);

static vn_obj_t os_utime(vn_obj_t path_in, vn_obj_t times_in) {
    vn_vfs_utime(path_in, times_in);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(os_utime_obj, os_utime);

static vn_obj_t os_sync(void) {
    common_hal_os_sync();
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_0(os_sync_obj, os_sync);

static vn_obj_t os_urandom(vn_obj_t size_in) {
    // A negative size must be refused before the cast below, since -1 as a size_t would ask for
    // the largest possible buffer. Zero is accepted.
    vn_int_t size = vn_arg_validate_int_min(vn_obj_get_int(size_in), 0, VN_QSTR_size);
    vstr_t vstr;
    vstr_init_len(&vstr, static_cast<size_t>(size));
    // The random bytes go straight into the string's buffer, whose length was set above. On
    // failure the exception leaves here, so a partly filled buffer never reaches the program.
    if (!common_hal_os_urandom(reinterpret_cast<uint8_t *>(vstr.buf), vstr.len)) {
        vn_raise_NotImplementedError(VN_ERROR_TEXT("No hardware random available"));
    }
    return vn_obj_new_str_type_from_vstr(&vn_type_bytes, &vstr);
}
static VN_DEFINE_CONST_FUN_OBJ_1(os_urandom_obj, os_urandom);

// The names unlink and remove share one function object, so a change to os_remove affects both.
// The sep entry is a plain string, not a function.
static const vn_rom_map_elem_t os_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_os)},
    {VN_ROM_QSTR(VN_QSTR_uname), VN_ROM_PTR(&os_uname_obj)},
    {VN_ROM_QSTR(VN_QSTR_chdir), VN_ROM_PTR(&os_chdir_obj)},
    {VN_ROM_QSTR(VN_QSTR_getcwd), VN_ROM_PTR(&os_getcwd_obj)},
    {VN_ROM_QSTR(VN_QSTR_getenv), VN_ROM_PTR(&os_getenv_obj)},
    {VN_ROM_QSTR(VN_QSTR_listdir), VN_ROM_PTR(&os_listdir_obj)},
    {VN_ROM_QSTR(VN_QSTR_mkdir), VN_ROM_PTR(&os_mkdir_obj)},
    {VN_ROM_QSTR(VN_QSTR_remove), VN_ROM_PTR(&os_remove_obj)},
    {VN_ROM_QSTR(VN_QSTR_rename), VN_ROM_PTR(&os_rename_obj)},
    {VN_ROM_QSTR(VN_QSTR_rmdir), VN_ROM_PTR(&os_rmdir_obj)},
    {VN_ROM_QSTR(VN_QSTR_stat), VN_ROM_PTR(&os_stat_obj)},
    {VN_ROM_QSTR(VN_QSTR_statvfs), VN_ROM_PTR(&os_statvfs_obj)},
    {VN_ROM_QSTR(VN_QSTR_unlink), VN_ROM_PTR(&os_remove_obj)},
    {VN_ROM_QSTR(VN_QSTR_utime), VN_ROM_PTR(&os_utime_obj)},
    {VN_ROM_QSTR(VN_QSTR_sync), VN_ROM_PTR(&os_sync_obj)},
    {VN_ROM_QSTR(VN_QSTR_urandom), VN_ROM_PTR(&os_urandom_obj)},
    {VN_ROM_QSTR(VN_QSTR_sep), VN_ROM_QSTR(VN_QSTR__slash_)},
};
static VN_DEFINE_CONST_DICT(os_module_globals, os_module_globals_table);

// The module structure takes a non-const dictionary pointer, hence the cast. The dictionary itself
// is constant and must not be written through it.
const vn_obj_module_t os_module = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&os_module_globals)};
