// The garbage-collected heap (model and invariants: py/gc.h).
//
// Table encoding. Block k of an area is described by
//   ATB byte k/4, bits 2*(k%4)..2*(k%4)+1   (FREE 0, HEAD 1, TAIL 2, MARK 3)
//   FTB byte k/8, bit k%8                    (finaliser)
//   CTB byte k/8, bit k%8                    (scan contents)
// A zero gap byte follows the ATB, so a scan for the end of a TAIL run that reaches the last
// block stops there instead of reading the FTB.
//
// Marking is iterative with a fixed stack of (block, area) pairs; when it fills, the overflow
// flag is set and gc_collect_end rescans every marked block until no overflow happens, so any
// graph depth is marked completely with bounded native stack use.
//
// Cost. Every walk over the tables (allocation search, marking the length of an allocation,
// freeing, the sweep, the finaliser scan) steps over whole table bytes and 64-bit words where
// all their blocks are alike (free, in use, TAIL of one allocation, no finaliser), so long
// allocations and long free or used stretches cost a few instructions per 32 blocks. Placement
// stays exactly first fit: the search starts per size class and the no-fit memo only skip
// blocks that cannot begin a long enough run.
#include "py/gc.h"

#include <cstring>

#include "py/nlr.h"
#include "py/runtime.h"
#include "py/vnhal.h"
#include "py/vnstate.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VN_GC_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VN_GC_ASAN 1
#endif
#define VN_NO_ASAN __attribute__((no_sanitize_address))

namespace {

constexpr size_t BYTES_PER_BLOCK = VANTOR_BYTES_PER_GC_BLOCK;
constexpr size_t WORDS_PER_BLOCK = BYTES_PER_BLOCK / sizeof(void *);
constexpr size_t BLOCKS_PER_ATB = 4;
constexpr size_t BLOCKS_PER_FTB = 8;
static_assert(BYTES_PER_BLOCK == 16, "block size is fixed by the table formulas");

enum : uint8_t { AT_FREE = 0, AT_HEAD = 1, AT_TAIL = 2, AT_MARK = 3 };

using area_t = vn_state_mem_area_t;

inline area_t *first_area() {
    return &VN_STATE_MEM(area);
}

inline size_t area_blocks(const area_t *a) {
    return a->gc_alloc_table_byte_len * BLOCKS_PER_ATB;
}

inline unsigned atb_get(const area_t *a, size_t block) {
    VN_ASSERT(block < area_blocks(a));
    return (a->gc_alloc_table_start[block / BLOCKS_PER_ATB] >> (2 * (block % BLOCKS_PER_ATB))) & 3;
}
inline void atb_set(area_t *a, size_t block, unsigned state) {
    VN_ASSERT(block < area_blocks(a));
    uint8_t &b = a->gc_alloc_table_start[block / BLOCKS_PER_ATB];
    unsigned shift = 2 * (block % BLOCKS_PER_ATB);
    b = static_cast<uint8_t>((b & ~(3u << shift)) | (state << shift));
}
inline bool bit_get(const uint8_t *table, size_t block) {
    return (table[block / BLOCKS_PER_FTB] >> (block % BLOCKS_PER_FTB)) & 1;
}
inline void bit_set(uint8_t *table, size_t block) {
    table[block / BLOCKS_PER_FTB] = static_cast<uint8_t>(table[block / BLOCKS_PER_FTB] | (1u << (block % BLOCKS_PER_FTB)));
}
inline void bit_clear(uint8_t *table, size_t block) {
    table[block / BLOCKS_PER_FTB] = static_cast<uint8_t>(table[block / BLOCKS_PER_FTB] & ~(1u << (block % BLOCKS_PER_FTB)));
}

inline size_t block_of(const area_t *a, const void *ptr) {
    return static_cast<size_t>(static_cast<const uint8_t *>(ptr) - a->gc_pool_start) / BYTES_PER_BLOCK;
}
inline void *ptr_of(const area_t *a, size_t block) {
    return a->gc_pool_start + block * BYTES_PER_BLOCK;
}

// The area whose pool holds ptr, or null.
area_t *area_of(const void *ptr) {
    const uint8_t *p = static_cast<const uint8_t *>(ptr);
    for (area_t *a = first_area(); a != nullptr; a = a->next) {
        if (a->gc_pool_start != nullptr && p >= a->gc_pool_start && p < a->gc_pool_end) {
            return a;
        }
    }
    return nullptr;
}

// The area holding ptr if ptr is the address of an allocation's head block (or MARK during a
// collection), else null.
area_t *area_of_head(const void *ptr, size_t *block_out) {
    if ((reinterpret_cast<uintptr_t>(ptr) & (BYTES_PER_BLOCK - 1)) != 0) {
        return nullptr;
    }
    area_t *a = area_of(ptr);
    if (a == nullptr) {
        return nullptr;
    }
    size_t block = block_of(a, ptr);
    unsigned st = atb_get(a, block);
    if (st != AT_HEAD && st != AT_MARK) {
        return nullptr;
    }
    *block_out = block;
    return a;
}

// A table byte (or word) whose four (or 32) blocks are all in one state.
constexpr uint8_t ATB_ALL_TAIL = 0xaa;
constexpr uint64_t ATB_WORD_ALL_TAIL = 0xaaaaaaaaaaaaaaaau;

// Blocks in the allocation starting at `block` (counting its TAIL blocks). Whole table bytes
// and words of TAIL are stepped over at once, which is what keeps long allocations cheap to
// free and to mark. The gap byte after the ATB is zero, so the scan always stops at the
// table's end.
size_t alloc_blocks(const area_t *a, size_t block) {
    size_t n = area_blocks(a);
    size_t end = block + 1;
    while (end < n && end % BLOCKS_PER_ATB != 0) {
        if (atb_get(a, end) != AT_TAIL) {
            return end - block;
        }
        end++;
    }
    const uint8_t *atb = a->gc_alloc_table_start;
    size_t byte = end / BLOCKS_PER_ATB;
    const size_t len = a->gc_alloc_table_byte_len;
    while (byte + 8 <= len) {
        uint64_t w;
        memcpy(&w, atb + byte, sizeof(w));
        if (w != ATB_WORD_ALL_TAIL) {
            break;
        }
        byte += 8;
    }
    while (byte < len && atb[byte] == ATB_ALL_TAIL) {
        byte++;
    }
    end = byte * BLOCKS_PER_ATB;
    while (end < n && atb_get(a, end) == AT_TAIL) {
        end++;
    }
    return end - block;
}

// Blocks [from, to) take `state`; whole table bytes in the middle are written at once.
inline void atb_fill(area_t *a, size_t from, size_t to, unsigned state) {
    static constexpr uint8_t FILL[4] = {0x00, 0x55, 0xaa, 0xff};
    while (from < to && from % BLOCKS_PER_ATB != 0) {
        atb_set(a, from++, state);
    }
    size_t whole_end = to - to % BLOCKS_PER_ATB;
    if (from < whole_end) {
        VN_ASSERT(whole_end <= area_blocks(a));
        memset(a->gc_alloc_table_start + from / BLOCKS_PER_ATB, FILL[state], (whole_end - from) / BLOCKS_PER_ATB);
        from = whole_end;
    }
    while (from < to) {
        atb_set(a, from++, state);
    }
}

// ---- Search starts ---------------------------------------------------------------------------
//
// Each area keeps one search start per size class: class 0 is gc_last_free_atb_index (no FREE
// block before it), class c > 0 is gc_last_free_run_atb_index[c - 1] (no run of 2^c or more
// FREE blocks starts before it); all are ATB byte indices. A request of n blocks may start
// looking at the bound of any class c with 2^c <= n: every run long enough for it is also a
// run of 2^c, and a run that starts earlier and reaches into the search only shows its
// remainder, which is shorter than 2^c and so cannot satisfy the request. The placement is
// therefore exactly that of a first-fit scan from block 0; the bounds only save work.
//
// The bounds are lowered on free and shrink (to the start of the merged run, for the classes
// it is long enough for), raised by searches only over ground the search covered, and set
// exactly by a sweep.

constexpr unsigned N_CLASSES = 1 + VN_GC_RUN_CLASSES;
constexpr size_t LARGEST_CLASS_BLOCKS = size_t(1) << (N_CLASSES - 1);
// Requests of at least this many blocks use and keep the no-fit memo (vn_state_mem_t).
constexpr size_t NOFIT_MIN_BLOCKS = 32;

inline size_t &class_bound(area_t *a, unsigned c) {
    return c == 0 ? a->gc_last_free_atb_index : a->gc_last_free_run_atb_index[c - 1];
}

// The largest class whose runs are no longer than n blocks.
inline unsigned class_of(size_t n) {
    unsigned c = 0;
    while (c + 1 < N_CLASSES && (size_t(1) << (c + 1)) <= n) {
        c++;
    }
    return c;
}

// A run of 2^(c+1) blocks is also a run of 2^c, so the bound that holds for a class is at
// least the highest bound of the smaller classes. Searches raise only the classes they use
// (the search start takes that maximum), so a larger class's stored bound may lag below; this
// writes the maximum back, which must happen before any smaller class is lowered.
inline void order_bounds(area_t *a) {
    for (unsigned c = 1; c < N_CLASSES; c++) {
        if (class_bound(a, c) < class_bound(a, c - 1)) {
            class_bound(a, c) = class_bound(a, c - 1);
        }
    }
}

// The run of free blocks a walk over the tables is in, and where the first run reaching each
// class's length starts. A run of 2^c blocks is one of every smaller class too, so the classes
// met so far are always 0..met-1.
struct free_runs_t {
    size_t run = 0;
    size_t run_start = 0;
    unsigned met = 0;
    size_t first[N_CLASSES];

