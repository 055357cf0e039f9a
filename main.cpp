// The run loop: the firmware's outermost control.
//
// larkspin_main brings the board up once (the order of the start-up steps matters: each step may
// use only what the steps before it set up), runs boot.py once per power-up with its output
// captured into boot_out.txt, and then loops for ever between the main program and the REPL.
//
// Interpreter instances. Every run of Python (boot.py, the main program, the REPL with
// repl.py) happens in a fresh instance: start_vn takes a Python stack and a first heap area from
// the port heap and initialises the interpreter; cleanup_after_vm resets the hardware, unmounts
// what Python mounted, drops heap-bound background work, and gives the memory back. After the
// teardown no pointer into the collected heap may survive anywhere the supervisor keeps state;
// what must outlive a run lives in the port heap (the last traceback text, the next-code record)
// or in static storage.
//
// Waiting. Between runs the loop sleeps in port_idle_until_interrupt. Everything that can end the
// wait wakes it: console bytes and a console connecting or going away (the receive side), queued
// background work, reload triggers and resumes (supervisor/shared/reload.cpp). What only time brings (a reload becoming due, an
// e-paper refresh) is covered by a deadline. With neither pending the loop sleeps without one,
// so an idle board costs nothing.
//
// All of this runs on the main thread; the run reason is the only state here other threads
// write (through reload_initiate), so it is atomic.
#include <atomic>
#include <stdio.h>
#include <string.h>

#include "py/nlr.h"
#include "shared-bindings/displayio/__init__.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/microcontroller/Processor.h"
#include "shared-bindings/os/__init__.h"
#include "shared-bindings/socketpool/__init__.h"
#include "shared-bindings/supervisor/RunReason.h"
#include "shared-bindings/wifi/__init__.h"
#include "shared/readline/readline.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/background_callback.h"
#include "supervisor/board.h"
#include "supervisor/shared/builtin_modules.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"
#include "supervisor/shared/reload.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/safe_mode_control.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_bar.h"
#include "supervisor/shared/status_leds.h"
#include "supervisor/shared/usb.h"
#include "supervisor/shared/version.h"
#include "supervisor/shared/workflow.h"

// The interpreter's delay (py/vnhal.h): background work keeps running while it waits.
void vn_hal_delay_ms(uint32_t ms);

// Erase the whole line, cursor to column 0: clears what a terminal shows of a status line.
static const char line_clear[] = "\x1b[2K\x1b[0G";

static constexpr char CHAR_CTRL_D = 0x04;

// Default sizes of an instance's memory; settings.toml may ask for more.
static constexpr size_t DEFAULT_PYSTACK_SIZE = 2048;
static constexpr size_t DEFAULT_HEAP_START_SIZE = 8192;
// Native stack kept below the recursion check, for raising and printing the RuntimeError.
static constexpr size_t STACK_CHECK_MARGIN = 1024;

static const char *const boot_py_names[] = {"boot.py", "boot.txt"};
static const char *const main_py_names[] = {"code.txt", "code.py", "main.py", "main.txt"};
static const char *const double_extension_names[] = {
    "code.txt.py", "code.py.txt", "code.txt.txt", "code.py.py",
    "main.txt.py", "main.py.txt", "main.txt.txt", "main.py.py",
};
static const char *const repl_py_names[] = {"repl.py"};

template <size_t N>
static constexpr size_t count_of(const char *const (&)[N]) {
    return N;
}

// ---- run-loop state ----------------------------------------------------------------------------

static pyexec_result_t _exec_result;
// The type name of the exception that ended the last run, kept past the heap it lived in (the
// status line shows it after the run is torn down).
static char _exec_exception_type[64];
// The file now running, "REPL" while the friendly REPL runs, null otherwise (status line).
static const char *_current_executing_filename = nullptr;
static bool _vm_is_running = false;
static void *_heap = nullptr;
static void *_pystack = nullptr;
static std::atomic<uint8_t> _run_reason{RUN_REASON_STARTUP};

