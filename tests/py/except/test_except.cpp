// Exceptions: creation (also when memory is short), the printed forms, the exact traceback
// text with chaining and limits, attributes, the hierarchy, and the raising helpers.
#include <cstring>
#include <string>

#include "../vn_fixture.h"
#include "py/vnhal.h"

using vn_test::catch_exc;
using vn_test::exception_line;
using vn_test::exception_text;
using vn_test::to_string;

namespace {

// Small ints are encoded in the object value itself, so tests may compare them with a plain
// EXPECT_EQ, as in the attribute checks below.
vn_obj_t I(vn_int_t v) {
    return VN_OBJ_NEW_SMALL_INT(v);
}
// The length comes from strlen, so the text ends at the first NUL. Strings built here are checked
// through to_string, by content and not by object identity.
vn_obj_t S(const char *s) {
    return vn_obj_new_str(s, strlen(s));
}
// The array behind the initializer list dies at the end of the calling expression, while the tests
// print the exception later. They therefore rely on the exception holding its own copy of the
// arguments.
vn_obj_t exc_args(const vn_obj_type_t *t, std::initializer_list<vn_obj_t> args) {
    return vn_obj_new_exception_args(t, args.size(), args.begin());
}
// Gives the tests direct access to the struct fields. Writing cause or context this way bypasses
// the attribute setter and its side effects, so a test has to set suppress_context itself.
vn_obj_exception_t *native(vn_obj_t e) {
    return vn_obj_exception_get_native(e);
}

}  // namespace

class ExceptTest : public VnFixture {};

// The text depends on the number of arguments: none gives an empty string, one gives that argument
// alone, more give the whole tuple. PRINT_EXC puts the type name and a colon in front, even when
// nothing follows. OSError adds the errno text for one or two arguments if the number is known: 2
// with "f" becomes "[Errno 2] No such file/directory: f", whereas 99999 and the three-argument
// form fall back to the general rule.
TEST_F(ExceptTest, PrintedForms) {
    vn_obj_t bare = vn_obj_new_exception(&vn_type_ValueError);
    vn_obj_t one = vn_obj_new_exception_msg(&vn_type_ValueError, "x");
    vn_obj_t two = exc_args(&vn_type_KeyError, {S("a"), I(2)});
    struct {
        vn_obj_t exc;
        vn_print_kind_t kind;
        const char *text;
    } cases[] = {
        {bare, PRINT_EXC, "ValueError: "},
        {one, PRINT_EXC, "ValueError: x"},
        {one, PRINT_REPR, "ValueError('x',)"},
        {one, PRINT_STR, "x"},
        {bare, PRINT_REPR, "ValueError()"},
        {bare, PRINT_STR, ""},
        {two, PRINT_STR, "('a', 2)"},
        {two, PRINT_EXC, "KeyError: ('a', 2)"},
        {exc_args(&vn_type_OSError, {I(2), S("f")}), PRINT_EXC, "OSError: [Errno 2] No such file/directory: f"},
        {exc_args(&vn_type_OSError, {I(30)}), PRINT_STR, "[Errno 30] Read-only filesystem"},
        {exc_args(&vn_type_OSError, {I(11)}), PRINT_STR, "[Errno 11] EAGAIN"},
        {exc_args(&vn_type_OSError, {I(99999)}), PRINT_EXC, "OSError: 99999"},
        {exc_args(&vn_type_OSError, {S("no number")}), PRINT_STR, "no number"},
        {exc_args(&vn_type_OSError, {I(2), S("f"), S("g")}), PRINT_STR, "(2, 'f', 'g')"},
        {exc_args(&vn_type_TimeoutError, {I(2)}), PRINT_STR, "2"},  // only OSError itself
    };
    for (auto c : cases) {
        EXPECT_EQ(to_string(c.exc, c.kind), c.text);
    }
}

