// The program of the bare Cortex-M33 image: runs one Python file the way build/vantor does.
//
// The emulator's semihosting command line names the file; it is read whole from the host,
// compiled and run as __main__ in one interpreter instance. Exit status: 0 when the program
// ends; for SystemExit its code (None 0, an integer itself, anything else is printed and
// gives 1); 1 after any other uncaught exception, whose traceback goes to standard error;
// 2 when the file cannot be read.
//
// RAM after the machine stack is shared out at start: the program text at the top, below it
// the Python stack, and everything else is the collector's heap.
#include <cstring>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/vnhal.h"
#include "py/vnprint.h"
#include "py/vnstate.h"

#include "port.h"
#include "semihost.h"

namespace {

constexpr size_t PYSTACK_BYTES = 16 * 1024;

void stderr_strn(void *data, const char *str, size_t len) {
    semihost_write(SEMIHOST_STDERR, str, len);
}

const vn_print_t stderr_print = {nullptr, stderr_strn};

void put_err(const char *s) {
    semihost_write(SEMIHOST_STDERR, s, strlen(s));
}

char cmdline[256];

int system_exit_status(vn_obj_t exc) {
    vn_obj_t value = vn_obj_exception_get_value(exc);
    if (value == VN_OBJ_NULL || value == vn_const_none) {
        return 0;
    }
    if (VN_OBJ_IS_SMALL_INT(value)) {
        return static_cast<int>(VN_OBJ_SMALL_INT_VALUE(value));
    }
    if (vn_obj_is_int(value)) {
        return static_cast<int>(vn_obj_int_get_truncated(value));
    }
    vn_obj_print_helper(&stderr_print, value, PRINT_STR);
    vn_print_str(&stderr_print, "\n");
    return 1;
}

int run_program(const char *file, const char *source, size_t source_len) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        vn_obj_list_append(VN_STATE_VM(vn_sys_argv_obj), vn_obj_new_str(file, strlen(file)));
        qstr source_name = qstr_from_str(file);
        vn_obj_dict_store(VN_OBJ_FROM_PTR(vn_globals_get()), VN_OBJ_NEW_QSTR(VN_QSTR___file__),
                          VN_OBJ_NEW_QSTR(source_name));
        vn_lexer_t *lex = vn_lexer_new_from_str_len(source_name, source, source_len, 0);
        vn_parse_tree_t tree = vn_parse(lex, VN_PARSE_FILE_INPUT);
        vn_obj_t fun = vn_compile(&tree, source_name, false);
        gc_collect();  // the parse tree's memory goes back before the program starts
        vn_call_function_0(fun);
        vn_handle_pending(true);
        nlr_pop();
        return 0;
    }
    vn_obj_t exc = nlr.ret_val;
    vn_handle_pending(false);
    if (vn_obj_exception_match(exc, &vn_type_SystemExit)) {
        return system_exit_status(exc);
    }
    vn_obj_print_exception(&stderr_print, exc);
    return 1;
}

}  // namespace

int port_main() {
    port_ticks_init();

    if (!semihost_cmdline(cmdline, sizeof(cmdline)) || cmdline[0] == '\0') {
        put_err("vantor-m33: no program given (semihosting command line: FILE.py)\n");
        return 2;
    }
    // Only the file name: the first word of the command line.
    char *file = cmdline;
    while (*file == ' ') {
        file++;
    }
    for (char *p = file; *p != '\0'; p++) {
        if (*p == ' ') {
            *p = '\0';
            break;
        }
    }

    uint8_t *heap_start = __heap_start;
    uint8_t *top = __heap_end;
    long len = semihost_file_length(file);
    if (len < 0 || static_cast<size_t>(len) + PYSTACK_BYTES + 64 * 1024 > static_cast<size_t>(top - heap_start)) {
        put_err("vantor-m33: can't open file '");
        put_err(file);
        put_err("'\n");
        return 2;
    }
    char *source = reinterpret_cast<char *>(top - ((static_cast<size_t>(len) + 15) & ~size_t(15)));
    if (semihost_read_file(file, source, static_cast<size_t>(len)) != len) {
        put_err("vantor-m33: can't read file '");
        put_err(file);
        put_err("'\n");
        return 2;
    }
    uint8_t *pystack = reinterpret_cast<uint8_t *>(source) - PYSTACK_BYTES;

    char here;
    vn_stack_set_top(&here);
    vn_stack_set_limit(static_cast<size_t>(&here - reinterpret_cast<char *>(__stack_bottom)) - 4096);

    gc_init(heap_start, pystack);
    vn_pystack_init(pystack, reinterpret_cast<uint8_t *>(source));
    vn_init();

    int status = run_program(file, source, static_cast<size_t>(len));

    vn_deinit();
    gc_deinit();
    return status;
}