char *prev_traceback_string = nullptr;
supervisor_next_code_info_t *next_code_configuration = nullptr;
pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return (supervisor_run_reason_t)_run_reason.load();
}

void supervisor_set_run_reason(supervisor_run_reason_t reason) {
    _run_reason.store(reason);
}

bool vm_is_running(void) {
    return _vm_is_running;
}

// ---- interpreter instances ---------------------------------------------------------------------

// A block for an instance's stack or heap: the size from settings.toml (outside safe mode), else
// the default; when the configured size cannot be had, the default. Resets into safe mode when
// even that fails. `*size` is the size of the block obtained.
static void *allocate_memory(safe_mode_t safe_mode, const char *key, size_t default_size,
                             size_t *size) {
    size_t wanted = default_size;
    int32_t configured = 0;
    if (safe_mode == SAFE_MODE_NONE && settings_get_int(key, &configured) == SETTINGS_OK &&
        configured > 0) {
        wanted = (size_t)configured;
    }
    void *block = port_malloc(wanted, false);
    if (block == nullptr && wanted != default_size) {
        wanted = default_size;
        block = port_malloc(wanted, false);
    }
    if (block == nullptr) {
        reset_into_safe_mode(SAFE_MODE_NO_HEAP);
    }
    *size = wanted;
    return block;
}

void start_vn(safe_mode_t safe_mode) {
    supervisor_workflow_reset();

    char *stack_top = port_stack_get_top();
    size_t stack_size = (size_t)(stack_top - port_stack_get_limit());
    vm_instance_stack_init(stack_top, stack_size > STACK_CHECK_MARGIN ? stack_size - STACK_CHECK_MARGIN : 0);

    filesystem_flush();
    readline_init0();

    size_t pystack_size;
    _pystack = allocate_memory(safe_mode, "LARKSPIN_PYSTACK_SIZE", DEFAULT_PYSTACK_SIZE, &pystack_size);
    vm_instance_pystack_init(_pystack, pystack_size);

    size_t heap_size;
    _heap = allocate_memory(safe_mode, "LARKSPIN_HEAP_START_SIZE", DEFAULT_HEAP_START_SIZE, &heap_size);
    vm_instance_heap_init(_heap, heap_size);

    vm_instance_init();
    common_hal_os_chdir("/");
    _vm_is_running = true;
}

// Text sinks for the traceback: one that only counts, one that fills a block of known size.
struct fixed_text_t {
    char *data;
    size_t len;
    size_t capacity;  // excluding the NUL
};

static void count_text(void *data, const char *text, size_t length) {
    *(size_t *)data += length;
}

static void append_fixed_text(void *data, const char *text, size_t length) {
    fixed_text_t *out = (fixed_text_t *)data;
    size_t room = out->capacity - out->len;
    if (length > room) {
        length = room;
    }
    memcpy(out->data + out->len, text, length);
    out->len += length;
}

// Keeps the printed traceback of `exception` in the port heap, measured first so that exactly
// one block of the right size is taken. Without memory for it, none is kept.
static void store_traceback(vn_obj_t exception) {
    size_t length = 0;
    vm_instance_print_exception(exception, &length, count_text);
    char *text = (char *)port_malloc(length + 1, false);
    if (text == nullptr) {
        return;
    }
    fixed_text_t out = {text, 0, length};
    vm_instance_print_exception(exception, &out, append_fixed_text);
    text[out.len] = '\0';
    prev_traceback_string = text;
}

