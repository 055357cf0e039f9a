# Names and unpacking in the interpreter: unbound locals, del, globals and module names, and
# unpacking into targets of every shape.
def twice():
    x = 1
    del x
    try:
        del x
    except NameError as e:
        print("del twice: NameError", e)
    try:
        x
    except NameError as e:
        print("read after del: NameError", e)
    x = 2
    return x
print(twice())
g = "global"
def shadows():
    try:
        print(g)
    except NameError as e:
        print("local shadows global: NameError", e)
    g = "local"
    return g
print(shadows(), g)
def uses_global():
    global g
    del g
uses_global()
try:
    g
except NameError as e:
    print("NameError", e)
try:
    del never_defined
except (NameError, KeyError) as e:
    print(type(e).__name__, e)
def del_global_missing():
    global not_there
    try:
        del not_there
    except (NameError, KeyError) as e:
        print(type(e).__name__, e)
del_global_missing()
try:
    undefined_name
except NameError as e:
    print("NameError", e)
try:
    len2(1)
except NameError as e:
    print("NameError", e)

a, b, c = "xyz"; print(a, b, c)
(a, b), c = [1, 2], 3; print(a, b, c)
[a, *b] = range(4); print(a, b)
a, *b, c = 1, 2; print(a, b, c)
*a, = (1, 2); print(a)
a, (b, *c), d = 1, "xyz", 4; print(a, b, c, d)
d = {}; d["k"], d["j"] = 1, 2; print(sorted(d.items()))
class O: pass
o = O(); o.p, o.q = "pq"; print(o.p, o.q)
l = [0, 0, 0]; l[0], l[-1] = 5, 6; print(l)
i = 0; l = [10, 20]
i, l[i] = 1, 99; print(i, l)
for x, (y, z) in [(1, (2, 3)), (4, (5, 6))]: print(x + y + z, end=" ")
print()
def gen(): yield 1; yield 2
a, b = gen(); print(a, b)
a, b = sorted({"k": 1, "j": 2}.items()); print(a, b)
for bad, value in [("a, b = v", [1, 2, 3]), ("a, b = v", [1]), ("a, b = v", 5), ("a, *b, c = v", [1]),
                   ("a, b = v", "abc"), ("(a, b), c = v", [1, 2]), ("a, b = v", gen()), ("a, b = v", None)]:
    try:
        exec(bad, {"v": value})
    except (ValueError, TypeError) as e:
        print(bad, repr(value)[:12], "->", type(e).__name__, e)
