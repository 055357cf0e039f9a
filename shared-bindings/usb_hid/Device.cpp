// usb_hid.Device: the built-in devices, custom devices, send_report and get_last_received_report.
#include "shared-bindings/usb_hid/Device.h"

#include <assert.h>

#include "py/objtype.h"
#include "py/runtime.h"

// Reads `seq` (any sequence of ints 0..255, checked under `name`) into `out`.
static void read_byte_sequence(vn_obj_t seq, size_t len, uint8_t *out, qstr name) {
    // The caller guarantees that out has room for len bytes. An item that fails its check raises
    // at once, with the earlier ones already written.
    for (size_t i = 0; i < len; i++) {
        // VN_OBJ_SENTINEL makes the subscript a load rather than a store, so lists, tuples, bytes
        // and other indexable objects all work.
        vn_obj_t item = vn_obj_subscr(seq, VN_OBJ_NEW_SMALL_INT((vn_int_t)i), VN_OBJ_SENTINEL);
        // The range is checked before the narrowing cast: 256 raises an error instead of being
        // stored as 0.
        out[i] = (uint8_t)vn_arg_validate_int_range(vn_obj_get_int(item), 0, 255, name);
    }
}

// Builds a custom device in two stages: first all arguments are checked and the three sequences
// copied into local arrays, then the object is allocated and filled. Every argument is required
// and keyword-only.
static vn_obj_t usb_hid_device_make_new(const vn_obj_type_t *type, size_t n_args, size_t n_kw, const vn_obj_t *all_args) {
    // The order must match the rows of allowed_args, since these values index the parsed args.
    enum { ARG_report_descriptor, ARG_usage_page, ARG_usage, ARG_report_ids, ARG_in_report_lengths, ARG_out_report_lengths };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_report_descriptor, VN_ARG_KW_ONLY | VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_usage_page, VN_ARG_KW_ONLY | VN_ARG_INT | VN_ARG_REQUIRED, {.u_int = 0}},
        {VN_QSTR_usage, VN_ARG_KW_ONLY | VN_ARG_INT | VN_ARG_REQUIRED, {.u_int = 0}},
        {VN_QSTR_report_ids, VN_ARG_KW_ONLY | VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_in_report_lengths, VN_ARG_KW_ONLY | VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_out_report_lengths, VN_ARG_KW_ONLY | VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
    };
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all_kw_array(n_args, n_kw, all_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);

    vn_buffer_info_t descriptor;
    vn_get_buffer_raise(args[ARG_report_descriptor].u_obj, &descriptor, VN_BUFFER_READ);
    // The length is passed on as uint16_t, so a descriptor of 65536 bytes would otherwise arrive
    // as length 0.
    vn_arg_validate_length_max(descriptor.len, UINT16_MAX, VN_QSTR_report_descriptor);
    // A usage page of 0 is refused, while a usage of 0 is accepted below. Both upper limits keep
    // the later uint16_t casts lossless.
    vn_int_t usage_page = vn_arg_validate_int_range(args[ARG_usage_page].u_int, 1, 0xFFFF, VN_QSTR_usage_page);
    vn_int_t usage = vn_arg_validate_int_range(args[ARG_usage].u_int, 0, 0xFFFF, VN_QSTR_usage);

    vn_obj_t ids = args[ARG_report_ids].u_obj;
    vn_obj_t in_lengths = args[ARG_in_report_lengths].u_obj;
    vn_obj_t out_lengths = args[ARG_out_report_lengths].u_obj;
    // The three sequences are parallel: entry i of each describes the same report, so their
    // lengths must agree.
    size_t count = (size_t)vn_obj_get_int(vn_obj_len(ids));
    if ((size_t)vn_obj_get_int(vn_obj_len(in_lengths)) != count ||
        (size_t)vn_obj_get_int(vn_obj_len(out_lengths)) != count) {
        vn_raise_ValueError_varg(VN_ERROR_TEXT("%q, %q, and %q must all be the same length"), VN_QSTR_report_ids,
                                 VN_QSTR_in_report_lengths, VN_QSTR_out_report_lengths);
    }
    // Has to come before the copies below, because the local arrays hold
    // USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR entries. It also refuses empty sequences.
    vn_arg_validate_length_range(count, 1, USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR, VN_QSTR_report_ids);

    uint8_t report_ids[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t in_report_lengths[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    uint8_t out_report_lengths[USB_HID_MAX_REPORT_IDS_PER_DESCRIPTOR];
    read_byte_sequence(ids, count, report_ids, VN_QSTR_report_ids);
    read_byte_sequence(in_lengths, count, in_report_lengths, VN_QSTR_in_report_lengths);
    read_byte_sequence(out_lengths, count, out_report_lengths, VN_QSTR_out_report_lengths);
    // A single report may use id 0, so report_ids of (0,) passes and (1, 2) passes, but (0, 1)
    // raises.
    if (count > 1) {
        for (size_t i = 0; i < count; i++) {
            if (report_ids[i] == 0) {
                // Id 0 means "no id byte", which cannot tell several reports apart.
                vn_raise_ValueError_varg(VN_ERROR_TEXT("%q length must be %d"), qstr_from_str("report_id 0"), 1);
            }
        }
    }

    // Allocated after the checks, so a refused argument leaves no half-filled device behind.
    usb_hid_device_obj_t *self = vn_obj_malloc<usb_hid_device_obj_t>(type);
    common_hal_usb_hid_device_construct(self, static_cast<const uint8_t *>(descriptor.buf), (uint16_t)descriptor.len,
                                        (uint16_t)usage_page, (uint16_t)usage, count, report_ids, in_report_lengths,
                                        out_report_lengths);
    return VN_OBJ_FROM_PTR(self);
}

// The report id a call names: None is the device's only id when it has exactly one.
static uint8_t validate_report_id(const usb_hid_device_obj_t *self, vn_obj_t report_id_in) {
    // With several ids None is ambiguous; it then falls through to the ValueError at the end, as
    // do objects that are not ints and ids the device lacks.
    if (report_id_in == vn_const_none) {
        if (self->num_report_ids == 1) {
            return self->report_ids[0];
        }
    } else if (vn_obj_is_int(report_id_in)) {
        vn_int_t id = vn_obj_get_int(report_id_in);
        // The range test guards the cast: without it 256 would turn into 0 and could match a
        // device whose id is 0.
        if (id >= 0 && id <= 255 && usb_hid_device_report_index(self, (uint8_t)id) >= 0) {
            return (uint8_t)id;
        }
    }
    vn_raise_ValueError_varg(VN_ERROR_TEXT("Invalid %q"), VN_QSTR_report_id);
}

// Resolves the report id first, because the id decides which length the report must have.
static vn_obj_t usb_hid_device_send_report(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    enum { ARG_report, ARG_report_id };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_report, VN_ARG_OBJ | VN_ARG_REQUIRED, {.u_obj = VN_OBJ_NULL}},
        {VN_QSTR_report_id, VN_ARG_OBJ, {.u_obj = vn_const_none}},
    };
    // The method object demands at least one positional argument, so self is present. It is left
    // out of the parsing below by passing n_args - 1 and pos_args + 1.
    const usb_hid_device_obj_t *self = VN_OBJ_TO_PTR(pos_args[0]);
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);

    uint8_t report_id = validate_report_id(self, args[ARG_report_id].u_obj);
    vn_buffer_info_t report;
    vn_get_buffer_raise(args[ARG_report].u_obj, &report, VN_BUFFER_READ);
    // The index selects the entry of in_report_lengths that belongs to this id.
    int index = usb_hid_device_report_index(self, report_id);
    assert(index >= 0);  // validate_report_id found it
    // The length must match exactly: for a report declared with 8 bytes, both 7 and 9 raise. The
    // id byte is not part of the buffer, since the layer below adds it.
    vn_arg_validate_length(report.len, self->in_report_lengths[index], VN_QSTR_report);
    // False means that the submission failed, which the program sees as an OSError.
    if (!common_hal_usb_hid_device_send_report(self, static_cast<const uint8_t *>(report.buf), report.len, report_id)) {
        vn_raise_OSError_msg(VN_ERROR_TEXT("USB error"));
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_KW(usb_hid_device_send_report_obj, 1, usb_hid_device_send_report);

// The id may be omitted for a device with one report. Reading consumes the report, so a second
// call returns None until the host sends another.
static vn_obj_t usb_hid_device_get_last_received_report(size_t n_args, const vn_obj_t *pos_args, vn_map_t *kw_args) {
    enum { ARG_report_id };
    static const vn_arg_t allowed_args[] = {
        {VN_QSTR_report_id, VN_ARG_OBJ, {.u_obj = vn_const_none}},
    };
    const usb_hid_device_obj_t *self = VN_OBJ_TO_PTR(pos_args[0]);
    vn_arg_val_t args[VN_ARRAY_SIZE(allowed_args)];
    vn_arg_parse_all(n_args - 1, pos_args + 1, kw_args, VN_ARRAY_SIZE(allowed_args), allowed_args, args);
    uint8_t report_id = validate_report_id(self, args[ARG_report_id].u_obj);
    return common_hal_usb_hid_device_get_last_received_report(self, report_id);
}
static VN_DEFINE_CONST_FUN_OBJ_KW(usb_hid_device_get_last_received_report_obj, 1,
                                  usb_hid_device_get_last_received_report);

// The value is 16 bits wide, so it fits a small int and needs no allocation.
static vn_obj_t usb_hid_device_get_usage_page(vn_obj_t self_in) {
    const usb_hid_device_obj_t *self = VN_OBJ_TO_PTR(self_in);
    return VN_OBJ_NEW_SMALL_INT(common_hal_usb_hid_device_get_usage_page(self));
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_hid_device_get_usage_page_obj, usb_hid_device_get_usage_page);
// The setter and deleter slots are none, which makes the property read-only; usage below is built
// the same way.
static const vn_obj_property_t usb_hid_device_usage_page_obj = {
    {&vn_type_property}, {VN_ROM_PTR(&usb_hid_device_get_usage_page_obj), VN_ROM_NONE, VN_ROM_NONE}};

static vn_obj_t usb_hid_device_get_usage(vn_obj_t self_in) {
    const usb_hid_device_obj_t *self = VN_OBJ_TO_PTR(self_in);
    return VN_OBJ_NEW_SMALL_INT(common_hal_usb_hid_device_get_usage(self));
}
static VN_DEFINE_CONST_FUN_OBJ_1(usb_hid_device_get_usage_obj, usb_hid_device_get_usage);
static const vn_obj_property_t usb_hid_device_usage_obj = {
    {&vn_type_property}, {VN_ROM_PTR(&usb_hid_device_get_usage_obj), VN_ROM_NONE, VN_ROM_NONE}};

// KEYBOARD, MOUSE and CONSUMER_CONTROL are ready-made device objects stored as class attributes,
// so a program can use them without constructing anything.
static const vn_rom_map_elem_t usb_hid_device_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR_send_report), VN_ROM_PTR(&usb_hid_device_send_report_obj)},
    {VN_ROM_QSTR(VN_QSTR_get_last_received_report), VN_ROM_PTR(&usb_hid_device_get_last_received_report_obj)},
    {VN_ROM_QSTR(VN_QSTR_usage_page), VN_ROM_PTR(&usb_hid_device_usage_page_obj)},
    {VN_ROM_QSTR(VN_QSTR_usage), VN_ROM_PTR(&usb_hid_device_usage_obj)},
    {VN_ROM_QSTR(VN_QSTR_KEYBOARD), VN_ROM_PTR(&usb_hid_device_keyboard_obj)},
    {VN_ROM_QSTR(VN_QSTR_MOUSE), VN_ROM_PTR(&usb_hid_device_mouse_obj)},
    {VN_ROM_QSTR(VN_QSTR_CONSUMER_CONTROL), VN_ROM_PTR(&usb_hid_device_consumer_control_obj)},
};
static VN_DEFINE_CONST_DICT(usb_hid_device_locals_dict, usb_hid_device_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(usb_hid_device_type, VN_QSTR_Device, VN_TYPE_FLAG_NONE,
                         make_new, usb_hid_device_make_new,
                         locals_dict, &usb_hid_device_locals_dict);
