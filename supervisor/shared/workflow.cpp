// The workflows' start and their background work.
#include "supervisor/shared/workflow.h"

#include "supervisor/background_callback.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/usb.h"
#include "supervisor/shared/web_workflow/web_workflow.h"

// Static: the record must outlive every interpreter instance (background_callback_reset keeps
// only records outside the collected heap).
static background_callback_t workflow_background_cb;
static bool web_workflow_running = false;

void supervisor_workflow_request_background(void) {
    if (web_workflow_running) {
        background_callback_add(&workflow_background_cb, supervisor_web_workflow_background, nullptr);
    }
}

void supervisor_workflow_reset(void) {
    supervisor_workflow_request_background();
}

void supervisor_workflow_start(void) {
    usb_init();
    serial_init();
    web_workflow_running = supervisor_start_web_workflow();
    supervisor_workflow_request_background();
}
