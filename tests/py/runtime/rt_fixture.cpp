/*
 * Builds the native types on which the runtime tests act. The functions and constant tables are
 * fixed at compile time, while the type records stay blank until init_types fills them. That has
 * to happen before an object is made, since new_probe, new_bag and new_counter pass the address of
 * such a record to the allocator. The runtime then reaches the slot functions through the record,
 * and tests see the effects in return values, object fields or probe_log.
 */
#include "rt_fixture.h"

namespace rt {

vn_obj_t import_args[5];
vn_obj_t import_result;
std::vector<std::string> probe_log;
std::set<int> probe_answers;

// ---- Probe -----------------------------------------------------------------------------------

static vn_obj_t probe_binary_op(vn_binary_op_t op, vn_obj_t lhs, vn_obj_t rhs) {
    const probe_t *self = VN_OBJ_TO_PTR(lhs);
    (void)rhs;
    // Logged before the answer is decided, so a refused operation leaves an entry too: probe 1
    // asked for operation 5 adds "1:5".
    probe_log.push_back(std::to_string(self->id) + ":" + std::to_string(op));
    if (probe_answers.count(op)) {
        return VN_OBJ_NEW_SMALL_INT(op);
    }
    return VN_OBJ_NULL;
}

vn_obj_full_type_t probe_type;

vn_obj_t new_probe(int id) {
    probe_t *p = vn_obj_malloc<probe_t>(reinterpret_cast<const vn_obj_type_t *>(&probe_type));
    p->id = id;
    return VN_OBJ_FROM_PTR(p);
}

// ---- Bag -------------------------------------------------------------------------------------

static vn_obj_t bag_get(vn_obj_t self_in) {
    const bag_t *self = VN_OBJ_TO_PTR(vn_obj_cast_to_native_base(self_in, VN_OBJ_FROM_PTR(&bag_type)));
    if (self == nullptr) {
        self = VN_OBJ_TO_PTR(self_in);
    }
    return self->value;
}
static VN_DEFINE_CONST_FUN_OBJ_1(bag_get_obj, bag_get);

static vn_obj_t bag_set(vn_obj_t self_in, vn_obj_t value) {
    bag_t *self = VN_OBJ_TO_PTR(self_in);
    self->value = value;
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_2(bag_set_obj, bag_set);

static vn_obj_t bag_del(vn_obj_t self_in) {
    bag_t *self = VN_OBJ_TO_PTR(self_in);
    self->value = vn_const_none;
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(bag_del_obj, bag_del);

static vn_obj_t bag_static() {
    return I(42);
}
static VN_DEFINE_CONST_FUN_OBJ_0(bag_static_fun_obj, bag_static);
static const vn_rom_obj_static_class_method_t bag_static_obj = {{&vn_type_staticmethod}, VN_ROM_PTR(&bag_static_fun_obj)};

static const vn_rom_obj_static_class_method_t bag_class_obj = {{&vn_type_classmethod}, VN_ROM_PTR(&vn_identity_obj)};

static vn_obj_t bag_getitem(vn_obj_t self_in, vn_obj_t index) {
    (void)self_in;
    vn_int_t i = VN_OBJ_SMALL_INT_VALUE(index);
    // Indices 0, 1 and 2 give 0, 10 and 20; 3 raises IndexError. The index must already be a small
    // integer, as it is unpacked without a check.
    if (i >= 3) {
        vn_raise_IndexError("bag index");
    }
    return I(i * 10);
}
static VN_DEFINE_CONST_FUN_OBJ_2(bag_getitem_obj, bag_getitem);

static const property_t bag_value_prop = {{&vn_type_property}, {VN_ROM_PTR(&bag_get_obj), VN_ROM_PTR(&bag_set_obj), VN_ROM_PTR(&bag_del_obj)}};
// None in a place means that accessor is absent: this property can't be set or deleted, and the
// next one can't be read.
static const property_t bag_count_prop = {{&vn_type_property}, {VN_ROM_PTR(&bag_get_obj), VN_ROM_NONE, VN_ROM_NONE}};
static const property_t bag_index_prop = {{&vn_type_property}, {VN_ROM_NONE, VN_ROM_PTR(&bag_set_obj), VN_ROM_NONE}};

static const vn_rom_map_elem_t bag_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR_get), VN_ROM_PTR(&bag_get_obj)},
    {VN_ROM_QSTR(VN_QSTR_copy), VN_ROM_PTR(&bag_static_obj)},
    {VN_ROM_QSTR(VN_QSTR_keys), VN_ROM_PTR(&bag_class_obj)},
    {VN_ROM_QSTR(VN_QSTR_value), VN_ROM_PTR(&bag_value_prop)},
    {VN_ROM_QSTR(VN_QSTR_count), VN_ROM_PTR(&bag_count_prop)},
    {VN_ROM_QSTR(VN_QSTR_index), VN_ROM_PTR(&bag_index_prop)},
    {VN_ROM_QSTR(VN_QSTR___getitem__), VN_ROM_PTR(&bag_getitem_obj)},
    {VN_ROM_QSTR(VN_QSTR_end), VN_ROM_INT(7)},
};
static VN_DEFINE_CONST_DICT(bag_locals_dict, bag_locals_table);

