// The port heap: a two-level segregated-fit allocator over the board's free RAM region, with the
// C library's heap as the fallback when there is no region to manage.
//
// Layout. The region is cut into physically adjacent blocks, each a 16-byte header followed by
// its payload:
//
//     | prev_phys | size|flags | payload (size bytes) ... | next block header ...
//
// `prev_phys` always points at the physically previous block (null for the first); `size` is
// the payload size, a multiple of kAlign, with bit 0 set when the block is free. A zero-size
// used block at the end of the region stops every walk. Free blocks keep their free-list links
// in the first 16 bytes of the payload.
//
// Invariants (checked by port_heap_verify):
//   * no two physically adjacent blocks are both free (freeing merges at once);
//   * every free block is on exactly the list of its size class, and a class's bit is set in
//     the bitmaps exactly when its list is not empty;
//   * `tlsf_heap_used` is the sum of the payload sizes of the used blocks.
//
// Size classes. Sizes below 256 bytes have one class per 16 bytes; above, each power of two is
// split into 16 classes (first level = power of two, second level = the next four bits).
// Allocation rounds the request up to the next class boundary and takes the first non-empty
// class at or above it from the bitmaps, so any block found fits without a search (constant
// time). When that finds nothing, the request's own class is searched for a block that is big
// enough, so every request up to the largest free block succeeds: port_heap_get_largest_free_size
// is exact, which the garbage-collected heap relies on when it sizes new areas.
//
// The heap is used from several threads (as the C library's heap is) and is guarded by a mutex;
// it must not be used from interrupt context.
#include <assert.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "rtos/kernel.h"
#include "rtos/log.h"
#include "rtos/memory.h"
#include "supervisor/port_heap.h"

LOG_MODULE_REGISTER(port_heap);

