#include "../int/num_standins.h"
