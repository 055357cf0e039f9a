// Fixture of the class tests: an interpreter instance (VnFixture) and Python-like functions made
// from C++ lambdas, so that classes can be built with type(name, bases, dict) and exercised
// without the compiler and the bytecode interpreter.
//
//   vn_obj_t f = cls::fun([](cls::Args a) { return a[0]; });   // a "function": binds self
//   vn_obj_t A = cls::make_class("A", {}, {{"m", f}, {"x", I(1)}});
//   vn_obj_t a = cls::call(A, {});
//
// The functions have the type name `function` and bind self like Python functions, so a method
// receives the instance first.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../vn_fixture.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"

namespace cls {

// The positional arguments of a call.
struct Args {
    size_t n;
    const vn_obj_t *items;
    vn_obj_t operator[](size_t i) const {
        return items[i];
    }
};
using Body = std::function<vn_obj_t(Args)>;

// A new function object running `body`. Bodies live until the test ends.
vn_obj_t fun(Body body);
void reset_funs();

inline vn_obj_t I(vn_int_t v) {
    return VN_OBJ_NEW_SMALL_INT(v);
}
inline vn_obj_t Q(const char *s) {
    return VN_OBJ_NEW_QSTR(qstr_from_str(s));
}
inline vn_obj_t S(const char *s) {
    return vn_obj_new_str(s, strlen(s));
}

vn_obj_t tuple(std::initializer_list<vn_obj_t> items);
vn_obj_t dict(std::initializer_list<std::pair<const char *, vn_obj_t>> entries);
// type(name, bases, dict).
vn_obj_t make_class(const char *name, std::initializer_list<vn_obj_t> bases,
                    std::initializer_list<std::pair<const char *, vn_obj_t>> entries);
vn_obj_t call(vn_obj_t f, std::initializer_list<vn_obj_t> args);
vn_obj_t attr(vn_obj_t o, const char *name);
void set_attr(vn_obj_t o, const char *name, vn_obj_t value);
// Calls a method: obj.name(args...).
vn_obj_t call_method(vn_obj_t o, const char *name, std::initializer_list<vn_obj_t> args);

// The repr of what f returns, or "raise <exception line>".
template <typename F> std::string eval(F &&f) {
    vn_obj_t r = VN_OBJ_NULL;
    vn_obj_t exc = vn_test::catch_exc([&] { r = f(); });
    if (exc != VN_OBJ_NULL) {
        return "raise " + vn_test::exception_line(exc);
    }
    return vn_test::to_string(r);
}
// The same for code that returns nothing ("ok" when it does not raise).
template <typename F> std::string run(F &&f) {
    vn_obj_t exc = vn_test::catch_exc([&] { f(); });
    return exc == VN_OBJ_NULL ? "ok" : "raise " + vn_test::exception_line(exc);
}

}  // namespace cls

class ClassTest : public VnFixture {
  protected:
    void TearDown() override {
        VnFixture::TearDown();
        cls::reset_funs();
    }
};
