// Iteration (getiter, iternext with and without the StopIteration guard), resumption of
// arbitrary iterators by `yield from`, and sequence unpacking.
#include "rt_fixture.h"

using rt::eval;
using rt::I;
using rt::Q;

namespace {

// A Python-style iterator: no native next, a `__next__` method that yields 1, 2 and then raises
// StopIteration('done'); `send` echoes its argument; `throw` returns 'caught'; `close` returns 'closed'.
struct stepper_t {
    vn_obj_base_t base;
    vn_int_t n;
};
vn_obj_t stepper_next(vn_obj_t self_in) {
    stepper_t *self = VN_OBJ_TO_PTR(self_in);
    if (self->n >= 2) {
        vn_raise_StopIteration(Q("done"));
    }
    return I(++self->n);
}
VN_DEFINE_CONST_FUN_OBJ_1(stepper_next_obj, stepper_next);
vn_obj_t stepper_send(vn_obj_t self_in, vn_obj_t v) {
    (void)self_in;
    return v;
}
VN_DEFINE_CONST_FUN_OBJ_2(stepper_send_obj, stepper_send);
vn_obj_t stepper_throw(vn_obj_t self_in, vn_obj_t v) {
    (void)self_in;
    (void)v;
    return Q("caught");
}
VN_DEFINE_CONST_FUN_OBJ_2(stepper_throw_obj, stepper_throw);
vn_obj_t stepper_close(vn_obj_t self_in) {
    (void)self_in;
    return Q("closed");
}
VN_DEFINE_CONST_FUN_OBJ_1(stepper_close_obj, stepper_close);
const vn_rom_map_elem_t stepper_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___next__), VN_ROM_PTR(&stepper_next_obj)},
    {VN_ROM_QSTR(VN_QSTR_send), VN_ROM_PTR(&stepper_send_obj)},
    {VN_ROM_QSTR(VN_QSTR_throw), VN_ROM_PTR(&stepper_throw_obj)},
    {VN_ROM_QSTR(VN_QSTR_close), VN_ROM_PTR(&stepper_close_obj)},
};
VN_DEFINE_CONST_DICT(stepper_locals_dict, stepper_locals_table);
// The same without send/throw/close.
const vn_rom_map_elem_t bare_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___next__), VN_ROM_PTR(&stepper_next_obj)},
};
VN_DEFINE_CONST_DICT(bare_locals_dict, bare_locals_table);
vn_obj_full_type_t stepper_type;
vn_obj_full_type_t bare_type;

// A stream: no iter slot, iterated through readline until an empty line.
vn_obj_t stream_readline(vn_obj_t self_in) {
    stepper_t *self = VN_OBJ_TO_PTR(self_in);
    static const char *const lines[] = {"one\n", "two", ""};
    const char *line = lines[self->n < 2 ? self->n++ : 2];
    return vn_obj_new_str(line, strlen(line));
}
VN_DEFINE_CONST_FUN_OBJ_1(stream_readline_obj, stream_readline);
const vn_rom_map_elem_t stream_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR_readline), VN_ROM_PTR(&stream_readline_obj)},
};
VN_DEFINE_CONST_DICT(stream_locals_dict, stream_locals_table);
vn_obj_full_type_t stream_type;

}  // namespace

class IterTest : public RtFixture {
  protected:
    void SetUp() override {
        RtFixture::SetUp();
        for (auto *t : {&stepper_type, &bare_type, &stream_type}) {
            memset(t, 0, sizeof(*t));
            t->base.type = &vn_type_type;
        }
        stepper_type.name = static_cast<uint16_t>(qstr_from_str("Stepper"));
        VN_OBJ_TYPE_SET_SLOT(&stepper_type, locals_dict, &stepper_locals_dict, 1);
        bare_type.name = static_cast<uint16_t>(qstr_from_str("Bare"));
        VN_OBJ_TYPE_SET_SLOT(&bare_type, locals_dict, &bare_locals_dict, 1);
        stream_type.name = static_cast<uint16_t>(qstr_from_str("Stream"));
        stream_type.flags = VN_TYPE_FLAG_ITER_IS_STREAM;
        VN_OBJ_TYPE_SET_SLOT(&stream_type, locals_dict, &stream_locals_dict, 1);
    }
    vn_obj_t stepper(vn_obj_full_type_t *t = &stepper_type) {
        stepper_t *s = vn_obj_malloc<stepper_t>(reinterpret_cast<const vn_obj_type_t *>(t));
        s->n = 0;
        return VN_OBJ_FROM_PTR(s);
    }
    // Every item of o, through getiter and iternext.
    std::string items(vn_obj_t o, vn_obj_iter_buf_t *buf) {
        std::string out;
        vn_obj_t exc = vn_test::catch_exc([&] {
            vn_obj_t it = vn_getiter(o, buf);
            vn_obj_t item;
            while ((item = vn_iternext(it)) != VN_OBJ_STOP_ITERATION) {
                out += vn_test::to_string(item) + " ";
            }
        });
        return exc == VN_OBJ_NULL ? out : "raise " + vn_test::exception_line(exc);
    }
};

