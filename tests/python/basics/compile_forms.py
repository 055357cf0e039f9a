# Evaluation order and binding time of compiled forms: chained comparisons evaluate each
# operand once, decorators are evaluated top down and applied bottom up, defaults bind when the
# def runs, class bodies see __name__/__module__/__qualname__, := binds in the enclosing
# function, loop variables stay bound after the loop, and assert raises AssertionError.
calls = []
def v(x):
    calls.append(x)
    return x
print(v(1) < v(2) < v(3), calls); calls.clear()
print(v(3) < v(2) < v(5), calls); calls.clear()
print(1 < 2 > 1 == 1 != 0 <= 0 >= 0, 1 in [1] not in [[2]], None is None is not False)
def deco(tag):
    calls.append("make " + tag)
    def wrap(f):
        calls.append("wrap " + tag)
        return lambda *a: tag + "(" + str(f(*a)) + ")"
    return wrap
@deco("outer")
@deco("inner")
def fn(x): return x * 2
print(fn(4), calls); calls.clear()
class Q:
    print(__name__, __module__, __qualname__)
    def m(self): return __class__
print(Q().m() is Q, Q.__module__ if hasattr(Q, "__module__") else "no __module__")
a, b = [1, 2], (3,)
x = 5
print(x if x > 3 else -x, (y := x * 2), y)
f = lambda a, b=x: a + b
x = 100
print(f(1))
def outer():
    n = 1
    def inner(k=n + 1):
        return k
    return inner()
print(outer())
i = 10
for i in range(3): pass
print(i)
print([j for j in range(3)], "j" in dir())
t = 1,
print(t, type(t).__name__)
if (n := len("abc")) > 2: print("walrus", n)
while (n := n - 1) > 0: print(n, end=" ")
print()
print(not 1 == 2, not (1 and 0), (0 or "") == "", 1 and 2 or 3, 0 and 1 or 4)
assert True, "never"
try:
    assert 1 == 2, "message %d" % 3
except AssertionError as e:
    print("AssertionError", e)
try:
    assert False
except AssertionError as e:
    print("AssertionError", repr(e))
print(0x1F, 0o17, 0b101, 1_000_000, 1e3, 10 // 3, -7 // 2, -7 % 3, 2 ** 10, 2 ** -1)
print("implicit" " concatenation", 'single' + "double", """triple""", r"\n raw", b"by" b"tes")
def kwonly_defaults(a, *, b=[], c={}):
    return b, c
print(kwonly_defaults(1))
global_var = 1
def uses():
    global global_var
    global_var += 1
    return global_var
print(uses(), uses())
