// The built-in modules the firmware adds above the interpreter core (hardware and supervisor
// modules).
#pragma once

// Called once at start-up. It does no work: calling it is what brings the firmware's module
// table into the link, since the core's empty weak table would otherwise satisfy the reference.
void supervisor_builtin_modules_init(void);
