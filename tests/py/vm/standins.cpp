/*
 * Defines once the import globals that test_basics.cpp declares extern, sets and reads.
 */
#include "../runtime/standins.h"

namespace rt {
vn_obj_t import_args[5];
vn_obj_t import_result;
}  // namespace rt
