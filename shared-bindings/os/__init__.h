// The os module's functions that the supervisor calls.
#pragma once

// Makes `path` the current directory of the virtual filesystem.
void common_hal_os_chdir(const char *path);
