// The garbage-collected heap: mark and sweep, non-moving, conservative.
//
// Memory is handed out in 16-byte blocks from one or more areas. Each area is a pool of blocks
// preceded by three bit tables:
//   ATB  2 bits per block: FREE, HEAD (first block of an allocation), TAIL (further block of
//        the same allocation), MARK (a HEAD reached during the current collection);
//   FTB  1 bit per block: the allocation has a finaliser (set on its head block);
//   CTB  1 bit per block: the allocation's contents may hold pointers and are scanned.
// The first area is carved from the port heap at interpreter start; when an allocation fails
// even after a collection the heap grows by another area from the port heap (through the
// vn_hal_heap_* hooks, py/vnhal.h), about doubling, and areas left empty by a sweep go back.
//
// Invariants:
//  * every allocation starts on a block boundary, is a HEAD followed by zero or more TAILs, and
//    lies inside one area's pool;
//  * a word keeps an allocation alive only if it equals the address of its first byte
//    (pointers into the middle of an allocation do not);
//  * no FREE block lies before an area's gc_last_free_atb_index (in ATB bytes), and no run of
//    2, 4 or 8 FREE blocks starts before the matching entry of gc_last_free_run_atb_index:
//    a request starts its first-fit scan at the bound of its size class, which only skips
//    blocks that cannot begin a long enough run (placement is plain first fit); a larger
//    class's stored bound may lag below a smaller one's (the search takes the highest);
//  * while the no-fit memo is set, no run of gc_nofit_blocks or more FREE blocks starts in its
//    stretch; any free or sweep clears it;
//  * no block after an area's gc_last_used_block is in use;
//  * while bit 0 of the lock depth is set a collection is running; any non-zero lock depth
//    makes allocation fail (finalisers may free but cannot allocate).
// Collection marks from the interpreter state's root section, the pystack, the registers and
// native stack, and the roots that other subsystems register; it then runs the finalisers of
// unreachable objects, frees them and returns empty added areas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/vnconfig.h"

// Flags of gc_alloc.
enum : uint8_t {
    GC_ALLOC_FLAG_HAS_FINALISER = 1,
    GC_ALLOC_FLAG_NO_SCAN = 2,  // pure data: never scanned for pointers
    // With NO_SCAN only: the memory is handed out as it is, not zeroed, for a caller that
    // writes every byte before reading it (the digit buffers of long arithmetic).
    GC_ALLOC_FLAG_NO_ZERO = 4,
};

void gc_init(void *start, void *end);
void gc_deinit();   // finalise and free everything; returns added areas; clears the first area
void gc_add(void *start, void *end);

// Collection. gc_collect (supplied by the run loop, which adds the system's roots; the core has
// a weak fallback with only the interpreter's own roots) is:
//     gc_collect_start(); gc_helper_collect_regs_and_stack(); <extra roots>; gc_collect_end();
void gc_collect();
void gc_collect_start();
void gc_collect_root(void **ptrs, size_t len);
void gc_collect_ptr(void *ptr);
void gc_helper_collect_regs_and_stack();
void gc_collect_end();
void gc_sweep_all();

void gc_lock();
void gc_unlock();
bool gc_is_locked();
bool gc_alloc_possible();   // a heap exists (an interpreter instance is running)
bool gc_ptr_on_heap(const void *ptr);  // inside the pool of some area (head or not)

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags);
void gc_free(void *ptr);
size_t gc_nbytes(const void *ptr);  // bytes of the allocation that starts at ptr, 0 if none
void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move);
bool gc_has_finaliser(const void *ptr);

size_t gc_get_max_new_split();  // largest new area the port heap could still give

struct gc_info_t {
    size_t total;          // pool bytes of all areas
    size_t used;
    size_t free;
    size_t max_free;       // longest run of free blocks, in blocks
    size_t num_1block;
    size_t num_2block;
    size_t max_block;      // largest allocation, in blocks
    size_t max_new_split;
};
void gc_info(gc_info_t *info);
void gc_dump_info(const struct vn_print_t *print);

// Automatic collection (the gc module's enable/disable).
void gc_set_auto_collect(bool enabled);
bool gc_auto_collect_enabled();

// Bytes an area must span to hold n_blocks blocks (tables and area record included).
size_t gc_area_bytes_for_blocks(size_t n_blocks);

// ---- Test and debug switches ------------------------------------------------------------------

// Let `n` more allocations succeed (0 = none), then fail the next `count` ones; n = -1 turns
// the switch off. Counted in gc_alloc and in gc_realloc when it grows; with
// VANTOR_GC_FAIL_INJECTION 0 it does nothing.
void gc_fail_after(long n, long count = 1);

// Collect before every allocation, at run time (the VANTOR_GC_STRESS build turns it on for
// the whole run; tests may turn it on around one operation).
void gc_set_stress(bool on);
bool gc_stress();

// Counters since gc_init: collections run, allocations made.
size_t gc_collections();
size_t gc_allocations();

// Heap verifier (py/gc_verify.cpp). Checks every area: table entries form valid HEAD/TAIL
// runs, FTB/CTB bits sit only on heads, nothing in use lies past gc_last_used_block, no free
// block lies before gc_last_free_atb_index, and every word of a scanned allocation that looks
// like a heap pointer points at a block head (unless allow_interior). Returns the number of
// problems found and describes the first ones through `print` (may be null).
size_t gc_verify(const struct vn_print_t *print, bool allow_interior = true);

// The Python `gc` module (py/modgc.cpp): collect, disable, enable, isenabled, mem_free,
// mem_alloc.
struct vn_obj_module_t;
extern const vn_obj_module_t vn_module_gc;
