// The run loop's seam to the interpreter core (see vm_instance.h), and the platform hooks the
// core asks of the firmware (py/vnhal.h) that belong to an interpreter instance: pending
// interrupts, background work, the port heap as the source of further heap areas.
//
// An instance's memory is two port-heap blocks that the run loop owns: the Python stack and
// the first heap area. Further areas come from the port heap through vn_hal_heap_area_alloc as
// the collector grows, and gc_deinit gives them back; the run loop frees the two blocks after
// the teardown. Nothing here keeps a pointer into the collected heap beyond an instance.
//
// Two sections: the interpreter's functions, then (kept apart so that the two can evolve
// separately) the filesystem's.
#include "supervisor/shared/vm_instance.h"

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "py/vnhal.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"

// ==== the interpreter ===========================================================================

void vm_instance_stack_init(char *top, size_t usable_bytes) {
    vn_stack_set_top(top);
    vn_stack_set_limit(usable_bytes);
}

void vm_instance_pystack_init(void *start, size_t size) {
    vn_pystack_init(start, static_cast<char *>(start) + size);
}

void vm_instance_heap_init(void *start, size_t size) {
    gc_init(start, static_cast<char *>(start) + size);
}

void vm_instance_init(void) {
    vn_init();
    // "" first: the current directory, then the drive's root and its library folder.
    vn_obj_t path = vn_obj_new_list(0, nullptr);
    vn_obj_list_append(path, VN_OBJ_NEW_QSTR(VN_QSTR_));
    vn_obj_list_append(path, VN_OBJ_NEW_QSTR(VN_QSTR__slash_));
    vn_obj_list_append(path, VN_OBJ_NEW_QSTR(VN_QSTR__slash_lib));
    VN_STATE_VM(vn_sys_path_obj) = path;
    VN_STATE_VM(vn_sys_argv_obj) = vn_obj_new_list(0, nullptr);
}

void vm_instance_qstr_reset(void) {
    qstr_reset();
}

void vm_instance_heap_deinit(void) {
    gc_deinit();
    vn_deinit();
}

void vm_instance_schedule_reload(void) {
    vn_sched_exception(VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_reload_exception)));
}

bool vm_instance_is_reload_exception(vn_obj_t exc) {
    return exc == VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_reload_exception));
}

void vm_instance_print_exception(vn_obj_t exc, void *data, vm_instance_write_t write) {
    vn_print_t print = {data, write};
    vn_obj_print_exception(&print, exc);
}

const char *vm_instance_exception_type_name(vn_obj_t exc) {
    if (!VN_OBJ_IS_OBJ(exc) || exc == VN_OBJ_NULL) {
        return nullptr;
    }
    return qstr_str(vn_obj_get_type(exc)->name);
}

void vm_instance_gc_collect_start(void) {
    gc_collect_start();
}

void vm_instance_gc_collect_regs_and_stack(void) {
    gc_helper_collect_regs_and_stack();
}

void vm_instance_gc_collect_end(void) {
    gc_collect_end();
}

// ---- platform hooks of the core ----------------------------------------------------------------

bool vn_hal_is_interrupted(void) {
    return vn_pending_exception_is_set();
}

void vn_hal_run_background_tasks(void) {
    background_callback_run_all();
}

void vn_hal_signal_interrupt(void) {
    port_wake_main_task();
}

void *vn_hal_heap_area_alloc(size_t n_bytes) {
    return port_malloc(n_bytes, false);
}

void vn_hal_heap_area_free(void *ptr) {
    port_free(ptr);
}

size_t vn_hal_heap_largest_free(void) {
    return port_heap_get_largest_free_size();
}

// ==== the filesystem =============================================================================
//
// These answer for real: the mount table lives in the interpreter state but outside the heap's
// lifetime (the internal drive's record is static), and none of the queries below allocates
// unless a mount made by Python has to be taken down.

bool vm_instance_path_is_file(const char *path) {
    return vn_vfs_import_stat(path) == VN_IMPORT_STAT_FILE;
}

bool vm_instance_mount_table_empty(void) {
    return VN_STATE_VM(vfs_mount_table) == nullptr;
}

void vm_instance_unmount_python_mounts(void) {
    // Restart from the head after every unmount: unmounting changes the list.
    for (bool again = true; again;) {
        again = false;
        for (vn_vfs_mount_t *m = VN_STATE_VM(vfs_mount_table); m != nullptr; m = m->next) {
            if (!gc_ptr_on_heap(m)) {
                continue;
            }
            nlr_buf_t nlr;
            if (nlr_push(&nlr) == 0) {
                vn_vfs_umount(m->obj);
                nlr_pop();
            } else {
                // The filesystem's umount() raised: it is off the table all the same, or if
                // not, unlink it here so the heap can go.
                for (vn_vfs_mount_t **link = &VN_STATE_VM(vfs_mount_table); *link != nullptr; link = &(*link)->next) {
                    if (*link == m) {
                        *link = m->next;
                        break;
                    }
                }
            }
            again = true;
            break;
        }
    }
    vn_vfs_mount_t *last = VN_STATE_VM(vfs_mount_table);
    while (last != nullptr && last->next != nullptr) {
        last = last->next;
    }
    VN_STATE_VM(vfs_cur) = last;
    // The current directory's text was a heap block of this instance; the next one starts at "/".
    VN_STATE_VM(cwd_path) = nullptr;
}

void vm_instance_gc_collect_mount_table(void) {
    // The table's head and what it leads to: mounts stay alive while they are mounted.
    gc_collect_root(reinterpret_cast<void **>(&VN_STATE_VM(vfs_mount_table)), 1);
}
