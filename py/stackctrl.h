// Native stack depth control: turns runaway recursion into RuntimeError("maximum recursion
// depth exceeded") instead of a crash. The run loop records the stack top and a limit (the
// stack size minus a reserve for building and printing the error); every recursive entry
// point calls vn_cstack_check.
#pragma once

#include <cstddef>
#include <cstdint>

// Record the current position as the stack top.
void vn_stack_ctrl_init();
void vn_stack_set_top(void *top);
void vn_stack_set_limit(size_t limit);
size_t vn_stack_usage();
void vn_stack_check();  // raises when the usage reaches the limit
#define vn_cstack_check() vn_stack_check()
