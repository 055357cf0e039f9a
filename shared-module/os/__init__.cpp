// The os module's implementation. PLACEHOLDER: the functions of the module come with the os and
// storage modules. common_hal_os_chdir, common_hal_os_getcwd and common_hal_os_path_abspath
// belong to the virtual filesystem (extmod/vfs.cpp), which the module forwards to.
#include "shared-bindings/os/__init__.h"
