// The interpreter built with its plain-switch dispatch instead of computed goto. This program
// links this copy; the library's (computed goto) is not pulled in, since it defines nothing else.
#define VANTOR_VM_COMPUTED_GOTO 0
#include "py/vm.cpp"
