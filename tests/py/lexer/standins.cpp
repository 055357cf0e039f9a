// The parts of the interpreter these tests link but do not exercise.
#include "../vn_standins.h"
