# The callable objects: functions, closures (over many cells, with any argument mix), bound
# methods (equality, hashing, attributes forwarded to the function), generator functions and
# the attributes and printed forms they share.

def make(a, b, c):
    def closure(*args, **kw):
        return (a, b, c), args, sorted(kw.items())
    return closure
f = make(1, 2, 3)
# Calls with few and many arguments, positional and keyword, through the same closure.
for args, kw in [((), {}), ((4,), {}), ((4, 5), {}), ((4, 5, 6), {}), ((4, 5, 6, 7), {"k": 8}),
                 ((), {"x": 1, "y": 2, "z": 3})]:
    print(f(*args, **kw))

def many_cells():
    v0 = v1 = v2 = v3 = v4 = v5 = v6 = 0
    def bump(by, *, times=1):
        nonlocal v0, v6
        for _ in range(times):
            v0 += by
            v6 -= by
        return v0, v1, v2, v3, v4, v5, v6
    return bump
bump = many_cells()
print(bump(1), bump(2, times=3))

class Widget:
    def __init__(self, name):
        self.name = name
    def describe(self, suffix=""):
        return self.name + suffix
w1, w2 = Widget("one"), Widget("two")
m1, m1b, m2 = w1.describe, w1.describe, w2.describe
print(m1(), m1("!"), m1 == m1b, m1 == m2, m1 is m1b, hash(m1) == hash(m1b))
print(m1.__name__, Widget.describe.__name__, make.__name__, f.__name__, (lambda: 0).__name__)
print(make.__globals__ is globals(), f.__globals__ is globals())
print(len({m1, m1b, m2}), Widget.describe(w2, "?"), list(map(Widget.describe, [w1, w2])))

# Printed forms (the addresses differ from run to run, so only the start is shown).
def gen():
    yield
async def coro():
    pass
for obj in (make, f, gen, gen(), coro(), m1, len, [].append):
    text = repr(obj)
    print(text[:text.find(" at ")] if " at " in text else text[:text.find(" of ")] if " of " in text else text)
print(type(make).__name__, type(f).__name__, type(m1).__name__, type(gen()).__name__, type(coro()).__name__)
print(callable(make), callable(f), callable(m1), callable(gen), callable(gen()), callable(Widget), callable(w1))

# Functions are values: stored, passed, returned, and called through containers.
ops = {"add": lambda a, b: a + b, "mul": lambda a, b: a * b}
print(sorted((name, op(3, 4)) for name, op in ops.items()))
def compose(*fs):
    def run(x):
        for fn in reversed(fs):
            x = fn(x)
        return x
    return run
print(compose(str, abs, lambda x: x - 10)(3))

# Recursion works through the global name and through a closure cell.
def fact(n):
    return 1 if n < 2 else n * fact(n - 1)
def outer():
    def fib(n):
        return n if n < 2 else fib(n - 1) + fib(n - 2)
    return fib
print(fact(12), fact(20), outer()(15))