namespace {

// Alignment of every payload: the largest fundamental alignment of the machine (8 on the
// target, 16 on a 64-bit host).
constexpr size_t kAlign = alignof(max_align_t);
constexpr unsigned kAlignShift = __builtin_ctz(kAlign);
constexpr unsigned kSlShift = 4;
constexpr unsigned kSlCount = 1u << kSlShift;
constexpr unsigned kFlShift = kSlShift + kAlignShift;
constexpr size_t kSmallSize = (size_t)1 << kFlShift;
// Blocks up to 2^32 bytes can be described.
constexpr unsigned kFlMaxLog2 = 32;
constexpr unsigned kFlCount = kFlMaxLog2 - kFlShift + 1;
constexpr size_t kMaxBlock = ((size_t)1 << kFlMaxLog2) - kAlign;

// The largest heap the control structure must describe on the target: all 520 KiB of RAM.
constexpr size_t larkspin_max_ram_size = 0x82000;
static_assert(larkspin_max_ram_size <= kMaxBlock, "the control structure covers the target");

constexpr size_t kFreeBit = 1;

struct Block {
    Block *prev_phys;
    size_t size_flags;
    // Payload; for free blocks:
    Block *next_free;
    Block *prev_free;
};

constexpr size_t kHeader = 2 * sizeof(void *) > kAlign ? 2 * sizeof(void *) : kAlign;
constexpr size_t kMinPayload = 2 * sizeof(void *) > kAlign ? 2 * sizeof(void *) : kAlign;
static_assert(kHeader % kAlign == 0, "payloads stay aligned");
static_assert(offsetof(Block, next_free) == kHeader, "free links start the payload");

struct Control {
    uint32_t fl_bitmap;
    uint32_t sl_bitmap[kFlCount];
    Block *lists[kFlCount][kSlCount];
    Block *first;     // first block of the region
    Block *sentinel;  // the zero-size block that ends it
};
static_assert(kFlCount <= 32, "first level fits a 32-bit bitmap");

// ---- port heap state ---------------------------------------------------------------------------

Control control;
Control *heap = nullptr;       // the managed heap, null when there is none
void *pools = nullptr;         // the region of that heap, null when none
uint8_t valid_pool_count = 0;  // 0: the port heap is the C library's heap
uintptr_t zephyr_malloc_bottom = 0;
uintptr_t zephyr_malloc_top = 0;
size_t tlsf_heap_used = 0;
size_t region_size = 0;
struct k_mutex heap_mutex;

// ---- block helpers -----------------------------------------------------------------------------

inline size_t block_size(const Block *b) { return b->size_flags & ~kFreeBit; }
inline bool block_free(const Block *b) { return (b->size_flags & kFreeBit) != 0; }
inline void *payload_of(Block *b) { return (char *)b + kHeader; }
inline Block *block_of(void *p) { return (Block *)((char *)p - kHeader); }
inline Block *next_phys(Block *b) { return (Block *)((char *)b + kHeader + block_size(b)); }

inline unsigned floor_log2(size_t x) { return (unsigned)(63 - __builtin_clzll((unsigned long long)x)); }

// The class of a block of `size` bytes.
void mapping(size_t size, unsigned *fl, unsigned *sl) {
    if (size < kSmallSize) {
        *fl = 0;
        *sl = (unsigned)(size >> kAlignShift);
    } else {
        unsigned f = floor_log2(size);
        *sl = (unsigned)(size >> (f - kSlShift)) ^ kSlCount;
        *fl = f - kFlShift + 1;
    }
}

// The first free block of a class at or above (fl, sl), or null; updates fl and sl to its class.
Block *find_from(unsigned *fl, unsigned *sl) {
    if (*fl >= kFlCount) {
        return nullptr;
    }
    uint32_t sl_map = heap->sl_bitmap[*fl] & (~0u << *sl);
    if (sl_map == 0) {
        uint32_t fl_map = *fl + 1 < 32 ? heap->fl_bitmap & (~0u << (*fl + 1)) : 0;
        if (fl_map == 0) {
            return nullptr;
        }
        *fl = (unsigned)__builtin_ctz(fl_map);
        sl_map = heap->sl_bitmap[*fl];
    }
    *sl = (unsigned)__builtin_ctz(sl_map);
    return heap->lists[*fl][*sl];
}

void insert_free(Block *b) {
    unsigned fl, sl;
    mapping(block_size(b), &fl, &sl);
    Block *head = heap->lists[fl][sl];
    b->next_free = head;
    b->prev_free = nullptr;
    if (head != nullptr) {
        head->prev_free = b;
    }
    heap->lists[fl][sl] = b;
    heap->fl_bitmap |= 1u << fl;
    heap->sl_bitmap[fl] |= 1u << sl;
    b->size_flags |= kFreeBit;
}

void remove_free(Block *b) {
    unsigned fl, sl;
    mapping(block_size(b), &fl, &sl);
    if (b->prev_free != nullptr) {
        b->prev_free->next_free = b->next_free;
    } else {
        heap->lists[fl][sl] = b->next_free;
    }
    if (b->next_free != nullptr) {
        b->next_free->prev_free = b->prev_free;
    }
    if (heap->lists[fl][sl] == nullptr) {
        heap->sl_bitmap[fl] &= ~(1u << sl);
        if (heap->sl_bitmap[fl] == 0) {
            heap->fl_bitmap &= ~(1u << fl);
        }
    }
    b->size_flags &= ~kFreeBit;
}

// A free block with at least `size` payload bytes (already adjusted), taken off its list.
Block *take_block(size_t size) {
    unsigned fl, sl;
    Block *b = nullptr;
    if (size >= kSmallSize) {
        // Round up to the next class boundary: every block from that class on fits.
        size_t rounded = size + ((size_t)1 << (floor_log2(size) - kSlShift)) - 1;
        mapping(rounded, &fl, &sl);
        b = find_from(&fl, &sl);
        if (b == nullptr) {
            // Only the request's own class may still hold a block that is big enough.
            mapping(size, &fl, &sl);
            for (Block *c = heap->lists[fl][sl]; c != nullptr; c = c->next_free) {
                if (block_size(c) >= size) {
                    b = c;
                    break;
                }
            }
        }
    } else {
        mapping(size, &fl, &sl);
        b = find_from(&fl, &sl);
    }
    if (b != nullptr) {
        remove_free(b);
    }
    return b;
}

// Cuts `b` (used) to `size` payload bytes when the rest can form a block; the rest becomes
// free and is merged with a free successor.
void trim(Block *b, size_t size) {
    size_t total = block_size(b);
    if (total < size + kHeader + kMinPayload) {
        return;
    }
    Block *rest = (Block *)((char *)b + kHeader + size);
    rest->prev_phys = b;
    rest->size_flags = total - size - kHeader;
    b->size_flags = size;  // used
    Block *after = next_phys(rest);
    after->prev_phys = rest;
    if (block_free(after)) {
        remove_free(after);
        rest->size_flags += kHeader + block_size(after);
        next_phys(rest)->prev_phys = rest;
    }
    insert_free(rest);
}

// Merges free block `b` with free neighbours and puts the result on its list.
void release(Block *b) {
    Block *prev = b->prev_phys;
    if (prev != nullptr && block_free(prev)) {
        remove_free(prev);
        prev->size_flags = block_size(prev) + kHeader + block_size(b);
        b = prev;
        next_phys(b)->prev_phys = b;
    }
    Block *next = next_phys(b);
    if (block_free(next)) {
        remove_free(next);
        b->size_flags = block_size(b) + kHeader + block_size(next);
        next_phys(b)->prev_phys = b;
    }
    insert_free(b);
}

// The payload size delivered for a request of `size` bytes; 0 when it cannot be described.
size_t adjust(size_t size) {
    if (size > kMaxBlock) {
        return 0;
    }
    size_t a = (size + kAlign - 1) & ~(kAlign - 1);
    return a < kMinPayload ? kMinPayload : a;
}

bool in_region(const void *p) {
    return heap != nullptr && (const char *)p >= (const char *)heap->first &&
           (const char *)p < (const char *)heap->sentinel;
}

// Debug check that `p` is the payload of a used block of this heap.
[[maybe_unused]] bool plausible_used(void *p) {
    if (!in_region(p) || ((uintptr_t)p & (kAlign - 1)) != 0) {
        return false;
    }
    Block *b = block_of(p);
    return !block_free(b) && next_phys(b) <= heap->sentinel && next_phys(b)->prev_phys == b;
}

bool create_heap(uintptr_t start, uintptr_t end) {
    uintptr_t first = (start + kAlign - 1) & ~(uintptr_t)(kAlign - 1);
    uintptr_t last = (end - kHeader) & ~(uintptr_t)(kAlign - 1);
    if (last <= first + kHeader + kMinPayload || last - first - kHeader > kMaxBlock) {
        return false;
    }
    memset(&control, 0, sizeof control);
    heap = &control;
    heap->first = (Block *)first;
    heap->sentinel = (Block *)last;
    heap->first->prev_phys = nullptr;
    heap->first->size_flags = last - first - kHeader;
    heap->sentinel->prev_phys = heap->first;
    heap->sentinel->size_flags = 0;  // used, empty
    insert_free(heap->first);
    return true;
}

struct Lock {
    Lock() { k_mutex_lock(&heap_mutex, K_FOREVER); }
    ~Lock() { k_mutex_unlock(&heap_mutex); }
};

}  // namespace