TEST_F(IterTest, GetIter) {
    vn_obj_iter_buf_t buf;
    // Its own iterator: the object itself, with or without a buffer.
    vn_obj_t c = rt::new_counter(3);
    EXPECT_EQ(vn_getiter(c, &buf), c);
    EXPECT_EQ(vn_getiter(c, nullptr), c);
    // A get-iterator slot fills the caller's buffer, or a heap one.
    vn_obj_t t = rt::tuple({I(1), I(2)});
    EXPECT_EQ(vn_getiter(t, &buf), VN_OBJ_FROM_PTR(&buf));
    vn_obj_t heap_it = vn_getiter(t, nullptr);
    EXPECT_TRUE(gc_ptr_on_heap(VN_OBJ_TO_PTR(heap_it)));
    EXPECT_EQ(items(t, nullptr), "1 2 ");
    // __getitem__ without an iterator slot: indices until IndexError.
    EXPECT_EQ(items(rt::new_bag(I(0)), &buf), "0 10 20 ");
    EXPECT_EQ(items(rt::new_bag(I(0)), nullptr), "0 10 20 ");
    EXPECT_EQ(items(I(1), &buf), "raise TypeError: 'int' object isn't iterable");
    // A stream gives its lines, and has __next__.
    vn_obj_t stream = stepper(&stream_type);
    EXPECT_EQ(vn_getiter(stream, &buf), stream);
    EXPECT_EQ(items(stream, &buf), "'one\\n' 'two' ");
    vn_obj_t dest[2];
    vn_load_method_maybe(stepper(&stream_type), VN_QSTR___next__, dest);
    EXPECT_EQ(vn_test::to_string(vn_call_method_n_kw(0, 0, dest)), "'one\\n'");
}

TEST_F(IterTest, IterNextWithDunderNext) {
    vn_obj_t s = stepper();
    EXPECT_EQ(vn_iternext(s), I(1));
    EXPECT_EQ(vn_iternext(s), I(2));
    // StopIteration from __next__ becomes exhaustion, its value kept.
    EXPECT_EQ(vn_iternext(s), VN_OBJ_STOP_ITERATION);
    EXPECT_EQ(vn_test::to_string(VN_STATE_THREAD(stop_iteration_arg)), "'done'");
    // A native step clears the value left by an earlier one.
    vn_obj_t c = rt::new_counter(0);
    EXPECT_EQ(vn_iternext(c), VN_OBJ_STOP_ITERATION);
    EXPECT_EQ(VN_STATE_THREAD(stop_iteration_arg), VN_OBJ_NULL);
    // The raising variant lets StopIteration through.
    EXPECT_EQ(eval([&] { return vn_iternext_allow_raise(s); }), "raise StopIteration: done");
    EXPECT_EQ(eval([&] { return vn_iternext(rt::new_bag(I(0))); }), "raise TypeError: 'Bag' object isn't an iterator");
    EXPECT_EQ(eval([&] { return vn_iternext_allow_raise(I(0)); }), "raise TypeError: 'int' object isn't an iterator");
}

TEST_F(IterTest, ResumeForeignIterators) {
    vn_obj_t ret;
    // A native iterator: sending None steps it; at the end a normal return with the value.
    vn_obj_t c = rt::new_counter(1);
    EXPECT_EQ(vn_resume(c, vn_const_none, VN_OBJ_NULL, &ret), VN_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(0));
    EXPECT_EQ(vn_resume(c, vn_const_none, VN_OBJ_NULL, &ret), VN_VM_RETURN_NORMAL);
    EXPECT_EQ(ret, vn_const_none);

    // An object with __next__, send, throw and close.
    vn_obj_t s = stepper();
    EXPECT_EQ(vn_resume(s, vn_const_none, VN_OBJ_NULL, &ret), VN_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(1));
    EXPECT_EQ(vn_resume(s, I(5), VN_OBJ_NULL, &ret), VN_VM_RETURN_YIELD);
    EXPECT_EQ(ret, I(5));
    EXPECT_EQ(vn_resume(s, VN_OBJ_NULL, vn_obj_new_exception(&vn_type_ValueError), &ret), VN_VM_RETURN_YIELD);
    EXPECT_EQ(vn_test::to_string(ret), "'caught'");
    EXPECT_EQ(vn_resume(s, VN_OBJ_NULL, vn_obj_new_exception(&vn_type_GeneratorExit), &ret), VN_VM_RETURN_NORMAL);
    EXPECT_EQ(vn_test::to_string(ret), "'closed'");

    // Nothing to throw into: the exception comes back, StopIteration turned into RuntimeError.
    vn_obj_t b = stepper(&bare_type);
    vn_obj_t exc = vn_obj_new_exception(&vn_type_ValueError);
    EXPECT_EQ(vn_resume(b, VN_OBJ_NULL, exc, &ret), VN_VM_RETURN_EXCEPTION);
    EXPECT_EQ(ret, exc);
    EXPECT_EQ(vn_resume(b, VN_OBJ_NULL, vn_obj_new_exception(&vn_type_StopIteration), &ret), VN_VM_RETURN_EXCEPTION);
    EXPECT_EQ(vn_test::exception_line(ret), "RuntimeError: generator raised StopIteration");
    EXPECT_EQ(vn_resume(b, VN_OBJ_NULL, vn_obj_new_exception(&vn_type_GeneratorExit), &ret), VN_VM_RETURN_EXCEPTION);
    // Sending a value needs send().
    EXPECT_EQ(eval([&] { return vn_resume(b, I(1), VN_OBJ_NULL, &ret), ret; }),
              "raise AttributeError: 'Bare' object has no attribute 'send'");
}

