#include "class_standins.h"
