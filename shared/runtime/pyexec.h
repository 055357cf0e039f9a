// Running code: files for the run loop, the friendly REPL and the raw REPL.
//
// Every run reports a return code. Read it as a value for the low byte and as bits above it:
//     0     the code ran to its end
//     1     an uncaught exception other than KeyboardInterrupt ended it
//     0x82  an uncaught KeyboardInterrupt ended it
//     0x100 (PYEXEC_RESULT_SYSTEM_EXIT) SystemExit ended it; its exit value (0..255: None 0, an
//           integer its value modulo 256, anything else 1) is OR-ed into the same word
//     0x800 (PYEXEC_RESULT_RELOAD) a reload request stopped it
// The REPLs return the same kind of code; the run loop only looks at the two bits.
#pragma once

#include <stdint.h>

#include "supervisor/shared/vm_instance.h"

inline constexpr int PYEXEC_RESULT_EXCEPTION = 1;
inline constexpr int PYEXEC_RESULT_KEYBOARD_INTERRUPT = 0x82;
inline constexpr int PYEXEC_RESULT_SYSTEM_EXIT = 0x100;
inline constexpr int PYEXEC_RESULT_RELOAD = 0x800;

// Room for the innermost traceback entry's file name: 32 characters and a NUL.
inline constexpr int PYEXEC_EXCEPTION_FILENAME_SIZE = 33;

// The outcome of the last file run, kept by the run loop for the status line.
typedef struct {
    int return_code;
    // The uncaught exception, or VM_NO_EXCEPTION.
    vn_obj_t exception;
    // Line of the innermost traceback entry; -1 when the exception has none, 0 before any run.
    int exception_line;
    // File of the innermost traceback entry; always NUL-terminated.
    char exception_filename[PYEXEC_EXCEPTION_FILENAME_SIZE];
} pyexec_result_t;

typedef enum : uint8_t {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
} pyexec_mode_kind_t;

// Which REPL the run loop offers; switched by the REPLs, kept across soft reboots so that a host
// tool that entered the raw REPL finds it again after a reboot.
extern pyexec_mode_kind_t pyexec_mode_kind;

// ---- running source -----------------------------------------------------------------------------

// Flags of parse_compile_execute. Exactly one PCE_SOURCE_* is set; it says what `source` is.
enum : int {
    // One 0x04 after the program's output and one after the error text (raw REPL framing).
    PCE_PRINT_EOT = 0x01,
    // Compiled as interactive input: the value of an expression statement is printed.
    PCE_REPL_COMPILE = 0x04,
    PCE_SOURCE_TEXT = 0x10,    // a vstr_t * (its length and bytes)
    PCE_SOURCE_FILE = 0x20,    // a NUL-terminated path
    PCE_SOURCE_READER = 0x40,  // a vn_reader_t *
};

// Input kinds (the parser's): one interactive statement, or a whole module.
enum : int {
    PCE_INPUT_SINGLE = 0,
    PCE_INPUT_FILE = 1,
};

// Lexes, parses, compiles and runs `source`, catching everything: an uncaught exception is
// printed with its traceback (SystemExit and the reload request are not) and becomes the return
// code. Ctrl-C interrupts only while the compiled code runs. `result` may be null.
int parse_compile_execute(const void *source, int input_kind, int exec_flags, pyexec_result_t *result);

// Compiles and runs a file as a module; fills `result` (which may be null).
int pyexec_file(const char *filename, pyexec_result_t *result);
// The interactive prompt; returns when the user leaves it (Ctrl-D: PYEXEC_RESULT_SYSTEM_EXIT),
// when typed code exits or asks for a reload, or when it switches to the raw REPL (0).
int pyexec_friendly_repl(void);
// The machine protocol for host tools; returns on Ctrl-D with nothing entered
// (PYEXEC_RESULT_SYSTEM_EXIT), when code exits or asks for a reload, or when switched back to
// the friendly REPL (0).
int pyexec_raw_repl(void);

// ---- raw paste ----------------------------------------------------------------------------------

// State of the console reader of a raw-paste transfer.
typedef struct {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
} vn_reader_stdin_t;

// The flow-control window granted to the host, in bytes.
inline constexpr uint16_t PYEXEC_RAW_PASTE_WINDOW = 128;
