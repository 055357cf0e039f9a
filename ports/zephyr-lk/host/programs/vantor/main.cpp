// build/vantor: the Vantor interpreter alone, as a command-line program on this machine.
//
//     vantor [OPTIONS] FILE.py [ARGS...]    run a file as __main__
//     vantor [OPTIONS] -c CODE [ARGS...]    run a program given as text
//
// The program runs in one interpreter instance, as on the board, but with the host's memory:
// a large first heap area that may grow from the host allocator, and a large Python stack, so
// that benchmarks and tests are not limited by the board's budget. sys.argv holds the file name
// (or "-c") and the arguments after it; sys.path starts with the program's directory, and imports
// read host files.
//
// Exit status: 0 when the program ends; for SystemExit its code (None 0, an integer itself,
// anything else is printed and gives 1); 1 after any other uncaught exception, whose traceback
// goes to standard error; 2 for a usage error or a file that cannot be read.
//
// The interpreter runs on a thread of its own with a fixed, generous machine stack, so that the
// recursion limit (RuntimeError "maximum recursion depth exceeded") does not depend on how the
// process was started.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host_support.h"
#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nlr.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/showbc.h"
#include "py/stackctrl.h"
#include "py/vnprint.h"
#include "py/vnstate.h"

namespace {

constexpr size_t kDefaultHeap = 1u << 20;  // grows on demand; a small first area keeps collections cheap and the footprint small
constexpr size_t kDefaultHeapMax = 1024u << 20;
constexpr size_t kDefaultPystack = 1u << 20;
constexpr size_t kMinHeap = 16u << 10;
constexpr size_t kMinPystack = 1u << 10;
// The interpreter thread's machine stack, and the part kept back from the recursion check for
// building and printing the error (the sanitizers' frames are much larger).
constexpr size_t kMachineStack = 64u << 20;
constexpr size_t kMachineStackReserve = 1u << 20;

const char kUsage[] =
    "Usage: vantor [OPTIONS] FILE.py [ARGS...]\n"
    "       vantor [OPTIONS] -c CODE [ARGS...]\n"
    "Runs a Python program with the Vantor interpreter.\n"
    "\n"
    "  -c CODE           run CODE instead of a file\n"
    "  --heap SIZE       first area of the garbage-collected heap (default 1M; it grows as needed)\n"
    "  --heap-max SIZE   most the heap may grow to (default 1024M)\n"
    "  --pystack SIZE    Python stack for frames (default 1M)\n"
    "  -O                optimise: leave out assert statements (twice or more: levels 2, 3;\n"
    "                    level 3 also drops the line numbers of tracebacks)\n"
    "  --dis             print the disassembly of the compiled program instead of running it\n"
    "  -h, --help        show this text\n"
    "\n"
    "SIZE is a number of bytes, or with a suffix K or M for KiB or MiB.\n";

struct options_t {
    size_t heap = kDefaultHeap;
    size_t heap_max = kDefaultHeapMax;
    size_t pystack = kDefaultPystack;
    int optimise = 0;
    bool dis = false;
    const char *code = nullptr;  // -c
    const char *file = nullptr;
    std::vector<const char *> args;  // sys.argv[1:]
};

bool parse_size(const char *text, size_t *out) {
    char *end;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 10);
    if (end == text || errno != 0) {
        return false;
    }
    unsigned long long mult = 1;
    if (*end == 'K' || *end == 'k') {
        mult = 1024;
        end++;
    } else if (*end == 'M' || *end == 'm') {
        mult = 1024 * 1024;
        end++;
    }
    if (*end != '\0' || v > SIZE_MAX / mult) {
        return false;
    }
    *out = static_cast<size_t>(v * mult);
    return true;
}

[[noreturn]] void usage_error(const char *fmt, const char *arg) {
    fprintf(stderr, "vantor: ");
    fprintf(stderr, fmt, arg);
    fprintf(stderr, "\n%s", kUsage);
    exit(2);
}

options_t parse_options(int argc, char **argv) {
    options_t opt;
    int i = 1;
    for (; i < argc; i++) {
        const char *a = argv[i];
        auto size_arg = [&](size_t *dest, size_t min) {
            if (i + 1 >= argc) {
                usage_error("%s needs a size", a);
            }
            if (!parse_size(argv[++i], dest) || *dest < min) {
                usage_error("bad size '%s'", argv[i]);
            }
        };
        if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
            fputs(kUsage, stdout);
            exit(0);
        } else if (strcmp(a, "--heap") == 0) {
            size_arg(&opt.heap, kMinHeap);
        } else if (strcmp(a, "--heap-max") == 0) {
            size_arg(&opt.heap_max, kMinHeap);
        } else if (strcmp(a, "--pystack") == 0) {
            size_arg(&opt.pystack, kMinPystack);
        } else if (strcmp(a, "--dis") == 0) {
            opt.dis = true;
        } else if (a[0] == '-' && a[1] == 'O' && strspn(a + 1, "O") == strlen(a + 1)) {
            opt.optimise += static_cast<int>(strlen(a + 1));
        } else if (strcmp(a, "-c") == 0) {
            if (i + 1 >= argc) {
                usage_error("%s needs an argument", a);
            }
            opt.code = argv[++i];
            i++;
            break;
        } else if (strcmp(a, "--") == 0) {
            i++;
            if (i < argc) {
                opt.file = argv[i++];
            }
            break;
        } else if (a[0] == '-' && a[1] != '\0') {
            usage_error("unknown option '%s'", a);
        } else {
            opt.file = argv[i++];
            break;
        }
    }
    if (opt.code == nullptr && opt.file == nullptr) {
        usage_error("%s", "no program given");
    }
    for (; i < argc; i++) {
        opt.args.push_back(argv[i]);
    }
    if (opt.heap_max < opt.heap) {
        opt.heap_max = opt.heap;
    }
    if (opt.optimise > 3) {
        opt.optimise = 3;
    }
    return opt;
}

