// supervisor.StatusBar: the type of supervisor.status_bar, which switches the status line on and
// off for the serial consoles and for the display terminal.
#pragma once

#include "py/obj.h"

extern const vn_obj_type_t supervisor_status_bar_type;