    // k more free blocks from block `at` on (extending the current run, or starting one).
    void add(size_t at, size_t k) {
        if (run == 0) {
            run_start = at;
        }
        run += k;
        while (met < N_CLASSES && run >= (size_t(1) << met)) {
            first[met++] = run_start;
        }
    }
};

void set_all_bounds(area_t *a, size_t byte) {
    for (unsigned c = 0; c < N_CLASSES; c++) {
        class_bound(a, c) = byte;
    }
}

void area_setup(area_t *a, uint8_t *tables_start, uint8_t *end) {
    end = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(end) & ~uintptr_t(BYTES_PER_BLOCK - 1));
    size_t span = end > tables_start ? static_cast<size_t>(end - tables_start) : 0;
    // Each ATB byte stands for 4 blocks = 512 bits of pool plus 8 + 4 + 4 bits of tables.
    // (8 * span / 528, divided directly so that no span overflows a 32-bit size.)
    size_t atb = span > 0 ? (span - 1) / 66 : 0;
    size_t ftb = (atb * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
    // Integer rounding can leave the tables one byte short of room; shrink until they fit.
    while (atb > 0 && atb + 1 + 2 * ftb + atb * BLOCKS_PER_ATB * BYTES_PER_BLOCK > span) {
        atb--;
        ftb = (atb * BLOCKS_PER_ATB + BLOCKS_PER_FTB - 1) / BLOCKS_PER_FTB;
    }
    a->next = nullptr;
    a->gc_alloc_table_start = tables_start;
    a->gc_alloc_table_byte_len = atb;
    a->gc_finaliser_table_start = tables_start + atb + 1;
    a->gc_collect_table_start = a->gc_finaliser_table_start + ftb;
    a->gc_pool_end = end;
    a->gc_pool_start = end - atb * BLOCKS_PER_ATB * BYTES_PER_BLOCK;
    set_all_bounds(a, 0);
    a->gc_last_used_block = 0;
    memset(tables_start, 0, atb + 1 + 2 * ftb);
    VN_ASSERT(a->gc_collect_table_start + ftb <= a->gc_pool_start);
}

inline bool collecting() {
    return VN_STATE_THREAD(gc_lock_depth) & 1;
}

// ---- Marking -------------------------------------------------------------------------------

void mark_subtree(area_t *area, size_t block);

// Test one candidate word; mark and descend when it is the head of an unmarked allocation.
inline void mark_candidate(void *ptr) {
    size_t block;
    area_t *a = area_of_head(ptr, &block);
    if (a != nullptr && atb_get(a, block) == AT_HEAD) {
        atb_set(a, block, AT_MARK);
        mark_subtree(a, block);
    }
}

void mark_subtree(area_t *area, size_t block) {
    size_t sp = 0;
    for (;;) {
        if (bit_get(area->gc_collect_table_start, block)) {
            size_t n_words = alloc_blocks(area, block) * WORDS_PER_BLOCK;
            void **words = static_cast<void **>(ptr_of(area, block));
            for (size_t i = 0; i < n_words; i++) {
                size_t child;
                area_t *ca = area_of_head(words[i], &child);
                if (ca != nullptr && atb_get(ca, child) == AT_HEAD) {
                    atb_set(ca, child, AT_MARK);
                    if (sp < VANTOR_GC_STACK_SIZE) {
                        VN_STATE_MEM(gc_block_stack)[sp] = child;
                        VN_STATE_MEM(gc_area_stack)[sp] = ca;
                        sp++;
                    } else {
                        VN_STATE_MEM(gc_stack_overflow) = 1;
                    }
                }
            }
        }
        if (sp == 0) {
            return;
        }
        sp--;
        block = VN_STATE_MEM(gc_block_stack)[sp];
        area = VN_STATE_MEM(gc_area_stack)[sp];
    }
}

// Re-mark the children of every marked block after a mark-stack overflow.
void deal_with_stack_overflow() {
    while (VN_STATE_MEM(gc_stack_overflow)) {
        VN_STATE_MEM(gc_stack_overflow) = 0;
        for (area_t *a = first_area(); a != nullptr; a = a->next) {
            size_t n = area_blocks(a);
            for (size_t b = 0; b < n; b++) {
                if (atb_get(a, b) == AT_MARK) {
                    mark_subtree(a, b);
                }
            }
        }
    }
}

// Words of the native stack: reading redzones and dead slots is the point here, so the
// sanitizer must not check these loads.
VN_NO_ASAN void scan_words_unchecked(void *const *start, size_t n) {
    for (size_t i = 0; i < n; i++) {
        void *w;
        __builtin_memcpy(&w, start + i, sizeof(w));
        mark_candidate(w);
    }
}

// ---- Finalisers and sweep --------------------------------------------------------------------

void run_finaliser(void *obj) {
    vn_obj_base_t *base = static_cast<vn_obj_base_t *>(obj);
    if (base->type == nullptr) {
        return;  // allocated but never built
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_obj_t dest[2];
        vn_load_method_maybe(VN_OBJ_FROM_PTR(obj), VN_QSTR___del__, dest);
        if (dest[0] != VN_OBJ_NULL) {
            vn_call_method_n_kw(0, 0, dest);
        }
        nlr_pop();
    } else {
        vn_printf(&vn_plat_print, "Exception ignored in finaliser: ");
        vn_obj_print_exception(&vn_plat_print, nlr.ret_val);
    }
}

void run_finalisers() {
    for (area_t *a = first_area(); a != nullptr; a = a->next) {
        if (area_blocks(a) == 0) {
            continue;
        }
        // Most blocks have no finaliser: the table is read a word (64 blocks) at a time and
        // only set bits are looked at. A finaliser may free blocks (clearing their bits) but
        // cannot allocate, so the words not yet read stay valid.
        const uint8_t *ftb = a->gc_finaliser_table_start;
        size_t last = a->gc_last_used_block;
        size_t ftb_len = last / BLOCKS_PER_FTB + 1;
        for (size_t byte = 0; byte < ftb_len;) {
            if (byte + 8 <= ftb_len) {
                uint64_t w;
                memcpy(&w, ftb + byte, sizeof(w));
                if (w == 0) {
                    byte += 8;
                    continue;
                }
            }
            if (ftb[byte] != 0) {
                for (size_t j = 0; j < BLOCKS_PER_FTB; j++) {
                    size_t b = byte * BLOCKS_PER_FTB + j;
                    if (b <= last && bit_get(ftb, b) && atb_get(a, b) == AT_HEAD) {
                        bit_clear(a->gc_finaliser_table_start, b);
                        run_finaliser(ptr_of(a, b));
                    }
                }
            }
            byte++;
        }
    }
}

void poison_blocks(area_t *a, size_t block, size_t n) {
#if VANTOR_GC_POISON_FREED
    memset(ptr_of(a, block), 0xa5, n * BYTES_PER_BLOCK);
#else
    (void)a;
    (void)block;
    (void)n;
#endif
}

// What the sweep does to one table byte, given whether the allocation running into it from
// before is being freed: the new byte, which of its four blocks are free afterwards, which
// were the HEAD of a freed allocation (their finaliser and scan bits are cleared) or were freed
// at all (for poisoning), 1 + the highest block still in use (0 for none), whether a marked
// allocation starts in it, and whether the allocation running out of it is being freed.
struct sweep_step_t {
    uint8_t out;
    uint8_t free_mask;
    uint8_t head_freed;
    uint8_t freed;
    uint8_t last_used;
    bool any_mark;
    bool freeing_out;
};

struct sweep_table_t {
    sweep_step_t step[2][256];
};

constexpr sweep_table_t make_sweep_table() {
    sweep_table_t t{};
    for (unsigned fin = 0; fin < 2; fin++) {
        for (unsigned v = 0; v < 256; v++) {
            sweep_step_t e{};
            bool freeing = fin != 0;
            unsigned out = 0;
            for (unsigned j = 0; j < BLOCKS_PER_ATB; j++) {
                unsigned st = (v >> (2 * j)) & 3;
                unsigned bit = 1u << j;
                unsigned now = AT_FREE;
                switch (st) {
                    case AT_HEAD:
                        freeing = true;
                        e.free_mask |= bit;
                        e.head_freed |= bit;
                        e.freed |= bit;
                        break;
                    case AT_TAIL:
                        if (freeing) {
                            e.free_mask |= bit;
                            e.freed |= bit;
                        } else {
                            now = AT_TAIL;
                            e.last_used = static_cast<uint8_t>(j + 1);
                        }
                        break;
                    case AT_MARK:
                        now = AT_HEAD;
                        freeing = false;
                        e.last_used = static_cast<uint8_t>(j + 1);
                        e.any_mark = true;
                        break;
                    default:
                        freeing = false;
                        e.free_mask |= bit;
                        break;
                }
                out |= now << (2 * j);
            }
            e.out = static_cast<uint8_t>(out);
            e.freeing_out = freeing;
            t.step[fin][v] = e;
        }
    }
    return t;
}

constexpr sweep_table_t SWEEP_TABLE = make_sweep_table();
static_assert(SWEEP_TABLE.step[1][ATB_ALL_TAIL].free_mask == 0xf && SWEEP_TABLE.step[0][0x03].out == 0x01);

// Free unmarked allocations, turn MARK back into HEAD, and set each area's last used block
// and its search starts exactly: the walk sees every block's final state, and every block
// after the last one walked is free.
//
// The walk is by table bytes: a byte of four FREE blocks, or of four TAIL blocks (the middle
// of a long allocation, kept or freed whole with its head), is settled without looking at its
// blocks, and a word of 32 such blocks at once; only bytes holding a HEAD or MARK, or a mix,
// are walked block by block.
void sweep() {
    VN_STATE_MEM(gc_nofit_area) = nullptr;
    area_t *prev = nullptr;
    for (area_t *a = first_area(); a != nullptr;) {
        area_t *next = a->next;
        size_t n = area_blocks(a);
        size_t last = n == 0 ? 0 : a->gc_last_used_block;
        size_t new_last = 0;
        bool any_used = false;
        bool freeing = false;
        free_runs_t runs;
        uint8_t *atb = a->gc_alloc_table_start;
        // Blocks up to the end of last's table byte are walked; the rest are free.
        size_t walk_end = n == 0 ? 0 : VN_ALIGN_UP(last + 1, BLOCKS_PER_ATB);
        if (walk_end > n) {
            walk_end = n;
        }
        size_t b = 0;
        while (b < walk_end) {
            size_t byte = b / BLOCKS_PER_ATB;
            if (b + 32 <= walk_end) {
                uint64_t w;
                memcpy(&w, atb + byte, sizeof(w));
                if (w == 0) {
                    freeing = false;
                    runs.add(b, 32);
                    b += 32;
                    continue;
                }
                if (w == ATB_WORD_ALL_TAIL) {
                    if (freeing) {
                        memset(atb + byte, 0, sizeof(w));
                        poison_blocks(a, b, 32);
                        runs.add(b, 32);
                    } else {
                        runs.run = 0;
                        new_last = b + 31;
                    }
                    b += 32;
                    continue;
                }
            }
            uint8_t v = atb[byte];
            if (v == 0) {
                freeing = false;
                runs.add(b, BLOCKS_PER_ATB);
                b += BLOCKS_PER_ATB;
                continue;
            }
            if (v == ATB_ALL_TAIL) {
                if (freeing) {
                    atb[byte] = 0;
                    poison_blocks(a, b, BLOCKS_PER_ATB);
                    runs.add(b, BLOCKS_PER_ATB);
                } else {
                    runs.run = 0;
                    new_last = b + BLOCKS_PER_ATB - 1;
                }
                b += BLOCKS_PER_ATB;
                continue;
            }
            // A byte with a HEAD, a MARK or a mix: all four blocks through the table at once.
            const sweep_step_t &e = SWEEP_TABLE.step[freeing][v];
            atb[byte] = e.out;
            if (e.head_freed != 0) {
                // b is a multiple of 4, so the byte's four bits share one table byte.
                uint8_t keep = static_cast<uint8_t>(~(e.head_freed << (b % BLOCKS_PER_FTB)));
                a->gc_finaliser_table_start[b / BLOCKS_PER_FTB] &= keep;
                a->gc_collect_table_start[b / BLOCKS_PER_FTB] &= keep;
            }
            if (e.freed != 0) {
                for (size_t j = 0; j < BLOCKS_PER_ATB; j++) {
                    if (e.freed & (1u << j)) {
                        poison_blocks(a, b + j, 1);
                    }
                }
            }
            if (e.last_used != 0) {
                new_last = b + e.last_used - 1;
            }
            any_used |= e.any_mark;
            freeing = e.freeing_out;
            if (e.free_mask == 0xf) {
                runs.add(b, BLOCKS_PER_ATB);
            } else {
                for (size_t j = 0; j < BLOCKS_PER_ATB; j++) {
                    if (e.free_mask & (1u << j)) {
                        runs.add(b + j, 1);
                    } else {
                        runs.run = 0;
                    }
                }
            }
            b += BLOCKS_PER_ATB;
        }
        // Blocks b..n-1 are all free and extend the current run.
        if (b < n) {
            runs.add(b, n - b);
        }
        for (unsigned c = 0; c < N_CLASSES; c++) {
            class_bound(a, c) = c >= runs.met ? a->gc_alloc_table_byte_len : runs.first[c] / BLOCKS_PER_ATB;
        }
        a->gc_last_used_block = new_last;
        if (!any_used && prev != nullptr) {
            // An added area left empty goes back to the port heap.
            prev->next = next;
            vn_hal_heap_area_free(a);
        } else {
            prev = a;
        }
        a = next;
    }
}

// Try to find n free blocks; on success mark them and return the first block's address.
// First fit: the run taken is the earliest run of n free blocks in the earliest area that has
// one (areas before gc_last_free_area have no free block).
void *search_and_take(size_t n, unsigned flags) {
    const unsigned cls = class_of(n);
    for (area_t *a = VN_STATE_MEM(gc_last_free_area); a != nullptr; a = a->next) {
        size_t total = area_blocks(a);
        size_t start_byte = 0;
        for (unsigned c = 0; c <= cls; c++) {
            if (class_bound(a, c) > start_byte) {
                start_byte = class_bound(a, c);
            }
        }
        // A long request skips the stretch the no-fit memo vouches for. The bounds below stay
        // correct: only classes whose bound lies at or after the search start are raised.
        const bool long_request = n >= NOFIT_MIN_BLOCKS;
        size_t memo_from = start_byte;
        size_t memo_blocks = n;
        if (long_request && VN_STATE_MEM(gc_nofit_area) == a && VN_STATE_MEM(gc_nofit_blocks) <= n &&
            start_byte >= VN_STATE_MEM(gc_nofit_from) && start_byte < VN_STATE_MEM(gc_nofit_to)) {
            memo_from = VN_STATE_MEM(gc_nofit_from);
            start_byte = VN_STATE_MEM(gc_nofit_to);
            memo_blocks = VN_STATE_MEM(gc_nofit_blocks);
        }
        // Met on the way: where the first run reaching each class's length starts. A run
        // reaching into start_byte from before is counted only from there; it is shorter than
        // 2^cls, so it only matters to classes whose bound the search does not update.
        free_runs_t runs;
        size_t found_end = 0;
        bool found = false;
        const uint8_t *atb = a->gc_alloc_table_start;
        const size_t len = a->gc_alloc_table_byte_len;
        for (size_t byte = start_byte; byte < len && !found;) {
            if (byte + 8 <= len) {
                uint64_t w;
                memcpy(&w, atb + byte, sizeof(w));
                // Between runs, step over eight table bytes (32 blocks) at a time while every
                // block in them is in use: a 2-bit entry is FREE only when both its bits are
                // clear. A long stretch in use (everything allocated since the last sweep
                // lies between an early hole and the free end of the area) is then crossed
                // 128 blocks a step.
                if (runs.run == 0 && ((w | (w >> 1)) & 0x5555555555555555u) == 0x5555555555555555u) {
                    byte += 8;
                    while (byte + 32 <= len) {
                        uint64_t q[4];
                        memcpy(q, atb + byte, sizeof(q));
                        uint64_t used = (q[0] | (q[0] >> 1)) & (q[1] | (q[1] >> 1)) & (q[2] | (q[2] >> 1)) &
                                        (q[3] | (q[3] >> 1));
                        if ((used & 0x5555555555555555u) != 0x5555555555555555u) {
                            break;
                        }
                        byte += 32;
                    }
                    continue;
                }
                // 32 free blocks that do not complete the request.
                if (w == 0 && runs.run + 32 < n) {
                    runs.add(byte * BLOCKS_PER_ATB, 32);
                    byte += 8;
                    continue;
                }
            }
            uint8_t v = atb[byte];
            if (v == 0 && runs.run + BLOCKS_PER_ATB < n) {
                // Four free blocks that do not complete the request.
                runs.add(byte * BLOCKS_PER_ATB, BLOCKS_PER_ATB);
                byte++;
                continue;
            }
            for (size_t j = 0; j < BLOCKS_PER_ATB; j++) {
                if (((v >> (2 * j)) & 3) != AT_FREE) {
                    runs.run = 0;
                    continue;
                }
                size_t b = byte * BLOCKS_PER_ATB + j;
                runs.add(b, 1);
                if (runs.run >= n) {
                    found_end = b;
                    found = true;
                    break;
                }
            }
            byte++;
        }
        // Each class whose bound the search started from or passed may move up: the search
        // saw every block from start_byte on. Without a fit its first run (or the table's end)
        // is the new bound. With a fit, a class's first run before the one taken stays, else
        // no run of it starts before the block after the one taken.
        //
        // Raising a bound is never required (a bound only has to stay low enough), so only
        // the classes this request searched with, and those it met runs of, are raised: a
        // small request then touches one or two bounds. A larger class may be left below a
        // smaller one; the search start is the highest bound of the classes up to the
        // request's, which is the larger class's true bound, and freeing writes that back
        // before it lowers anything (order_bounds).
        size_t start = found ? found_end + 1 - n : 0;
        if (long_request) {
            // No run of n or more starts before the one taken (or before the end, without a
            // fit), from where the search began; the memo keeps the weaker of two claims
            // when it extends an earlier one.
            VN_STATE_MEM(gc_nofit_area) = a;
            VN_STATE_MEM(gc_nofit_from) = memo_from;
            VN_STATE_MEM(gc_nofit_to) = found ? start / BLOCKS_PER_ATB : len;
            VN_STATE_MEM(gc_nofit_blocks) = memo_blocks > n ? memo_blocks : n;
        }
        unsigned upto = runs.met > cls + 1 ? runs.met - 1 : cls;
        if (!found) {
            upto = N_CLASSES - 1;
        }
        for (unsigned c = 0; c <= upto; c++) {
            size_t &bound = class_bound(a, c);
            if (bound < start_byte) {
                continue;
            }
            size_t nb;
            if (!found) {
                nb = c >= runs.met ? len : runs.first[c] / BLOCKS_PER_ATB;
            } else if (c < runs.met && runs.first[c] < start) {
                nb = runs.first[c] / BLOCKS_PER_ATB;
            } else {
                nb = (found_end + 1) / BLOCKS_PER_ATB;
            }
            if (nb > bound) {
                bound = nb;
            }
        }
        if (!found) {
            continue;
        }
        size_t end = found_end;
        VN_FATAL_IF(end >= total);
        if (n == 1) {
            VN_STATE_MEM(gc_last_free_area) = a;
        }
        if (end > a->gc_last_used_block) {
            a->gc_last_used_block = end;
        }
        atb_set(a, start, AT_HEAD);
        atb_fill(a, start + 1, end + 1, AT_TAIL);
        void *ret = ptr_of(a, start);
        if (!(flags & GC_ALLOC_FLAG_NO_ZERO)) {
            memset(ret, 0, n * BYTES_PER_BLOCK);
        }
        if (flags & GC_ALLOC_FLAG_HAS_FINALISER) {
            bit_set(a->gc_finaliser_table_start, start);
        }
        if (flags & GC_ALLOC_FLAG_NO_SCAN) {
            bit_clear(a->gc_collect_table_start, start);
        } else {
            bit_set(a->gc_collect_table_start, start);
        }
        return ret;
    }
    return nullptr;
}

size_t total_blocks() {
    size_t n = 0;
    for (const area_t *a = first_area(); a != nullptr; a = a->next) {
        n += area_blocks(a);
    }
    return n;
}

// Add an area able to hold n blocks (about doubling the heap while memory lasts).
bool try_grow(size_t n_blocks) {
    size_t needed = gc_area_bytes_for_blocks(n_blocks);
    size_t available = vn_hal_heap_largest_free();
    if (needed > available) {
        return false;
    }
    size_t size = gc_area_bytes_for_blocks(total_blocks());
    if (size < needed) {
        size = needed;
    }
    if (size > available) {
        size = available;
    }
    void *mem = vn_hal_heap_area_alloc(size);
    if (mem == nullptr) {
        return false;
    }
    gc_add(mem, static_cast<uint8_t *>(mem) + size);
    return true;
}

// After blocks [block, block + m) of area a became FREE, make sure the next search can find
// them: the merged run (with free neighbours on either side) lowers the bound of every class
// it is long enough for to its start. Neighbours are looked at only as far as the largest
// class needs: a longer free run before the freed blocks already has its start below the
// bounds of all classes.
void note_freed(area_t *a, size_t block, size_t m) {
    if (a != VN_STATE_MEM(gc_last_free_area)) {
        VN_STATE_MEM(gc_last_free_area) = first_area();
    }
    size_t total = area_blocks(a);
    const uint8_t *atb = a->gc_alloc_table_start;
    // Whole free table bytes are counted four blocks at a time.
    size_t back = 0;
    while (back + 1 < LARGEST_CLASS_BLOCKS && back < block) {
        size_t at = block - back;  // the block after the next one to look at
        if (at % BLOCKS_PER_ATB == 0 && at >= BLOCKS_PER_ATB && back + BLOCKS_PER_ATB < LARGEST_CLASS_BLOCKS &&
            atb[at / BLOCKS_PER_ATB - 1] == 0) {
            back += BLOCKS_PER_ATB;
            continue;
        }
        if (atb_get(a, at - 1) != AT_FREE) {
            break;
        }
        back++;
    }
    size_t ahead = 0;
    size_t end = block + m;
    while (ahead + 1 < LARGEST_CLASS_BLOCKS && end + ahead < total) {
        size_t at = end + ahead;
        if (at % BLOCKS_PER_ATB == 0 && at + BLOCKS_PER_ATB <= total && ahead + BLOCKS_PER_ATB < LARGEST_CLASS_BLOCKS &&
            atb[at / BLOCKS_PER_ATB] == 0) {
            ahead += BLOCKS_PER_ATB;
            continue;
        }
        if (atb_get(a, at) != AT_FREE) {
            break;
        }
        ahead++;
    }
    size_t run = back + m + ahead;
    size_t byte = (block - back) / BLOCKS_PER_ATB;
    order_bounds(a);
    VN_STATE_MEM(gc_nofit_area) = nullptr;
    for (unsigned c = 0; c < N_CLASSES && (size_t(1) << c) <= run; c++) {
        if (byte < class_bound(a, c)) {
            class_bound(a, c) = byte;
        }
    }
}

bool fail_injected() {
#if VANTOR_GC_FAIL_INJECTION
    long &c = VN_STATE_MEM(gc_fail_countdown);
    if (c < 0) {
        return false;
    }
    if (c == 0) {
        if (--VN_STATE_MEM(gc_fail_count) <= 0) {
            c = -1;
        }
        return true;
    }
    c--;
#endif
    return false;
}

}  // namespace

