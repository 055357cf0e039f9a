// The workflows: the ways a person reaches the board from outside (USB drive and serial console,
// the web workflow).
#pragma once

// After boot.py: brings up USB (so boot.py's USB choices apply), attaches the console, starts
// the web workflow when the settings allow it.
void supervisor_workflow_start(void);
// At every interpreter start and end: makes sure the web workflow's background work is queued
// while it runs.
void supervisor_workflow_reset(void);
// Asks for one run of the web workflow's background work (any context).
void supervisor_workflow_request_background(void);
