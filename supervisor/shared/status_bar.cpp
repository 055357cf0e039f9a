// PLACEHOLDER for the status bar: it keeps the suspend state the run loop drives but writes no
// title line yet (the line needs the web workflow's status text and the console switches of the
// supervisor module). The status bar's engineer replaces the bodies.
#include "supervisor/shared/status_bar.h"

static bool _suspended = false;
static bool _forced_dirty = false;

void supervisor_status_bar_init(void) {
    _suspended = false;
    _forced_dirty = false;
}

void supervisor_status_bar_update(void) {
    if (_suspended) {
        _forced_dirty = true;
        return;
    }
    _forced_dirty = false;
}

void supervisor_status_bar_request_update(bool force) {
    if (force) {
        _forced_dirty = true;
    }
}

void supervisor_status_bar_suspend(void) {
    _suspended = true;
}

void supervisor_status_bar_resume(void) {
    _suspended = false;
}

void supervisor_status_bar_clear(void) {}
