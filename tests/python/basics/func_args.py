# Parameters: defaults (evaluated once, at definition), *args, keyword-only parameters,
# **kwargs, and calls with * and ** in every position.
def f(a, b=2, *args, c, d=4, **kw):
    return a, b, args, c, d, sorted(kw.items())
print(f(1, c=3))
print(f(1, 5, 6, 7, c=8, e=9, z=0))
print(f(*[1, 2, 3], c=0))
print(f(1, **{"c": 5, "x": 6}))
print(f(c=1, a=2))
print(f(1, 2, *(3, 4), *[5], c=6, **{"d": 7}))
print(f(c=0, *[9]))  # a star argument after a keyword one is still positional
calls = []
def n(x):
    calls.append(x)
    return x
def g(*a, **k):
    return a, sorted(k)
print(g(n(1), *[n(2)], k=n(3), **{"m": n(4)}), calls)
def defaults(x=[]):
    x.append(len(x))
    return x
print(defaults(), defaults(), defaults([9]))
counter = [0]
def make_default():
    counter[0] += 1
    return counter[0]
def h(v=make_default()):
    return v
print(h(), h(), counter)
def kwonly(*, key, other=None):
    return key, other
print(kwonly(key=1), kwonly(other=2, key=3))
def bare(*args):
    return args
print(bare(), bare(1), bare(*range(3), *"ab"))
def just_kw(**kw):
    return sorted(kw.items())
print(just_kw(), just_kw(a=1, **{"b": 2}))
print((lambda *a, **k: (a, sorted(k)))(1, x=2))
print((lambda a, b=10, *, c=20: a + b + c)(1, c=2))
for bad in ("f()", "f(1)", "f(1, 2, c=3, a=4)", "kwonly(1, key=2)", "h(1, 2)"):
    try:
        eval(bad)
    except TypeError:
        print(bad, "-> TypeError")