// Unpacking writes the values last first.
TEST_F(IterTest, UnpackSequence) {
    struct {
        const char *name;
        vn_obj_t seq;
        size_t n;
        const char *expect;
    } cases[] = {
        {"tuple", rt::tuple({I(1), I(2), I(3)}), 3, "3 2 1 "},
        {"list", rt::list({I(1), I(2)}), 2, "2 1 "},
        {"iterable", rt::new_counter(2), 2, "1 0 "},
        {"short list", rt::list({I(1)}), 2, "raise ValueError: need more than 1 values to unpack"},
        {"long tuple", rt::tuple({I(1), I(2), I(3)}), 2, "raise ValueError: too many values to unpack (expected 2)"},
        {"short iterable", rt::new_counter(1), 2, "raise ValueError: need more than 1 values to unpack"},
        {"long iterable", rt::new_counter(3), 2, "raise ValueError: too many values to unpack (expected 2)"},
        {"not iterable", I(4), 2, "raise TypeError: 'int' object isn't iterable"},
    };
    for (const auto &c : cases) {
        vn_obj_t out[4] = {};
        std::string got;
        vn_obj_t exc = vn_test::catch_exc([&] { vn_unpack_sequence(c.seq, c.n, out); });
        if (exc != VN_OBJ_NULL) {
            got = "raise " + vn_test::exception_line(exc);
        } else {
            for (size_t i = 0; i < c.n; i++) {
                got += vn_test::to_string(out[i]) + " ";
            }
        }
        EXPECT_EQ(got, c.expect) << c.name;
    }
}

// a, *b, c = seq: items get [c, b, a] (the trailing values last first, the list, the leading
// values last first).
TEST_F(IterTest, UnpackEx) {
    struct {
        const char *name;
        vn_obj_t seq;
        size_t left, right;
        const char *expect;
    } cases[] = {
        {"tuple", rt::tuple({I(0), I(1), I(2), I(3), I(4)}), 1, 1, "4 [1, 2, 3] 0 "},
        {"iterable", rt::new_counter(5), 1, 1, "4 [1, 2, 3] 0 "},
        {"iterable, two right", rt::new_counter(5), 1, 2, "4 3 [1, 2] 0 "},
        {"empty middle", rt::list({I(0), I(1)}), 1, 1, "1 [] 0 "},
        {"star first", rt::new_counter(3), 0, 1, "2 [0, 1] "},
        {"star last", rt::tuple({I(0), I(1), I(2)}), 2, 0, "[2] 1 0 "},
        {"too few (list)", rt::list({I(0)}), 1, 1, "raise ValueError: need more than 1 values to unpack"},
        {"too few (left)", rt::new_counter(0), 1, 1, "raise ValueError: need more than 0 values to unpack"},
        {"too few (right)", rt::new_counter(2), 1, 2, "raise ValueError: need more than 2 values to unpack"},
    };
    for (const auto &c : cases) {
        vn_obj_t out[5] = {};
        std::string got;
        vn_obj_t exc = vn_test::catch_exc([&] { vn_unpack_ex(c.seq, c.left | (c.right << 8), out); });
        if (exc != VN_OBJ_NULL) {
            got = "raise " + vn_test::exception_line(exc);
        } else {
            for (size_t i = 0; i < c.left + c.right + 1; i++) {
                got += vn_test::to_string(out[i]) + " ";
            }
        }
        EXPECT_EQ(got, c.expect) << c.name;
    }
}
