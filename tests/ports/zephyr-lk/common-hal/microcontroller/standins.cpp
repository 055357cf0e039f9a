#include "../../standins.h"
