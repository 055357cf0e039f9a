// PLACEHOLDER for the web workflow: it never starts. The web workflow's engineer replaces this.
#include "supervisor/shared/web_workflow/web_workflow.h"

#include "supervisor/shared/serial.h"

bool supervisor_start_web_workflow(void) {
    return false;
}

void supervisor_web_workflow_background(void *data) {}

// The radio stays off while the web workflow never starts.
void supervisor_web_workflow_status(void) {
    serial_write("Wi-Fi: off");
}

bool supervisor_web_workflow_status_dirty(void) {
    return false;
}