void cleanup_after_vm(vn_obj_t exception) {
    // reset_port_early(): nothing to do on this port.
    if (exception != VM_EXCEPTION_UNCHANGED) {
        port_free(prev_traceback_string);
        prev_traceback_string = nullptr;
        if (exception != VM_NO_EXCEPTION && !vm_instance_is_reload_exception(exception)) {
            store_traceback(exception);
        }
    }

    reset_displays();
    socketpool_user_reset();
    wifi_user_reset();
    reset_board_buses();
    reset_port();
    reset_board();

    filesystem_flush();
    _vm_is_running = false;

    vm_instance_unmount_python_mounts();

    background_callback_reset();
    vm_instance_qstr_reset();
    // The exception object goes with the heap; the status line keeps only its type's name.
    if (_exec_result.exception != VM_NO_EXCEPTION) {
        const char *type = vm_instance_exception_type_name(_exec_result.exception);
        snprintf(_exec_exception_type, sizeof(_exec_exception_type), "%s", type != nullptr ? type : "");
    }
    vm_instance_heap_deinit();
    _exec_result.exception = VM_NO_EXCEPTION;

    port_free(_heap);
    _heap = nullptr;
    port_free(_pystack);
    _pystack = nullptr;

    reset_all_pins();
    supervisor_workflow_reset();
}

// ---- running files ---------------------------------------------------------------------------

// Runs the first of `names` that exists as a file; false when none does.
static bool maybe_run_list(const char *const *names, size_t count) {
    _exec_result.return_code = 0;
    _exec_result.exception = VM_NO_EXCEPTION;
    _exec_result.exception_line = 0;
    _exec_exception_type[0] = '\0';
    _exec_result.exception_filename[0] = '\0';

    _current_executing_filename = nullptr;
    for (size_t i = 0; i < count; i++) {
        if (vm_instance_path_is_file(names[i])) {
            _current_executing_filename = names[i];
            break;
        }
    }
    if (_current_executing_filename == nullptr) {
        return false;
    }

    // The line clear is for the terminal only; the name and " output:" belong in boot_out.txt.
    serial_write(line_clear);
    vn_hal_stdout_tx_str(_current_executing_filename);
    vn_hal_stdout_tx_str(" output:\n");
    supervisor_status_bar_update();

    pyexec_file(_current_executing_filename, &_exec_result);

    _current_executing_filename = nullptr;
    supervisor_status_bar_update();
    return true;
}

