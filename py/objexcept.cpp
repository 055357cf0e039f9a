// Exceptions and tracebacks (records and guarantees: py/objexcept.h).
//
// Memory rule: nothing here raises for lack of memory. Every allocation is a _maybe one and its
// failure degrades the result instead: the emergency exception object replaces an exception
// that cannot be allocated, an argument tuple that cannot be allocated becomes the empty tuple,
// a message buffer that cannot grow is truncated, and a traceback entry that cannot be stored is
// dropped (so the innermost entries, recorded first, survive).
#include "py/objexcept.h"

#include <cstring>

#include "py/gc.h"
#include "py/runtime.h"
#include "py/vnprint.h"

// ---- The empty tuple and the empty traceback -------------------------------------------------

const vn_obj_traceback_t vn_const_empty_traceback_obj = {{&vn_type_traceback}, 0, 0, nullptr};

// The cast only drops const so that the shared record fits the traceback field. Nobody may write
// through the result; vn_obj_exception_add_traceback swaps in another record before it stores an
// entry.
static inline vn_obj_traceback_t *empty_traceback() {
    return const_cast<vn_obj_traceback_t *>(&vn_const_empty_traceback_obj);
}

// Shared by exceptions without arguments, so args is never null after initialisation and readers
// can test args->len directly. The tuple is constant and must not be written through this pointer.
static inline vn_obj_tuple_t *empty_tuple() {
    return const_cast<vn_obj_tuple_t *>(&vn_const_empty_tuple_obj);
}

static void traceback_print(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind) {
    (void)kind;
    vn_printf(print, "<%q object at %p>", static_cast<qstr>(VN_QSTR_traceback), reinterpret_cast<void *>(o_in));
}

VN_DEFINE_CONST_OBJ_TYPE(vn_type_traceback, VN_QSTR_traceback, VN_TYPE_FLAG_NONE, print, traceback_print);

// ---- errno texts -----------------------------------------------------------------------------

namespace {

struct errno_text_t {
    uint8_t num;
    const char *text;
};
// The numbers with a fixed message.
const errno_text_t errno_texts[] = {
    {1, "Operation not permitted"}, {2, "No such file/directory"}, {5, "Input/output error"},
    {13, "Permission denied"},      {17, "File exists"},            {19, "No such device"},
    {22, "Invalid argument"},       {28, "No space left on device"}, {30, "Read-only filesystem"},
};

// The names of the errno module's constants.
struct errno_name_t {
    // A byte is enough because the highest number in the table below is 128. A number above 255
    // would need a wider field here.
    uint8_t num;
    qstr_short_t name;
};
const errno_name_t errno_names[] = {
    {1, VN_QSTR_EPERM},
    {2, VN_QSTR_ENOENT},
    {5, VN_QSTR_EIO},
    {9, VN_QSTR_EBADF},
    {11, VN_QSTR_EAGAIN},
    {12, VN_QSTR_ENOMEM},
    {13, VN_QSTR_EACCES},
    {17, VN_QSTR_EEXIST},
    {19, VN_QSTR_ENODEV},
    {21, VN_QSTR_EISDIR},
    {22, VN_QSTR_EINVAL},
    {28, VN_QSTR_ENOSPC},
    {30, VN_QSTR_EROFS},
    {95, VN_QSTR_EOPNOTSUPP},
    {104, VN_QSTR_ECONNRESET},
    {105, VN_QSTR_ENOBUFS},
    {111, VN_QSTR_ECONNREFUSED},
    {112, VN_QSTR_EADDRINUSE},
    {113, VN_QSTR_ECONNABORTED},
    {116, VN_QSTR_ETIMEDOUT},
    {118, VN_QSTR_EHOSTUNREACH},
    {119, VN_QSTR_EINPROGRESS},
    {120, VN_QSTR_EALREADY},
    {128, VN_QSTR_ENOTCONN},
};

}  // namespace

// The fixed messages are searched first, then the constant names serve as the text: 2 gives "No
// such file/directory", 9 has no message and gives "EBADF", and 3 is in neither table and gives
// null. Callers must handle the null.
const char *vn_errno_to_str(vn_int_t errno_val) {
    for (const errno_text_t &e : errno_texts) {
        if (e.num == errno_val) {
            return e.text;
        }
    }
    qstr name = vn_errno_to_qstr(errno_val);
    return name == VN_QSTRnull ? nullptr : qstr_str(name);
}

// A linear search; VN_QSTRnull marks a number that is not in the table.
qstr vn_errno_to_qstr(vn_int_t errno_val) {
    for (const errno_name_t &e : errno_names) {
        if (e.num == errno_val) {
            return e.name;
        }
    }
    return VN_QSTRnull;
}

// ---- Type tests ------------------------------------------------------------------------------

