# Generator expressions: the outermost iterable is evaluated (and made an iterator) where the
# expression stands; everything else is evaluated lazily, in the expression's own scope.

events = []
def source(name, items):
    events.append("iter " + name)
    return items

g = (x * y for x in source("outer", [1, 2]) for y in source("inner", [10, 100]))
print(events)
print(list(g), events)

data = [1, 2, 3]
g = (d for d in data)
data = ["rebound"]
print(list(g))
items = [1, 2, 3]
g = (i for i in items)
items.append(4)      # the same list object, so the new item is seen
print(list(g))

# Names other than the outermost iterable are looked up when the generator runs.
scale = 2
g = (i * scale for i in range(3))
scale = 10
print(list(g))

# Errors: a non-iterable outermost iterable fails at once; a failing inner part only when run.
try:
    g = (x for x in 5)
except TypeError as e:
    print("at creation: TypeError", e)
g = (1 / x for x in [1, 0])
print(next(g))
try:
    next(g)
except ZeroDivisionError as e:
    print("when run: ZeroDivisionError", e)
try:
    next(g)
except StopIteration:
    print("finished after the error")

# Exhaustion, reuse and the generator protocol on a generator expression.
g = (c for c in "ab")
print(list(g), list(g))
g = (c for c in "abc")
print(g.send(None), next(g))
g.close()
print(list(g))

# The loop variable does not leak; filters and nesting.
def scope_check():
    v = "enclosing"
    r = list(v for v in range(2))
    return r, v
print(scope_check())
print(sum(x for x in range(10) if x % 3 == 0), list((a, b) for a in "xy" for b in range(2) if b))
print(list(list(c for c in s) for s in ["ab", "c"]))
print(max((len(w), w) for w in "one three four".split()), sorted(-x for x in {3, 1, 2}))
print(", ".join(str(n) for n in range(4)), any(n > 2 for n in range(4)), all(n for n in []))