// ---- Setup -----------------------------------------------------------------------------------

void gc_init(void *start, void *end) {
    area_t *a = first_area();
    area_setup(a, static_cast<uint8_t *>(start), static_cast<uint8_t *>(end));
    VN_STATE_THREAD(gc_lock_depth) = 0;
    VN_STATE_MEM(gc_auto_collect_enabled) = 1;
    VN_STATE_MEM(gc_last_free_area) = a;
    VN_STATE_MEM(gc_nofit_area) = nullptr;
    VN_STATE_MEM(gc_stack_overflow) = 0;
    VN_STATE_MEM(gc_collected) = 0;
    VN_STATE_MEM(gc_alloc_count) = 0;
    VN_STATE_MEM(gc_fail_countdown) = -1;
    VN_STATE_MEM(gc_stress) = VANTOR_GC_STRESS != 0;
}

void gc_add(void *start, void *end) {
    uint8_t *s = static_cast<uint8_t *>(start);
    area_t *a = reinterpret_cast<area_t *>(s);
    area_setup(a, s + sizeof(area_t), static_cast<uint8_t *>(end));
    area_t *tail = first_area();
    while (tail->next != nullptr) {
        tail = tail->next;
    }
    tail->next = a;
}

size_t gc_area_bytes_for_blocks(size_t n_blocks) {
    // An area costs a little over 16.5 bytes a block; a count whose area would not fit a
    // size_t (on a 32-bit board: any request near 256 M blocks) gets the answer "more than
    // there is", so the arithmetic below never wraps.
    if (n_blocks > SIZE_MAX / (BYTES_PER_BLOCK + 1) - 1024) {
        return SIZE_MAX;
    }
    size_t b = VN_ALIGN_UP(n_blocks, BLOCKS_PER_ATB);
    size_t bytes = BYTES_PER_BLOCK * b + b / BLOCKS_PER_ATB + 2 * ((b + 7) / 8) + sizeof(area_t) + 32;
    bytes = VN_ALIGN_DOWN(bytes, BYTES_PER_BLOCK);
    // The table formula rounds down; make sure the area really holds b blocks.
    for (;;) {
        size_t span = bytes - sizeof(area_t);
        // Each table byte costs 66 bytes of the span (4 blocks, itself, and a byte of the
        // two bit tables); dividing directly keeps a span of 512 MiB or more from
        // overflowing a 32-bit size.
        size_t atb = (span - 1) / 66;
        size_t ftb = (atb * BLOCKS_PER_ATB + 7) / 8;
        if (atb * BLOCKS_PER_ATB >= b && atb + 1 + 2 * ftb + atb * 64 <= span - BYTES_PER_BLOCK) {
            return bytes;
        }
        bytes += BYTES_PER_BLOCK;
    }
}

