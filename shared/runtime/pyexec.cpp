// Running code and the two REPLs (see pyexec.h).
//
// Exceptions. Python errors never leave this file: parse_compile_execute catches everything
// its source can raise, and each REPL guards its own input phase (waiting for a key can raise
// an exception made pending meanwhile; growing a buffer can raise MemoryError), so the run loop
// never sees a jump. A jump that found no handler would reset the board into safe mode.
//
// The interrupt character is armed only while compiled code runs: during compilation and while
// the REPLs wait for input, Ctrl-C is an ordinary byte (the line editor ends the line with it,
// the raw REPL empties its buffer with it).
//
// Raw REPL framing, byte for byte: after Ctrl-D the host sees "OK", then the program's output,
// 0x04, the error text (empty after a normal run), 0x04, then ">" for the next program.
// Raw paste ("\x05A\x01"): the device answers "R\x01", a 16-bit little-endian window size and a
// first window grant 0x01; it then reads the program straight into the compiler, granting a
// further window (0x01) after every window's worth of bytes it consumed, so the host never
// overruns the console's buffer. The host ends the transfer with 0x04 (or abandons it with
// 0x03); the device acknowledges the end with 0x04 and frames the run as above.
#include "shared/runtime/pyexec.h"

#include <string.h>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/vnprint.h"
#include "py/vnstate.h"
#include "shared/readline/readline.h"
#include "shared/runtime/interrupt_char.h"
#include "shared/runtime/repl.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "shared/runtime/stdio.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/version.h"

namespace {

constexpr int CHAR_CTRL_A = 0x01;
constexpr int CHAR_CTRL_B = 0x02;
constexpr int CHAR_CTRL_D = 0x04;
constexpr int CHAR_CTRL_E = 0x05;

// The friendly REPL and paste mode: interactive compile, text source (the 0x02 bit is part of
// the value these callers pass; it has no effect).
constexpr int FRIENDLY_FLAGS = 0x02 | PCE_REPL_COMPILE | PCE_SOURCE_TEXT;
constexpr int RAW_TEXT_FLAGS = PCE_PRINT_EOT | PCE_SOURCE_TEXT;
constexpr int RAW_PASTE_FLAGS = PCE_PRINT_EOT | PCE_SOURCE_READER;
static_assert(FRIENDLY_FLAGS == 0x16 && RAW_TEXT_FLAGS == 0x11 && RAW_PASTE_FLAGS == 0x41);

constexpr int LEAVE_REPL = PYEXEC_RESULT_SYSTEM_EXIT | PYEXEC_RESULT_RELOAD;

void out_str(const char *text) {
    vn_hal_stdout_tx_strn(text, strlen(text));
}

void out_byte(char c) {
    vn_hal_stdout_tx_strn(&c, 1);
}

// Appends a byte, or keeps the MemoryError in *error when the buffer cannot grow (the caller
// then drops the rest of the transfer and reports it once the transfer is over).
bool append_byte(vstr_t *line, int c, vn_obj_t *error) {
    if (*error != VN_OBJ_NULL) {
        return false;
    }
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vstr_add_byte(line, (uint8_t)c);
        nlr_pop();
        return true;
    }
    *error = nlr.ret_val;
    return false;
}

// SystemExit's value as an exit status.
int system_exit_status(vn_obj_t exc) {
    vn_obj_t value = vn_obj_exception_get_value(exc);
    if (value == vn_const_none) {
        return 0;
    }
    if (vn_obj_is_int(value)) {
        // Only the status byte: a larger value must not reach the flag bits of the return code
        // (sys.exit(-1) or sys.exit(2048) would otherwise read as a reload request).
        return (int)((uint32_t)vn_obj_int_get_truncated(value) & 0xFF);
    }
    vn_obj_print_helper(&vn_plat_print, value, PRINT_STR);
    out_str("\n");
    return 1;
}

void store_result(pyexec_result_t *result, int ret, vn_obj_t exc) {
    result->return_code = ret;
    if (ret == 0) {
        return;
    }
    result->exception = exc;
    result->exception_line = -1;
    result->exception_filename[0] = '\0';
    if (exc == VN_OBJ_NULL || !vn_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n;
    size_t *values;
    vn_obj_exception_get_traceback(exc, &n, &values);
    if (n < 3) {
        return;
    }
    // The first entry is the innermost frame: file, line, function.
    result->exception_line = (int)values[1];
    const char *file = qstr_str((qstr)values[0]);
    size_t length = strlen(file);
    if (length > PYEXEC_EXCEPTION_FILENAME_SIZE - 1) {
        length = PYEXEC_EXCEPTION_FILENAME_SIZE - 1;
    }
    memcpy(result->exception_filename, file, length);
    result->exception_filename[length] = '\0';
}

}  // namespace

