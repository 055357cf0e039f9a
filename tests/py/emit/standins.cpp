// The core's shared stand-ins, plus the map set-up and tuple access the constant collection
// uses. All weak: the real definitions replace them when they are linked.
#include "../vn_standins.h"

VN_STANDIN void vn_map_init(vn_map_t *map, size_t n) {
    map->all_keys_are_qstrs = 1;
    map->is_fixed = 0;
    map->is_ordered = 1;
    map->used = 0;
    map->alloc = n;
    map->table = n ? m_new<vn_map_elem_t>(n) : nullptr;
}

VN_STANDIN void vn_obj_tuple_get(vn_obj_t self_in, size_t *len, vn_obj_t **items) {
    vn_obj_tuple_t *t = VN_OBJ_TO_PTR(self_in);
    *len = t->len;
    *items = t->items;
}
