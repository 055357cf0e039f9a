// The pystack: a bump allocator for Python frames and other call-scoped memory. A jump (py/nlr.h)
// resets it to where it was at the handler's push, so frames abandoned by an exception are
// given back automatically. Allocations are freed in reverse order.
#pragma once

#include <cstddef>
#include <cstdint>

void vn_pystack_init(void *start, void *end);
void *vn_pystack_alloc(size_t n_bytes);  // raises RuntimeError("pystack exhausted")
void vn_pystack_free(void *ptr);
size_t vn_pystack_usage();
size_t vn_pystack_limit();

template <typename T> inline T *vn_pystack_new(size_t n) {
    return static_cast<T *>(vn_pystack_alloc(sizeof(T) * n));
}
