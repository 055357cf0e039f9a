#include "../list/seq_standins.h"