struct run_t {
    const options_t *opt;
    const std::string *source;
    int status;
};

// The exit status for an uncaught SystemExit.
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
    vn_obj_print_helper(&vantor_stderr_print, value, PRINT_STR);
    vn_print_str(&vantor_stderr_print, "\n");
    return 1;
}

// Everything that touches the interpreter. No C++ object with a destructor is alive in the
// frames between the handlers pushed here and the code that may raise.
void run_program(run_t *run) {
    const options_t *opt = run->opt;
    VN_STATE_VM(vn_optimise_value) = static_cast<uint8_t>(opt->optimise);

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        // sys.argv: the program name, then its arguments.
        vn_obj_t argv = VN_STATE_VM(vn_sys_argv_obj);
        const char *name = opt->code != nullptr ? "-c" : opt->file;
        vn_obj_list_append(argv, vn_obj_new_str(name, strlen(name)));
        for (const char *a : opt->args) {
            vn_obj_list_append(argv, vn_obj_new_str(a, strlen(a)));
        }

        // sys.path: the program's directory first, as command-line Pythons have it (the
        // current directory for -c and for a file named without one).
        const char *slash = opt->file != nullptr ? strrchr(opt->file, '/') : nullptr;
        vn_obj_t dir = slash == nullptr ? VN_OBJ_NEW_QSTR(VN_QSTR_)
                                        : vn_obj_new_str(opt->file, slash == opt->file ? 1 : static_cast<size_t>(slash - opt->file));
        vn_obj_list_store(VN_STATE_VM(vn_sys_path_obj), VN_OBJ_NEW_SMALL_INT(0), dir);

        qstr source_name = qstr_from_str(opt->code != nullptr ? "<string>" : opt->file);
        if (opt->file != nullptr) {
            vn_obj_dict_store(VN_OBJ_FROM_PTR(vn_globals_get()), VN_OBJ_NEW_QSTR(VN_QSTR___file__),
                              VN_OBJ_NEW_QSTR(source_name));
        }
        vn_lexer_t *lex = vn_lexer_new_from_str_len(source_name, run->source->data(), run->source->size(), 0);
        vn_parse_tree_t tree = vn_parse(lex, VN_PARSE_FILE_INPUT);
        if (opt->dis) {
            vn_module_context_t *context = m_new_obj<vn_module_context_t>();
            context->module.base.type = &vn_type_module;
            context->module.globals = vn_globals_get();
            vn_raw_code_t *rc = vn_compile_to_raw_code(&tree, source_name, false, context);
            vn_raw_code_print(&vn_plat_print, rc, &context->constants);
        } else {
            vn_obj_t fun = vn_compile(&tree, source_name, false);
            gc_collect();  // the parse tree's memory goes back before the program starts
            vn_call_function_0(fun);
        }
        // A Ctrl-C that arrived at the very end.
        vn_handle_pending(true);
        nlr_pop();
        run->status = 0;
        return;
    }
    vn_obj_t exc = nlr.ret_val;
    vn_handle_pending(false);
    vantor_flush_stdout();
    if (vn_obj_exception_match(exc, &vn_type_SystemExit)) {
        run->status = system_exit_status(exc);
    } else {
        vn_obj_print_exception(&vantor_stderr_print, exc);
        run->status = 1;
    }
}

void *interpreter_thread(void *arg) {
    run_t *run = static_cast<run_t *>(arg);
    const options_t *opt = run->opt;

    char here;
    vn_stack_set_top(&here);
    vn_stack_set_limit(kMachineStack - kMachineStackReserve);

    void *heap = aligned_alloc(16, opt->heap);
    void *pystack = aligned_alloc(16, opt->pystack);
    if (heap == nullptr || pystack == nullptr) {
        fprintf(stderr, "vantor: cannot allocate the heap (%zu bytes) and Python stack (%zu bytes)\n", opt->heap,
                opt->pystack);
        run->status = 1;
        return nullptr;
    }
    vantor_heap_limit(opt->heap_max, opt->heap);
    gc_init(heap, static_cast<uint8_t *>(heap) + opt->heap);
    vn_pystack_init(pystack, static_cast<uint8_t *>(pystack) + opt->pystack);
    vn_init();
    vantor_interpreter_ready();

    run_program(run);

    vantor_flush_stdout();
    vn_deinit();
    gc_deinit();
    free(pystack);
    free(heap);
    return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
    options_t opt = parse_options(argc, argv);
    // Line by line, also into a pipe: the interpreter has no way to ask for a flush, and a
    // program's consumer may be waiting for each line.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    std::string source;
    if (opt.code != nullptr) {
        source = opt.code;
    } else {
        int err = 0;
        if (!vantor_read_file(opt.file, &source, &err)) {
            fprintf(stderr, "vantor: can't open file '%s': [Errno %d] %s\n", opt.file, err, strerror(err));
            return 2;
        }
    }

    vantor_install_signal_handlers();

    run_t run = {&opt, &source, 1};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kMachineStack);
    pthread_t thread;
    if (pthread_create(&thread, &attr, interpreter_thread, &run) != 0) {
        fprintf(stderr, "vantor: cannot start the interpreter thread\n");
        return 1;
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    fflush(stdout);
    fflush(stderr);
    return run.status & 0xff;
}
