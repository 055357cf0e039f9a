// The status bar: a one-line summary (network address, what runs, firmware version) sent to the
// console as a terminal-title sequence and shown on a display terminal's top line:
//
//     ESC "]0;" "🐍" <network status> " | " <execution status> " | " <version> ESC "\"
//
// A terminal program shows it as its window title; the display terminal routes a title
// sequence into its status line. Updates come from the main thread only: directly when the
// running file changes, or through a background callback queued by
// supervisor_status_bar_request_update. While suspended (boot.py, the raw REPL) nothing is
// written; an update asked for meanwhile is kept, forced, for the resume.
#pragma once

#include "py/obj.h"

// The object behind supervisor.status_bar (one static instance). `base` is the Python object
// header, filled by the module that exposes the object.
typedef struct {
    vn_obj_base_t base;
    bool console;  // show the status on the serial consoles
    bool display;  // show it on the display terminal
    bool updated;  // a status line was ever produced
} supervisor_status_bar_obj_t;

extern supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj;

// The start and end of the title sequence.
inline constexpr char STATUS_BAR_TITLE_START[] = "\x1b]0;";
inline constexpr char STATUS_BAR_TITLE_END[] = "\x1b\\";

// Early at start-up: the object with both outputs on, nothing suspended.
void supervisor_status_bar_init(void);
// Writes the status line now (unless suspended: then it is requested for later).
void supervisor_status_bar_update(void);
// Queues an update on the background queue; `force` writes it even when nothing changed.
void supervisor_status_bar_request_update(bool force);
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
// Clears the terminal title (an empty title sequence), when a status was ever written.
void supervisor_status_bar_clear(void);

// The properties of supervisor.status_bar. Setting a new value first clears what the output
// showed (when a status was ever written), then updates; the same value does nothing.
bool shared_module_supervisor_status_bar_get_console(supervisor_status_bar_obj_t *self);
void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled);
bool shared_module_supervisor_status_bar_get_display(supervisor_status_bar_obj_t *self);
void shared_module_supervisor_status_bar_set_display(supervisor_status_bar_obj_t *self, bool enabled);

// The display terminal's part: clears its status line. Set by the display terminal when it
// starts (null: no terminal).
void supervisor_status_bar_set_display_clear_hook(void (*clear_status_line)(void));
