# yield from: the delegate's values pass out, and send, throw and close pass in; the
# delegate's return value becomes the value of the expression.

def inner(log):
    try:
        got = yield "i1"
        log.append(("inner got", got))
        got = yield "i2"
        log.append(("inner got", got))
    except KeyError as e:
        log.append(("inner caught", str(e)))
        yield "i-handled"
    finally:
        log.append("inner finally")
    return "inner result"

def outer(log):
    result = yield from inner(log)
    log.append(("outer result", result))
    yield "o"

log = []
o = outer(log)
print(next(o), o.send("a"), o.send("b"), log)
log = []
o = outer(log)
next(o)
print(o.throw(KeyError("k")), next(o), log)
log = []
o = outer(log)
next(o)
try:
    o.throw(ValueError("not handled inside"))
except ValueError as e:
    print("ValueError", e, log)
log = []
o = outer(log)
next(o)
print(o.close(), log)

# close() passes GeneratorExit to the delegate and re-raises it in the delegator even when the
# delegate swallows it and returns.
def swallower():
    try:
        yield 1
    except GeneratorExit:
        return "swallowed"

def delegator():
    try:
        r = yield from swallower()
        print("never reached", r)
    except GeneratorExit:
        print("GeneratorExit reached the delegator")
        raise
d = delegator()
next(d)
print(d.close())

# A delegate that yields on GeneratorExit makes close() fail.
def stubborn():
    while True:
        try:
            yield 1
        except GeneratorExit:
            pass
def wraps_stubborn():
    yield from stubborn()
w = wraps_stubborn()
next(w)
try:
    w.close()
except RuntimeError as e:
    print("RuntimeError", e)

# Delegating to other iterables: sequences, iterators, a class with only __iter__/__next__.
class Count:
    def __init__(self, n):
        self.i, self.n = 0, n
    def __iter__(self):
        return self
    def __next__(self):
        if self.i == self.n:
            raise StopIteration
        self.i += 1
        return self.i

def mixed():
    a = yield from [1, 2]
    b = yield from "xy"
    c = yield from Count(2)
    d = yield from range(3, 5)
    yield (a, b, c, d)
print(list(mixed()))

# Sending a value into a delegate that is no generator needs a send method.
def to_list():
    yield from [1, 2]
tl = to_list()
next(tl)
try:
    tl.send("x")
except AttributeError as e:
    print("AttributeError", e)

# Nested delegation: values and return values pass through every level.
def leaf(n):
    for i in range(n):
        x = yield i
        if x:
            return "leaf stopped by " + x
    return "leaf done"
def middle():
    r = yield from leaf(3)
    return "middle(" + r + ")"
def top():
    r = yield from middle()
    yield r
print(list(top()))
t = top()
next(t)
print(t.send("stop"))

# A return value given to StopIteration explicitly by a native-style iterator.
class Returns:
    def __iter__(self):
        return self
    def __next__(self):
        raise StopIteration("explicit")
def takes_value():
    v = yield from Returns()
    yield v
print(list(takes_value()))

# yield from a non-iterable fails when the delegation starts.
def bad():
    yield from 5
try:
    next(bad())
except TypeError as e:
    print("TypeError", e)

# An exception raised by the delegate ends both, with the delegator's handlers in play.
def raiser():
    yield 1
    raise IndexError("from delegate")
def guarded():
    try:
        yield from raiser()
    except IndexError as e:
        yield "guarded: " + str(e)
print(list(guarded()))
