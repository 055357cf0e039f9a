#include "../vm/standins.cpp"