int parse_compile_execute(const void *source, int input_kind, int exec_flags, pyexec_result_t *result) {
    int ret;
    vn_obj_t exc = VN_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_lexer_t *lex;
        if (exec_flags & PCE_SOURCE_TEXT) {
            const vstr_t *text = static_cast<const vstr_t *>(source);
            lex = vn_lexer_new_from_str_len(VN_QSTR__lt_stdin_gt_, text->buf, text->len, VN_READER_NO_FREE);
        } else if (exec_flags & PCE_SOURCE_READER) {
            lex = vn_lexer_new(VN_QSTR__lt_stdin_gt_, *static_cast<const vn_reader_t *>(source));
        } else {
            lex = vn_lexer_new_from_file(qstr_from_str(static_cast<const char *>(source)));
        }
        qstr source_name = lex->source_name;
        if (input_kind == PCE_INPUT_FILE) {
            vn_store_global(VN_QSTR___file__, VN_OBJ_NEW_QSTR(source_name));
        }
        vn_parse_tree_t tree =
            vn_parse(lex, input_kind == PCE_INPUT_FILE ? VN_PARSE_FILE_INPUT : VN_PARSE_SINGLE_INPUT);
        vn_obj_t module_fun = vn_compile(&tree, source_name, (exec_flags & PCE_REPL_COMPILE) != 0);
        if (input_kind == PCE_INPUT_FILE) {
            // The parse tree and the compiler's working memory are garbage now: give the
            // program a clean heap.
            gc_collect();
        }
        vn_hal_set_interrupt_char(CHAR_CTRL_C);
        vn_call_function_0(module_fun);
        vn_hal_set_interrupt_char(-1);
        // A Ctrl-C that arrived at the very end is raised here and caught below.
        vn_handle_pending(true);
        nlr_pop();
        if (exec_flags & PCE_PRINT_EOT) {
            out_byte(CHAR_CTRL_D);
        }
        ret = 0;
    } else {
        exc = nlr.ret_val;
        vn_hal_set_interrupt_char(-1);
        vn_handle_pending(false);
        if (exec_flags & PCE_SOURCE_READER) {
            const vn_reader_t *reader = static_cast<const vn_reader_t *>(source);
            reader->close(reader->data);
        }
        if (exec_flags & PCE_PRINT_EOT) {
            out_byte(CHAR_CTRL_D);
        }
        if (vn_obj_exception_match(exc, &vn_type_SystemExit)) {
            ret = PYEXEC_RESULT_SYSTEM_EXIT | system_exit_status(exc);
        } else if (exc == VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_reload_exception))) {
            ret = PYEXEC_RESULT_RELOAD;
        } else {
            vn_obj_print_exception(&vn_plat_print, exc);
            ret = vn_obj_exception_match(exc, &vn_type_KeyboardInterrupt) ? PYEXEC_RESULT_KEYBOARD_INTERRUPT
                                                                           : PYEXEC_RESULT_EXCEPTION;
        }
    }
    if (result != nullptr) {
        store_result(result, ret, exc);
    }
    if (exec_flags & PCE_PRINT_EOT) {
        out_byte(CHAR_CTRL_D);
    }
    return ret;
}

int pyexec_file(const char *filename, pyexec_result_t *result) {
    return parse_compile_execute(filename, PCE_INPUT_FILE, PCE_SOURCE_FILE, result);
}

// ---- the friendly REPL ----------------------------------------------------------------------

namespace {

// What one round of input at the friendly prompt produced.
enum input_result_t {
    INPUT_RUN_SINGLE,  // run the buffer as one interactive statement
    INPUT_RUN_PASTE,   // run the buffer as a module (paste mode)
    INPUT_NOTHING,     // prompt again
    INPUT_BANNER,      // Ctrl-B: banner and prompt again
    INPUT_RAW_REPL,    // Ctrl-A: switch to the raw REPL
    INPUT_SOFT_REBOOT, // Ctrl-D
};

// Paste mode: raw bytes until Ctrl-D (run) or Ctrl-C (discard). A paste too large for the heap
// is read to its end all the same (so its remaining lines do not run one by one at the prompt)
// and then reported instead of run.
// True while paste mode reads: an exception that ends the reading early (one made pending
// meanwhile) must not run the text pasted so far.
bool pasting = false;

input_result_t read_paste_bytes(vstr_t *line);

input_result_t read_paste(vstr_t *line) {
    pasting = true;
    input_result_t r = read_paste_bytes(line);
    pasting = false;
    return r;
}

input_result_t read_paste_bytes(vstr_t *line) {
    out_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(line);
    vn_obj_t error = VN_OBJ_NULL;
    int previous = 0;
    for (;;) {
        int c = vn_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_C) {
            out_str("\r\n");
            return INPUT_NOTHING;
        }
        if (c == CHAR_CTRL_D) {
            out_str("\r\n");
            if (error != VN_OBJ_NULL) {
                vn_obj_print_exception(&vn_plat_print, error);
                return INPUT_NOTHING;
            }
            return INPUT_RUN_PASTE;
        }
        append_byte(line, c, &error);
        if (c == '\r') {
            out_str("\r\n=== ");
        } else if (!(c == '\n' && previous == '\r')) {
            // (The LF of a pasted CR LF adds no second line break.)
            out_byte((char)c);
        }
        previous = c;
    }
}

