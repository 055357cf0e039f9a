// The port heap: memory outside the garbage-collected heap that survives interpreter instances.
// It backs the garbage-collected heap's areas, the Python stack and long-lived supervisor data.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Makes port_malloc usable; called once at start-up, after port_init.
void port_heap_init(void);
// A block of `size` bytes aligned for any type, or null when the heap cannot supply it.
// `dma_capable` is ignored on this port (all RAM is reachable by DMA).
void *port_malloc(size_t size, bool dma_capable);
// Null is ignored.
void port_free(void *ptr);
// Null `ptr` acts as port_malloc. On failure returns null and leaves the block as it was.
void *port_realloc(void *ptr, size_t size, bool dma_capable);
// The largest `size` for which port_malloc succeeds now.
size_t port_heap_get_largest_free_size(void);

// Bytes handed out from the managed heap (payload sizes as delivered).
size_t port_heap_get_used_size(void);
// Total bytes of the managed region, 0 when the heap is the C library's.
size_t port_heap_get_region_size(void);
// Checks every block and free list of the managed heap; false (after logging the first fault)
// when anything is inconsistent. For tests and debug builds.
bool port_heap_verify(void);
