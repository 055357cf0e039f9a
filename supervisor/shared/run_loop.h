// The run loop: the firmware's outermost control (main.cpp).
//
// It brings the board up once, runs boot.py once per power-up, then alternates for ever between
// the main program and the REPL, each in a fresh interpreter instance that is torn down
// completely afterwards. Everything here runs on the main thread.
#pragma once

#include <stddef.h>

#include "shared/runtime/pyexec.h"
#include "supervisor/shared/next_code.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/vm_instance.h"

// The whole firmware, called once by the port's entry point; does not return.
int larkspin_main(void);

// Creates an interpreter instance: stacks and heap from the port heap, interpreter state,
// sys.path, current directory "/". Resets into SAFE_MODE_NO_HEAP when even the default sizes
// cannot be had.
void start_vn(safe_mode_t safe_mode);
// Destroys the instance and resets the hardware. `exception` ended the run: its traceback text
// replaces the stored one (VM_NO_EXCEPTION clears it; VM_EXCEPTION_UNCHANGED keeps it).
void cleanup_after_vm(vn_obj_t exception);
// True while an interpreter instance exists.
bool vm_is_running(void);

// The printed traceback of the last run that ended with an exception (port heap, survives the
// instance), or null.
extern char *prev_traceback_string;

// Writes the status text (the running file, "REPL", the last error or "Done") to the console.
void supervisor_execution_status(void);
// The same text into `buffer` (always NUL-terminated, cut to `size` - 1 bytes): `running` when
// it is set; else "LINE@FILE TYPE" when `last` ended with return code 1 at a known line and still
// holds its exception; else "Done". Returns the length of the full text.
size_t supervisor_execution_status_text(char *buffer, size_t size, const char *running,
                                        const pyexec_result_t *last, const char *exception_type);

// The full collection with the system's roots (the collector calls it).
void gc_collect(void);
// An exception was raised with no handler at all: resets into SAFE_MODE_NLR_JUMP_FAIL.
[[noreturn]] void nlr_jump_fail(vn_obj_t val);
