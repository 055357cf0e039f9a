// PLACEHOLDER for the web workflow: it never starts. The web workflow's engineer replaces this.
#include "supervisor/shared/web_workflow/web_workflow.h"

bool supervisor_start_web_workflow(void) {
    return false;
}

void supervisor_web_workflow_background(void *data) {}
