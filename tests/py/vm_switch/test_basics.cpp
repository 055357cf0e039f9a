// The same tests on the switch-dispatch build.
#include "../vm/test_basics.cpp"
