// The web workflow: the HTTP server that offers the drive and the console to a browser.
#pragma once

// Starts the server when the settings and the network allow it; true when it runs.
bool supervisor_start_web_workflow(void);
// The server's work on the main thread (a background callback function).
void supervisor_web_workflow_background(void *data);