static inline bool is_native_exception_type(const vn_obj_type_t *t) {
    // A native exception type is recognised by its constructor alone, not by a flag or its
    // parents. A new native type must therefore use vn_obj_exception_make_new, or the tests below
    // will not see it as an exception.
    return VN_OBJ_TYPE_HAS_SLOT(t, make_new) && VN_OBJ_TYPE_GET_SLOT(t, make_new) == vn_obj_exception_make_new;
}

// Answers for a type object, not an instance. Native types pass by their constructor; a class
// written in Python passes when it descends from BaseException.
bool vn_obj_is_exception_type(vn_obj_t self_in) {
    if (!vn_obj_is_type(self_in, &vn_type_type)) {
        return false;
    }
    const vn_obj_type_t *t = VN_OBJ_TO_PTR(self_in);
    if (is_native_exception_type(t)) {
        return true;
    }
    return (t->flags & VN_TYPE_FLAG_USER_CLASS) &&
           vn_obj_is_subclass_fast(self_in, VN_OBJ_FROM_PTR(&vn_type_BaseException));
}

bool vn_obj_is_exception_instance(vn_obj_t self_in) {
    // Immediate values and null are turned away before the type lookup.
    if (!VN_OBJ_IS_OBJ(self_in) || self_in == VN_OBJ_NULL) {
        return false;
    }
    return vn_obj_is_exception_type(VN_OBJ_FROM_PTR(vn_obj_get_type(self_in)));
}

// True only when the object's own type is native. An instance of a Python class derived from an
// exception gives false here, although vn_obj_is_exception_instance accepts it.
bool vn_obj_is_native_exception_instance(vn_obj_t self_in) {
    return VN_OBJ_IS_OBJ(self_in) && self_in != VN_OBJ_NULL && is_native_exception_type(vn_obj_get_type(self_in));
}

// Finds the record that holds args, traceback and the chaining fields. A native instance is that
// record itself; an instance of a Python subclass carries it as its native base object, which is
// looked up. The other functions go through here before touching fields, because casting a
// subclass instance directly would read the wrong layout.
vn_obj_exception_t *vn_obj_exception_get_native(vn_obj_t self_in) {
    if (vn_obj_is_native_exception_instance(self_in)) {
        return VN_OBJ_TO_PTR(self_in);
    }
    vn_obj_t native = vn_obj_cast_to_native_base(self_in, VN_OBJ_FROM_PTR(&vn_type_BaseException));
    // Passing something that is not an exception is a caller's error and stops the program instead
    // of raising.
    VN_FATAL_IF(native == VN_OBJ_NULL || !vn_obj_is_native_exception_instance(native));
    return VN_OBJ_TO_PTR(native);
}

// Takes either an exception instance or an exception type as exc. An instance is replaced by its
// type first, so both forms share the rest of the test, and an exact match is answered before any
// walk.
bool vn_obj_exception_match(vn_obj_t exc, const vn_obj_type_t *exc_type) {
    if (vn_obj_is_exception_instance(exc)) {
        exc = VN_OBJ_FROM_PTR(vn_obj_get_type(exc));
    }
    if (exc == VN_OBJ_FROM_PTR(exc_type)) {
        return true;
    }
    if (!vn_obj_is_type(exc, &vn_type_type)) {
        return false;
    }
    // Walk the parents of a native type; a Python class answers through the subclass test.
    const vn_obj_type_t *t = VN_OBJ_TO_PTR(exc);
    if (t->flags & VN_TYPE_FLAG_USER_CLASS) {
        return vn_obj_is_subclass_fast(exc, VN_OBJ_FROM_PTR(exc_type));
    }
    // For an IndexError tested against Exception the walk visits LookupError, then Exception, and
    // returns true. BaseException has no parent slot, so the loop ends there.
    while (VN_OBJ_TYPE_HAS_SLOT(t, parent)) {
        t = static_cast<const vn_obj_type_t *>(VN_OBJ_TYPE_GET_SLOT(t, parent));
        if (t == exc_type) {
            return true;
        }
    }
    return false;
}

// The value is the first argument, or None when there are no arguments; further arguments are
// ignored.
vn_obj_t vn_obj_exception_get_value(vn_obj_t self_in) {
    vn_obj_exception_t *self = vn_obj_exception_get_native(self_in);
    return self->args->len == 0 ? vn_const_none : self->args->items[0];
}

// ---- Creation --------------------------------------------------------------------------------

void vn_obj_exception_initialize0(vn_obj_exception_t *o_exc, const vn_obj_type_t *type) {
    // The type has to be set first, because vn_obj_exception_clear_traceback below inspects it to
    // decide whether this is a native record.
    o_exc->base.type = type;
    o_exc->args = empty_tuple();
    vn_obj_exception_clear_traceback(VN_OBJ_FROM_PTR(o_exc));
}