TEST_F(ExceptTest, FormattedMessages) {
    // %q consumes a qstr from the variable arguments. The enumerator is cast because varargs carry
    // no type conversion, and the width passed must be the one the formatter reads.
    vn_obj_t e = vn_obj_new_exception_msg_varg(&vn_type_TypeError, "%q takes %d arguments (%s)",
                                               static_cast<qstr>(VN_QSTR_len), 3, "given");
    EXPECT_EQ(exception_line(e), "TypeError: len takes 3 arguments (given)");
    // A message longer than its template grows the buffer several times.
    std::string long_text(500, 'z');
    // The template has 4 characters and the result 502, so a buffer sized from the template cannot
    // hold it without growing.
    e = vn_obj_new_exception_msg_varg(&vn_type_ValueError, "[%s]", long_text.c_str());
    EXPECT_EQ(exception_line(e), "ValueError: [" + long_text + "]");
    // Text with a percent sign is not a template for the plain-message form.
    e = vn_obj_new_exception_msg(&vn_type_ValueError, "100%d sure");
    EXPECT_EQ(exception_line(e), "ValueError: 100%d sure");
}

TEST_F(ExceptTest, ExactTracebackText) {
    vn_obj_t e = vn_obj_new_exception_msg(&vn_type_ValueError, "bad value");
    // Entries are appended innermost first as the exception travels outwards.
    vn_obj_exception_add_traceback(e, VN_QSTR_main, 1, VN_QSTRnull);
    // Each entry is a file, a line and a block name. This one is added second and printed second
    // to last, since the printer walks the entries from the last added to the first.
    vn_obj_exception_add_traceback(e, VN_QSTR_main, 3, vn_test::q("helper"));
    vn_obj_exception_add_traceback(e, vn_test::q("code.py"), 10, VN_QSTR__lt_module_gt_);
    // Without a limit all three entries appear, outermost first. The entry whose block name is
    // VN_QSTRnull ends after its line number, with no ", in" part.
    EXPECT_EQ(exception_text(e),
              "Traceback (most recent call last):\n"
              "  File \"code.py\", line 10, in <module>\n"
              "  File \"main\", line 3, in helper\n"
              "  File \"main\", line 1\n"
              "ValueError: bad value\n");
    EXPECT_EQ(exception_text(e, 1),
              "Traceback (most recent call last):\n"
              "  File \"code.py\", line 10, in <module>\n"
              "ValueError: bad value\n");
    // A negative limit counts from the innermost end: -1 keeps the entry added first.
    EXPECT_EQ(exception_text(e, -1),
              "Traceback (most recent call last):\n"
              "  File \"main\", line 1\n"
              "ValueError: bad value\n");
    EXPECT_EQ(exception_text(e, -2),
              "Traceback (most recent call last):\n"
              "  File \"main\", line 1\n"
              "  File \"main\", line 3, in helper\n"
              "ValueError: bad value\n");
    EXPECT_EQ(exception_text(vn_obj_new_exception(&vn_type_KeyboardInterrupt)), "KeyboardInterrupt: \n")
        << "no traceback, no header";
    EXPECT_EQ(exception_text(I(5)), "5\n") << "not an exception";
}

