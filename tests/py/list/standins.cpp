#include "seq_standins.h"
