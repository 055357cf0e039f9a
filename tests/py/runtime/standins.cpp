#include "standins.h"
#include "standins_gen.h"