// The older exception is printed in full first, then a sentence naming the kind of link, then the
// newer one. The same pair is linked first through cause and then through context, so the two
// outputs differ in that sentence alone.
TEST_F(ExceptTest, ChainedExceptions) {
    vn_obj_t a = vn_obj_new_exception_msg(&vn_type_KeyError, "first");
    vn_obj_exception_add_traceback(a, VN_QSTR_main, 2, VN_QSTR__lt_module_gt_);
    vn_obj_t b = vn_obj_new_exception_msg(&vn_type_ValueError, "second");
    vn_obj_exception_add_traceback(b, VN_QSTR_main, 4, VN_QSTR__lt_module_gt_);

    native(b)->cause = a;  // raise B from A
    // The attribute setter for __cause__ turns this flag on by itself; a direct write to the field
    // does not, so the state after "raise B from A" is completed by hand.
    native(b)->suppress_context = true;
    EXPECT_EQ(exception_text(b),
              "Traceback (most recent call last):\n"
              "  File \"main\", line 2, in <module>\n"
              "KeyError: first\n"
              "\n"
              "The above exception was the direct cause of the following exception:\n"
              "\n"
              "Traceback (most recent call last):\n"
              "  File \"main\", line 4, in <module>\n"
              "ValueError: second\n");

    // The cause is removed and the flag reset so that context is the one link left; otherwise the
    // state of the first half would carry over into this one.
    native(b)->cause = VN_OBJ_NULL;  // raised inside an except block
    native(b)->suppress_context = false;
    native(b)->context = a;
    EXPECT_EQ(exception_text(b),
              "Traceback (most recent call last):\n"
              "  File \"main\", line 2, in <module>\n"
              "KeyError: first\n"
              "\n"
              "During handling of the above exception, another exception occurred:\n"
              "\n"
              "Traceback (most recent call last):\n"
              "  File \"main\", line 4, in <module>\n"
              "ValueError: second\n");

    // A context chain that loops back prints every member once.
    native(a)->context = b;
    // find and rfind search from opposite ends, so equal positions mean that the text has no
    // second occurrence.
    std::string text = exception_text(b);
    EXPECT_EQ(text.find("ValueError: second"), text.rfind("ValueError: second")) << text;
    EXPECT_EQ(text.find("KeyError: first"), text.rfind("KeyError: first")) << text;
    // The shortest loop: an exception that is its own context. It prints as if it had no context,
    // without a linking sentence.
    native(a)->context = a;
    EXPECT_EQ(exception_text(a), "Traceback (most recent call last):\n  File \"main\", line 2, in <module>\nKeyError: first\n");
    // Printing must leave both flags clear, even after a loop, so that a later print of either
    // object starts from the same state.
    EXPECT_FALSE(native(a)->marked);
    EXPECT_FALSE(native(b)->marked);
}

TEST_F(ExceptTest, TracebackEntriesThatCannotBeStoredAreDropped) {
    vn_obj_t e = vn_obj_new_exception(&vn_type_RuntimeError);
    vn_obj_exception_add_traceback(e, VN_QSTR_main, 1, VN_QSTRnull);
    vn_obj_exception_add_traceback(e, VN_QSTR_main, 2, VN_QSTRnull);
    gc_fail_after(0, 100);  // the heap is exhausted from here on
    // Neither of these calls is wrapped in catch_exc: running out of memory here must be absorbed
    // silently, since raising would replace the exception being reported.
    vn_obj_exception_add_traceback(e, VN_QSTR_main, 3, VN_QSTRnull);
    vn_obj_exception_add_traceback(e, VN_QSTR_main, 4, VN_QSTRnull);
    // Failure is switched off again before the stored entries are examined.
    gc_fail_after(-1);
    size_t n;
    size_t *values;
    vn_obj_exception_get_traceback(e, &n, &values);
    // Values are stored flat, three for each entry, so 6 means two entries. The line is the second
    // value of each: index 1 for the first entry and 3 + 1 = 4 for the second.
    EXPECT_EQ(n, 6u) << "the innermost entries are kept";
    EXPECT_EQ(values[1], 1u);
    EXPECT_EQ(values[4], 2u);
}