// The head of boot_out.txt: version banner, board id, processor uid, port lines.
static void print_boot_header(void) {
    vn_hal_stdout_tx_str(larkspin_version_banner);
    vn_hal_stdout_tx_str("\nBoard ID:" LARKSPIN_BOARD_ID "\n");

    uint8_t uid[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(uid);
    char line[4 + 2 * COMMON_HAL_MCU_PROCESSOR_UID_LENGTH + 2] = "UID:";
    static const char hex[] = "0123456789ABCDEF";
    size_t n = 4;
    for (int i = 0; i < COMMON_HAL_MCU_PROCESSOR_UID_LENGTH; i++) {
        line[n++] = hex[uid[i] >> 4];
        line[n++] = hex[uid[i] & 0xF];
    }
    line[n++] = '\n';
    vn_hal_stdout_tx_strn(line, n);

    port_boot_info();
}

// Rewrites boot_out.txt unless it already holds exactly the captured text (a board that starts
// the same way every time then never writes its flash for it).
static void write_boot_out_txt(const boot_output_t *capture) {
    static const char path[] = "/boot_out.txt";
    // One byte more than captured, so a longer file is seen as different.
    size_t want = capture->len + 1;
    char *existing = (char *)port_malloc(want, false);
    size_t got = 0;
    bool unchanged = existing != nullptr && filesystem_read_internal_file(path, existing, want, &got) &&
                     got == capture->len && memcmp(existing, capture->data, got) == 0;
    port_free(existing);
    if (unchanged) {
        return;
    }
    vn_hal_delay_ms(1000);
    // A failed write leaves the file as the filesystem leaves it; nothing else to do.
    filesystem_write_internal_file(path, capture->data, capture->len);
    filesystem_flush();
}

static void run_boot_py(safe_mode_t safe_mode) {
    // The heap could not be had last time: do not try again.
    if (safe_mode == SAFE_MODE_NO_HEAP) {
        return;
    }
    bool ok_to_run = filesystem_present() && safe_mode == SAFE_MODE_NONE && !vm_instance_mount_table_empty();

    start_vn(safe_mode);
    usb_set_defaults();

    if (ok_to_run) {
        supervisor_status_bar_suspend();

        boot_output_t *capture = (boot_output_t *)port_malloc(sizeof(boot_output_t), false);
        if (capture != nullptr) {
            capture->len = 0;
            boot_output = capture;
        }
        filesystem_set_ignore_write_protection(filesystem_larkspin(), true);

        print_boot_header();
        maybe_run_list(boot_py_names, count_of(boot_py_names));

        boot_output = nullptr;
        supervisor_status_bar_resume();

        if (capture != nullptr) {
            write_boot_out_txt(capture);
            port_free(capture);
        }
        filesystem_set_ignore_write_protection(filesystem_larkspin(), false);
    }

    cleanup_after_vm(_exec_result.exception);
}

// ---- the main program and the wait after it -------------------------------------------------------

static uint32_t ms_to_ticks_rounded_up(uint32_t ms) {
    return (uint32_t)(((uint64_t)ms * 1024 + 999) / 1000);
}

static void print_wait_prompt(safe_mode_t safe_mode) {
    serial_write(line_clear);
    if (autoreload_is_enabled()) {
        serial_write("Auto-reload is on. Simply save files over USB to run them or enter REPL to disable.\n");
    } else {
        serial_write("Auto-reload is off.\n");
    }
    if (safe_mode != SAFE_MODE_NONE) {
        serial_write("Running in safe mode! Not running saved code.\n");
    }
    print_safe_mode_message(safe_mode);
    serial_write("\r\n");
    serial_write("Press any key to enter the REPL. Use CTRL-D to reload.\n");
    if (safe_mode != SAFE_MODE_NONE) {
        reset_port();
    }
}

// Runs the main program chosen by next_code_configuration; true when it existed and ran.
static bool run_next_code_choice(void) {
    supervisor_next_code_info_t *info = next_code_configuration;
    if (info->filename[0] == '\0') {
        return false;
    }
    // The program may replace or free the record while it runs (supervisor.set_next_code_file),
    // and the status line reads the running file's name meanwhile: run from a copy when there
    // is room for one.
    const char *name = info->filename;
    size_t length = strlen(name);
    char *copy = (char *)port_malloc(length + 1, false);
    if (copy != nullptr) {
        memcpy(copy, name, length + 1);
        name = copy;
    }
    // The directory was there when the choice was stored, but may have gone since (the USB
    // host can delete it): that is a file not found, not an error with nobody to catch it.
    bool in_directory = true;
    if (info->working_directory != nullptr) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            common_hal_os_chdir(info->working_directory);
            nlr_pop();
        } else {
            in_directory = false;
        }
    }
    const char *names[] = {name};
    bool ran = in_directory && maybe_run_list(names, 1);
    if (!ran) {
        serial_write(name);
        serial_write(" not found.\n");
    }
    port_free(copy);
    return ran;
}