void gc_deinit() {
    gc_sweep_all();
    area_t *a = first_area()->next;
    while (a != nullptr) {
        area_t *next = a->next;
        vn_hal_heap_area_free(a);
        a = next;
    }
    memset(first_area(), 0, sizeof(area_t));
    VN_STATE_MEM(gc_last_free_area) = nullptr;
}

bool gc_alloc_possible() {
    return first_area()->gc_pool_start != nullptr;
}

void gc_lock() {
    VN_STATE_THREAD(gc_lock_depth) = static_cast<uint16_t>(VN_STATE_THREAD(gc_lock_depth) + 2);
}
void gc_unlock() {
    VN_ASSERT(VN_STATE_THREAD(gc_lock_depth) >= 2);
    VN_STATE_THREAD(gc_lock_depth) = static_cast<uint16_t>(VN_STATE_THREAD(gc_lock_depth) - 2);
}
bool gc_is_locked() {
    return VN_STATE_THREAD(gc_lock_depth) != 0;
}

bool gc_ptr_on_heap(const void *ptr) {
    return area_of(ptr) != nullptr;
}

size_t gc_get_max_new_split() {
    return vn_hal_heap_largest_free();
}

void gc_set_auto_collect(bool enabled) {
    VN_STATE_MEM(gc_auto_collect_enabled) = enabled;
}
bool gc_auto_collect_enabled() {
    return VN_STATE_MEM(gc_auto_collect_enabled) != 0;
}
void gc_fail_after(long n, long count) {
    VN_STATE_MEM(gc_fail_countdown) = count > 0 ? n : -1;
    VN_STATE_MEM(gc_fail_count) = count;
}
void gc_set_stress(bool on) {
    VN_STATE_MEM(gc_stress) = on;
}
bool gc_stress() {
    return VN_STATE_MEM(gc_stress);
}
size_t gc_collections() {
    return VN_STATE_MEM(gc_collected);
}
size_t gc_allocations() {
    return VN_STATE_MEM(gc_alloc_count);
}

