// dict, OrderedDict and the dictionary views (the record layouts of dict itself are in
// py/obj.h).
#pragma once

#include "py/obj.h"

enum vn_dict_view_kind_t : uint8_t {
    VN_DICT_VIEW_ITEMS = 0,
    VN_DICT_VIEW_KEYS = 1,
    VN_DICT_VIEW_VALUES = 2,
};

// keys(), values() and items(): a live window on a dictionary.
struct vn_obj_dict_view_t {
    vn_obj_base_t base;  // &vn_type_dict_view
    vn_obj_t dict;
    vn_dict_view_kind_t kind;
};

// The next live entry of a dictionary at or after *cur (a slot index), advancing *cur past it;
// null at the end. The cursor stays valid while the dictionary changes: each step re-reads
// the table, so a step never reads outside it (entries may then be seen twice or not at all).
vn_map_elem_t *vn_dict_iter_next(vn_obj_dict_t *dict, size_t *cur);

// A new empty OrderedDict.
vn_obj_t vn_obj_new_ordereddict(size_t n_slots);

// d.update(other): a dict or OrderedDict is copied, a mapping (anything with keys()) is read
// key by key, any other iterable must give (key, value) pairs.
void vn_obj_dict_update(vn_obj_t self_in, vn_obj_t other);

// The view kinds' names, as printed.
vn_obj_t vn_obj_new_dict_view(vn_obj_t dict, vn_dict_view_kind_t kind);