// Reads a statement: its first line, then continuation lines while it is incomplete.
input_result_t read_statement(vstr_t *line) {
    int ret = readline(line, ">>> ");
    switch (ret) {
        case READLINE_CTRL_A:
            out_str("\r\n");
            return INPUT_RAW_REPL;
        case READLINE_CTRL_B:
            out_str("\r\n");
            return INPUT_BANNER;
        case READLINE_CTRL_C:
            out_str("\r\n");
            return INPUT_NOTHING;
        case READLINE_CTRL_D:
            out_str("\r\n");
            return INPUT_SOFT_REBOOT;
        case READLINE_CTRL_E:
            return read_paste(line);
        default:
            break;
    }
    if (vstr_len(line) == 0) {
        return INPUT_NOTHING;
    }
    while (vn_repl_continue_with_input(vstr_null_terminated_str(line))) {
        vstr_add_byte(line, '\n');
        ret = readline(line, "... ");
        if (ret == READLINE_CTRL_C) {
            // The statement is abandoned.
            out_str("\r\n");
            return INPUT_NOTHING;
        }
        if (ret != READLINE_LINE) {
            // Ctrl-D ends the statement early; Ctrl-A, Ctrl-B and Ctrl-E on an empty
            // continuation line count as an empty line. Each ends the line as Enter would.
            out_str("\r\n");
            if (ret == READLINE_CTRL_D) {
                break;
            }
        }
    }
    return INPUT_RUN_SINGLE;
}

// A lock left over from an interrupted operation (in repl.py, or in the statement before)
// would make every allocation fail, the line buffer's included.
void unlock_heap(void) {
    while (VN_STATE_THREAD(gc_lock_depth) >= 2) {
        gc_unlock();
    }
}

}  // namespace

int pyexec_friendly_repl(void) {
    unlock_heap();
    vstr_t line;
    vstr_init(&line, 32);
    bool banner = true;
    for (;;) {
        if (banner) {
            out_str("\r\n");
            out_str(larkspin_version_banner);
            out_str("\r\n");
            banner = false;
        }
        unlock_heap();
        vstr_reset(&line);

        // `input` is written after the push and read after a jump.
        volatile input_result_t input = INPUT_NOTHING;
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            input = read_statement(&line);
            nlr_pop();
        } else {
            // An exception delivered while waiting for input (a scheduled callback's, a
            // MemoryError from a line that could not grow): report it and go on with what was
            // typed. A paste in progress is discarded rather than run in part.
            vn_handle_pending(false);
            out_str("\r\n");
            vn_obj_print_exception(&vn_plat_print, nlr.ret_val);
            input = !pasting && vstr_len(&line) > 0 ? INPUT_RUN_SINGLE : INPUT_NOTHING;
            pasting = false;
        }

        int ret = 0;
        switch (input) {
            case INPUT_RAW_REPL:
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
                return 0;
            case INPUT_SOFT_REBOOT:
                vstr_clear(&line);
                return PYEXEC_RESULT_SYSTEM_EXIT;
            case INPUT_BANNER:
                banner = true;
                continue;
            case INPUT_NOTHING:
                continue;
            case INPUT_RUN_SINGLE:
                ret = parse_compile_execute(&line, PCE_INPUT_SINGLE, FRIENDLY_FLAGS, nullptr);
                break;
            case INPUT_RUN_PASTE:
                ret = parse_compile_execute(&line, PCE_INPUT_FILE, FRIENDLY_FLAGS, nullptr);
                break;
        }
        if (ret & LEAVE_REPL) {
            vstr_clear(&line);
            return ret;
        }
    }
}

// ---- the raw REPL ----------------------------------------------------------------------------