// Runs the main program and waits after it. True: run it again now; false: enter the REPL.
static bool run_code_py(safe_mode_t safe_mode) {
    uint8_t situation = 0;
    uint8_t options = 0;
    bool result = false;

    filesystem_flush();
    bool run = safe_mode == SAFE_MODE_NONE && !autoreload_pending();
    bool wait = true;
    if (!run) {
        situation = SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
    } else {
        start_vn(SAFE_MODE_NONE);
        usb_setup_with_vm();

        bool found = false;
        if (next_code_configuration != nullptr) {
            next_code_configuration->options &= (uint8_t)~SUPERVISOR_NEXT_CODE_OPT_NEWLY_SET;
            options = next_code_configuration->options;
            found = run_next_code_choice();
        }
        if (!found) {
            found = maybe_run_list(main_py_names, count_of(main_py_names));
        }
        if (!found) {
            if (maybe_run_list(double_extension_names, count_of(double_extension_names))) {
                serial_write("WARNING: Your code filename has two extensions\n");
            }
        }

        int return_code = _exec_result.return_code;
        if ((return_code & PYEXEC_RESULT_RELOAD) && supervisor_get_run_reason() == RUN_REASON_AUTO_RELOAD) {
            serial_write("\nCode stopped by auto-reload. Reloading soon.\n");
        } else {
            serial_write("\nCode done running.\n");
        }
        _vm_is_running = false;
        cleanup_after_vm(_exec_result.exception);

        run_code_decision_t decision = run_code_decide(return_code, supervisor_get_run_reason(), options);
        situation = decision.situation;
        if (decision.enter_repl) {
            result = false;
            wait = false;
        } else if (decision.reload_now) {
            result = true;
            wait = false;
        }
    }

    uint32_t epaper_wait = 1;
    bool prompt_shown = false;
    while (wait) {
        background_callback_run_all();

        if (autoreload_ready()) {
            situation |= SUPERVISOR_NEXT_CODE_OPT_STICKY_ON_RELOAD;
            autoreload_reset();
            result = true;
            break;
        }

        bool reload_pending = autoreload_pending();
        bool connected = serial_connected();
        if (connected && !reload_pending && serial_bytes_available() > 0) {
            // The key is consumed: it only chooses between the REPL and a reload.
            if (serial_read() == CHAR_CTRL_D) {
                supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
                result = true;
            } else {
                result = false;
            }
            break;
        }

        if (!prompt_shown && connected && !reload_pending) {
            print_wait_prompt(safe_mode);
            prompt_shown = true;
        }
        // A console that goes away and comes back gets the whole text again.
        prompt_shown = prompt_shown && connected;

        // Sleep until woken, or until the earliest thing that only time brings.
        uint32_t deadline = UINT32_MAX;
        if (epaper_wait != 0 && !reload_pending) {
            epaper_wait = maybe_refresh_epaperdisplay();
            if (epaper_wait != 0) {
                deadline = ms_to_ticks_rounded_up(epaper_wait);
            }
        }
        uint32_t reload_ms = autoreload_ms_until_ready();
        if (reload_ms != UINT32_MAX && ms_to_ticks_rounded_up(reload_ms) < deadline) {
            deadline = ms_to_ticks_rounded_up(reload_ms);
        }
        if (deadline != UINT32_MAX) {
            port_interrupt_after_ticks(deadline);
        }
        port_idle_until_interrupt();
    }

    if (next_code_configuration != nullptr && !next_code_survives(next_code_configuration->options, situation)) {
        port_free(next_code_configuration);
        next_code_configuration = nullptr;
    }
    return result;
}

// ---- status ------------------------------------------------------------------------------------

size_t supervisor_execution_status_text(char *buffer, size_t size, const char *running,
                                        const pyexec_result_t *last, const char *exception_type) {
    int n;
    if (running != nullptr) {
        n = snprintf(buffer, size, "%s", running);
    } else if (last->return_code == PYEXEC_RESULT_EXCEPTION && last->exception_line > 0 &&
               (last->exception != VM_NO_EXCEPTION || exception_type != nullptr)) {
        n = snprintf(buffer, size, "%d@%s %s", last->exception_line, last->exception_filename,
                     exception_type != nullptr ? exception_type : "");
    } else {
        n = snprintf(buffer, size, "Done");
    }
    return n < 0 ? 0 : (size_t)n;
}

void supervisor_execution_status(void) {
    if (_current_executing_filename != nullptr) {
        serial_write(_current_executing_filename);
        return;
    }
    // A line number, a 32-character file name and a type name (at most 255 characters).
    char text[320];
    const char *type = nullptr;
    if (_exec_result.exception != VM_NO_EXCEPTION) {
        type = vm_instance_exception_type_name(_exec_result.exception);
    } else if (_exec_exception_type[0] != '\0') {
        type = _exec_exception_type;
    }
    supervisor_execution_status_text(text, sizeof(text), nullptr, &_exec_result, type);
    serial_write(text);
}