// With the heap locked, creation falls back to one preallocated object. Every further creation
// under the lock overwrites it, so an earlier reference then shows the later exception.
TEST_F(ExceptTest, CreationNeverFailsForLackOfMemory) {
    gc_lock();
    vn_obj_t e = vn_obj_new_exception_msg_varg(&vn_type_ValueError, "value %d", 7);
    // The count says one argument but the array is null, which works here because the fallback has
    // no room for arguments and drops them.
    vn_obj_t plain = vn_obj_new_exception_args(&vn_type_IndexError, 1, nullptr);
    gc_unlock();
    EXPECT_EQ(e, VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_emergency_exception_obj)));
    EXPECT_EQ(exception_line(e), "IndexError: ") << "the emergency object, reused; no room for arguments";
    // Both variables name the same object, which is why e printed as IndexError above although it
    // was created as ValueError.
    EXPECT_EQ(plain, e);

    gc_lock();
    e = vn_obj_new_exception_msg_varg(&vn_type_ValueError, "value %d", 7);
    vn_obj_exception_add_traceback(e, VN_QSTR_main, 8, VN_QSTRnull);
    gc_unlock();
    EXPECT_EQ(exception_line(e), "ValueError: value 7") << "the message lives in static storage";
    EXPECT_EQ(exception_text(e), "ValueError: value 7\n") << "no room for the traceback data";

    // Raising MemoryError with the heap locked keeps its message.
    gc_lock();
    // The MemoryError itself has to be created and caught while the heap is still locked, so the
    // unlock comes only after catch_exc has returned.
    vn_obj_t m = catch_exc([] { m_malloc(8); });
    gc_unlock();
    EXPECT_EQ(exception_line(m), "MemoryError: memory allocation failed, heap is locked");

    // Only the message buffer cannot grow: the text is cut to what fits.
    std::string long_text(300, 'q');
    gc_fail_after(3, 1);  // exception, str record and buffer (template size) succeed; growing fails
    e = vn_obj_new_exception_msg_varg(&vn_type_ValueError, "long: %s", long_text.c_str());
    // The template "long: %s" has 8 characters, and so has the text that is kept: 6 for "long: "
    // and two of the 300 q's.
    EXPECT_EQ(exception_line(e), "ValueError: long: qq");
}

TEST_F(ExceptTest, Attributes) {
    auto load = [](vn_obj_t e, qstr attr) {
        // A null first slot asks for a load. If it is still null afterwards, the exception does
        // not have that attribute, which differs from having it with the value None.
        vn_obj_t dest[2] = {VN_OBJ_NULL, VN_OBJ_NULL};
        vn_obj_exception_attr(e, attr, dest);
        return dest[0];
    };
    // The second file name is the fifth argument, at index 4; the 0 at index 3 merely fills the
    // place between the two names.
    vn_obj_t os = exc_args(&vn_type_OSError, {I(2), S("msg"), S("file"), I(0), S("file2")});
    EXPECT_EQ(load(os, VN_QSTR_errno), I(2));
    EXPECT_EQ(to_string(load(os, VN_QSTR_strerror), PRINT_STR), "msg");
    EXPECT_EQ(to_string(load(os, VN_QSTR_filename), PRINT_STR), "file");
    EXPECT_EQ(to_string(load(os, VN_QSTR_filename2), PRINT_STR), "file2");
    // With just the number given, strerror is looked up from it, while the missing file name reads
    // as None.
    vn_obj_t os1 = exc_args(&vn_type_OSError, {I(13)});
    EXPECT_EQ(to_string(load(os1, VN_QSTR_strerror), PRINT_STR), "Permission denied");
    EXPECT_EQ(load(os1, VN_QSTR_filename), vn_const_none);
    EXPECT_EQ(load(exc_args(&vn_type_StopIteration, {I(5)}), VN_QSTR_value), I(5));
    EXPECT_EQ(load(vn_obj_new_exception(&vn_type_StopIteration), VN_QSTR_value), vn_const_none);
    // A ValueError has neither value nor errno, so the slot stays null; the StopIteration without
    // arguments above has the attribute and yields None.
    EXPECT_EQ(load(vn_obj_new_exception(&vn_type_ValueError), VN_QSTR_value), VN_OBJ_NULL);
    EXPECT_EQ(load(vn_obj_new_exception(&vn_type_ValueError), VN_QSTR_errno), VN_OBJ_NULL);
    EXPECT_EQ(to_string(load(os1, VN_QSTR_args)), "(13,)");

    vn_obj_t e = vn_obj_new_exception(&vn_type_ValueError);
    EXPECT_EQ(load(e, VN_QSTR___cause__), vn_const_none);
    EXPECT_EQ(load(e, VN_QSTR___traceback__), VN_OBJ_FROM_PTR(&vn_const_empty_traceback_obj));
    EXPECT_EQ(load(e, VN_QSTR___suppress_context__), vn_const_false);
}

