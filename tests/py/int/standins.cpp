#include "num_standins.h"
