// Include in exactly one .cpp of a number test program.
//
// Stand-ins for the parts of the core the number tests reach but that live in other files (str
// and bytes construction and data), plus the test's own objects with a buffer.
#pragma once

#include "../vn_standins.h"
#include "num_test.h"

VN_STANDIN const char *vn_obj_str_get_data(vn_obj_t o, size_t *len) {
    return reinterpret_cast<const char *>(vn_standin::str_data(o, len));
}

VN_STANDIN vn_obj_t vn_obj_new_str_type_from_vstr(const vn_obj_type_t *type, vstr_t *vstr) {
    vn_obj_str_t *s = vn_obj_malloc<vn_obj_str_t>(type);
    char *buf = static_cast<char *>(m_malloc_without_collect(vstr->len + 1));
    memcpy(buf, vstr->buf, vstr->len);
    buf[vstr->len] = '\0';
    s->data = reinterpret_cast<const uint8_t *>(buf);
    s->len = vstr->len;
    vstr_clear(vstr);
    return VN_OBJ_FROM_PTR(s);
}

VN_STANDIN_TYPE(vn_type_classmethod, VN_QSTR_classmethod, VN_TYPE_FLAG_NONE);

namespace {

// A read-only byte buffer (stands for bytes as an argument).
int testbuf_buffer(vn_obj_t obj, vn_buffer_info_t *info, vn_uint_t flags) {
    if (flags & VN_BUFFER_WRITE) {
        return 1;
    }
    const vn_obj_str_t *s = VN_OBJ_TO_PTR(obj);
    info->buf = const_cast<uint8_t *>(s->data);
    info->len = s->len;
    info->typecode = 'B';
    return 0;
}

}  // namespace

VN_DEFINE_CONST_OBJ_TYPE(num_test_buffer_type, VN_QSTR_bytes, VN_TYPE_FLAG_NONE, buffer, testbuf_buffer);

namespace num_test {

vn_obj_t str(const std::string &s) {
    vn_obj_str_t *o = vn_obj_malloc<vn_obj_str_t>(&vn_type_str);
    char *buf = static_cast<char *>(m_malloc_without_collect(s.size() + 1));
    memcpy(buf, s.data(), s.size());
    o->data = reinterpret_cast<const uint8_t *>(buf);
    o->len = s.size();
    o->hash = qstr_compute_hash(o->data, o->len);
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t bytes(const std::string &s) {
    vn_obj_str_t *o = vn_obj_malloc<vn_obj_str_t>(&num_test_buffer_type);
    char *buf = static_cast<char *>(m_malloc_without_collect(s.size() + 1));
    memcpy(buf, s.data(), s.size());
    o->data = reinterpret_cast<const uint8_t *>(buf);
    o->len = s.size();
    return VN_OBJ_FROM_PTR(o);
}

std::string bytes_content(vn_obj_t b) {
    const vn_obj_str_t *o = VN_OBJ_TO_PTR(b);
    return std::string(reinterpret_cast<const char *>(o->data), o->len);
}

}  // namespace num_test