TEST_F(ExceptTest, AttributeStores) {
    auto store = [](vn_obj_t e, qstr attr, vn_obj_t value) {
        // The sentinel in the first slot asks for a store of the second. Success is reported by
        // setting the first slot to null; a sentinel left in place means that the attribute was
        // not handled.
        vn_obj_t dest[2] = {VN_OBJ_SENTINEL, value};
        vn_obj_exception_attr(e, attr, dest);
        return dest[0];
    };
    vn_obj_t e = vn_obj_new_exception(&vn_type_ValueError);
    vn_obj_t cause = vn_obj_new_exception(&vn_type_KeyError);
    EXPECT_EQ(store(e, VN_QSTR___cause__, cause), VN_OBJ_NULL) << "success";
    EXPECT_EQ(native(e)->cause, cause);
    // Storing a cause also hides the context, as "raise ... from ..." does in Python.
    EXPECT_TRUE(native(e)->suppress_context);
    // The value is taken by its truth, so the int 0 clears the flag just as False would.
    EXPECT_EQ(store(e, VN_QSTR___suppress_context__, I(0)), VN_OBJ_NULL);
    EXPECT_FALSE(native(e)->suppress_context);
    EXPECT_EQ(store(e, VN_QSTR___context__, vn_const_none), VN_OBJ_NULL);
    // None is kept as a null object in the field, and loading turns null back into None.
    EXPECT_EQ(native(e)->context, VN_OBJ_NULL);
    // Gives the exception an entry first, so that storing None has something to discard.
    vn_obj_exception_add_traceback(e, VN_QSTR_main, 1, VN_QSTRnull);
    EXPECT_EQ(store(e, VN_QSTR___traceback__, vn_const_none), VN_OBJ_NULL);
    EXPECT_EQ(native(e)->traceback, &vn_const_empty_traceback_obj);
    EXPECT_EQ(store(e, VN_QSTR_args, I(1)), VN_OBJ_SENTINEL) << "not handled here";

    // Rejected values must raise and not merely leave the sentinel. The message names the exact
    // type of the value: True is reported as bool, not as int.
    struct {
        qstr attr;
        vn_obj_t value;
        const char *line;
    } errors[] = {
        {VN_QSTR___cause__, I(5), "TypeError: __cause__ must be of type BaseException or None, not int"},
        {VN_QSTR___context__, vn_const_true, "TypeError: __context__ must be of type BaseException or None, not bool"},
        {VN_QSTR___traceback__, I(1), "TypeError: __traceback__ must be of type traceback or None, not int"},
    };
    for (auto c : errors) {
        vn_obj_t exc = catch_exc([&] { store(e, c.attr, c.value); });
        EXPECT_EQ(exception_line(exc), c.line);
    }
    // The text continues with an address that varies between runs, so the comparison stops after
    // the 23 characters up to "0x".
    EXPECT_EQ(to_string(VN_OBJ_FROM_PTR(&vn_const_empty_traceback_obj)).substr(0, 23), "<traceback object at 0x");
}

