// The parts of the interpreter core these tests link that are not in the core yet.
#include "../../shared/core_standins.h"
