#pragma once
#include <cstddef>
#include <string>

namespace gc_test {
extern size_t outer_budget;  // bytes the outer heap may still hand out in total
extern size_t outer_in_use;
extern size_t outer_blocks;
extern std::string console;  // everything written to the platform console
}  // namespace gc_test
