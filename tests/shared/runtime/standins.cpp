// The parts of the interpreter core these tests link that are not in the core yet.
#include "../core_standins.h"