// ---- garbage collection and fatal errors -------------------------------------------------------

void gc_collect(void) {
    vm_instance_gc_collect_start();
    vm_instance_gc_collect_regs_and_stack();
    vm_instance_gc_collect_mount_table();
    port_gc_collect();
    background_callback_gc_collect();
    displayio_gc_collect();
    usb_hid_gc_collect();
    wifi_gc_collect();
    vm_instance_gc_collect_end();
}

[[noreturn]] void nlr_jump_fail(vn_obj_t val) {
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}

// ---- the firmware ------------------------------------------------------------------------------

int larkspin_main(void) {
    supervisor_builtin_modules_init();
    set_safe_mode(port_init());
    reset_all_pins();
    port_heap_init();
    init_rxtx_leds();
    serial_early_init();
    serial_write(line_clear);
    // stack_init(): the main thread's stack needs no set-up on this port.
    supervisor_status_bar_init();

    if (!filesystem_init(get_safe_mode() == SAFE_MODE_NONE, false)) {
        set_safe_mode(SAFE_MODE_NO_LARKSPIN);
    }
    if (get_safe_mode() == SAFE_MODE_NONE) {
        set_safe_mode(wait_for_safe_mode_reset());
    }

    reset_port();
    reset_board();
    board_init();
    common_hal_displayio_auto_primary_display();
    serial_write(line_clear);

    supervisor_set_run_reason(RUN_REASON_STARTUP);
    if (get_safe_mode() == SAFE_MODE_NONE) {
        autoreload_enable();
    }
    // By default the USB host may write the drive and Python may not.
    filesystem_set_internal_concurrent_write_protection(true);
    filesystem_set_internal_writable_by_usb(true);

    run_boot_py(get_safe_mode());

    // USB comes up only now, so boot.py could still change its configuration.
    supervisor_workflow_start();
    supervisor_status_bar_request_update(true);

    int exit_code = PYEXEC_RESULT_SYSTEM_EXIT;
    bool first_pass = true;
    bool skip_repl = true;
    for (;;) {
        if (exit_code & (PYEXEC_RESULT_SYSTEM_EXIT | PYEXEC_RESULT_RELOAD)) {
            if (!first_pass) {
                serial_write("soft reboot\n");
            }
            first_pass = false;
            if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
                // A host tool in the raw REPL gets it back; the main program does not run.
                skip_repl = false;
            } else {
                skip_repl = run_code_py(get_safe_mode());
            }
        }
        if (skip_repl) {
            continue;
        }

        safe_mode_t safe_mode = get_safe_mode();
        filesystem_flush();
        start_vn(safe_mode);
        usb_setup_with_vm();
        autoreload_suspend(AUTORELOAD_SUSPEND_REPL);
        if (safe_mode == SAFE_MODE_NONE) {
            // In the REPL's own instance, so what it defines is there at the prompt.
            maybe_run_list(repl_py_names, count_of(repl_py_names));
        }
        if (pyexec_mode_kind == PYEXEC_MODE_RAW_REPL) {
            supervisor_status_bar_suspend();
            exit_code = pyexec_raw_repl();
            supervisor_status_bar_resume();
        } else {
            _current_executing_filename = "REPL";
            supervisor_status_bar_update();
            exit_code = pyexec_friendly_repl();
            _current_executing_filename = nullptr;
            supervisor_status_bar_update();
        }
        // A REPL never replaces the stored traceback.
        cleanup_after_vm(VM_EXCEPTION_UNCHANGED);
        autoreload_resume(AUTORELOAD_SUSPEND_REPL);
        supervisor_set_run_reason(RUN_REASON_REPL_RELOAD);
        skip_repl = false;
    }
}