// Resets more than the traceback: cause, context, the suppress flag and the print mark go too.
// That makes it serve as the second half of initialisation, and calling it on a live exception
// also cuts its chain.
void vn_obj_exception_clear_traceback(vn_obj_t self_in) {
    vn_obj_exception_t *self = VN_OBJ_TO_PTR(self_in);
    // The cast above is only right for a native instance; for a Python subclass the pointer is
    // replaced before any field is written.
    if (!vn_obj_is_native_exception_instance(self_in)) {
        self = vn_obj_exception_get_native(self_in);
    }
    self->traceback = empty_traceback();
    self->cause = VN_OBJ_NULL;
    self->context = VN_OBJ_NULL;
    self->suppress_context = false;
    self->marked = false;
}

// The exception record, or the emergency object when the heap cannot give one.
static vn_obj_exception_t *alloc_exception(const vn_obj_type_t *type) {
    vn_obj_exception_t *o = nullptr;
    if (gc_alloc_possible()) {
        o = m_new_obj_maybe<vn_obj_exception_t>();
    }
    if (o == nullptr) {
        // There is a single emergency record per VM state. A second failed allocation hands out
        // the same object and overwrites the first exception's type, arguments and chain.
        o = &VN_STATE_VM(vn_emergency_exception_obj);
    }
    // This runs for both sources, since fresh memory has no fields set and the emergency record
    // may still hold those of an earlier exception.
    vn_obj_exception_initialize0(o, type);
    return o;
}

// A tuple of n items, or the empty tuple when it cannot be allocated.
static vn_obj_tuple_t *alloc_args(size_t n, const vn_obj_t *items) {
    if (n == 0 || !gc_alloc_possible()) {
        return empty_tuple();
    }
    vn_obj_tuple_t *t = m_new_obj_var_maybe<vn_obj_tuple_t, vn_obj_t>(n);
    if (t == nullptr) {
        return empty_tuple();
    }
    t->base.type = &vn_type_tuple;
    t->len = n;
    // The items are copied, so the caller's array may be a local that ends with the call.
    memcpy(t->items, items, n * sizeof(vn_obj_t));
    return t;
}

vn_obj_t vn_obj_new_exception(const vn_obj_type_t *exc_type) {
    return vn_obj_new_exception_args(exc_type, 0, nullptr);
}

vn_obj_t vn_obj_new_exception_args(const vn_obj_type_t *exc_type, size_t n_args, const vn_obj_t *args) {
    // Only a native exception type or a Python class may be passed; the type is not checked
    // further.
    VN_ASSERT(is_native_exception_type(exc_type) || (exc_type->flags & VN_TYPE_FLAG_USER_CLASS));
    vn_obj_exception_t *o = alloc_exception(exc_type);
    // Record and arguments are allocated separately, so an exception may come out with the right
    // type but an empty args tuple.
    o->args = alloc_args(n_args, args);
    return VN_OBJ_FROM_PTR(o);
}

// The address of the parameter can be passed on because alloc_args copies the item before this
// function returns.
vn_obj_t vn_obj_new_exception_arg1(const vn_obj_type_t *exc_type, vn_obj_t arg) {
    return vn_obj_new_exception_args(exc_type, 1, &arg);
}

// A str object whose bytes are `data` (not copied: read-only text, or a buffer made here).
static vn_obj_str_t *new_str_record(const char *data, size_t len) {
    vn_obj_str_t *s = m_new_obj_maybe<vn_obj_str_t>();
    if (s == nullptr) {
        return nullptr;
    }
    s->base.type = &vn_type_str;
    s->len = len;
    s->data = reinterpret_cast<const uint8_t *>(data);
    // The hash is stored with the text, so whoever later points the record at other bytes must
    // recompute it, as vn_obj_new_exception_msg_vlist does.
    s->hash = qstr_compute_hash(s->data, len);
    return s;
}

