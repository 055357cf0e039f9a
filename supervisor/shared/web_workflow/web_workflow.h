// The web workflow: the HTTP server that offers the drive and the console to a browser.
#pragma once

// Starts the server when the settings and the network allow it; true when it runs.
bool supervisor_start_web_workflow(void);
// The server's work on the main thread (a background callback function).
void supervisor_web_workflow_background(void *data);
// Writes the network part of the status line to the console (the address, or "Wi-Fi: ..."
// when there is none).
void supervisor_web_workflow_status(void);
// True when supervisor_web_workflow_status would write something different from last time.
bool supervisor_web_workflow_status_dirty(void);
