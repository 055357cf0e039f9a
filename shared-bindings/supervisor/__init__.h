// The supervisor module: how a program steers the board's run loop (reloads, the next file to
// run, auto-reload), and what it can learn about the present run (why it started, the last
// traceback, the console, settings).
#pragma once

#include <stdint.h>

#include "py/obj.h"

extern const vn_obj_module_t supervisor_module;

// Stores the choice of the next main program: `filename` (empty: the default file lists), run
// in `working_directory` (null: "/"), with the SUPERVISOR_NEXT_CODE_OPT_* flags in `options`.
// Any stored choice is dropped first; with no options and no name nothing new is stored.
// MemoryError when the port heap cannot hold the record (the previous one is gone by then).
void common_hal_supervisor_set_next_code_file(const char *filename, const char *working_directory,
                                              uint8_t options);
// The stored traceback text of the last run that ended with an exception, as a str that refers
// to the stored text (valid for the present instance: the text changes only between runs); None
// when there is none or it is empty.
vn_obj_t common_hal_supervisor_get_previous_traceback(void);
// (milliseconds since start - 65536) modulo 2^29: starts just below 2^29 and wraps to 0 about
// 65.5 s after start, so that programs meet the wrap early rather than after days.
uint32_t common_hal_supervisor_ticks_ms(void);

// The primary display as the supervisor sees it (None without a display).
vn_obj_t common_hal_supervisor_runtime_get_display(void);
void common_hal_supervisor_runtime_set_display(vn_obj_t display);
