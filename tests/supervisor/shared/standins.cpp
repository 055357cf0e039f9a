#include "../../ports/zephyr-lk/standins.h"