void port_heap_init(void) {
    Lock lock;
    // A fresh start: whatever an earlier call managed is forgotten.
    heap = nullptr;
    pools = nullptr;
    valid_pool_count = 0;
    tlsf_heap_used = 0;
    region_size = 0;
    zephyr_malloc_bottom = zephyr_malloc_top = 0;

    // Where the C library's heap hands out memory: if that is inside the free region, the C
    // library already owns the region.
    void *probe_block = malloc(32);
    uintptr_t probe = (uintptr_t)probe_block;
    free(probe_block);

    uintptr_t start = 0, end = 0;
    lk_free_ram_region(&start, &end);
    if (end - start < 1024) {
        LOG_WRN("Skipping region because the linker filled it up.");
        return;
    }
    if (probe >= start && probe < end) {
        zephyr_malloc_bottom = start;
        zephyr_malloc_top = end;
        printk("Skipping region because Zephyr malloc is within bounds\n");
        pools = nullptr;
        return;
    }
    printk("Init heap at %p - %p with size %d\n", (void *)start, (void *)end, (int)(end - start));
    // This board has one free region, so there is never a further pool to add.
    if (!create_heap(start, end)) {
        printk("Heap creation failed at %p; trying the next region\n", (void *)start);
        heap = nullptr;
        pools = nullptr;
        return;
    }
    pools = (void *)start;
    region_size = end - start;
    valid_pool_count++;
}

void *port_malloc(size_t size, bool dma_capable) {
    (void)dma_capable;
    Lock lock;
    if (valid_pool_count == 0) {
        return malloc(size);
    }
    size_t want = adjust(size);
    Block *b = want != 0 ? take_block(want) : nullptr;
    if (b == nullptr) {
        // The region is all the RAM there is: the C library has none of its own to fall back on.
        return nullptr;
    }
    trim(b, want);
    tlsf_heap_used += block_size(b);
    return payload_of(b);
}

void port_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    Lock lock;
    if (valid_pool_count == 0 ||
        ((uintptr_t)ptr >= zephyr_malloc_bottom && (uintptr_t)ptr < zephyr_malloc_top)) {
        free(ptr);
        return;
    }
    assert(plausible_used(ptr) && "port_free of a pointer that is not a live port-heap block");
    Block *b = block_of(ptr);
    tlsf_heap_used -= block_size(b);
    release(b);
}

void *port_realloc(void *ptr, size_t size, bool dma_capable) {
    if (ptr == nullptr) {
        return port_malloc(size, dma_capable);
    }
    {
        Lock lock;
        if (valid_pool_count == 0 ||
            ((uintptr_t)ptr >= zephyr_malloc_bottom && (uintptr_t)ptr < zephyr_malloc_top)) {
            return realloc(ptr, size);
        }
        assert(plausible_used(ptr) && "port_realloc of a pointer that is not a live block");
        size_t want = adjust(size);
        if (want == 0) {
            return nullptr;
        }
        Block *b = block_of(ptr);
        size_t have = block_size(b);
        if (want <= have) {
            trim(b, want);
            tlsf_heap_used -= have - block_size(b);
            return ptr;
        }
        Block *next = next_phys(b);
        if (block_free(next) && have + kHeader + block_size(next) >= want) {
            // Grow in place into the free successor.
            remove_free(next);
            b->size_flags = have + kHeader + block_size(next);
            next_phys(b)->prev_phys = b;
            trim(b, want);
            tlsf_heap_used += block_size(b) - have;
            return ptr;
        }
    }
    void *moved = port_malloc(size, dma_capable);
    if (moved == nullptr) {
        return nullptr;
    }
    Lock lock;
    memcpy(moved, ptr, block_size(block_of(ptr)));
    Block *b = block_of(ptr);
    tlsf_heap_used -= block_size(b);
    release(b);
    return moved;
}

