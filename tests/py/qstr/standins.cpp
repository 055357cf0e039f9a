#include "../vn_standins.h"
