// The same tests on the switch-dispatch build.
#include "../vm/test_except.cpp"
