// File helpers shared by the host board's parts (not part of the RTOS interface).
#pragma once

#include <stddef.h>

#include <string>

#include "rtos/device.h"

namespace lk_host_files {

// The path of `name` in the board directory; empty when no board directory is set.
std::string board_path(const char *name);
// The whole file into *out; false when it cannot be read.
bool read_file(const char *path, std::string *out);
// Creates `path` holding `size` bytes of `data` (or `size` copies of `fill` when data is null),
// through a temporary file and a rename, so the file appears complete or not at all. Without
// `overwrite` an existing file is kept. False on failure.
bool create_file_atomically(const char *path, const void *data, size_t size, bool overwrite,
                            unsigned char fill = 0);
// Unmaps every flash area (the board directory changes).
void close_flash_areas();
// device_is_ready for the host's devices.
bool device_ready(const struct device *dev);

}  // namespace lk_host_files
