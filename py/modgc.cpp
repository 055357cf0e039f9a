// The `gc` module: control of the collector from Python.
#include "py/gc.h"
#include "py/obj.h"
#include "py/runtime.h"

static vn_obj_t gc_collect_fun() {
    gc_collect();
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_0(gc_collect_obj, gc_collect_fun);

static vn_obj_t gc_disable_fun() {
    gc_set_auto_collect(false);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_0(gc_disable_obj, gc_disable_fun);

static vn_obj_t gc_enable_fun() {
    gc_set_auto_collect(true);
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_0(gc_enable_obj, gc_enable_fun);

static vn_obj_t gc_isenabled_fun() {
    return vn_obj_new_bool(gc_auto_collect_enabled());
}
static VN_DEFINE_CONST_FUN_OBJ_0(gc_isenabled_obj, gc_isenabled_fun);

// Free bytes now plus the largest area the port heap could still add, so mem_alloc() +
// mem_free() is not constant: it moves as the heap grows and as the port heap is used.
static vn_obj_t gc_mem_free_fun() {
    gc_info_t info;
    gc_info(&info);
    return vn_obj_new_int_from_uint(static_cast<vn_uint_t>(info.free + info.max_new_split));
}
static VN_DEFINE_CONST_FUN_OBJ_0(gc_mem_free_obj, gc_mem_free_fun);

static vn_obj_t gc_mem_alloc_fun() {
    gc_info_t info;
    gc_info(&info);
    return vn_obj_new_int_from_uint(static_cast<vn_uint_t>(info.used));
}
static VN_DEFINE_CONST_FUN_OBJ_0(gc_mem_alloc_obj, gc_mem_alloc_fun);

static const vn_rom_map_elem_t gc_module_globals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___name__), VN_ROM_QSTR(VN_QSTR_gc)},
    {VN_ROM_QSTR(VN_QSTR_collect), VN_ROM_PTR(&gc_collect_obj)},
    {VN_ROM_QSTR(VN_QSTR_disable), VN_ROM_PTR(&gc_disable_obj)},
    {VN_ROM_QSTR(VN_QSTR_enable), VN_ROM_PTR(&gc_enable_obj)},
    {VN_ROM_QSTR(VN_QSTR_isenabled), VN_ROM_PTR(&gc_isenabled_obj)},
    {VN_ROM_QSTR(VN_QSTR_mem_free), VN_ROM_PTR(&gc_mem_free_obj)},
    {VN_ROM_QSTR(VN_QSTR_mem_alloc), VN_ROM_PTR(&gc_mem_alloc_obj)},
};
static VN_DEFINE_CONST_DICT(gc_module_globals, gc_module_globals_table);

const vn_obj_module_t vn_module_gc = {{&vn_type_module}, const_cast<vn_obj_dict_t *>(&gc_module_globals)};
