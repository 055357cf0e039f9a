// The interpreter state: every piece of global mutable state of the core, in one record.
//
// Layout matters to the collector: the root section runs from thread.dict_locals up to (not
// including) vm.qstr_last_chunk, and every word in it is treated as a candidate pointer. Add a
// field that may hold a heap pointer inside that section; add anything else outside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/gc.h"
#include "py/nlr.h"
#include "py/obj.h"
#include "py/objexcept.h"
#include "py/vnconfig.h"

// Free-run classes with their own search start, beyond the one for single blocks: runs of at
// least 2, 4 and 8 blocks (class c stands for runs of 2 << c or more blocks). Longer requests
// are helped by the no-fit memo of vn_state_mem_t instead.
constexpr unsigned VN_GC_RUN_CLASSES = 3;

// One heap area. The first area's record lives in vn_state_mem_t; added areas keep theirs in
// their own first bytes, followed by the tables.
struct vn_state_mem_area_t {
    vn_state_mem_area_t *next;
    uint8_t *gc_alloc_table_start;
    size_t gc_alloc_table_byte_len;   // the area has 4 * this many blocks
    uint8_t *gc_finaliser_table_start;
    uint8_t *gc_collect_table_start;
    uint8_t *gc_pool_start;
    uint8_t *gc_pool_end;
    size_t gc_last_free_atb_index;    // no free block lies before this ATB byte
    // Lower bounds for larger requests: no run of (2 << c) or more free blocks starts before
    // ATB byte gc_last_free_run_atb_index[c]. A request of n blocks starts its search at the
    // bound of the largest class not above n, so holes too small for it are not rescanned.
    size_t gc_last_free_run_atb_index[VN_GC_RUN_CLASSES];
    size_t gc_last_used_block;        // no block after this one is in use
};

// Twelve words: an added area keeps this record in its first 48 bytes on the 32-bit target.
static_assert(sizeof(vn_state_mem_area_t) == (9 + VN_GC_RUN_CLASSES) * sizeof(void *));

struct vn_state_mem_t {
    vn_state_mem_area_t area;         // the first area
    int gc_stack_overflow;
    size_t gc_block_stack[VANTOR_GC_STACK_SIZE];
    vn_state_mem_area_t *gc_area_stack[VANTOR_GC_STACK_SIZE];
    uint16_t gc_auto_collect_enabled;
    vn_state_mem_area_t *gc_last_free_area;
    // No-fit memo for long requests: no run of gc_nofit_blocks or more free blocks starts in
    // ATB bytes [gc_nofit_from, gc_nofit_to) of gc_nofit_area. Taking blocks keeps it true;
    // freeing or sweeping clears it (area null). A long request whose search would begin
    // inside that stretch begins at its end instead: without it, a hole a little too short
    // for the numbers being built would make every request rescan all that was allocated
    // after it.
    vn_state_mem_area_t *gc_nofit_area;
    size_t gc_nofit_from;
    size_t gc_nofit_to;
    size_t gc_nofit_blocks;
    // Statistics and test switches (not in the design's record; never scanned).
    size_t gc_collected;
    size_t gc_alloc_count;
    long gc_fail_countdown;           // -1 = off
    long gc_fail_count;               // failures still to inject once the countdown is 0
    bool gc_stress;
};

struct vn_vfs_mount_t;

struct vn_state_thread_t {
    // Not roots.
    char *stack_top;
    size_t stack_limit;
    uint8_t *pystack_start;
    uint8_t *pystack_end;
    uint8_t *pystack_cur;
    uint16_t gc_lock_depth;

    // ---- start of the root section ----
    vn_obj_dict_t *dict_locals;
    vn_obj_dict_t *dict_globals;
    nlr_buf_t *nlr_top;
    nlr_jump_callback_node_t *nlr_jump_callback_top;
    volatile vn_obj_t vn_pending_exception;  // written from interrupt context
    vn_obj_t stop_iteration_arg;
};

struct vn_state_vm_t {
    // ---- roots (continued) ----
    const qstr_pool_t *last_pool;
    void *m_tracked_head;
    // The pre-made exceptions live here, not on the heap, so they exist even when the heap is
    // full. They are roots: a traceback appended to one of them lives on the heap.
    vn_obj_exception_t vn_emergency_exception_obj;
    vn_obj_traceback_t vn_emergency_traceback_obj;
    vn_obj_exception_t vn_kbd_exception;
    vn_obj_exception_t vn_reload_exception;
    vn_obj_dict_t vn_loaded_modules_dict;
    vn_obj_dict_t dict_main;
    vn_obj_dict_t *vn_module_builtins_override_dict;
    char *cwd_path;
    const char *readline_hist[VANTOR_READLINE_HIST_SIZE];
    vn_obj_t vn_sys_path_obj;    // a list, or null before vn_init
    vn_obj_t vn_sys_argv_obj;
    vn_obj_t vn_sys_exc_info;    // spare root for sys-level values
    vn_vfs_mount_t *vfs_cur;
    vn_vfs_mount_t *vfs_mount_table;
    vn_obj_t vn_gen_exit_exception;          // GeneratorExit used by generator close()
    vn_obj_t vn_root_spare[4];               // roots for later subsystems (keeps the layout)

    // ---- end of the root section (qstr_last_chunk is scanned separately) ----
    char *qstr_last_chunk;
    size_t qstr_last_alloc;
    size_t qstr_last_used;

    uint8_t map_lookup_cache[VANTOR_MAP_LOOKUP_CACHE_SIZE];
    uint8_t vn_optimise_value;
    bool vn_initialised;

    // The message of the emergency exception: when even the exception object could not be
    // allocated (heap locked or full), its message is formatted here, truncated to fit, so that
    // MemoryError("... heap is locked") and exceptions raised in finalisers keep their text.
    // Static storage only, so it needs no scanning.
    vn_obj_str_t vn_emergency_msg_str;
    vn_rom_obj_tuple_t<1> vn_emergency_args;
    char vn_emergency_msg_buf[VANTOR_EMERGENCY_MSG_LEN];
};

struct vn_state_ctx_t {
    vn_state_thread_t thread;
    vn_state_vm_t vm;
    vn_state_mem_t mem;
};

extern vn_state_ctx_t vn_state_ctx;

#define VN_STATE_VM(x) (vn_state_ctx.vm.x)
#define VN_STATE_MEM(x) (vn_state_ctx.mem.x)
#define VN_STATE_THREAD(x) (vn_state_ctx.thread.x)
#define VN_STATE_MAIN_THREAD(x) (vn_state_ctx.thread.x)

// The root section, as [start, end) word addresses.
inline void **vn_state_root_start() {
    return reinterpret_cast<void **>(&vn_state_ctx.thread.dict_locals);
}
inline void **vn_state_root_end() {
    return reinterpret_cast<void **>(&vn_state_ctx.vm.qstr_last_chunk);
}
