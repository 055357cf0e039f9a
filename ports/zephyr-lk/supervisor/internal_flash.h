// The internal drive's flash: 512-byte blocks over flash-map area 3, with a write-back cache of
// one erase page.
//
// Flash can only be erased a page (4096 bytes) at a time, so rewriting a block in place means
// erasing its whole page. Writes are therefore collected per page: the page being written is
// held in RAM (one 512-byte buffer per block, from the port heap), and written back with one
// erase when another page is written, on a flush, or when the cache is released. A block whose
// flash is still erased is programmed directly, without caching. When the port heap cannot give
// the buffers, the last page of the area (the scratch page, never part of the drive) stands in
// for them. A write-back is journaled (internal_flash.cpp): a power cut in the middle of one
// loses nothing that was in flash before it.
//
// All operations may be called from any thread; one recursive mutex serialises them.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Bytes per block.
#define SUPERVISOR_FLASH_BLOCK_SIZE 512u

// Opens the area and computes the geometry (once; later calls do nothing). Without the area, or
// without memory for the row flags, the drive has no blocks.
void supervisor_flash_init(void);
// Usable blocks: everything before the scratch page (0 without flash).
uint32_t supervisor_flash_get_block_count(void);
uint32_t supervisor_flash_get_block_size(void);
// 0 on success, 1 on any error (a block beyond the count, a flash failure).
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// Writes back the cached page and keeps the cache for further writes to it.
void port_internal_flash_flush(void);
// Writes back the cached page and gives the cache's memory back. When the write-back fails the
// cache is kept (its blocks would otherwise be lost) and a later flush tries again.
void supervisor_flash_release_cache(void);

// As after a reset: the cache is forgotten without being written back (RAM does not survive a
// reset) and the next supervisor_flash_init opens the flash anew, finishing a write-back that
// the reset interrupted. For tests.
void supervisor_flash_reset_state(void);

// For tests: the page cached now (-1 for none), whether the cache is in RAM (false: the scratch
// page stands in), and whether an unwritten change is pending.
int32_t supervisor_flash_cached_page(void);
bool supervisor_flash_cache_in_ram(void);
bool supervisor_flash_has_pending_writes(void);