// ---- Collection ------------------------------------------------------------------------------

void gc_collect_start() {
    VN_FATAL_IF(collecting());  // a nested collection
    VN_STATE_THREAD(gc_lock_depth) = static_cast<uint16_t>(VN_STATE_THREAD(gc_lock_depth) | 1);
    VN_STATE_MEM(gc_stack_overflow) = 0;
    // The interpreter state's root section. The pending exception is in it, but an interrupt
    // or another thread may store that word meanwhile, so it alone is read atomically.
    void **rs = vn_state_root_start();
    void **re = vn_state_root_end();
    void **pending = reinterpret_cast<void **>(const_cast<vn_obj_t *>(&VN_STATE_THREAD(vn_pending_exception)));
    VN_ASSERT(rs <= pending && pending < re);
    gc_collect_root(rs, static_cast<size_t>(pending - rs));
    gc_collect_ptr(reinterpret_cast<void *>(vn_pending_exception_peek()));
    gc_collect_root(pending + 1, static_cast<size_t>(re - (pending + 1)));
    // The current text chunk of run-time interned strings (not in the root section).
    gc_collect_ptr(VN_STATE_VM(qstr_last_chunk));
    // The pystack up to its current top.
    uint8_t *ps = VN_STATE_THREAD(pystack_start);
    if (ps != nullptr) {
        gc_collect_root(reinterpret_cast<void **>(ps),
                        static_cast<size_t>(VN_STATE_THREAD(pystack_cur) - ps) / sizeof(void *));
    }
}