TEST_F(ExceptTest, Hierarchy) {
    struct {
        const vn_obj_type_t *type;
        const vn_obj_type_t *ancestor;
        bool matches;
    } cases[] = {
        {&vn_type_IndexError, &vn_type_LookupError, true},
        {&vn_type_IndexError, &vn_type_Exception, true},
        {&vn_type_IndexError, &vn_type_BaseException, true},
        {&vn_type_BrokenPipeError, &vn_type_ConnectionError, true},
        {&vn_type_BrokenPipeError, &vn_type_OSError, true},
        {&vn_type_TimeoutError, &vn_type_OSError, true},
        {&vn_type_gaierror, &vn_type_OSError, true},
        {&vn_type_NotImplementedError, &vn_type_RuntimeError, true},
        {&vn_type_IndentationError, &vn_type_SyntaxError, true},
        {&vn_type_UnicodeError, &vn_type_ValueError, true},
        {&vn_type_FutureWarning, &vn_type_Warning, true},
        {&vn_type_ZeroDivisionError, &vn_type_ArithmeticError, true},
        {&vn_type_KeyboardInterrupt, &vn_type_Exception, false},
        {&vn_type_ReloadException, &vn_type_Exception, false},
        {&vn_type_SystemExit, &vn_type_BaseException, true},
        {&vn_type_KeyError, &vn_type_IndexError, false},
        {&vn_type_Exception, &vn_type_ValueError, false},
    };
    // Each row is matched twice, once with an instance and once with the type itself, because
    // vn_obj_exception_match accepts both. The rows expected to be false include KeyboardInterrupt
    // and ReloadException, which an "except Exception" must let through.
    for (auto c : cases) {
        vn_obj_t e = vn_obj_new_exception(c.type);
        EXPECT_EQ(vn_obj_exception_match(e, c.ancestor), c.matches)
            << qstr_str(c.type->name) << " / " << qstr_str(c.ancestor->name);
        EXPECT_EQ(vn_obj_exception_match(VN_OBJ_FROM_PTR(c.type), c.ancestor), c.matches);
        EXPECT_TRUE(vn_obj_is_exception_instance(e));
        EXPECT_TRUE(vn_obj_is_exception_type(VN_OBJ_FROM_PTR(c.type)));
    }
    EXPECT_FALSE(vn_obj_is_exception_instance(I(1)));
    // Being a type is not enough: bool is one but does not derive from BaseException.
    EXPECT_FALSE(vn_obj_is_exception_type(VN_OBJ_FROM_PTR(&vn_type_bool)));
    // The value of an exception is its first argument, here 3 out of (3, 4).
    EXPECT_EQ(vn_obj_exception_get_value(exc_args(&vn_type_ValueError, {I(3), I(4)})), I(3));
}

TEST_F(ExceptTest, ConstructorTakesPositionalArgumentsOnly) {
    const vn_obj_type_t *t = &vn_type_ValueError;
    vn_obj_t args[3] = {I(1), I(2), S("x")};
    // The two numbers are the counts of positional and keyword arguments. Keywords are passed as
    // key and value pairs, so the array of two below holds a single keyword argument.
    vn_obj_t e = VN_OBJ_TYPE_GET_SLOT(t, make_new)(t, 3, 0, args);
    EXPECT_EQ(to_string(e), "ValueError(1, 2, 'x')");
    vn_obj_t kw[2] = {VN_OBJ_NEW_QSTR(VN_QSTR_key), I(1)};
    vn_obj_t exc = catch_exc([&] { VN_OBJ_TYPE_GET_SLOT(t, make_new)(t, 0, 1, kw); });
    EXPECT_EQ(exception_line(exc), "TypeError: function doesn't take keyword arguments");
}

TEST_F(ExceptTest, RaisingHelpers) {
    struct {
        // A plain function pointer: the lambdas in the table convert to it because they capture
        // nothing, so each one has to build its arguments inside its own body.
        void (*raise)();
        const char *line;
    } cases[] = {
        {[] { vn_raise_ValueError("v"); }, "ValueError: v"},
        {[] { vn_raise_msg(&vn_type_KeyError, nullptr); }, "KeyError: "},
        {[] { vn_raise_TypeError_varg("%d-%d", 1, 2); }, "TypeError: 1-2"},
        {[] { vn_raise_OSError(5); }, "OSError: [Errno 5] Input/output error"},
        {[] { vn_raise_OSError_errno_str(17, S("/x")); }, "OSError: [Errno 17] File exists: /x"},
        {[] { vn_raise_BrokenPipeError(); }, "BrokenPipeError: 32"},
        {[] { vn_raise_ZeroDivisionError(); }, "ZeroDivisionError: division by zero"},
        {[] { vn_raise_StopIteration(VN_OBJ_NULL); }, "StopIteration: "},
        {[] { vn_raise_StopIteration(I(3)); }, "StopIteration: 3"},
        {[] { vn_raise_TypeError_int_conversion(vn_const_none); }, "TypeError: can't convert NoneType to int"},
        {[] { vn_raise_recursion_depth(); }, "RuntimeError: maximum recursion depth exceeded"},
        {[] { vn_raise_type_arg(&vn_type_KeyError, I(7)); }, "KeyError: 7"},
        {[] { vn_raise_NotImplementedError_varg("%s", "no"); }, "NotImplementedError: no"},
    };
    for (auto c : cases) {
        EXPECT_EQ(exception_line(catch_exc(c.raise)), c.line);
    }
}

