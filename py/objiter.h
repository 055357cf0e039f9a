// Iterators that fit in the caller's iterator buffer.
//
// Iterating a built-in container must not cost a heap block: the runtime hands every
// get-iterator slot a four-word vn_obj_iter_buf_t (usually on the native stack or in four
// bytecode stack slots), and the iterator is built in place there. Most containers use the
// polymorphic iterator (`iterator`): a next-item function, the object being iterated and a
// position word. Lists, tuples, dictionaries and their views, sets, strings and bytes each
// supply only the next-item function. (Objects that only have __getitem__ are iterated by the
// runtime's own index iterator, py/runtime_iter.cpp.)
//
// The next-item function re-reads the container on every step (its length, its table), so a
// container that changes while it is iterated is never read outside its storage.
#pragma once

#include "py/obj.h"

// The polymorphic iterator's record, vn_obj_polymorph_iter_t, and its type are in py/obj.h.
// The containers here keep a slot or item index in its `cur` word (a plain number, not an
// object: nothing but their own next-item function reads it).
inline size_t vn_polymorph_iter_pos(const vn_obj_polymorph_iter_t *it) {
    return static_cast<size_t>(it->cur);
}
inline void vn_polymorph_iter_set_pos(vn_obj_polymorph_iter_t *it, size_t pos) {
    it->cur = static_cast<vn_obj_t>(pos);
}

// The same with a clean-up function, called when the collector frees an unfinished iterator
// (for example to close a directory handle). It needs a finaliser mark, so it is allocated on
// the heap with vn_obj_malloc_with_finaliser, never in a caller's buffer.
struct vn_obj_polymorph_with_finaliser_iter_t {
    vn_obj_base_t base;  // &vn_type_polymorph_with_finaliser_iter
    vn_iternext_fun_t iternext;
    vn_fun_1_t finaliser;
    vn_obj_t obj;
    vn_obj_t cur;
};
extern const vn_obj_type_t vn_type_polymorph_with_finaliser_iter;

// Builds a polymorphic iterator in iter_buf (a heap buffer when iter_buf is null) and returns
// it. Every get-iterator slot of the built-in containers is one call of this.
vn_obj_t vn_obj_new_polymorph_iter(vn_obj_iter_buf_t *iter_buf, vn_iternext_fun_t iternext,
                                   vn_obj_t obj, size_t cur);

// The buffer to build an iterator in: the caller's, or a new heap block when there is none.
inline vn_obj_iter_buf_t *vn_obj_iter_buf_or_new(vn_obj_iter_buf_t *iter_buf) {
    return iter_buf != nullptr ? iter_buf : m_new_obj<vn_obj_iter_buf_t>();
}
