// The run loop's seam to the interpreter core.
//
// Everything the supervisor does to an interpreter instance (setting up its heap and stacks,
// initialising the interpreter state, printing an exception, tearing the instance down, asking
// the virtual filesystem about paths and mounts, marking roots during a collection) goes
// through the functions below, and only through them. The run loop therefore compiles and runs
// with or without an interpreter: supervisor/shared/vm_instance.cpp holds the bodies, and is
// the one file to replace when the interpreter core is linked in.
//
// Contract shared by every function here unless it says otherwise: it is called on the main
// thread only; those in the sections marked "instance" only while an instance exists (between
// vm_instance_init and vm_instance_heap_deinit).
#pragma once

#include <stddef.h>
#include <stdint.h>

// The interpreter's object word (one machine word, see py/obj.h).
typedef uintptr_t vn_obj_t;

// The word that stands for "no exception" in pyexec_result_t and cleanup_after_vm.
inline constexpr vn_obj_t VM_NO_EXCEPTION = 0;
// The interpreter's sentinel word (value 4: neither null nor a valid object). Passed to
// cleanup_after_vm it means "leave the stored traceback as it is".
inline constexpr vn_obj_t VM_EXCEPTION_UNCHANGED = 4;

// ---- instance set-up and teardown --------------------------------------------------------------

// Native stack checking: `top` is the stack's top address, `usable_bytes` how far below it the
// recursion check fires.
void vm_instance_stack_init(char *top, size_t usable_bytes);
// The Python call stack over [start, start + size).
void vm_instance_pystack_init(void *start, size_t size);
// The first area of the garbage-collected heap over [start, start + size).
void vm_instance_heap_init(void *start, size_t size);
// Interpreter state, then sys.path = ["", "/", "/lib"] and sys.argv = [].
void vm_instance_init(void);
// Forget the names interned since the instance was set up.
void vm_instance_qstr_reset(void);
// Finalise and free everything on the heap and forget its areas.
void vm_instance_heap_deinit(void);

// ---- exceptions (instance) ---------------------------------------------------------------------

// Makes the reload exception pending, so a running program stops at its next check. Unlike the
// rest of this header it may be called from any context and with no instance (the next instance
// starts with nothing pending): it stores one word.
void vm_instance_schedule_reload(void);

// True when `exc` is the interpreter's preallocated reload exception.
bool vm_instance_is_reload_exception(vn_obj_t exc);
// The text sink of vm_instance_print_exception.
typedef void (*vm_instance_write_t)(void *data, const char *text, size_t length);
// Prints `exc` with its traceback, as an uncaught exception is printed, to `write`.
void vm_instance_print_exception(vn_obj_t exc, void *data, vm_instance_write_t write);
// The name of `exc`'s type ("ValueError"), or null when `exc` is not an object.
const char *vm_instance_exception_type_name(vn_obj_t exc);

// ---- the virtual filesystem ---------------------------------------------------------------------

// True when nothing is mounted. Also without an instance (the internal drive is mounted before
// the first one).
bool vm_instance_mount_table_empty(void);
// (instance) True when the import-stat of `path` reports a file (not a directory, not missing).
bool vm_instance_path_is_file(const char *path);
// (instance) Unmounts every mount made by Python during the run (its record lies in the heap),
// leaving the internal drive, and makes the last remaining mount the current one.
void vm_instance_unmount_python_mounts(void);

// ---- garbage collection ------------------------------------------------------------------------

void vm_instance_gc_collect_start(void);
// The processor registers and the whole native stack of the main thread.
void vm_instance_gc_collect_regs_and_stack(void);
// The head of the mount table (a mount stays alive while it is mounted).
void vm_instance_gc_collect_mount_table(void);
void vm_instance_gc_collect_end(void);
