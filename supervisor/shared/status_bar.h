// The status bar: a one-line summary (network address, what runs, firmware version) sent to the
// console as a terminal-title sequence and shown on a display terminal's top line.
//
// Updates come from the main thread only: directly when the running file changes, or through a
// background callback queued by supervisor_status_bar_request_update. While suspended (boot.py,
// the raw REPL) nothing is written; a forced update waits for the resume.
#pragma once

void supervisor_status_bar_init(void);
void supervisor_status_bar_update(void);
void supervisor_status_bar_request_update(bool force);
void supervisor_status_bar_suspend(void);
void supervisor_status_bar_resume(void);
void supervisor_status_bar_clear(void);
