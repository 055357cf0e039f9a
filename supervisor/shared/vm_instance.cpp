// The interpreter side of the run loop's seam, before the interpreter core is linked in.
//
// PLACEHOLDER (except the virtual-filesystem section, which is real): every other body here is
// the least the run loop needs from an instance that runs no Python. The interpreter engineer
// replaces those with bodies that forward to the core (gc_init, vn_init, qstr_reset,
// gc_deinit, the exception printer, the collector). What each function must do is stated in
// supervisor/shared/vm_instance.h.
#include "supervisor/shared/vm_instance.h"

#include "extmod/vfs.h"
#include "py/gc.h"
#include "py/nlr.h"
#include "py/runtime.h"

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

// ---- the virtual filesystem ---------------------------------------------------------------------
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

void vm_instance_gc_collect_start(void) {}
void vm_instance_gc_collect_regs_and_stack(void) {}
void vm_instance_gc_collect_mount_table(void) {
    // The table's head and what it leads to: mounts stay alive while they are mounted.
    gc_collect_root(reinterpret_cast<void **>(&VN_STATE_VM(vfs_mount_table)), 1);
}
void vm_instance_gc_collect_end(void) {}

// What the port layer asks of the interpreter core directly. Weak, so the core's own
// definitions win as soon as it is linked in.
__attribute__((weak)) bool gc_alloc_possible(void) { return false; }
__attribute__((weak)) bool gc_ptr_on_heap(const void *ptr) { return false; }
__attribute__((weak)) void gc_free(void *ptr) {}
__attribute__((weak)) void gc_collect_ptr(void *ptr) {}
__attribute__((weak)) bool vn_hal_is_interrupted(void) { return false; }