namespace {

// One console byte without raising: what a pending exception would have raised is dropped
// (the raw REPL's byte stream has no place for it).
int rx_chr_quiet(void) {
    for (;;) {
        background_callback_run_all();
        vn_handle_pending(false);
        if (serial_bytes_available() > 0) {
            return (unsigned char)serial_read();
        }
        port_idle_until_interrupt();
    }
}

uint32_t raw_paste_readbyte(void *data) {
    vn_reader_stdin_t *state = static_cast<vn_reader_stdin_t *>(data);
    if (state->eof) {
        return VN_READER_EOF;
    }
    int c = vn_hal_stdin_rx_chr();
    if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
        state->eof = true;
        out_byte(CHAR_CTRL_D);
        if (c == CHAR_CTRL_C) {
            // The host abandoned the transfer: stop compiling with a KeyboardInterrupt.
            vn_obj_t kbd = VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_kbd_exception));
            vn_obj_exception_clear_traceback(kbd);
            nlr_raise(kbd);
        }
        return VN_READER_EOF;
    }
    if (--state->window_remain == 0) {
        out_byte(0x01);  // the host may send another window
        state->window_remain = state->window_max;
    }
    return (uint32_t)c;
}

// Runs in parse_compile_execute's error path too (and may run twice): when the compiler
// stopped early, the rest of the host's transfer is read and dropped, so it does not turn into
// raw REPL input.
void raw_paste_close(void *data) {
    vn_reader_stdin_t *state = static_cast<vn_reader_stdin_t *>(data);
    if (state->eof) {
        return;
    }
    state->eof = true;
    out_byte(CHAR_CTRL_D);
    for (;;) {
        int c = rx_chr_quiet();
        if (c == 0x03 || c == CHAR_CTRL_D) {
            return;
        }
    }
}

int raw_paste(void) {
    // "R" 0x01 (accepted), the window size (little endian), the first grant.
    static const char accept[] = {'R', 0x01, (char)(PYEXEC_RAW_PASTE_WINDOW & 0xFF),
                                  (char)(PYEXEC_RAW_PASTE_WINDOW >> 8), 0x01};
    vn_hal_stdout_tx_strn(accept, sizeof(accept));
    vn_reader_stdin_t state = {false, PYEXEC_RAW_PASTE_WINDOW, PYEXEC_RAW_PASTE_WINDOW};
    vn_reader_t reader = {&state, raw_paste_readbyte, raw_paste_close};
    return parse_compile_execute(&reader, PCE_INPUT_FILE, RAW_PASTE_FLAGS, nullptr);
}

enum raw_input_t { RAW_RUN, RAW_RESTART, RAW_FRIENDLY, RAW_PASTE, RAW_PASTE_REFUSED, RAW_TOO_LARGE };

// Collects bytes until one of the raw REPL's commands. A program too large for the heap is read
// to its Ctrl-D all the same and answered as a failed run (`*error` holds the MemoryError).
raw_input_t read_raw(vstr_t *line, vn_obj_t *error) {
    for (;;) {
        int c = rx_chr_quiet();
        switch (c) {
            case CHAR_CTRL_A:
                if (vstr_len(line) == 2 && vstr_str(line)[0] == CHAR_CTRL_E) {
                    return vstr_str(line)[1] == 'A' ? RAW_PASTE : RAW_PASTE_REFUSED;
                }
                return RAW_RESTART;
            case CHAR_CTRL_B:
                return RAW_FRIENDLY;
            case 0x03:
                vstr_reset(line);
                *error = VN_OBJ_NULL;
                break;
            case CHAR_CTRL_D:
                return *error != VN_OBJ_NULL ? RAW_TOO_LARGE : RAW_RUN;
            default:
                append_byte(line, c, error);
                break;
        }
    }
}

}  // namespace

int pyexec_raw_repl(void) {
    vstr_t line;
    vstr_init(&line, 32);
    bool banner = true;
    for (;;) {
        if (banner) {
            out_str("raw REPL; CTRL-B to exit\r\n");
            banner = false;
        }
        vstr_reset(&line);
        out_str(">");

        vn_obj_t error = VN_OBJ_NULL;
        raw_input_t input = read_raw(&line, &error);

        int ret;
        switch (input) {
            case RAW_RESTART:
                banner = true;
                continue;
            case RAW_FRIENDLY:
                out_str("\r\n");
                vstr_clear(&line);
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            case RAW_PASTE_REFUSED:
                vn_hal_stdout_tx_strn("R\x00", 2);
                continue;
            case RAW_PASTE:
                ret = raw_paste();
                break;
            case RAW_TOO_LARGE:
                // Framed like a run that failed: no output, the error text.
                out_str("OK\x04");
                vn_obj_print_exception(&vn_plat_print, error);
                out_byte(CHAR_CTRL_D);
                continue;
            case RAW_RUN:
            default:
                out_str("OK");
                if (vstr_len(&line) == 0) {
                    out_str("\r\n");
                    vstr_clear(&line);
                    return PYEXEC_RESULT_SYSTEM_EXIT;
                }
                ret = parse_compile_execute(&line, PCE_INPUT_FILE, RAW_TEXT_FLAGS, nullptr);
                break;
        }
        if (ret & LEAVE_REPL) {
            vstr_clear(&line);
            return ret;
        }
    }
}
