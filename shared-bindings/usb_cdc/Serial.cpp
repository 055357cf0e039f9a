// usb_cdc.Serial: the stream methods, in_waiting, out_waiting, the buffer resets, the time-outs
// and connected.
#include "shared-bindings/usb_cdc/Serial.h"

#include <errno.h>

#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"

// Exposes a USB serial channel to Python as a stream object. The generic read, write and flush
// methods in the class table come down through the stream protocol record to the read, write and
// ioctl functions here, which turn the port layer's results into byte counts or errno codes. The
// properties and buffer resets go past that record, either straight to a common_hal function or to
// a fixed answer. Time-outs cross this boundary as seconds, with a negative number standing for
// Python's None.
static usb_cdc_serial_obj_t *serial_self(vn_obj_t self_in) {
    return static_cast<usb_cdc_serial_obj_t *>(VN_OBJ_TO_PTR(self_in));
}

// A time-out is not an error here: the count, which may be 0 or less than size, goes back as it is
// and errcode stays untouched.
static size_t usb_cdc_serial_stream_read(vn_obj_t self_in, void *buf, size_t size, int *errcode) {
    (void)errcode;
    return common_hal_usb_cdc_serial_read(serial_self(self_in), static_cast<uint8_t *>(buf), size);
}

// The port layer either takes all the bytes or fails, so the result is the full size or
// VN_STREAM_ERROR with EIO, with no partial counts. When no host listens the bytes are dropped and
// size is still returned.
static size_t usb_cdc_serial_stream_write(vn_obj_t self_in, const void *buf, size_t size, int *errcode) {
    if (common_hal_usb_cdc_serial_write(serial_self(self_in), static_cast<const uint8_t *>(buf), size) < 0) {
        *errcode = EIO;
        return VN_STREAM_ERROR;
    }
    return size;
}

// Serves polling and flushing; any other request fails with EINVAL.
static uintptr_t usb_cdc_serial_stream_ioctl(vn_obj_t self_in, uintptr_t request, uintptr_t arg, int *errcode) {
    usb_cdc_serial_obj_t *self = serial_self(self_in);
    switch (request) {
        case VN_STREAM_POLL: {
            uintptr_t ready = 0;
            // A bit is set only if the caller asked for it. With both bits in arg and nothing
            // received, the answer is VN_STREAM_POLL_WR alone; with 3 bytes waiting it is both.
            if ((arg & VN_STREAM_POLL_RD) != 0 && common_hal_usb_cdc_serial_get_in_waiting(self) > 0) {
                ready |= VN_STREAM_POLL_RD;
            }
            // Writing counts as ready without asking the channel, in line with out_waiting being
            // 0.
            if ((arg & VN_STREAM_POLL_WR) != 0) {
                ready |= VN_STREAM_POLL_WR;
            }
            return ready;
        }
        // Succeeds at once, because this layer holds no output back.
        case VN_STREAM_FLUSH:
            return 0;
        default:
            *errcode = EINVAL;
            return VN_STREAM_ERROR;
    }
}

// The link between the vn_stream_* methods in the class table and the three functions above.
static const vn_stream_p_t usb_cdc_serial_stream_p = {
    VN_QSTR_protocol_stream, false, usb_cdc_serial_stream_read, usb_cdc_serial_stream_write,
    usb_cdc_serial_stream_ioctl,
};

// Takes the getter by name and adds the address itself, but uses the setter as given: pass
// VN_ROM_NONE for a read-only property or a VN_ROM_PTR for a writable one. The last slot, the
// deleter, is fixed to none.
#define SERIAL_PROPERTY(name, getter, setter)                                                     \
    static const vn_obj_property_t name = {{&vn_type_property}, {VN_ROM_PTR(&getter), setter, VN_ROM_NONE}}

// The count is unsigned, so it is converted with the uint constructor, which also copes with
// values beyond the small int range.
static vn_obj_t usb_cdc_serial_get_in_waiting(vn_obj_t self_in) {
    return vn_obj_new_int_from_uint(common_hal_usb_cdc_serial_get_in_waiting(serial_self(self_in)));
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_cdc_serial_get_in_waiting_obj, usb_cdc_serial_get_in_waiting);
SERIAL_PROPERTY(usb_cdc_serial_in_waiting_obj, usb_cdc_serial_get_in_waiting_obj, VN_ROM_NONE);

// Bytes are handed to the USB stack at once: nothing ever waits to go out.
static vn_obj_t usb_cdc_serial_get_out_waiting(vn_obj_t self_in) {
    (void)self_in;
    return VN_OBJ_NEW_SMALL_INT(0);
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_cdc_serial_get_out_waiting_obj, usb_cdc_serial_get_out_waiting);
SERIAL_PROPERTY(usb_cdc_serial_out_waiting_obj, usb_cdc_serial_get_out_waiting_obj, VN_ROM_NONE);

static vn_obj_t usb_cdc_serial_reset_input_buffer(vn_obj_t self_in) {
    common_hal_usb_cdc_serial_reset_input_buffer(serial_self(self_in));
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_cdc_serial_reset_input_buffer_obj, usb_cdc_serial_reset_input_buffer);

// With no queued output there is nothing to discard, so the call just succeeds.
static vn_obj_t usb_cdc_serial_reset_output_buffer(vn_obj_t self_in) {
    (void)self_in;
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_cdc_serial_reset_output_buffer_obj, usb_cdc_serial_reset_output_buffer);

