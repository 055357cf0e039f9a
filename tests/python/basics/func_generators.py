# Generators: yield, send, return values, yield from delegation, close and finally, generator
# expressions and generator lambdas.
def gen(n):
    for i in range(n):
        yield i
    return "done"
print(list(gen(3)))
g = gen(2)
print(next(g), next(g))
try:
    next(g)
except StopIteration as e:
    print("StopIteration", e.value)
def echo():
    received = []
    while True:
        v = yield len(received)
        if v is None:
            return received
        received.append(v)
e = echo()
print(next(e), e.send("a"), e.send("b"))
try:
    e.send(None)
except StopIteration as s:
    print("returned", s.value)
def delegate():
    r = yield from gen(3)
    print("delegate got", r)
    yield from "xy"
print(list(delegate()))
def with_finally():
    try:
        yield 1
        yield 2
    finally:
        print("generator finally")
w = with_finally()
print(next(w))
w.close()
print(sum(x * x for x in range(5)), list(x for x in "ab"))
print(max((len(s), s) for s in ["a", "abc", "ab"]))
gl = lambda: (yield 7)
print(list(gl()))
def lazy():
    print("started")
    yield
lz = lazy()
print("not started yet")
next(lz)
def thrower():
    try:
        yield 1
    except ValueError as err:
        yield "caught " + str(err)
t = thrower()
next(t)
print(t.throw(ValueError("boom")))
def outer_it(it):
    # the outermost iterable of a generator expression is evaluated at once
    return (x for x in it)
try:
    outer_it(5)
except TypeError:
    print("TypeError at creation")