void gc_collect_root(void **ptrs, size_t len) {
    VN_ASSERT(collecting());
    for (size_t i = 0; i < len; i++) {
        mark_candidate(ptrs[i]);
    }
}

void gc_collect_ptr(void *ptr) {
    VN_ASSERT(collecting());
    mark_candidate(ptr);
}

// Callee-saved registers may hold the only reference to an object: store them into a buffer
// on the stack, then scan from that buffer to the recorded stack top.
__attribute__((noinline)) VN_NO_ASAN void gc_helper_collect_regs_and_stack() {
    void *regs[16];
#if defined(__x86_64__)
    __asm__ volatile(
        "mov %%rbx, 0(%0)\n"
        "mov %%rbp, 8(%0)\n"
        "mov %%r12, 16(%0)\n"
        "mov %%r13, 24(%0)\n"
        "mov %%r14, 32(%0)\n"
        "mov %%r15, 40(%0)\n"
        :
        : "r"(regs)
        : "memory");
#elif defined(__aarch64__)
    __asm__ volatile(
        "stp x19, x20, [%0, #0]\n"
        "stp x21, x22, [%0, #16]\n"
        "stp x23, x24, [%0, #32]\n"
        "stp x25, x26, [%0, #48]\n"
        "stp x27, x28, [%0, #64]\n"
        "str x29, [%0, #80]\n"
        :
        : "r"(regs)
        : "memory");
#elif defined(__arm__)
    __asm__ volatile(
        "str r4, [%0, #0]\n"
        "str r5, [%0, #4]\n"
        "str r6, [%0, #8]\n"
        "str r7, [%0, #12]\n"
        "str r8, [%0, #16]\n"
        "str r9, [%0, #20]\n"
        "str r10, [%0, #24]\n"
        "str r11, [%0, #28]\n"
        :
        : "r"(regs)
        : "memory");
#else
    __builtin_unwind_init();
    memset(regs, 0, sizeof(regs));
#endif
    char *top = VN_STATE_THREAD(stack_top);
    void **from = regs;
    if (top != nullptr && reinterpret_cast<char *>(from) < top) {
        scan_words_unchecked(from, static_cast<size_t>(top - reinterpret_cast<char *>(from)) / sizeof(void *));
    } else {
        scan_words_unchecked(regs, VN_ARRAY_SIZE(regs));
    }
}

