#include "../vm/vm_fixture.cpp"
