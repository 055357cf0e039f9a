# Leaving blocks early through several levels at once: return, break and continue through
# nested finally and with blocks, finally clauses that replace or cancel what was unwinding,
# and exceptions raised by __enter__ and __exit__ themselves.

log = []
class CM:
    def __init__(self, name, swallow=False):
        self.name, self.swallow = name, swallow
    def __enter__(self):
        log.append("enter " + self.name)
        return self.name
    def __exit__(self, t, v, tb):
        log.append("exit %s %s" % (self.name, t.__name__ if t else None))
        return self.swallow

def report(label, value):
    print(label, value, log)
    log.clear()

# A return in finally wins over an exception and over an earlier return; break and continue in
# finally cancel the exception.
def return_beats_exception():
    try:
        raise ValueError("lost")
    finally:
        return "finally's value"
report("return over exception:", return_beats_exception())

def break_cancels():
    for i in range(3):
        try:
            raise KeyError(i)
        finally:
            break
    return i
report("break cancels exception:", break_cancels())

def continue_cancels():
    seen = []
    for i in range(3):
        try:
            if i == 1:
                raise KeyError(i)
            seen.append(i)
        finally:
            continue
    return seen
report("continue cancels exception:", continue_cancels())

def finally_order():
    try:
        try:
            return "inner"
        finally:
            log.append("inner finally")
    finally:
        log.append("outer finally")
report("nested finally order:", finally_order())

# Unwinding through loops, with blocks and finally clauses together.
def deep_return():
    for i in range(3):
        with CM("loop%d" % i):
            try:
                for j in range(3):
                    with CM("inner%d" % j):
                        if j == 1:
                            return (i, j)
            finally:
                log.append("finally %d" % i)
report("return through two loops:", deep_return())

def deep_break():
    out = []
    for i in range(3):
        try:
            with CM("b%d" % i):
                for j in range(10):
                    if j == 2:
                        break
                    out.append((i, j))
                if i == 1:
                    break
        finally:
            log.append("after %d" % i)
    return out
report("break out of nested loops:", deep_break())

def continue_through_with():
    out = []
    for i in range(3):
        with CM("c%d" % i):
            if i != 1:
                continue
            out.append(i)
    return out
report("continue through with:", continue_through_with())

def while_else_with_break():
    n = 0
    while n < 5:
        try:
            n += 1
            if n == 3:
                break
        finally:
            log.append(n)
    else:
        log.append("else not run")
    return n
report("while with break in try:", while_else_with_break())

# A for loop over a user iterator is left through break inside try/finally: the iterator is
# dropped and the loop does not run on.
class Items:
    def __init__(self):
        self.n = 0
    def __iter__(self):
        return self
    def __next__(self):
        self.n += 1
        log.append("next %d" % self.n)
        return self.n
def break_from_user_iterator():
    for v in Items():
        try:
            if v == 2:
                break
        finally:
            log.append("finally %d" % v)
    return v
report("user iterator:", break_from_user_iterator())

# Exceptions from the context manager itself.
class BadEnter:
    def __enter__(self):
        raise RuntimeError("enter failed")
    def __exit__(self, *a):
        log.append("exit must not run")
try:
    with CM("outer"), BadEnter():
        log.append("body must not run")
except RuntimeError as e:
    report("__enter__ raised:", e)

class BadExit:
    def __enter__(self):
        return self
    def __exit__(self, t, v, tb):
        log.append("exit saw " + (t.__name__ if t else "None"))
        raise KeyError("exit failed")
for body_fails in (False, True):
    try:
        with BadExit():
            if body_fails:
                raise ValueError("body failed")
    except KeyError as e:
        report("__exit__ raised:", (repr(e), repr(e.__context__)))

# __exit__ gets the exception type, the instance and a traceback object; a true result
# swallows, also for a return in the with block of a generator.
class Inspect:
    def __enter__(self):
        return self
    def __exit__(self, t, v, tb):
        log.append((t.__name__, str(v), type(tb).__name__))
        return True
with Inspect():
    raise IndexError("seen by exit")
report("exit arguments:", "swallowed")

def gen_with():
    with CM("g"):
        yield 1
        return "gen returned"
g = gen_with()
next(g)
try:
    next(g)
except StopIteration as e:
    report("generator with:", e.value)

# Missing __exit__ or __enter__.
class NoExit:
    def __enter__(self):
        return self
for cm in (NoExit(), 42):
    try:
        with cm:
            pass
    except AttributeError as e:
        print("AttributeError", e)

# The name bound by `except ... as name` is deleted when the handler ends, however it ends.
def handler_left_by_exception():
    try:
        try:
            raise ValueError
        except ValueError as e:
            raise KeyError
    except KeyError:
        pass
    try:
        return e
    except NameError:
        return "name deleted"
def handler_left_by_continue_and_return():
    for i in range(2):
        try:
            raise ValueError(i)
        except ValueError as e:
            if i == 0:
                continue
            return "got %s" % e
print(handler_left_by_exception(), handler_left_by_continue_and_return())
