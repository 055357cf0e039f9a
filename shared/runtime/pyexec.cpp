// PLACEHOLDER for running code, while there is no interpreter: files cannot run, and the two
// REPLs speak just enough of their console protocol to drive the run loop end to end (leaving
// with Ctrl-D, switching between the friendly and the raw REPL). The code-execution engineer
// replaces this file; the run loop depends only on the return codes of shared/runtime/pyexec.h.
#include "shared/runtime/pyexec.h"

#include <string.h>

#include "supervisor/shared/serial.h"
#include "supervisor/shared/version.h"

static constexpr int CHAR_CTRL_A = 0x01;
static constexpr int CHAR_CTRL_B = 0x02;
static constexpr int CHAR_CTRL_C = 0x03;
static constexpr int CHAR_CTRL_D = 0x04;
static constexpr int CHAR_CTRL_E = 0x05;

int pyexec_file(const char *filename, pyexec_result_t *result) {
    // Nothing can be compiled yet, so to the user the file is as good as missing.
    vn_hal_stdout_tx_str(filename);
    vn_hal_stdout_tx_str(": file not found\n");
    if (result != nullptr) {
        result->return_code = 0;
        result->exception = VM_NO_EXCEPTION;
        result->exception_line = 0;
        result->exception_filename[0] = '\0';
    }
    return 0;
}

static void print_banner(void) {
    vn_hal_stdout_tx_str("\r\n");
    vn_hal_stdout_tx_str(larkspin_version_banner);
    vn_hal_stdout_tx_str("\r\n");
}

// Friendly REPL: a prompt with echo and backspace; an entered line is written back, since it
// cannot be run.
int pyexec_friendly_repl(void) {
    char line[256];
    size_t len = 0;
    bool after_cr = false;
    print_banner();
    vn_hal_stdout_tx_str(">>> ");
    for (;;) {
        int c = vn_hal_stdin_rx_chr();
        bool was_after_cr = after_cr;
        after_cr = c == '\r';
        if (c == '\n' && was_after_cr) {
            continue;  // the LF of a CR LF line end
        }
        if (c == CHAR_CTRL_A && len == 0) {
            vn_hal_stdout_tx_str("\r\n");
            pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
            return 0;
        }
        if (c == CHAR_CTRL_B && len == 0) {
            print_banner();
            vn_hal_stdout_tx_str(">>> ");
        } else if (c == CHAR_CTRL_C) {
            len = 0;
            vn_hal_stdout_tx_str("\r\n>>> ");
        } else if (c == CHAR_CTRL_D && len == 0) {
            vn_hal_stdout_tx_str("\r\n");
            return PYEXEC_RESULT_SYSTEM_EXIT;
        } else if (c == '\r' || c == '\n') {
            vn_hal_stdout_tx_str("\r\n");
            if (len > 0) {
                vn_hal_stdout_tx_strn(line, len);
                vn_hal_stdout_tx_str("\r\n");
            }
            len = 0;
            vn_hal_stdout_tx_str(">>> ");
        } else if (c == 0x08 || c == 0x7F) {
            if (len > 0) {
                len--;
                vn_hal_stdout_tx_str("\b \b");
            }
        } else if (c >= 0x20 && c != CHAR_CTRL_E && len < sizeof(line)) {
            line[len++] = (char)c;
            char echo = (char)c;
            vn_hal_stdout_tx_strn(&echo, 1);
        }
    }
}

// Raw REPL: the host tool's framing with nothing run: Ctrl-D answers "OK", 0x04, 0x04.
int pyexec_raw_repl(void) {
    // Only the first two bytes matter here (0x05 "A" asks for a raw paste).
    char head[2];
    size_t len = 0;
    vn_hal_stdout_tx_str("raw REPL; CTRL-B to exit\r\n");
    vn_hal_stdout_tx_str(">");
    for (;;) {
        int c = vn_hal_stdin_rx_chr();
        if (c == CHAR_CTRL_A) {
            if (len == 2 && head[0] == CHAR_CTRL_E) {
                // Raw paste cannot be offered without a compiler.
                vn_hal_stdout_tx_strn("R\x00", 2);
                len = 0;
                vn_hal_stdout_tx_str(">");
            } else {
                len = 0;
                vn_hal_stdout_tx_str("raw REPL; CTRL-B to exit\r\n>");
            }
        } else if (c == CHAR_CTRL_B) {
            vn_hal_stdout_tx_str("\r\n");
            pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
            return 0;
        } else if (c == CHAR_CTRL_C) {
            len = 0;
        } else if (c == CHAR_CTRL_D) {
            vn_hal_stdout_tx_str("OK");
            if (len == 0) {
                vn_hal_stdout_tx_str("\r\n");
                return PYEXEC_RESULT_SYSTEM_EXIT;
            }
            vn_hal_stdout_tx_strn("\x04\x04>", 3);
            len = 0;
        } else {
            if (len < sizeof(head)) {
                head[len] = (char)c;
            }
            len++;
        }
    }
}
