// Allocation front end: the m_* functions of py/misc.h over the collected heap.
#include <cstring>

#include "py/gc.h"
#include "py/misc.h"
#include "py/runtime.h"

void *m_malloc_helper(size_t num_bytes, uint8_t flags) {
    unsigned gc_flags = 0;
    if (flags & M_MALLOC_WITH_FINALISER) {
        gc_flags |= GC_ALLOC_FLAG_HAS_FINALISER;
    }
    if (!(flags & M_MALLOC_COLLECT)) {
        gc_flags |= GC_ALLOC_FLAG_NO_SCAN;
    }
    void *ptr = gc_alloc(num_bytes, gc_flags);
    if (ptr == nullptr && num_bytes != 0 && (flags & M_MALLOC_RAISE_ERROR)) {
        m_malloc_fail(num_bytes);
    }
    return ptr;
}

void *m_malloc(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT);
}

void *m_malloc0(size_t num_bytes) {
    return m_malloc(num_bytes);
}

void *m_malloc_maybe(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_COLLECT);
}

void *m_malloc_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR);
}

void *m_malloc_maybe_without_collect(size_t num_bytes) {
    return m_malloc_helper(num_bytes, 0);
}

void *m_malloc_with_finaliser(size_t num_bytes) {
    return m_malloc_helper(num_bytes, M_MALLOC_RAISE_ERROR | M_MALLOC_COLLECT | M_MALLOC_WITH_FINALISER);
}

void *m_realloc(void *ptr, size_t new_num_bytes) {
    void *new_ptr = gc_realloc(ptr, new_num_bytes, true);
    if (new_ptr == nullptr && new_num_bytes != 0) {
        m_malloc_fail(new_num_bytes);
    }
    return new_ptr;
}

void *m_realloc_maybe(void *ptr, size_t new_num_bytes, bool allow_move) {
    return gc_realloc(ptr, new_num_bytes, allow_move);
}

void m_free(void *ptr) {
    gc_free(ptr);
}

void m_malloc_fail(size_t num_bytes) {
    if (gc_is_locked()) {
        vn_raise_msg(&vn_type_MemoryError, VN_ERROR_TEXT("memory allocation failed, heap is locked"));
    }
    // The message gives the size as the 32-bit target reports it: a request no 32-bit size can
    // hold shows as the largest one (what the target's overflow checks ask for), not as its
    // wrapped low bits.
    if (num_bytes > UINT32_MAX) {
        num_bytes = UINT32_MAX;
    }
    vn_raise_msg_varg(&vn_type_MemoryError, VN_ERROR_TEXT("memory allocation failed, allocating %u bytes"),
                      static_cast<unsigned>(num_bytes));
}

// Tracked allocations: a {prev, next} header before the memory, linked from m_tracked_head
// (a root), so they survive collections until m_tracked_free.
namespace {
struct tracked_node_t {
    tracked_node_t *prev;
    tracked_node_t *next;
    uint8_t data[];
};
static_assert(offsetof(tracked_node_t, data) == 2 * sizeof(void *));
}  // namespace

void *m_tracked_calloc(size_t nmemb, size_t size) {
    if (size != 0 && nmemb > (SIZE_MAX - sizeof(tracked_node_t)) / size) {
        return nullptr;
    }
    tracked_node_t *node = static_cast<tracked_node_t *>(m_malloc_maybe(sizeof(tracked_node_t) + nmemb * size));
    if (node == nullptr) {
        return nullptr;
    }
    tracked_node_t *head = static_cast<tracked_node_t *>(VN_STATE_VM(m_tracked_head));
    node->prev = nullptr;
    node->next = head;
    if (head != nullptr) {
        head->prev = node;
    }
    VN_STATE_VM(m_tracked_head) = node;
    return node->data;
}

void m_tracked_free(void *ptr) {
    if (ptr == nullptr) {
        return;
    }
    tracked_node_t *node = reinterpret_cast<tracked_node_t *>(static_cast<uint8_t *>(ptr) - offsetof(tracked_node_t, data));
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        VN_STATE_VM(m_tracked_head) = node->next;
    }
    m_free(node);
}