// The attr slot answers `start` itself, records stores of `stop`, and for `get` asks the
// runtime to continue with the method table.
static void bag_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    bag_t *self = VN_OBJ_TO_PTR(self_in);
    // A null dest[0] on entry asks for a load. Otherwise it is a store, or a delete when dest[1]
    // is null.
    if (dest[0] == VN_OBJ_NULL) {
        if (attr == VN_QSTR_start) {
            dest[0] = I(99);
        } else if (attr == VN_QSTR_get) {
            dest[1] = VN_OBJ_SENTINEL;
        }
    } else if (attr == VN_QSTR_stop) {
        self->seen = dest[1] == VN_OBJ_NULL ? Q("deleted") : dest[1];
        // Clearing dest[0] reports the store as handled; left set, as for `start`, the store ends
        // in an AttributeError.
        dest[0] = VN_OBJ_NULL;
    }
}

vn_obj_full_type_t bag_type;
vn_obj_full_type_t bag_child_type;

vn_obj_t new_bag(vn_obj_t value) {
    bag_t *b = vn_obj_malloc<bag_t>(reinterpret_cast<const vn_obj_type_t *>(&bag_type));
    b->value = value;
    b->seen = vn_const_none;
    return VN_OBJ_FROM_PTR(b);
}

// ---- Counter ---------------------------------------------------------------------------------

static vn_obj_t counter_next(vn_obj_t self_in) {
    counter_t *self = VN_OBJ_TO_PTR(self_in);
    // The position stays put at the limit, so further calls keep reporting the end.
    if (self->next >= self->limit) {
        return VN_OBJ_STOP_ITERATION;
    }
    return I(self->next++);
}

vn_obj_full_type_t counter_type;

vn_obj_t new_counter(vn_int_t limit) {
    counter_t *c = vn_obj_malloc<counter_t>(reinterpret_cast<const vn_obj_type_t *>(&counter_type));
    c->next = 0;
    c->limit = limit;
    return VN_OBJ_FROM_PTR(c);
}

static void init_type(vn_obj_full_type_t *t, const char *name, uint16_t flags) {
    // Wipes the slots as well, so they must be set after this call.
    memset(t, 0, sizeof(*t));
    t->base.type = &vn_type_type;
    t->name = static_cast<uint16_t>(qstr_from_str(name));
    t->flags = flags;
}

void init_types() {
    init_type(&probe_type, "Probe", VN_TYPE_FLAG_NONE);
    VN_OBJ_TYPE_SET_SLOT(&probe_type, binary_op, probe_binary_op, 1);

    init_type(&bag_type, "Bag", VN_TYPE_FLAG_NONE);
    VN_OBJ_TYPE_SET_SLOT(&bag_type, attr, bag_attr, 1);
    VN_OBJ_TYPE_SET_SLOT(&bag_type, locals_dict, &bag_locals_dict, 2);

    init_type(&bag_child_type, "BagChild", VN_TYPE_FLAG_NONE);
    VN_OBJ_TYPE_SET_SLOT(&bag_child_type, parent, &bag_type, 1);

    init_type(&counter_type, "Counter", VN_TYPE_FLAG_ITER_IS_ITERNEXT);
    // Slot indices count from 1, with 0 meaning absent, so index 1 refers to slots[0]. The flag
    // tells the runtime that this iter slot holds an iternext function.
    counter_type.slot_index_iter = 1;
    counter_type.slots[0].iternext = counter_next;
}

}  // namespace rt