void gc_collect_end() {
    deal_with_stack_overflow();
    run_finalisers();
    sweep();
    VN_STATE_MEM(gc_last_free_area) = first_area();
    VN_STATE_MEM(gc_collected)++;
    VN_STATE_THREAD(gc_lock_depth) = static_cast<uint16_t>(VN_STATE_THREAD(gc_lock_depth) & ~1u);
}

void gc_sweep_all() {
    if (!gc_alloc_possible()) {
        return;
    }
    VN_STATE_THREAD(gc_lock_depth) = static_cast<uint16_t>(VN_STATE_THREAD(gc_lock_depth) | 1);
    VN_STATE_MEM(gc_stack_overflow) = 0;
    run_finalisers();
    sweep();
    VN_STATE_MEM(gc_last_free_area) = first_area();
    VN_STATE_THREAD(gc_lock_depth) = static_cast<uint16_t>(VN_STATE_THREAD(gc_lock_depth) & ~1u);
}

// ---- Allocation ------------------------------------------------------------------------------

void *gc_alloc(size_t n_bytes, unsigned int alloc_flags) {
    size_t n_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    if (n_blocks == 0 || VN_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    if (!gc_alloc_possible()) {
        vn_hal_gc_alloc_outside_vm();
    }
    if (fail_injected()) {
        return nullptr;
    }
    bool collected = !VN_STATE_MEM(gc_auto_collect_enabled);
    if (VN_STATE_MEM(gc_stress) && !collected) {
        gc_collect();
    }
    // Unzeroed memory is never scanned: stale words in it must not look like pointers.
    VN_ASSERT(!(alloc_flags & GC_ALLOC_FLAG_NO_ZERO) || (alloc_flags & GC_ALLOC_FLAG_NO_SCAN));
    bool added = false;
    for (;;) {
        void *ret = search_and_take(n_blocks, alloc_flags);
        if (ret != nullptr) {
            VN_STATE_MEM(gc_alloc_count)++;
            return ret;
        }
        if (!collected) {
            gc_collect();
            collected = true;
            continue;
        }
        if (!added && try_grow(n_blocks)) {
            added = true;
            continue;
        }
        return nullptr;
    }
}

void gc_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    size_t block;
    area_t *a = area_of_head(ptr, &block);
    VN_FATAL_IF(a == nullptr);  // not the head of a live allocation
    // During a collection (a finaliser freeing memory) the block may already be marked.
    VN_FATAL_IF(atb_get(a, block) == AT_MARK && !collecting());
    bit_clear(a->gc_finaliser_table_start, block);
    bit_clear(a->gc_collect_table_start, block);
    size_t n = alloc_blocks(a, block);
    atb_fill(a, block, block + n, AT_FREE);
    note_freed(a, block, n);
    poison_blocks(a, block, n);
}