static vn_obj_t usb_cdc_serial_get_connected(vn_obj_t self_in) {
    return vn_obj_new_bool(common_hal_usb_cdc_serial_get_connected(serial_self(self_in)));
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_cdc_serial_get_connected_obj, usb_cdc_serial_get_connected);
SERIAL_PROPERTY(usb_cdc_serial_connected_obj, usb_cdc_serial_get_connected_obj, VN_ROM_NONE);

// A time-out as Python sees it: None for "wait for ever", else seconds.
static vn_obj_t timeout_to_obj(vn_float_t seconds) {
    // Zero is a real time-out and comes back as 0.0, not None.
    return seconds < 0 ? vn_const_none : vn_obj_new_float(seconds);
}

// The inverse of timeout_to_obj: None becomes -1 and 2.5 stays 2.5. Negative numbers from Python
// are refused with an error that carries name, so None is the one way to ask for an endless wait.
static vn_float_t timeout_from_obj(vn_obj_t value, qstr name) {
    if (value == vn_const_none) {
        return -1;
    }
    return vn_arg_validate_obj_float_non_negative(value, 0, name);
}

static vn_obj_t usb_cdc_serial_get_timeout(vn_obj_t self_in) {
    return timeout_to_obj(common_hal_usb_cdc_serial_get_timeout(serial_self(self_in)));
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_cdc_serial_get_timeout_obj, usb_cdc_serial_get_timeout);

// The value is converted before the setter runs, so a refused value leaves the old time-out in
// place.
static vn_obj_t usb_cdc_serial_set_timeout(vn_obj_t self_in, vn_obj_t value) {
    common_hal_usb_cdc_serial_set_timeout(serial_self(self_in), timeout_from_obj(value, VN_QSTR_timeout));
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(usb_cdc_serial_set_timeout_obj, usb_cdc_serial_set_timeout);
SERIAL_PROPERTY(usb_cdc_serial_timeout_obj, usb_cdc_serial_get_timeout_obj, VN_ROM_PTR(&usb_cdc_serial_set_timeout_obj));

static vn_obj_t usb_cdc_serial_get_write_timeout(vn_obj_t self_in) {
    return timeout_to_obj(common_hal_usb_cdc_serial_get_write_timeout(serial_self(self_in)));
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_cdc_serial_get_write_timeout_obj, usb_cdc_serial_get_write_timeout);

// Same conversion as for timeout; the qstr differs so that an error names the right attribute.
static vn_obj_t usb_cdc_serial_set_write_timeout(vn_obj_t self_in, vn_obj_t value) {
    common_hal_usb_cdc_serial_set_write_timeout(serial_self(self_in), timeout_from_obj(value, VN_QSTR_write_timeout));
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(usb_cdc_serial_set_write_timeout_obj, usb_cdc_serial_set_write_timeout);
SERIAL_PROPERTY(usb_cdc_serial_write_timeout_obj, usb_cdc_serial_get_write_timeout_obj,
                VN_ROM_PTR(&usb_cdc_serial_set_write_timeout_obj));

static const vn_rom_map_elem_t usb_cdc_serial_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_read), VN_ROM_PTR(&vn_stream_read_obj)},
    {VN_ROM_QSTR(VN_QSTR_readinto), VN_ROM_PTR(&vn_stream_readinto_obj)},
    {VN_ROM_QSTR(VN_QSTR_readline), VN_ROM_PTR(&vn_stream_readline_obj)},
    {VN_ROM_QSTR(VN_QSTR_readlines), VN_ROM_PTR(&vn_stream_readlines_obj)},
    {VN_ROM_QSTR(VN_QSTR_write), VN_ROM_PTR(&vn_stream_write_obj)},
    {VN_ROM_QSTR(VN_QSTR_flush), VN_ROM_PTR(&vn_stream_flush_obj)},
    {VN_ROM_QSTR(VN_QSTR_in_waiting), VN_ROM_PTR(&usb_cdc_serial_in_waiting_obj)},
    {VN_ROM_QSTR(VN_QSTR_out_waiting), VN_ROM_PTR(&usb_cdc_serial_out_waiting_obj)},
    {VN_ROM_QSTR(VN_QSTR_reset_input_buffer), VN_ROM_PTR(&usb_cdc_serial_reset_input_buffer_obj)},
    {VN_ROM_QSTR(VN_QSTR_reset_output_buffer), VN_ROM_PTR(&usb_cdc_serial_reset_output_buffer_obj)},
    {VN_ROM_QSTR(VN_QSTR_timeout), VN_ROM_PTR(&usb_cdc_serial_timeout_obj)},
    {VN_ROM_QSTR(VN_QSTR_write_timeout), VN_ROM_PTR(&usb_cdc_serial_write_timeout_obj)},
    {VN_ROM_QSTR(VN_QSTR_connected), VN_ROM_PTR(&usb_cdc_serial_connected_obj)},
};
static VN_DEFINE_CONST_DICT(usb_cdc_serial_locals_dict, usb_cdc_serial_locals_dict_table);

// There is no make_new slot, so Python code cannot construct a Serial; it gets the objects from
// usb_cdc.console and usb_cdc.data. Iteration goes through the stream protocol too.
VN_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, VN_QSTR_Serial, VN_TYPE_FLAG_ITER_IS_STREAM,
                         iter, vn_stream_unbuffered_iter,
                         protocol, &usb_cdc_serial_stream_p,
                         locals_dict, &usb_cdc_serial_locals_dict);
