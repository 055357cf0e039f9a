// The same tests on the switch-dispatch build.
#include "../vm/test_gen.cpp"