namespace {

// A fixed-size print target: keeps what fits and drops the rest.
struct fixed_buf_t {
    char *buf;
    size_t size;  // including the terminating zero
    size_t len;
};

void fixed_buf_strn(void *data, const char *str, size_t len) {
    fixed_buf_t *f = static_cast<fixed_buf_t *>(data);
    // One byte is held back for the terminating zero, so len never passes size - 1. With size 8
    // and len 5 there is room for 2: "abc" is stored as "ab", len becomes 7 and index 7 stays
    // free.
    size_t room = f->size - 1 - f->len;
    if (len > room) {
        len = room;
    }
    memcpy(f->buf + f->len, str, len);
    f->len += len;
}

// Identity with the static record is how the message builders learn that allocation failed, and so
// that the text must go to static storage too.
inline bool is_emergency(const vn_obj_exception_t *o) {
    return o == &VN_STATE_VM(vn_emergency_exception_obj);
}

// The emergency exception's argument tuple holding the message formatted into static storage.
vn_obj_tuple_t *emergency_args(const char *fmt, va_list *ap) {
    fixed_buf_t f = {VN_STATE_VM(vn_emergency_msg_buf), VANTOR_EMERGENCY_MSG_LEN, 0};
    if (ap != nullptr) {
        vn_print_t print = {&f, fixed_buf_strn};
        vn_vprintf(&print, fmt, *ap);
    } else {
        // Without an argument list the text is copied as it stands, so a percent sign in a plain
        // message is not taken for a format.
        fixed_buf_strn(&f, fmt, strlen(fmt));
    }
    f.buf[f.len] = '\0';
    vn_obj_str_t *s = &VN_STATE_VM(vn_emergency_msg_str);
    s->base.type = &vn_type_str;
    s->data = reinterpret_cast<const uint8_t *>(f.buf);
    s->len = f.len;
    s->hash = qstr_compute_hash(s->data, s->len);
    vn_rom_obj_tuple_t<1> *t = &VN_STATE_VM(vn_emergency_args);
    t->base.type = &vn_type_tuple;
    t->len = 1;
    t->items[0] = VN_OBJ_FROM_PTR(s);
    // The fixed one-item tuple is handed out as an ordinary tuple, which relies on both records
    // having the same layout for base, len and items.
    return reinterpret_cast<vn_obj_tuple_t *>(t);
}

}  // namespace

