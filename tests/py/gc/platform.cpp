// Platform hooks for the heap tests: an outer heap with a fixed budget (so growth can be
// watched and exhausted) and a console that records what it is given.
#include <cstdlib>
#include <string>

#include "gc_test_platform.h"
#include "py/vnhal.h"

namespace gc_test {
size_t outer_budget = 0;
size_t outer_in_use = 0;
size_t outer_blocks = 0;
std::string console;
}  // namespace gc_test

// Each block remembers its size in a header so that free can give the budget back.
void *vn_hal_heap_area_alloc(size_t n_bytes) {
    if (n_bytes > gc_test::outer_budget - gc_test::outer_in_use) {
        return nullptr;
    }
    void *p = std::aligned_alloc(16, n_bytes + 16);
    if (p == nullptr) {
        return nullptr;
    }
    *static_cast<size_t *>(p) = n_bytes;
    gc_test::outer_in_use += n_bytes;
    gc_test::outer_blocks++;
    return static_cast<char *>(p) + 16;
}

void vn_hal_heap_area_free(void *ptr) {
    char *p = static_cast<char *>(ptr) - 16;
    gc_test::outer_in_use -= *reinterpret_cast<size_t *>(p);
    gc_test::outer_blocks--;
    std::free(p);
}

size_t vn_hal_heap_largest_free() {
    return gc_test::outer_budget - gc_test::outer_in_use;
}

void vn_hal_stdout_tx_strn(const char *str, size_t len) {
    gc_test::console.append(str, len);
}