size_t port_heap_get_largest_free_size(void) {
    Lock lock;
    if (valid_pool_count == 0) {
        return 65536;
    }
    if (heap->fl_bitmap == 0) {
        return 0;
    }
    unsigned fl = floor_log2(heap->fl_bitmap);
    unsigned sl = floor_log2(heap->sl_bitmap[fl]);
    size_t largest = 0;
    for (Block *b = heap->lists[fl][sl]; b != nullptr; b = b->next_free) {
        if (block_size(b) > largest) {
            largest = block_size(b);
        }
    }
    return largest;
}

size_t port_heap_get_used_size(void) {
    Lock lock;
    return tlsf_heap_used;
}

size_t port_heap_get_region_size(void) {
    Lock lock;
    return region_size;
}

bool port_heap_verify(void) {
    Lock lock;
    if (valid_pool_count == 0) {
        return true;
    }
#define LK_HEAP_CHECK(cond, ...)             \
    do {                                     \
        if (!(cond)) {                       \
            LOG_ERR("port heap: " __VA_ARGS__); \
            return false;                    \
        }                                    \
    } while (0)
    size_t used = 0;
    size_t free_blocks = 0;
    Block *prev = nullptr;
    Block *b = heap->first;
    while (b != heap->sentinel) {
        LK_HEAP_CHECK(b > prev && b < heap->sentinel, "block %p outside the region", (void *)b);
        LK_HEAP_CHECK(((uintptr_t)b & (kAlign - 1)) == 0, "block %p misaligned", (void *)b);
        LK_HEAP_CHECK(b->prev_phys == prev, "block %p has a wrong predecessor", (void *)b);
        LK_HEAP_CHECK(block_size(b) >= kMinPayload && block_size(b) % kAlign == 0,
                      "block %p has size %zu", (void *)b, block_size(b));
        LK_HEAP_CHECK(next_phys(b) <= heap->sentinel, "block %p runs past the end", (void *)b);
        if (block_free(b)) {
            LK_HEAP_CHECK(prev == nullptr || !block_free(prev), "free blocks %p and %p adjacent",
                          (void *)prev, (void *)b);
            free_blocks++;
        } else {
            used += block_size(b);
        }
        prev = b;
        b = next_phys(b);
    }
    LK_HEAP_CHECK(heap->sentinel->prev_phys == prev, "the end block has a wrong predecessor");
    LK_HEAP_CHECK(!block_free(heap->sentinel) && block_size(heap->sentinel) == 0,
                  "the end block is damaged");
    LK_HEAP_CHECK(used == tlsf_heap_used, "used bytes %zu, counted %zu", used, tlsf_heap_used);
    size_t listed = 0;
    for (unsigned fl = 0; fl < kFlCount; fl++) {
        LK_HEAP_CHECK(((heap->fl_bitmap >> fl) & 1) == (heap->sl_bitmap[fl] != 0),
                      "first-level bit %u disagrees", fl);
        for (unsigned sl = 0; sl < kSlCount; sl++) {
            Block *head = heap->lists[fl][sl];
            LK_HEAP_CHECK(((heap->sl_bitmap[fl] >> sl) & 1) == (head != nullptr),
                          "second-level bit %u/%u disagrees", fl, sl);
            Block *back = nullptr;
            for (Block *f = head; f != nullptr; f = f->next_free) {
                unsigned cfl, csl;
                mapping(block_size(f), &cfl, &csl);
                LK_HEAP_CHECK(in_region(f) && block_free(f), "list %u/%u holds a used block",
                              fl, sl);
                LK_HEAP_CHECK(cfl == fl && csl == sl, "block %p on the wrong list", (void *)f);
                LK_HEAP_CHECK(f->prev_free == back, "list %u/%u has a broken back link", fl, sl);
                LK_HEAP_CHECK(++listed <= free_blocks, "list %u/%u has a loop", fl, sl);
                back = f;
            }
        }
    }
    LK_HEAP_CHECK(listed == free_blocks, "%zu free blocks, %zu listed", free_blocks, listed);
#undef LK_HEAP_CHECK
    return true;
}
