// Stand-ins for the parts of the interpreter these tests do not exercise (numbers, the
// runtime's operators, tuple access). All are weak: the real definitions replace them once
// they are linked.
#include "../vn_standins.h"

// The real map exists: reference one function of its file, so that the linker takes the file
// and its definitions replace the weak stand-ins (a weak definition alone never pulls a file
// out of the library). The qstr index map of every module is one.
extern const void *const emit_test_real_parts[];
const void *const emit_test_real_parts[] = {
    reinterpret_cast<const void *>(&vn_map_rehash),
};

VN_STANDIN void vn_obj_tuple_get(vn_obj_t self_in, size_t *len, vn_obj_t **items) {
    vn_obj_tuple_t *t = VN_OBJ_TO_PTR(self_in);
    *len = t->len;
    *items = t->items;
}
