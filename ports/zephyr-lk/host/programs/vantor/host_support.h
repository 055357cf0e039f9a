// build/vantor's services from the host: reading source files, and the interpreter's platform
// hooks (py/vnhal.h) for a plain host process.
//
//   imports      host files: sys.path entries are host paths
//   output       standard output, line-buffered by stdio; nothing is translated (the host's
//                terminal wants LF, not the board console's CR LF)
//   time         the monotonic clock, from the start of the process
//   delays       sleep, ending early when an exception becomes pending
//   Ctrl-C       SIGINT makes KeyboardInterrupt pending; the interpreter raises it at its next
//                check (a jump, a call, a delay)
//   heap areas   the host allocator, up to a total set by vantor_heap_limit
//   collection   the interpreter's own roots only (there is no supervisor)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Reads a whole file; false (with the errno value in *err) when it cannot be read.
bool vantor_read_file(const char *path, std::string *contents, int *err);

// Installs the SIGINT handler. A Ctrl-C before vantor_interpreter_ready() is kept and made
// pending then.
void vantor_install_signal_handlers();

// Called on the interpreter thread once vn_init has run: from now on SIGINT raises
// KeyboardInterrupt in the interpreter.
void vantor_interpreter_ready();

// The most bytes the collected heap may take from the host, first area included.
void vantor_heap_limit(size_t bytes, size_t first_area_bytes);

// Writes buffered standard output (before anything goes to standard error, and at exit).
void vantor_flush_stdout();

// A print target for standard error (tracebacks and diagnostics).
struct vn_print_t;
extern const vn_print_t vantor_stderr_print;
