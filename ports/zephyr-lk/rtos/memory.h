// The board's RAM as the linker leaves it: the free region from the end of the program's static
// data to the end of RAM, for the port heap to manage.
#pragma once

#include <stdint.h>

// [*start, *end) is the free RAM region; both 0 when there is none.
void lk_free_ram_region(uintptr_t *start, uintptr_t *end);
