// The status bar (see status_bar.h).
//
// When it is written. The line is produced only on the main thread: directly
// (supervisor_status_bar_update, called by the run loop when the running file changes) or from
// `status_bar_background_cb`, which supervisor_status_bar_request_update queues from anywhere.
// The callback writes when the bar is not suspended and either an update was forced or the
// network part would read differently now. While suspended nothing is written at all (the raw
// REPL's byte stream and the boot_out.txt capture must not see it); a request made meanwhile
// stays forced until the resume queues the callback again.
//
// Where it goes. Each line blocks the console outputs unless `console` is set and a console
// is connected, and the display terminal unless `display` is set; the blocking states from
// before are put back afterwards. `updated` becomes true even when the line went nowhere.
#include "supervisor/shared/status_bar.h"

#include "supervisor/background_callback.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/version.h"
#include "supervisor/shared/web_workflow/web_workflow.h"

supervisor_status_bar_obj_t shared_module_supervisor_status_bar_obj = {};

static bool _suspended = false;
static bool _forced_dirty = false;
static background_callback_t status_bar_background_cb;
static void (*_display_clear_hook)(void) = nullptr;

static void status_bar_background(void *data) {
    if (_suspended) {
        return;
    }
    if (_forced_dirty || supervisor_web_workflow_status_dirty()) {
        supervisor_status_bar_update();
    }
}

void supervisor_status_bar_init(void) {
    supervisor_status_bar_obj_t *self = &shared_module_supervisor_status_bar_obj;
    self->console = true;
    self->display = true;
    self->updated = false;
    _suspended = false;
    _forced_dirty = false;
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = nullptr;
}

void supervisor_status_bar_update(void) {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    supervisor_status_bar_obj_t *self = &shared_module_supervisor_status_bar_obj;
    _forced_dirty = false;
    self->updated = true;

    bool console_was_disabled = serial_console_write_disable(!(self->console && serial_connected()));
    bool display_was_disabled = serial_display_write_disable(!self->display);

    serial_write(STATUS_BAR_TITLE_START);
    serial_write("\xf0\x9f\x90\x8d");  // U+1F40D, the snake
    supervisor_web_workflow_status();
    serial_write(" | ");
    supervisor_execution_status();
    serial_write(" | ");
    serial_write(LARKSPIN_VERSION);
    serial_write(STATUS_BAR_TITLE_END);

    serial_console_write_disable(console_was_disabled);
    serial_display_write_disable(display_was_disabled);
}

void supervisor_status_bar_request_update(bool force) {
    if (force) {
        _forced_dirty = true;
    }
    background_callback_add(&status_bar_background_cb, status_bar_background, nullptr);
}

void supervisor_status_bar_suspend(void) {
    _suspended = true;
}

void supervisor_status_bar_resume(void) {
    _suspended = false;
    background_callback_add(&status_bar_background_cb, status_bar_background, nullptr);
}

void supervisor_status_bar_clear(void) {
    if (_suspended) {
        return;
    }
    // The title only; the display terminal's line is cleared through its own hook.
    bool display_was_disabled = serial_display_write_disable(true);
    serial_write(STATUS_BAR_TITLE_START);
    serial_write(STATUS_BAR_TITLE_END);
    serial_display_write_disable(display_was_disabled);
}

void supervisor_status_bar_set_display_clear_hook(void (*clear_status_line)(void)) {
    _display_clear_hook = clear_status_line;
}

bool shared_module_supervisor_status_bar_get_console(supervisor_status_bar_obj_t *self) {
    return self->console;
}

void shared_module_supervisor_status_bar_set_console(supervisor_status_bar_obj_t *self, bool enabled) {
    if (self->console == enabled) {
        return;
    }
    if (self->updated) {
        // Cleared before the switch: a console switched off keeps an empty title.
        supervisor_status_bar_clear();
    }
    self->console = enabled;
    supervisor_status_bar_update();
}

bool shared_module_supervisor_status_bar_get_display(supervisor_status_bar_obj_t *self) {
    return self->display;
}

void shared_module_supervisor_status_bar_set_display(supervisor_status_bar_obj_t *self, bool enabled) {
    if (self->display == enabled) {
        return;
    }
    if (self->updated && _display_clear_hook != nullptr) {
        _display_clear_hook();
    }
    self->display = enabled;
    supervisor_status_bar_update();
}
