// The `sys` module.
//
// Its table is fixed; the attributes that belong to the interpreter instance (path, argv and
// maxsize, a big integer on the 32-bit target) are answered by the module attribute code
// (py/objmodule.cpp) through vn_module_sys_load_attr, and sys.path may be replaced by a store.
#include <cstring>

#include "larkspin_version.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"
#include "py/runtime.h"
#include "py/vnhal.h"

// The board and processor, as the firmware build names them.
#ifndef VANTOR_MACHINE_NAME
#define VANTOR_MACHINE_NAME "Raspberry Pi Pico 2 with rp2350a"
#endif

// sys.implementation._vpy: the compiled-module format version and feature bits that this
// interpreter reads.
#define VANTOR_VPY_SYS_VALUE (774)

// ---- Console stream stand-ins ----------------------------------------------------------------

// Write-only console streams used until the code-execution layer's records are linked.
static void stdio_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    (void)kind;
    const vn_sys_stdio_obj_t *self = VN_OBJ_TO_PTR(self_in);
    vn_printf(print, "<io.%q %d>", static_cast<qstr>(self->base.type->name), self->fd);
}

// Takes the bytes from a string directly and from other objects through their read buffer, then
// returns the input's length in bytes, whatever the console layer sends for them.
static vn_obj_t stdio_write(vn_obj_t self_in, vn_obj_t data) {
    const vn_sys_stdio_obj_t *self = VN_OBJ_TO_PTR(self_in);
    vn_buffer_info_t info;
    size_t len;
    const char *text;
    if (vn_obj_is_str(data)) {
        text = vn_obj_str_get_data(data, &len);
    } else {
        // Raises for an object without a readable buffer, so past this branch text and len are
        // both set.
        vn_get_buffer_raise(data, &info, VN_BUFFER_READ);
        text = static_cast<const char *>(info.buf);
        len = info.len;
    }
    // Only descriptors 1 and 2 are writable, and both go to the same console output. The check
    // follows the conversion, so unsuitable data written to stdin raises its own error first.
    if (self->fd != 1 && self->fd != 2) {
        vn_raise_OSError(1);
    }
    vn_hal_stdout_tx_strn_cooked(text, len);
    return vn_obj_new_int_from_uint(static_cast<vn_uint_t>(len));
}
static VN_DEFINE_CONST_FUN_OBJ_2(stdio_write_obj, stdio_write);

static const vn_rom_map_elem_t stdio_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_write), VN_ROM_PTR(&stdio_write_obj)},
};
static VN_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_sys_stdio_standin, VN_QSTR_FileIO, VN_TYPE_FLAG_NONE,
                         print, stdio_print,
                         locals_dict, &stdio_locals_dict);

// A namespace-scope const is local to its file in C++, so extern is needed to export these three
// records. Being weak, each gives way at link time to an ordinary definition of the same name. The
// last value is the descriptor that stdio_write tests.
extern const vn_sys_stdio_obj_t vn_sys_stdin_obj __attribute__((weak)) = {{&vn_type_sys_stdio_standin}, 0};
extern const vn_sys_stdio_obj_t vn_sys_stdout_obj __attribute__((weak)) = {{&vn_type_sys_stdio_standin}, 1};
extern const vn_sys_stdio_obj_t vn_sys_stderr_obj __attribute__((weak)) = {{&vn_type_sys_stdio_standin}, 2};

// ---- sys.implementation ----------------------------------------------------------------------

// The parts of the firmware version "MAJOR.MINOR.MICRO[-LEVEL]".
static constexpr int version_number(const char *v, int index) {
    // For "12.3.45-rc.1" and index 2, the two dots raise part to 2 and reset value, then 4 and 5
    // build 45 and the dash ends the loop. A part that is absent gives 0. Characters between dots
    // must be decimal digits, since nothing checks them.
    int part = 0;
    int value = 0;
    for (const char *p = v; *p != '\0' && *p != '-'; p++) {
        if (*p == '.') {
            if (part == index) {
                return value;
            }
            part++;
            value = 0;
        } else {
            value = value * 10 + (*p - '0');
        }
    }
    return part == index ? value : 0;
}
// Points into the given string just past its first dash, so "12.3.45-rc.1" yields "rc.1" and later
// dashes stay in the level. Nothing is copied, so the argument must outlive the result.
static constexpr const char *version_level(const char *v) {
    for (const char *p = v; *p != '\0'; p++) {
        if (*p == '-') {
            return p + 1;
        }
    }
    return "";
}
// Covers both exits of version_number: index 0 returns at a dot, index 2 after the loop.
static_assert(version_number("12.3.45-rc.1", 0) == 12 && version_number("12.3.45-rc.1", 2) == 45);

static const vn_obj_str_t sys_version_level_obj = {
    {&vn_type_str}, 0, strlen(version_level(LARKSPIN_VERSION)),
    reinterpret_cast<const uint8_t *>(version_level(LARKSPIN_VERSION))};
