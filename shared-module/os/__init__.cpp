// PLACEHOLDER for the os module: without a virtual filesystem there is no current directory to
// change. The os engineer replaces this.
#include "shared-bindings/os/__init__.h"

void common_hal_os_chdir(const char *path) {}
