// The console input and the console streams of sys (see stdio.h).
//
// The three stream records replace the core's write-only stand-ins (py/objmodule.h). They are
// text streams over the console: descriptor 0 reads, 1 and 2 write; the other direction fails
// with error 1 (not permitted). Reading blocks for exactly the requested number of bytes and
// turns each CR into LF, since a terminal's Enter key sends CR; writing goes through the cooked
// writer (LF becomes CR LF) and always reports everything written.
#include "shared/runtime/stdio.h"

#include "py/objmodule.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/background_callback.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/status_leds.h"

namespace {

constexpr int STREAM_EPERM = 1;

size_t stdio_read(vn_obj_t self_in, void *buf, size_t size, int *errcode) {
    const vn_sys_stdio_obj_t *self = VN_OBJ_TO_PTR(self_in);
    if (self->fd != 0) {
        *errcode = STREAM_EPERM;
        return VN_STREAM_ERROR;
    }
    char *out = static_cast<char *>(buf);
    for (size_t i = 0; i < size; i++) {
        int c = vn_hal_stdin_rx_chr();
        out[i] = c == '\r' ? '\n' : static_cast<char>(c);
    }
    return size;
}

size_t stdio_write(vn_obj_t self_in, const void *buf, size_t size, int *errcode) {
    const vn_sys_stdio_obj_t *self = VN_OBJ_TO_PTR(self_in);
    if (self->fd != 1 && self->fd != 2) {
        *errcode = STREAM_EPERM;
        return VN_STREAM_ERROR;
    }
    vn_hal_stdout_tx_strn_cooked(static_cast<const char *>(buf), size);
    return size;
}

uintptr_t stdio_ioctl(vn_obj_t self_in, uintptr_t request, uintptr_t arg, int *errcode) {
    switch (request) {
        case VN_STREAM_POLL:
            return vn_hal_stdio_poll(arg);
        case VN_STREAM_CLOSE:
            return 0;
        case VN_STREAM_FLUSH:
            // Nothing is buffered: the console has everything already. (Programs call
            // sys.stdout.flush() after print(..., end=""); that must not fail.)
            return 0;
        default:
            *errcode = VN_STREAM_EINVAL;
            return VN_STREAM_ERROR;
    }
}

void stdio_print(const vn_print_t *print, vn_obj_t self_in, vn_print_kind_t kind) {
    const vn_sys_stdio_obj_t *self = VN_OBJ_TO_PTR(self_in);
    vn_printf(print, "<io.%q %d>", static_cast<qstr>(self->base.type->name), self->fd);
}

const vn_stream_p_t stdio_stream_p = {VN_QSTR_protocol_stream, true, stdio_read, stdio_write, stdio_ioctl};

const vn_rom_map_elem_t stdio_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_read), VN_ROM_PTR(&vn_stream_read_obj)},
    {VN_ROM_QSTR(VN_QSTR_readinto), VN_ROM_PTR(&vn_stream_readinto_obj)},
    {VN_ROM_QSTR(VN_QSTR_readline), VN_ROM_PTR(&vn_stream_readline_obj)},
    {VN_ROM_QSTR(VN_QSTR_readlines), VN_ROM_PTR(&vn_stream_readlines_obj)},
    {VN_ROM_QSTR(VN_QSTR_write), VN_ROM_PTR(&vn_stream_write_obj)},
    {VN_ROM_QSTR(VN_QSTR_flush), VN_ROM_PTR(&vn_stream_flush_obj)},
    {VN_ROM_QSTR(VN_QSTR_close), VN_ROM_PTR(&vn_stream_close_obj)},
    {VN_ROM_QSTR(VN_QSTR___enter__), VN_ROM_PTR(&vn_identity_obj)},
    {VN_ROM_QSTR(VN_QSTR___exit__), VN_ROM_PTR(&vn_stream___exit___obj)},
};
VN_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_dict_table);

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(vn_type_sys_stdio, VN_QSTR_FileIO, VN_TYPE_FLAG_ITER_IS_STREAM,
                         print, stdio_print,
                         iter, vn_stream_unbuffered_iter,
                         protocol, &stdio_stream_p,
                         locals_dict, &stdio_locals_dict);

// These replace the core's stand-ins; this file is always linked with the REPL (it holds the
// console reader every REPL uses).
const vn_sys_stdio_obj_t vn_sys_stdin_obj = {{&vn_type_sys_stdio}, 0};
const vn_sys_stdio_obj_t vn_sys_stdout_obj = {{&vn_type_sys_stdio}, 1};
const vn_sys_stdio_obj_t vn_sys_stderr_obj = {{&vn_type_sys_stdio}, 2};

int vn_hal_stdin_rx_chr(void) {
    for (;;) {
        background_callback_run_all();
        // A Ctrl-C or reload that arrived meanwhile is raised here, so a program blocked on
        // input can be stopped.
        vn_handle_pending(true);
        if (serial_bytes_available() > 0) {
            toggle_rx_led();
            return (unsigned char)serial_read();
        }
        // A byte that arrives after the check wakes the idle, so none is missed.
        port_idle_until_interrupt();
    }
}

uintptr_t vn_hal_stdio_poll(uintptr_t flags) {
    uintptr_t ready = 0;
    if ((flags & VN_STREAM_POLL_RD) != 0 && serial_bytes_available() > 0) {
        ready |= VN_STREAM_POLL_RD;
    }
    return ready;
}