size_t gc_nbytes(const void *ptr) {
    size_t block;
    area_t *a = area_of_head(ptr, &block);
    if (a == nullptr) {
        return 0;
    }
    return alloc_blocks(a, block) * BYTES_PER_BLOCK;
}

bool gc_has_finaliser(const void *ptr) {
    size_t block;
    area_t *a = area_of_head(ptr, &block);
    return a != nullptr && bit_get(a->gc_finaliser_table_start, block);
}

void *gc_realloc(void *ptr, size_t n_bytes, bool allow_move) {
    if (ptr == nullptr) {
        return gc_alloc(n_bytes, 0);
    }
    if (n_bytes == 0) {
        gc_free(ptr);
        return nullptr;
    }
    if (VN_STATE_THREAD(gc_lock_depth) != 0) {
        return nullptr;
    }
    size_t block;
    area_t *a = area_of_head(ptr, &block);
    VN_FATAL_IF(a == nullptr || atb_get(a, block) != AT_HEAD);
    size_t new_blocks = (n_bytes + BYTES_PER_BLOCK - 1) / BYTES_PER_BLOCK;
    size_t total = area_blocks(a);
    size_t n = alloc_blocks(a, block);
    if (new_blocks == n) {
        return ptr;
    }
    if (new_blocks < n) {
        atb_fill(a, block + new_blocks, block + n, AT_FREE);
        poison_blocks(a, block + new_blocks, n - new_blocks);
        note_freed(a, block + new_blocks, n - new_blocks);
        return ptr;
    }
    if (fail_injected()) {
        return nullptr;
    }
    // Free blocks directly after the allocation (only as many as needed).
    size_t n_free = 0;
    for (size_t b = block + n; b < total && n + n_free < new_blocks; b++) {
        if (atb_get(a, b) != AT_FREE) {
            break;
        }
        n_free++;
    }
    if (n + n_free >= new_blocks) {
        atb_fill(a, block + n, block + new_blocks, AT_TAIL);
        size_t end = block + new_blocks - 1;
        if (end > a->gc_last_used_block) {
            a->gc_last_used_block = end;
        }
        memset(ptr_of(a, block + n), 0, (new_blocks - n) * BYTES_PER_BLOCK);
        return ptr;
    }
    if (!allow_move) {
        return nullptr;
    }
    unsigned flags = 0;
    if (bit_get(a->gc_finaliser_table_start, block)) {
        flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!bit_get(a->gc_collect_table_start, block)) {
        flags |= GC_ALLOC_FLAG_NO_SCAN;
    }
    void *p = gc_alloc(n_bytes, flags);
    if (p == nullptr) {
        return nullptr;  // the old allocation stays
    }
    // A collection inside gc_alloc kept the old allocation: ptr is on this native stack.
    memcpy(p, ptr, n * BYTES_PER_BLOCK);
    gc_free(ptr);
    return p;
}

// ---- Statistics ------------------------------------------------------------------------------

void gc_info(gc_info_t *info) {
    memset(info, 0, sizeof(*info));
    for (const area_t *a = first_area(); a != nullptr; a = a->next) {
        size_t n = area_blocks(a);
        info->total += n * BYTES_PER_BLOCK;
        size_t run_free = 0;
        size_t run_len = 0;
        bool in_alloc = false;
        auto end_alloc = [&]() {
            if (in_alloc) {
                if (run_len == 1) {
                    info->num_1block++;
                } else if (run_len == 2) {
                    info->num_2block++;
                }
                if (run_len > info->max_block) {
                    info->max_block = run_len;
                }
            }
            in_alloc = false;
            run_len = 0;
        };
        for (size_t b = 0; b < n; b++) {
            unsigned st = atb_get(a, b);
            if (st == AT_FREE) {
                end_alloc();
                run_free++;
                if (run_free > info->max_free) {
                    info->max_free = run_free;
                }
                info->free += BYTES_PER_BLOCK;
            } else {
                run_free = 0;
                if (st == AT_TAIL) {
                    run_len++;
                } else {
                    end_alloc();
                    in_alloc = true;
                    run_len = 1;
                }
                info->used += BYTES_PER_BLOCK;
            }
        }
        end_alloc();
    }
    info->max_new_split = gc_get_max_new_split();
}

void gc_dump_info(const vn_print_t *print) {
    gc_info_t info;
    gc_info(&info);
    vn_printf(print, "GC: total: %u, used: %u, free: %u, max new split: %u\n",
              static_cast<unsigned>(info.total), static_cast<unsigned>(info.used),
              static_cast<unsigned>(info.free), static_cast<unsigned>(info.max_new_split));
    vn_printf(print, " No. of 1-blocks: %u, 2-blocks: %u, max blk sz: %u, max free sz: %u\n",
              static_cast<unsigned>(info.num_1block), static_cast<unsigned>(info.num_2block),
              static_cast<unsigned>(info.max_block), static_cast<unsigned>(info.max_free));
}

// ---- Verifier support (py/gc_verify.cpp) ------------------------------------------------------

size_t gc_verify_areas(const vn_print_t *print, bool allow_interior);

size_t gc_verify(const vn_print_t *print, bool allow_interior) {
    return gc_verify_areas(print, allow_interior);
}

// Exposed to the verifier only: the raw table accessors for one area.
unsigned gc_verify_atb(const vn_state_mem_area_t *a, size_t block) {
    return atb_get(a, block);
}
bool gc_verify_ftb(const vn_state_mem_area_t *a, size_t block) {
    return bit_get(a->gc_finaliser_table_start, block);
}
bool gc_verify_ctb(const vn_state_mem_area_t *a, size_t block) {
    return bit_get(a->gc_collect_table_start, block);
}
bool gc_verify_is_head(const void *ptr) {
    size_t block;
    area_t *a = area_of_head(ptr, &block);
    return a != nullptr && atb_get(a, block) == AT_HEAD;
}