// An instance is passed through unchanged and a type is instantiated without arguments. For
// anything else the TypeError is returned as the object to raise, not raised here, hence no
// catch_exc.
TEST_F(ExceptTest, MakeRaiseObject) {
    vn_obj_t inst = vn_obj_new_exception(&vn_type_ValueError);
    EXPECT_EQ(vn_make_raise_obj(inst), inst);
    vn_obj_t made = vn_make_raise_obj(VN_OBJ_FROM_PTR(&vn_type_KeyError));
    EXPECT_EQ(exception_line(made), "KeyError: ");
    EXPECT_EQ(exception_line(vn_make_raise_obj(I(5))), "TypeError: exceptions must derive from BaseException");
}

TEST_F(ExceptTest, PendingExceptions) {
    vn_obj_t kbd = VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_kbd_exception));
    // Leaves an old entry on the shared interrupt object, which would show up in the next report
    // if it were not cleared.
    vn_obj_exception_add_traceback(kbd, VN_QSTR_main, 1, VN_QSTRnull);
    vn_sched_keyboard_interrupt();
    EXPECT_TRUE(vn_hal_is_interrupted());
    vn_obj_t exc = catch_exc([] { vn_event_handle_nowait(); });
    // The very same static object is raised, so an interrupt needs no new exception object.
    EXPECT_EQ(exc, kbd);
    size_t n;
    size_t *values;
    vn_obj_exception_get_traceback(kbd, &n, &values);
    EXPECT_EQ(n, 0u) << "a scheduled KeyboardInterrupt is raised with an empty traceback";
    EXPECT_FALSE(vn_pending_exception_is_set());

    // The first mode must not raise the scheduled exception, and the second discards it, also
    // without raising. Catching nothing both times and finding nothing pending at the end shows
    // this.
    vn_sched_exception(VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_reload_exception)));
    exc = catch_exc([] { vn_handle_pending_internal(VN_HANDLE_PENDING_CALLBACKS_ONLY); });
    EXPECT_EQ(exc, VN_OBJ_NULL);
    exc = catch_exc([] { vn_handle_pending_internal(VN_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS); });
    EXPECT_EQ(exc, VN_OBJ_NULL);
    EXPECT_FALSE(vn_pending_exception_is_set());
    EXPECT_EQ(exception_line(VN_OBJ_FROM_PTR(&VN_STATE_VM(vn_reload_exception))), "ReloadException: ");
}

TEST_F(ExceptTest, StateAfterInit) {
    EXPECT_EQ(vn_globals_get(), &VN_STATE_VM(dict_main));
    EXPECT_EQ(vn_locals_get(), vn_globals_get());
    EXPECT_EQ(vn_obj_len(VN_STATE_VM(vn_sys_path_obj)), I(1));
    EXPECT_EQ(vn_obj_len(VN_STATE_VM(vn_sys_argv_obj)), I(0));
    EXPECT_EQ(VN_STATE_VM(vn_module_builtins_override_dict), nullptr);
    // The total equals the number of built-in names, so setup must not have interned any new
    // string. The check would fail after a call such as vn_test::q("helper") that adds a name.
    EXPECT_EQ(qstr_total(), VN_QSTRnumber_of);
}