vn_obj_t vn_obj_new_exception_msg(const vn_obj_type_t *exc_type, const char *msg) {
    vn_obj_exception_t *o = alloc_exception(exc_type);
    // The emergency case comes first because it needs no heap. A null msg matches neither branch
    // and leaves args empty, as does a failed string record.
    if (msg != nullptr && is_emergency(o)) {
        o->args = emergency_args(msg, nullptr);
    } else if (msg != nullptr && gc_alloc_possible()) {
        // The message text is read-only storage: the string refers to it without a copy.
        vn_obj_str_t *s = new_str_record(msg, strlen(msg));
        if (s != nullptr) {
            vn_obj_t arg = VN_OBJ_FROM_PTR(s);
            o->args = alloc_args(1, &arg);
        }
    }
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t vn_obj_new_exception_msg_varg(const vn_obj_type_t *exc_type, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vn_obj_t exc = vn_obj_new_exception_msg_vlist(exc_type, fmt, ap);
    va_end(ap);
    return exc;
}

namespace {

// A print target that fills a heap buffer, growing it by what is needed plus 16 bytes and
// truncating the text when it cannot grow. One byte is always kept for the terminating zero.
struct msg_buf_t {
    char *buf;
    size_t alloc;
    size_t len;
};

void msg_buf_strn(void *data, const char *str, size_t len) {
    msg_buf_t *m = static_cast<msg_buf_t *>(data);
    if (m->buf == nullptr) {
        return;
    }
    // The extra 1 is the terminating zero. With alloc 10, len 8 and 5 new bytes, 14 are needed, so
    // 30 are requested; if that fails, the old buffer is kept and 10 - 1 - 8 = 1 byte is still
    // stored.
    if (m->len + len + 1 > m->alloc) {
        size_t want = m->len + len + 1 + 16;
        char *nb = static_cast<char *>(m_realloc_maybe(m->buf, want, true));
        if (nb != nullptr) {
            m->buf = nb;
            m->alloc = want;
        } else {
            len = m->alloc - 1 - m->len;  // truncate to what fits
        }
    }
    memcpy(m->buf + m->len, str, len);
    m->len += len;
}

}  // namespace

vn_obj_t vn_obj_new_exception_msg_vlist(const vn_obj_type_t *exc_type, const char *fmt, va_list ap) {
    vn_obj_exception_t *o = alloc_exception(exc_type);
    // A null format yields an exception without arguments, in the emergency case as well.
    if (fmt == nullptr) {
        return VN_OBJ_FROM_PTR(o);
    }
    if (is_emergency(o)) {
        // On some platforms va_list is an array type, and as a parameter it decays to a pointer,
        // so &ap would not be a va_list pointer. A local copy has the true type.
        va_list copy;
        va_copy(copy, ap);
        o->args = emergency_args(fmt, &copy);
        va_end(copy);
        return VN_OBJ_FROM_PTR(o);
    }
    vn_obj_str_t *s = new_str_record("", 0);
    if (s == nullptr) {
        return VN_OBJ_FROM_PTR(o);  // no arguments at all
    }
    // Keep the record reachable while the text is formatted (formatting may allocate).
    vn_obj_t arg = VN_OBJ_FROM_PTR(s);
    // The format's own length is the first guess; msg_buf_strn grows the buffer when the expanded
    // text is longer. If even this buffer cannot be had, the argument remains the empty string.
    size_t alloc = strlen(fmt) + 1;
    msg_buf_t m = {static_cast<char *>(m_malloc_maybe_without_collect(alloc)), alloc, 0};
    if (m.buf != nullptr) {
        vn_print_t print = {&m, msg_buf_strn};
        vn_vprintf(&print, fmt, ap);
        m.buf[m.len] = '\0';
        // The record is pointed at the buffer only after formatting, because growing may have
        // moved it. Until then the record keeps its valid empty text.
        s->data = reinterpret_cast<const uint8_t *>(m.buf);
        s->len = m.len;
        s->hash = qstr_compute_hash(s->data, s->len);
    }
    o->args = alloc_args(1, &arg);
    return VN_OBJ_FROM_PTR(o);
}

vn_obj_t vn_obj_exception_make_new(const vn_obj_type_t *type_in, size_t n_args, size_t n_kw, const vn_obj_t *args) {
    // Positional arguments only; keywords are refused.
    vn_arg_check_num(n_args, n_kw, 0, VN_FUN_ARGS_MAX, false);
    // Unlike the raising helpers, a constructor called from Python reports lack of memory.
    vn_obj_exception_t *o = m_new_obj<vn_obj_exception_t>();
    vn_obj_exception_initialize0(o, type_in);
    if (n_args > 0) {
        o->args = VN_OBJ_TO_PTR(vn_obj_new_tuple(n_args, args));
    }
    return VN_OBJ_FROM_PTR(o);
}

// ---- Traceback storage -----------------------------------------------------------------------

void vn_obj_exception_add_traceback(vn_obj_t self_in, qstr file, size_t line, qstr block) {
    vn_obj_exception_t *self = vn_obj_exception_get_native(self_in);
    // The shared empty record is constant, so the first entry needs a record of its own.
    if (self->traceback == nullptr || self->traceback == &vn_const_empty_traceback_obj) {
        vn_obj_traceback_t *tb = gc_alloc_possible() ? m_new_obj_maybe<vn_obj_traceback_t>() : nullptr;
        if (tb == nullptr) {
            // The emergency record is also single and is reset below, so its entries belong to the
            // latest exception that took it.
            tb = &VN_STATE_VM(vn_emergency_traceback_obj);
        }
        tb->base.type = &vn_type_traceback;
        tb->alloc = 0;
        tb->len = 0;
        tb->data = nullptr;
        self->traceback = tb;
    }
    vn_obj_traceback_t *tb = self->traceback;
    if (tb->data == nullptr) {
        if (!gc_alloc_possible()) {
            return;
        }
        tb->data = static_cast<size_t *>(m_malloc_maybe_without_collect(3 * sizeof(size_t)));
        if (tb->data == nullptr) {
            return;  // dropped
        }
        tb->alloc = 3;
        tb->len = 0;
    } else if (tb->len + 2 >= tb->alloc) {
        // alloc and len are 16 bits wide. Growth stops at 65535 words, which is 21845 entries;
        // later, outer entries are dropped instead of letting the count wrap.
        if (tb->alloc > UINT16_MAX - 3) {
            return;
        }
        size_t *nd = static_cast<size_t *>(m_realloc_maybe(tb->data, (tb->alloc + 3) * sizeof(size_t), true));
        if (nd == nullptr) {
            return;  // dropped; the innermost entries stay
        }
        tb->data = nd;
        tb->alloc = static_cast<uint16_t>(tb->alloc + 3);
    }
    size_t *e = &tb->data[tb->len];
    e[0] = file;
    e[1] = line;
    e[2] = block;
    // len moves by whole entries, so it stays a multiple of three; the printing code asserts this.
    tb->len = static_cast<uint16_t>(tb->len + 3);
}

// Gives the number of words, not entries, so 6 means two entries. The pointer is to the live
// array, which a later vn_obj_exception_add_traceback may move.
void vn_obj_exception_get_traceback(vn_obj_t self_in, size_t *n, size_t **values) {
    vn_obj_exception_t *self = vn_obj_exception_get_native(self_in);
    if (self->traceback == nullptr || self->traceback->data == nullptr) {
        *n = 0;
        *values = nullptr;
        return;
    }
    *n = self->traceback->len;
    *values = self->traceback->data;
}

vn_obj_t vn_obj_exception_get_traceback_obj(vn_obj_t self_in) {
    vn_obj_exception_t *self = vn_obj_exception_get_native(self_in);
    // Never null: an exception without a traceback gives the shared empty record.
    return VN_OBJ_FROM_PTR(self->traceback != nullptr ? self->traceback : empty_traceback());
}

// ---- Printing --------------------------------------------------------------------------------

// "[Errno n] text" for exactly OSError with one or two arguments and a known errno.
static bool print_errno_form(const vn_print_t *print, const vn_obj_exception_t *o, bool is_subclass) {
    if (is_subclass || o->base.type != &vn_type_OSError) {
        return false;
    }
    size_t n = o->args->len;
    if ((n != 1 && n != 2) || !VN_OBJ_IS_SMALL_INT(o->args->items[0])) {
        return false;
    }
    vn_int_t num = VN_OBJ_SMALL_INT_VALUE(o->args->items[0]);
    const char *text = vn_errno_to_str(num);
    if (text == nullptr) {
        return false;
    }
    vn_printf(print, "[Errno %d] %s", static_cast<int>(num), text);
    if (n == 2) {
        vn_print_str(print, ": ");
        vn_obj_print_helper(print, o->args->items[1], PRINT_STR);
    }
    return true;
}

void vn_obj_exception_print(const vn_print_t *print, vn_obj_t o_in, vn_print_kind_t kind_in) {
    const vn_obj_exception_t *o = vn_obj_exception_get_native(o_in);
    bool is_subclass = (kind_in & PRINT_EXC_SUBCLASS) != 0;
    // The subclass flag rides on top of the print kind and must be removed before the comparisons
    // below. When it is set, the native type's name is left out.
    unsigned kind = kind_in & ~PRINT_EXC_SUBCLASS;
    vn_obj_t args = VN_OBJ_FROM_PTR(o->args);
    if (kind == PRINT_REPR) {
        if (!is_subclass) {
            vn_printf(print, "%q", static_cast<qstr>(o->base.type->name));
        }
        // The argument tuple's own repr supplies the parentheses after the name.
        vn_obj_print_helper(print, args, PRINT_REPR);
        return;
    }
    if (kind == PRINT_EXC) {
        if (!is_subclass) {
            vn_printf(print, "%q", static_cast<qstr>(o->base.type->name));
        }
        // The separator does not depend on the arguments, so a ValueError without any prints as
        // "ValueError: ". The kind then becomes PRINT_STR, and the message goes through the code
        // below.
        vn_print_str(print, ": ");
        kind = PRINT_STR;
    }
    if (kind == PRINT_STR) {
        size_t n = o->args->len;
        if (n == 0) {
            return;
        }
        if (print_errno_form(print, o, is_subclass)) {
            return;
        }
        // A single argument is shown as its own text; two or more are shown as the whole tuple.
        if (n == 1) {
            vn_obj_print_helper(print, o->args->items[0], PRINT_STR);
            return;
        }
        vn_obj_print_helper(print, args, PRINT_REPR);
        return;
    }
    // JSON, raw: the argument tuple.
    vn_obj_print_helper(print, args, static_cast<vn_print_kind_t>(kind));
}

static const char cause_text[] = "The above exception was the direct cause of the following exception:";
static const char context_text[] = "During handling of the above exception, another exception occurred:";

// Prints the chained exception first, by recursion, then the linking sentence, this exception's
// traceback and its message line. An object that is not an exception is just printed with a
// newline.
void vn_obj_print_exception_with_limit(const vn_print_t *print, vn_obj_t exc, vn_int_t limit) {
    if (!vn_obj_is_exception_instance(exc)) {
        vn_obj_print_helper(print, exc, PRINT_EXC);
        vn_print_str(print, "\n");
        return;
    }
    vn_obj_exception_t *self = vn_obj_exception_get_native(exc);
    // The exception being printed is marked too, so a chain that loops back to it stops there
    // and every member of a cycle is printed once.
    bool was_marked = self->marked;
    self->marked = true;
#if VANTOR_ENABLE_EXCEPTION_CHAINING
    vn_obj_t chained;
    const char *text;
    // An explicit cause wins when the context is suppressed; otherwise the context is preferred
    // and the cause is the fallback. After "raise X from None" the flag is set and the cause is
    // null, so nothing is chained.
    if (self->suppress_context) {
        chained = self->cause;
        text = cause_text;
    } else if (self->context != VN_OBJ_NULL && self->context != vn_const_none) {
        chained = self->context;
        text = context_text;
    } else {
        chained = self->cause;
        text = cause_text;
    }
    if (chained != VN_OBJ_NULL && vn_obj_is_exception_instance(chained)) {
        vn_obj_exception_t *c = vn_obj_exception_get_native(chained);
        // A marked exception is already being printed further up the recursion. If A's context is
        // B and B's context is A, printing A gives B, then A, and ends.
        if (!c->marked) {
            vn_obj_print_exception_with_limit(print, chained, limit);
            vn_printf(print, "\n%s\n\n", text);
        }
    }
#endif
    size_t n;
    size_t *values;
    vn_obj_exception_get_traceback(exc, &n, &values);
    VN_ASSERT(n % 3 == 0);
    if (n > 0) {
        vn_print_str(print, "Traceback (most recent call last):\n");
        size_t entries = n / 3;
        auto print_entry = [&](size_t i) {
            size_t *e = &values[3 * i];
            vn_printf(print, "  File \"%q\", line %d", static_cast<qstr>(e[0]), static_cast<int>(e[1]));
            if (e[2] == 0) {
                vn_print_str(print, "\n");
            } else {
                vn_printf(print, ", in %q\n", static_cast<qstr>(e[2]));
            }
        };
        // With 5 entries, limit 0 prints indices 4 down to 0, limit 2 prints 4 and 3, and limit -2
        // prints 0 and 1.
        if (limit >= 0) {
            // Outermost (stored last) first; a positive limit keeps only the outermost entries.
            size_t shown = limit == 0 || static_cast<size_t>(limit) > entries ? entries : static_cast<size_t>(limit);
            for (size_t k = 0; k < shown; k++) {
                print_entry(entries - 1 - k);
            }
        } else {
            // The innermost |limit| entries, innermost first.
            size_t shown = static_cast<size_t>(-static_cast<long long>(limit));
            // A limit beyond what is stored shows everything, so -9 with 3 entries prints 3.
            if (shown > entries) {
                shown = entries;
            }
            for (size_t k = 0; k < shown; k++) {
                print_entry(k);
            }
        }
    }
    vn_obj_print_helper(print, exc, PRINT_EXC);
    vn_print_str(print, "\n");
    // The mark is put back so that this exception can be printed again later.
    self->marked = was_marked;
}

void vn_obj_print_exception(const vn_print_t *print, vn_obj_t exc) {
    vn_obj_print_exception_with_limit(print, exc, 0);
}

// ---- Attributes ------------------------------------------------------------------------------

static vn_obj_t arg_or_none(const vn_obj_exception_t *o, size_t i) {
    return o->args->len > i ? o->args->items[i] : vn_const_none;
}

// On entry, dest[0] null means load and anything else means store or delete. A load puts its
// result in dest[0]; a store reports success by setting dest[0] to null. An attribute not known
// here leaves dest as it was.
void vn_obj_exception_attr(vn_obj_t self_in, qstr attr, vn_obj_t *dest) {
    vn_obj_exception_t *self = vn_obj_exception_get_native(self_in);
    if (dest[0] != VN_OBJ_NULL) {
        // Store (dest[1] is the value) or delete (dest[1] null).
        vn_obj_t value = dest[1];
        if (value == VN_OBJ_NULL) {
            return;  // deleting is not supported here
        }
        auto type_error = [&](qstr expected) {
            vn_raise_TypeError_varg(VN_ERROR_TEXT("%q must be of type %q or %q, not %q"), attr, expected,
                                    static_cast<qstr>(VN_QSTR_None), vn_obj_get_type_qstr(value));
        };
        if (attr == VN_QSTR___cause__ || attr == VN_QSTR___context__) {
            // The value's type is checked before any field is written. None is accepted and kept
            // as null, which loading turns back into None.
            if (value != vn_const_none && !vn_obj_is_exception_instance(value)) {
                type_error(VN_QSTR_BaseException);
            }
            vn_obj_t v = value == vn_const_none ? VN_OBJ_NULL : value;
            if (attr == VN_QSTR___cause__) {
                self->cause = v;
                // Setting the cause, even to None, also hides the context when the exception is
                // printed; setting the context leaves the flag alone.
                self->suppress_context = true;
            } else {
                self->context = v;
            }
        } else if (attr == VN_QSTR___suppress_context__) {
            self->suppress_context = vn_obj_is_true(value);
        } else if (attr == VN_QSTR___traceback__) {
            if (value == vn_const_none) {
                self->traceback = empty_traceback();
            } else if (vn_obj_is_type(value, &vn_type_traceback)) {
                self->traceback = VN_OBJ_TO_PTR(value);
            } else {
                type_error(VN_QSTR_traceback);
            }
        } else {
            return;  // not handled here
        }
        // Tells the caller that the store was done; the early returns above leave dest[0] set.
        dest[0] = VN_OBJ_NULL;
        return;
    }
    if (attr == VN_QSTR_args) {
        dest[0] = VN_OBJ_FROM_PTR(self->args);
    } else if (attr == VN_QSTR_value && vn_obj_exception_match(self_in, &vn_type_StopIteration)) {
        dest[0] = arg_or_none(self, 0);
    } else if (attr == VN_QSTR___cause__) {
        dest[0] = self->cause != VN_OBJ_NULL ? self->cause : vn_const_none;
    } else if (attr == VN_QSTR___context__) {
        dest[0] = self->context != VN_OBJ_NULL ? self->context : vn_const_none;
    } else if (attr == VN_QSTR___traceback__) {
        dest[0] = vn_obj_exception_get_traceback_obj(self_in);
    } else if (attr == VN_QSTR___suppress_context__) {
        dest[0] = vn_obj_new_bool(self->suppress_context);
    } else if (vn_obj_exception_match(self_in, &vn_type_OSError)) {
        size_t n = self->args->len;
        if (attr == VN_QSTR_errno) {
            dest[0] = arg_or_none(self, 0);
        } else if (attr == VN_QSTR_strerror) {
            // A given second argument wins over the tables. With a lone number the text is looked
            // up, so OSError(2).strerror is "No such file/directory"; an unknown number gives
            // None.
            if (n >= 2) {
                dest[0] = self->args->items[1];
            } else if (n == 1 && VN_OBJ_IS_SMALL_INT(self->args->items[0])) {
                const char *text = vn_errno_to_str(VN_OBJ_SMALL_INT_VALUE(self->args->items[0]));
                dest[0] = text != nullptr ? vn_obj_new_str(text, strlen(text)) : vn_const_none;
            } else {
                dest[0] = vn_const_none;
            }
        } else if (attr == VN_QSTR_filename) {
            dest[0] = n > 2 ? self->args->items[2] : vn_const_none;
        } else if (attr == VN_QSTR_filename2) {
            // Index 3 is passed over: filename is the third argument and filename2 the fifth.
            dest[0] = n > 4 ? self->args->items[4] : vn_const_none;
        }
    }
}

// ---- The hierarchy ---------------------------------------------------------------------------

VN_DEFINE_CONST_OBJ_TYPE(vn_type_BaseException, VN_QSTR_BaseException, VN_TYPE_FLAG_NONE,
                         make_new, vn_obj_exception_make_new,
                         print, vn_obj_exception_print,
                         attr, vn_obj_exception_attr);

// Every type made here shares one constructor, printer and attribute handler. The constructor is
// what marks it as native, and the parent slot is what vn_obj_exception_match climbs.
#define VN_DEFINE_EXCEPTION(name, name_qstr, parent_name)                                      \
    VN_DEFINE_CONST_OBJ_TYPE(vn_type_##name, name_qstr, VN_TYPE_FLAG_NONE,                      \
                             make_new, vn_obj_exception_make_new,                               \
                             print, vn_obj_exception_print,                                     \
                             attr, vn_obj_exception_attr,                                       \
                             parent, &vn_type_##parent_name);

// (type, name, parent), parents before children. The names are spelled out so that the build
// finds them when it collects the interned strings.
#define VN_EXCEPTION_HIERARCHY(X)                                                               \
    X(Exception, VN_QSTR_Exception, BaseException) \
    X(GeneratorExit, VN_QSTR_GeneratorExit, BaseException) \
    X(KeyboardInterrupt, VN_QSTR_KeyboardInterrupt, BaseException) \
    X(SystemExit, VN_QSTR_SystemExit, BaseException) \
    X(ReloadException, VN_QSTR_ReloadException, BaseException) \
    X(ArithmeticError, VN_QSTR_ArithmeticError, Exception) \
    X(AssertionError, VN_QSTR_AssertionError, Exception) \
    X(AttributeError, VN_QSTR_AttributeError, Exception) \
    X(EOFError, VN_QSTR_EOFError, Exception) \
    X(ImportError, VN_QSTR_ImportError, Exception) \
    X(LookupError, VN_QSTR_LookupError, Exception) \
    X(MemoryError, VN_QSTR_MemoryError, Exception) \
    X(NameError, VN_QSTR_NameError, Exception) \
    X(OSError, VN_QSTR_OSError, Exception) \
    X(RuntimeError, VN_QSTR_RuntimeError, Exception) \
    X(StopAsyncIteration, VN_QSTR_StopAsyncIteration, Exception) \
    X(StopIteration, VN_QSTR_StopIteration, Exception) \
    X(SyntaxError, VN_QSTR_SyntaxError, Exception) \
    X(TypeError, VN_QSTR_TypeError, Exception) \
    X(ValueError, VN_QSTR_ValueError, Exception) \
    X(Warning, VN_QSTR_Warning, Exception) \
    X(OverflowError, VN_QSTR_OverflowError, ArithmeticError) \
    X(ZeroDivisionError, VN_QSTR_ZeroDivisionError, ArithmeticError) \
    X(IndexError, VN_QSTR_IndexError, LookupError) \
    X(KeyError, VN_QSTR_KeyError, LookupError) \
    X(ConnectionError, VN_QSTR_ConnectionError, OSError) \
    X(TimeoutError, VN_QSTR_TimeoutError, OSError) \
    X(gaierror, VN_QSTR_gaierror, OSError) \
    X(BrokenPipeError, VN_QSTR_BrokenPipeError, ConnectionError) \
    X(NotImplementedError, VN_QSTR_NotImplementedError, RuntimeError) \
    X(IndentationError, VN_QSTR_IndentationError, SyntaxError) \
    X(UnicodeError, VN_QSTR_UnicodeError, ValueError) \
    X(FutureWarning, VN_QSTR_FutureWarning, Warning)

// Each row becomes one type definition; the KeyError row makes vn_type_KeyError with
// vn_type_LookupError as parent. BaseException is defined separately above because it has no
// parent.
VN_EXCEPTION_HIERARCHY(VN_DEFINE_EXCEPTION)
