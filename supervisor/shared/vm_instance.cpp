// The interpreter side of the run loop's seam, before the interpreter core is linked in.
//
// PLACEHOLDER: every body here is the least the run loop needs from an instance that runs no
// Python. The interpreter engineer replaces this file with one that forwards to the core
// (gc_init, vn_init, qstr_reset, gc_deinit, the exception printer, the VFS, the collector).
// What each function must do is stated in supervisor/shared/vm_instance.h.
#include "supervisor/shared/vm_instance.h"

void vm_instance_stack_init(char *top, size_t usable_bytes) {}
void vm_instance_pystack_init(void *start, size_t size) {}
void vm_instance_heap_init(void *start, size_t size) {}
void vm_instance_init(void) {}
void vm_instance_qstr_reset(void) {}
void vm_instance_heap_deinit(void) {}

void vm_instance_schedule_reload(void) {}
// Without an interpreter no exception object exists.
bool vm_instance_is_reload_exception(vn_obj_t exc) { return false; }
void vm_instance_print_exception(vn_obj_t exc, void *data, vm_instance_write_t write) {}
const char *vm_instance_exception_type_name(vn_obj_t exc) { return nullptr; }

// Without a virtual filesystem nothing exists and nothing is mounted.
bool vm_instance_path_is_file(const char *path) { return false; }
bool vm_instance_mount_table_empty(void) { return true; }
void vm_instance_unmount_python_mounts(void) {}

void vm_instance_gc_collect_start(void) {}
void vm_instance_gc_collect_regs_and_stack(void) {}
void vm_instance_gc_collect_mount_table(void) {}
void vm_instance_gc_collect_end(void) {}

// What the port layer asks of the interpreter core directly. Weak, so the core's own
// definitions win as soon as it is linked in.
__attribute__((weak)) bool gc_alloc_possible(void) { return false; }
__attribute__((weak)) bool gc_ptr_on_heap(const void *ptr) { return false; }
__attribute__((weak)) void gc_free(void *ptr) {}
__attribute__((weak)) void gc_collect_ptr(void *ptr) {}
__attribute__((weak)) bool vn_hal_is_interrupted(void) { return false; }
