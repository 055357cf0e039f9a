# Argument binding: how positional, keyword, default, *args and **kwargs arguments land in the
# parameters, and the TypeError every mismatch raises before the body runs.

def none(): return ()
def two(a, b): return a, b
def three(a, b, c): return a, b, c
def dflt(a, b=2, c=3): return a, b, c
def kwo(a, *, k): return a, k
def kwo_d(a, *, k=1, j): return a, k, j
def star(*a): return a
def dstar(**k): return sorted(k.items())
def full(a, b=2, *c, d, e=5, **g): return a, b, c, d, e, sorted(g.items())
class C:
    def m(self, x): return x
    @staticmethod
    def s(x): return x

class Keys:
    # A mapping that is not a dict: ** walks keys() and fetches with __getitem__.
    def keys(self): return ["a", "b"]
    def __getitem__(self, k): return k.upper()

calls = [
    # binding that works
    "two(1, 2)", "two(b=1, a=2)", "two(1, b=2)", "dflt(1)", "dflt(1, c=9)", "dflt(c=1, a=0)",
    "kwo(1, k=2)", "kwo_d(0, j=1)", "star()", "star(1, *[2, 3], *(4,))", "dstar(x=1, **{'y': 2})",
    "full(1, d=4)", "full(1, 2, 3, 4, d=0, z=9)", "full(*[1, 2, 3], **{'d': 4, 'q': 5})",
    "two(**Keys())", "dstar(**Keys(), c=3)", "C().m(x=5)", "C.s(1)", "two(*'ab')", "two(*range(2))",
    # too many / too few positional arguments
    "none(1)", "two(1)", "two(1, 2, 3)", "dflt()", "dflt(1, 2, 3, 4)", "kwo(1, 2)",
    "C().m()", "C().m(1, 2)", "C.m(1)", "two(*[1, 2, 3])",
    # keyword problems
    "two(1, 2, a=3)", "two(1, a=2)", "two(x=1)", "two(1, b=2, c=3)", "two(b=1)", "three(c=1)", "three(1, c=1)", "dflt(b=1)",
    "dflt(1, c=4, a=2)", "star(k=1)", "kwo(1, j=2)", "two(*[1], **{'a': 2})",
    "two(1, **{'b': 2, 'c': 3})", "dstar(a=1, **{'a': 2})", "dstar(**{1: 2})",
    # keyword-only parameters missing
    "kwo(1)", "kwo(1, j=0)", "kwo_d(1)", "kwo_d(1, k=2)", "full(1)", "full(1, e=0)",
    # star arguments that are not iterables or mappings
    "two(*1)", "two(**1)", "two(*None)", "dstar(**[('a', 1)])",
    # native functions check their arity and keywords too
    "len()", "len(1, 2)", "len(x=1)", "isinstance(1)", "divmod(1)", "abs(x=1)",
]
for call in calls:
    try:
        print(call, "->", eval(call))
    except Exception as e:
        print(call, "->", type(e).__name__ + ":", e)

# Defaults are evaluated once, when the def runs, and shared by every call.
made = []
def make(tag):
    made.append(tag)
    return []
def grows(x, acc=make("acc")):
    acc.append(x)
    return acc
print(grows(1), grows(2), grows(3, []), grows(4), made)
n = 10
def late_default(v=n):
    return v
n = 20
print(late_default())
def kw_default(*, k=make("k")):
    k.append(1)
    return k
print(kw_default(), kw_default(), made)

# Argument expressions are evaluated left to right, stars included, before any binding error.
order = []
def arg(v):
    order.append(v)
    return v
try:
    two(arg(1), *[arg(2)], c=arg(3), **{"d": arg(4)})
except TypeError as e:
    print(order, "then TypeError:", e)

# Keyword names made at run time (not written in the program) bind like literal ones.
name, other = "t" + "wo_a", "".join(["k"])
def runtime_names(two_a, *, k=0):
    return two_a, k
print(runtime_names(**{name: 1, other: 2}), dstar(**{"x" * 3: 1, "long_" + "name_" * 4: 2}))
try:
    dstar(**{name: 1}, two_a=2)
except TypeError as e:
    print("TypeError:", e)
