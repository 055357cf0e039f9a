// Building polymorphic iterators, and the finalising variant (see py/objiter.h).
#include "py/objiter.h"

#include "py/runtime.h"

// ---- Polymorphic iterator --------------------------------------------------------------------

vn_obj_t vn_obj_new_polymorph_iter(vn_obj_iter_buf_t *iter_buf, vn_iternext_fun_t iternext,
                                   vn_obj_t obj, size_t cur) {
    vn_obj_polymorph_iter_t *it =
        reinterpret_cast<vn_obj_polymorph_iter_t *>(vn_obj_iter_buf_or_new(iter_buf));
    it->base.type = &vn_type_polymorph_iter;
    it->iternext = iternext;
    it->obj = obj;
    vn_polymorph_iter_set_pos(it, cur);
    return VN_OBJ_FROM_PTR(it);
}

// The finalising variant: the same stepping, plus __del__ for the collector.
static vn_obj_t polymorph_finaliser_it_iternext(vn_obj_t self_in) {
    vn_obj_polymorph_with_finaliser_iter_t *self = VN_OBJ_TO_PTR(self_in);
    return self->iternext(self_in);
}

static vn_obj_t polymorph_finaliser_it_del(vn_obj_t self_in) {
    vn_obj_polymorph_with_finaliser_iter_t *self = VN_OBJ_TO_PTR(self_in);
    // Clean up once: an explicit close and the collector's call may both arrive here.
    vn_fun_1_t finaliser = self->finaliser;
    self->finaliser = nullptr;
    if (finaliser != nullptr) {
        finaliser(self_in);
    }
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(polymorph_finaliser_it_del_obj, polymorph_finaliser_it_del);

static const vn_rom_map_elem_t polymorph_finaliser_it_locals_dict_table[] = {
    {VN_ROM_QSTR(VN_QSTR___del__), VN_ROM_PTR(&polymorph_finaliser_it_del_obj)},
};
static VN_DEFINE_CONST_DICT(polymorph_finaliser_it_locals_dict,
                            polymorph_finaliser_it_locals_dict_table);

VN_DEFINE_CONST_OBJ_TYPE(vn_type_polymorph_with_finaliser_iter, VN_QSTR_iterator,
                         VN_TYPE_FLAG_ITER_IS_ITERNEXT,
                         iter, polymorph_finaliser_it_iternext,
                         locals_dict, &polymorph_finaliser_it_locals_dict);
