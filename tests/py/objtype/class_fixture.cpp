/*
 * Turns C++ lambdas into callable interpreter objects and wraps the runtime calls that build and
 * use classes. A function object holds just an index into a shared list of bodies; calling it
 * looks the body up and passes on the positional arguments. Function objects are therefore usable
 * until reset_funs empties that list, which the test fixture does after the base teardown.
 */
#include "class_fixture.h"

namespace cls {

struct test_fun_t {
    vn_obj_base_t base;
    size_t index;
};

static std::vector<Body> bodies;

// Keyword arguments are dropped. Args points into the caller's array, so a body must not keep it
// after returning.
static vn_obj_t test_fun_call(vn_obj_t self_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    (void)n_kw;
    const test_fun_t *self = VN_OBJ_TO_PTR(self_in);
    return bodies.at(self->index)(Args{n_args, args});
}

}  // namespace cls

VN_DEFINE_CONST_OBJ_TYPE(cls_test_fun_type, VN_QSTR_function, VN_TYPE_FLAG_BINDS_SELF,
                         call, cls::test_fun_call);

namespace cls {

vn_obj_t fun(Body body) {
    bodies.push_back(std::move(body));
    test_fun_t *f = vn_obj_malloc<test_fun_t>(&cls_test_fun_type);
    f->index = bodies.size() - 1;
    return VN_OBJ_FROM_PTR(f);
}

void reset_funs() {
    bodies.clear();
}

vn_obj_t tuple(std::initializer_list<vn_obj_t> items) {
    return vn_obj_new_tuple(items.size(), items.begin());
}

vn_obj_t dict(std::initializer_list<std::pair<const char *, vn_obj_t>> entries) {
    vn_obj_t d = vn_obj_new_dict(0);
    for (const auto &e : entries) {
        vn_obj_dict_store(d, Q(e.first), e.second);
    }
    return d;
}

vn_obj_t make_class(const char *name, std::initializer_list<vn_obj_t> bases,
                    std::initializer_list<std::pair<const char *, vn_obj_t>> entries) {
    vn_obj_t args[3] = {Q(name), tuple(bases), dict(entries)};
    return vn_call_function_n_kw(VN_OBJ_FROM_PTR(&vn_type_type), 3, 0, args);
}

vn_obj_t call(vn_obj_t f, std::initializer_list<vn_obj_t> args) {
    return vn_call_function_n_kw(f, args.size(), 0, args.begin());
}

vn_obj_t attr(vn_obj_t o, const char *name) {
    return vn_load_attr(o, qstr_from_str(name));
}

void set_attr(vn_obj_t o, const char *name, vn_obj_t value) {
    vn_store_attr(o, qstr_from_str(name), value);
}

vn_obj_t call_method(vn_obj_t o, const char *name, std::initializer_list<vn_obj_t> args) {
    // The first two entries are for what vn_load_method stores, and the arguments follow from
    // dest[2]. The array has room for eight arguments and the count is not checked, so callers
    // must stay within that.
    vn_obj_t dest[2 + 8];
    vn_load_method(o, qstr_from_str(name), dest);
    size_t n = 0;
    for (vn_obj_t a : args) {
        dest[2 + n++] = a;
    }
    return vn_call_method_n_kw(n, 0, dest);
}

}  // namespace cls