// The level is a fourth item even when the version has no dash, so the tuple's length is the same
// for every build.
static const vn_rom_obj_tuple_t<4> sys_implementation_version_obj = {
    {&vn_type_tuple},
    4,
    {VN_OBJ_NEW_SMALL_INT(version_number(LARKSPIN_VERSION, 0)), VN_OBJ_NEW_SMALL_INT(version_number(LARKSPIN_VERSION, 1)),
     VN_OBJ_NEW_SMALL_INT(version_number(LARKSPIN_VERSION, 2)), VN_ROM_PTR(&sys_version_level_obj)}};

static VN_DEFINE_STR_OBJ(sys_machine_obj, VANTOR_MACHINE_NAME);
// Names pair with the values of sys_implementation_obj by position, so both lists must be
// reordered or extended together.
static const qstr_short_t sys_implementation_fields[] = {VN_QSTR_name, VN_QSTR_version, VN_QSTR__machine, VN_QSTR__vpy};
static const vn_rom_obj_attrtuple_t<4> sys_implementation_obj = {
    {&vn_type_attrtuple},
    4,
    {VN_ROM_QSTR(VN_QSTR_larkspin), VN_ROM_PTR(&sys_implementation_version_obj), VN_ROM_PTR(&sys_machine_obj),
     VN_ROM_INT(VANTOR_VPY_SYS_VALUE)},
    sys_implementation_fields};

// ---- Other values ----------------------------------------------------------------------------

static VN_DEFINE_STR_OBJ(sys_version_obj, "3.4.0; Larkspin " LARKSPIN_VERSION " on " LARKSPIN_BUILD_DATE);
// Repeats the "3.4.0" at the start of sys_version_obj as numbers; the two are separate literals
// and must be changed together.
static const vn_rom_obj_tuple_t<3> sys_version_info_obj = {
    {&vn_type_tuple}, 3, {VN_OBJ_NEW_SMALL_INT(3), VN_OBJ_NEW_SMALL_INT(4), VN_OBJ_NEW_SMALL_INT(0)}};

// Leaves by raising SystemExit on both paths, so it has no return value. The count is tested first
// because args[0] exists only when an argument was passed, and that object is handed to the
// exception as it is.
static vn_obj_t sys_exit(size_t n_args, const vn_obj_t *args) {
    if (n_args == 0) {
        vn_raise_msg(&vn_type_SystemExit, nullptr);
    }
    vn_raise_type_arg(&vn_type_SystemExit, args[0]);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(sys_exit_obj, 0, 1, sys_exit);

bool vn_module_sys_load_attr(qstr attr, vn_obj_t *dest) {
    switch (attr) {
        case VN_QSTR_path:
            dest[0] = VN_STATE_VM(vn_sys_path_obj);
            return true;
        case VN_QSTR_argv:
            dest[0] = VN_STATE_VM(vn_sys_argv_obj);
            return true;
        case VN_QSTR_maxsize:
            dest[0] = vn_obj_new_int(VN_INT_MAX);  // 2**31 - 1: a big integer
            return true;
        default:
            return false;
    }
}

// The stream rows hold addresses settled at link time, so replacing a weak record needs no change
// here. The modules row points at the live dictionary in the interpreter state, so later imports
// show up in it.
static const vn_rom_map_elem_t sys_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_sys)},
    {VN_ROM_QSTR(VN_QSTR_version), VN_ROM_PTR(&sys_version_obj)},
    {VN_ROM_QSTR(VN_QSTR_version_info), VN_ROM_PTR(&sys_version_info_obj)},
    {VN_ROM_QSTR(VN_QSTR_implementation), VN_ROM_PTR(&sys_implementation_obj)},
    {VN_ROM_QSTR(VN_QSTR_platform), VN_ROM_QSTR(VN_QSTR_Zephyr)},
    {VN_ROM_QSTR(VN_QSTR_byteorder), VN_ROM_QSTR(VN_QSTR_little)},
    {VN_ROM_QSTR(VN_QSTR_exit), VN_ROM_PTR(&sys_exit_obj)},
    {VN_ROM_QSTR(VN_QSTR_stdin), VN_ROM_PTR(&vn_sys_stdin_obj)},
    {VN_ROM_QSTR(VN_QSTR_stdout), VN_ROM_PTR(&vn_sys_stdout_obj)},
    {VN_ROM_QSTR(VN_QSTR_stderr), VN_ROM_PTR(&vn_sys_stderr_obj)},
    {VN_ROM_QSTR(VN_QSTR_modules), VN_ROM_PTR(&vn_state_ctx.vm.vn_loaded_modules_dict)},
};
static VN_DEFINE_CONST_DICT(sys_module_globals, sys_module_globals_table);

// The cast only fits the record's non-const pointer type; the dictionary itself is constant and
// must not be written through it.
const vn_obj_module_t vn_module_sys = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&sys_module_globals)};
