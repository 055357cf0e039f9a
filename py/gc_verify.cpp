// The heap verifier: checks the collector's invariants over every area. Tests call gc_verify()
// after exercising the heap; it is cheap enough to run after every unit of work in a debug
// build, and it never changes the heap.
//
// Checked for each area:
//  * no MARK block outside a collection; every TAIL follows a HEAD or a TAIL;
//  * finaliser and scan bits are set only on HEAD blocks;
//  * no block after gc_last_used_block is in use; no FREE block lies before
//    gc_last_free_atb_index; for each run class c, no run of (2 << c) or more free blocks
//    starts before gc_last_free_run_atb_index[c]; while the no-fit memo is set, no run long
//    enough for it starts inside its stretch;
//  * the tables lie before the pool, the pool ends on a block boundary;
//  * every block-aligned word of a scanned allocation that points into a pool points at the
//    head of a live allocation: a word pointing at a FREE block is a dangling reference, one
//    pointing at a TAIL is an interior reference (reported unless allow_interior).
#include <cstring>

#include "py/gc.h"
#include "py/vnprint.h"
#include "py/vnstate.h"

unsigned gc_verify_atb(const vn_state_mem_area_t *a, size_t block);
bool gc_verify_ftb(const vn_state_mem_area_t *a, size_t block);
bool gc_verify_ctb(const vn_state_mem_area_t *a, size_t block);
size_t gc_verify_areas(const vn_print_t *print, bool allow_interior);

namespace {

constexpr size_t kMaxReports = 8;

const char *const kRunReports[] = {
    "run of 2 or more free blocks before gc_last_free_run_atb_index[0]",
    "run of 4 or more free blocks before gc_last_free_run_atb_index[1]",
    "run of 8 or more free blocks before gc_last_free_run_atb_index[2]",
};
static_assert(sizeof(kRunReports) / sizeof(kRunReports[0]) == VN_GC_RUN_CLASSES);

struct verifier_t {
    const vn_print_t *print;
    size_t problems = 0;

    void report(const char *what, size_t area_index, size_t block) {
        if (print != nullptr && problems < kMaxReports) {
            vn_printf(print, "heap: %s (area %u, block %u)\n", what, static_cast<unsigned>(area_index),
                      static_cast<unsigned>(block));
        }
        problems++;
    }
};

const vn_state_mem_area_t *area_holding(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (const vn_state_mem_area_t *a = &VN_STATE_MEM(area); a != nullptr; a = a->next) {
        if (a->gc_pool_start != nullptr && b >= a->gc_pool_start && b < a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}

}  // namespace

size_t gc_verify_areas(const vn_print_t *print, bool allow_interior) {
    verifier_t v{print};
    if (!gc_alloc_possible()) {
        return 0;
    }
    size_t index = 0;
    for (const vn_state_mem_area_t *a = &VN_STATE_MEM(area); a != nullptr; a = a->next, index++) {
        size_t n = a->gc_alloc_table_byte_len * 4;
        if (a->gc_collect_table_start + (n + 7) / 8 > a->gc_pool_start ||
            a->gc_pool_start + n * 16 != a->gc_pool_end ||
            (reinterpret_cast<uintptr_t>(a->gc_pool_start) & 15) != 0) {
            v.report("area tables overlap the pool or the pool is misaligned", index, 0);
            continue;
        }
        if (a->gc_alloc_table_start[a->gc_alloc_table_byte_len] != 0) {
            v.report("gap byte after the allocation table is not zero", index, n);
        }
        unsigned prev = 0;
        size_t head = 0;
        for (size_t b = 0; b < n; b++) {
            unsigned st = gc_verify_atb(a, b);
            bool in_use = st != 0;
            if (st == 3) {
                v.report("MARK block outside a collection", index, b);
            }
            if (st == 2 && prev != 1 && prev != 2) {
                v.report("TAIL block without a HEAD", index, b);
            }
            if (st != 1 && (gc_verify_ftb(a, b) || gc_verify_ctb(a, b))) {
                v.report("finaliser or scan bit on a block that is not a HEAD", index, b);
            }
            if (in_use && b > a->gc_last_used_block) {
                v.report("block in use after gc_last_used_block", index, b);
            }
            if (!in_use && b / 4 < a->gc_last_free_atb_index) {
                v.report("free block before gc_last_free_atb_index", index, b);
            }
            if (!in_use && (b == 0 || gc_verify_atb(a, b - 1) != 0)) {
                // b starts a run of free blocks: check it against every class it is long
                // enough for.
                size_t run = 1;
                while (b + run < n && gc_verify_atb(a, b + run) == 0) {
                    run++;
                }
                if (VN_STATE_MEM(gc_nofit_area) == a && b / 4 >= VN_STATE_MEM(gc_nofit_from) &&
                    b / 4 < VN_STATE_MEM(gc_nofit_to) && run >= VN_STATE_MEM(gc_nofit_blocks)) {
                    v.report("run of free blocks long enough for the no-fit memo inside its stretch", index, b);
                }
                for (unsigned c = 0; c < VN_GC_RUN_CLASSES; c++) {
                    if (run >= (size_t(2) << c) && b / 4 < a->gc_last_free_run_atb_index[c]) {
                        v.report(kRunReports[c], index, b);
                    }
                }
            }
            if (st == 1) {
                head = b;
            }
            // At the end of a scanned allocation, check its words.
            bool ends = st != 0 && (b + 1 == n || gc_verify_atb(a, b + 1) != 2);
            if (ends && gc_verify_atb(a, head) == 1 && gc_verify_ctb(a, head)) {
                void *const *words = reinterpret_cast<void *const *>(a->gc_pool_start + head * 16);
                size_t n_words = (b + 1 - head) * 16 / sizeof(void *);
                for (size_t i = 0; i < n_words; i++) {
                    void *w = words[i];
                    if ((reinterpret_cast<uintptr_t>(w) & 15) != 0) {
                        continue;
                    }
                    const vn_state_mem_area_t *ta = area_holding(w);
                    if (ta == nullptr) {
                        continue;
                    }
                    size_t tb = static_cast<size_t>(static_cast<const uint8_t *>(w) - ta->gc_pool_start) / 16;
                    unsigned tst = gc_verify_atb(ta, tb);
                    if (tst == 0) {
                        v.report("scanned allocation refers to a free block", index, head);
                    } else if (tst == 2 && !allow_interior) {
                        v.report("scanned allocation refers into the middle of an allocation", index, head);
                    }
                }
            }
            prev = st;
        }
    }
    if (print != nullptr && v.problems > kMaxReports) {
        vn_printf(print, "heap: %u more problems\n", static_cast<unsigned>(v.problems - kMaxReports));
    }
    return v.problems;
}
