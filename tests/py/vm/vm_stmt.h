// Compound statements emitted the way the compiler lays them out, for the interpreter tests.
#pragma once

#include <functional>

#include "vm_fixture.h"

namespace vmt {

using Part = std::function<void()>;

// while <cond>: <body>. The body gets (break label, continue label).
inline void while_loop(E &e, const Part &cond, const std::function<void(size_t, size_t)> &body) {
    size_t top = e.label();
    size_t end = e.label();
    e.place(top);
    cond();
    e.jump_if(false, end);
    body(end, top);
    e.jump(top);
    e.place(end);
}

// for <var> in <iterable>: <body> [else: <orelse>]. A break inside the body is
// e.unwind_jump(brk, levels, true), where levels counts the try/with blocks entered since.
inline void for_loop(E &e, const Part &iterable, const char *var, const std::function<void(size_t, size_t)> &body,
                     const Part &orelse = nullptr) {
    size_t top = e.label();
    size_t done = e.label();
    size_t brk = e.label();
    iterable();
    e.get_iter(true);
    e.place(top);
    e.for_iter(done);
    e.store(var);
    body(brk, top);
    e.jump(top);
    e.place(done);
    e.for_iter_end();
    if (orelse) {
        orelse();
    }
    e.place(brk);
}

// try: <body> except <type> [as name]: <handler> [else: <orelse>]. type null: a bare except.
inline void try_except(E &e, const Part &body, const char *type, const char *as_name, const Part &handler,
                       const Part &orelse = nullptr) {
    size_t l_handler = e.label();
    size_t l_success = e.label();
    size_t l_end = e.label();
    size_t l_nomatch = e.label();
    e.setup_except(l_handler);
    body();
    e.pop_except_jump(l_success);
    e.place(l_handler);
    e.start_except_handler();
    if (type != nullptr) {
        e.dup();
        e.load(type);
        e.binop(VN_BINARY_OP_EXCEPTION_MATCH);
        e.jump_if(false, l_nomatch);
    }
    if (as_name != nullptr) {
        e.store(as_name);
    } else {
        e.pop();
    }
    handler();
    e.pop_except_jump(l_end);
    e.place(l_nomatch);
    e.adjust(1);
    e.end_finally();
    e.end_except_handler();
    e.place(l_success);
    if (orelse) {
        orelse();
    }
    e.place(l_end);
}

// try: <body> finally: <final>
inline void try_finally(E &e, const Part &body, const Part &final) {
    size_t l_finally = e.label();
    e.setup_finally(l_finally);
    e.adjust(3);  // room for the state of a return or jump through the finally
    body();
    e.adjust(-3);
    e.none();
    e.place(l_finally);
    final();
    e.end_finally();
}

// with <manager> [as name]: <body>
inline void with_stmt(E &e, const Part &manager, const char *as_name, const Part &body) {
    size_t l_end = e.label();
    manager();
    e.setup_with(l_end);
    if (as_name != nullptr) {
        e.store(as_name);
    } else {
        e.pop();
    }
    body();
    e.with_cleanup(l_end);
    e.end_finally();
}

}  // namespace vmt
