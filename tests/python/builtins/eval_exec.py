# eval, exec and compile: code run with chosen global and local dictionaries.

d = {}
exec("x = 1\ny = x + 1", d)
print(d["x"], d["y"], "x" in globals())
print(eval("x * 10", {"x": 2}), eval("1 + 2"))
g = {"a": 1}
l = {"a": 2}
print(eval("a", g, l), eval("a", g))
exec("b = a * 100", g, l)
print(l["b"], "b" in g)
z = 5
print(eval("z + 1"))
def f():
    return eval("z")
print(f())
c = compile("q = 7\nprint('ran', q)", "<mine>", "exec")
print(type(c).__name__)
exec(c)
print(q)
e = compile("3 * 4", "<e>", "eval")
print(eval(e), eval(e, {}))
s = compile("1 + 1", "<s>", "single")
exec(s)
try:
    compile("x", "f", "bad")
except ValueError as e:
    print(e)
try:
    eval("1", 5)
except TypeError as e:
    print("TypeError", repr(e))
try:
    exec("raise KeyError('k')", {})
except KeyError as e:
    print("KeyError", e)
print(__name__, "still main")
try:
    eval("(")
except SyntaxError as e:
    print("SyntaxError", e)
# An error inside the code leaves the caller's dictionaries in place.
try:
    exec("inner = 1\n1 / 0", {})
except ZeroDivisionError:
    print("ZeroDivisionError", "inner" in globals())
exec(b"print('from bytes')")
d2 = {}
exec("def h(): return w\nw = 3", d2)
print(d2["h"]())
# A code object runs in whatever globals it is given, each time.
c2 = compile("r = n + 1", "c2", "exec")
g1 = {"n": 1}
g2 = {"n": 10}
exec(c2, g1)
exec(c2, g2)
print(g1["r"], g2["r"])
