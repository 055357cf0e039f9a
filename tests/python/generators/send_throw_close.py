# The generator protocol: send() resumes with a value, throw() raises inside the suspended
# frame, close() injects GeneratorExit; a return value travels in StopIteration.value.

def accumulate():
    total = 0
    while True:
        x = yield total
        if x is None:
            return total
        total += x

g = accumulate()
try:
    g.send(1)
except TypeError as e:
    print("TypeError", e)
print(g.send(None), g.send(5), g.send(7))
try:
    g.send(None)
except StopIteration as e:
    print("StopIteration", e.value, e.args)
# A finished generator raises a bare StopIteration from every entry point.
for resume in (lambda: next(g), lambda: g.send(3)):
    try:
        resume()
    except StopIteration as e:
        print("finished:", e.value, e.args)
print(g.close())

def quiet():
    yield 1
q = quiet()
try:
    next(q); next(q)
except StopIteration as e:
    print("no return value:", e.value, e.args)

# throw: with a class, an instance, or a class and a value; the generator may catch the
# exception and yield again, or let it out (which finishes it).
def catcher():
    while True:
        try:
            yield "ready"
        except ValueError as e:
            yield "caught " + repr(e)

c = catcher()
next(c)
print(c.throw(ValueError))
next(c)
print(c.throw(ValueError("instance")))
next(c)
print(c.throw(ValueError, ValueError("value given")))
next(c)
print(c.throw(ValueError, None))
try:
    c.throw(KeyError("passes through"))
except KeyError as e:
    print("KeyError", e)
try:
    next(c)
except StopIteration:
    print("finished by the exception")

def thrown_into_unstarted():
    print("never runs")
    yield
t = thrown_into_unstarted()
try:
    t.throw(IndexError("early"))
except IndexError as e:
    print("IndexError", e)
try:
    next(t)
except StopIteration:
    print("and it is finished")

def returns_after_throw():
    try:
        yield 1
    except ValueError:
        return "handled"
r = returns_after_throw()
next(r)
try:
    r.throw(ValueError)
except StopIteration as e:
    print("throw ended it:", e.value)

try:
    c2 = catcher(); next(c2); c2.throw(42)
except TypeError as e:
    print("TypeError", e)

# close: GeneratorExit at the yield; finally clauses run; ignoring it is an error; another
# exception raised in its place propagates.
def closable(log):
    try:
        yield 1
        yield 2
    except GeneratorExit:
        log.append("GeneratorExit")
        raise
    finally:
        log.append("finally")

log = []
cl = closable(log)
next(cl)
print(cl.close(), log)
print(cl.close(), log)       # closing twice is harmless
log = []
print(closable(log).close(), log)  # never started: the body does not run

def stubborn():
    while True:
        try:
            yield "still here"
        except GeneratorExit:
            pass
s = stubborn()
next(s)
try:
    s.close()
except RuntimeError as e:
    print("RuntimeError", e)

def replaces():
    try:
        yield 1
    except GeneratorExit:
        raise ValueError("instead of exiting")
rp = replaces()
next(rp)
try:
    rp.close()
except ValueError as e:
    print("ValueError", e)

def returns_on_close():
    try:
        yield 1
    except GeneratorExit:
        return "value dropped"
rc = returns_on_close()
next(rc)
print(rc.close())

# Re-entering a running generator, and StopIteration escaping a generator body.
# Every entry point refuses a running generator; the ValueError then leaves the body, which
# finishes the generator.
def reenter(action):
    yield action(me)
for name, action in [("next", next), ("send", lambda g: g.send(1)), ("throw", lambda g: g.throw(KeyError)),
                     ("close", lambda g: g.close()), ("pend_throw", lambda g: g.pend_throw(KeyError()))]:
    me = reenter(action)
    try:
        next(me)
    except ValueError as e:
        print(name, "ValueError", e, list(me))

def leaks_stop():
    yield 1
    raise StopIteration("inner")
ls = leaks_stop()
next(ls)
try:
    next(ls)
except RuntimeError as e:
    print("RuntimeError", e)

def next_on_empty():
    yield next(iter([]))
try:
    list(next_on_empty())
except RuntimeError as e:
    print("RuntimeError", e)

# The exception being handled is still active across a yield inside an except block.
def bare_raise_after_yield():
    try:
        raise KeyError("kept")
    except KeyError:
        yield "inside handler"
        raise
b = bare_raise_after_yield()
print(next(b))
try:
    next(b)
except KeyError as e:
    print("re-raised", e)
